#pragma once

// The stiff string's partials: f_k = k f1' sqrt(1 + B k^2), f1' the fundamental the string
// would have without stiffness. (f_k / k)^2 = f1'^2 (1 + B k^2) is linear in k^2, so a
// least-squares line through the partials heard gives both. Partials are added one by one;
// nothing is allocated.
class InharmonicityFit {
public:
    void Clear();
    void Add(int partial, double hz);

    int Count() const { return m_count; }
    // With two partials or more: the line through them. False with fewer, or when the
    // partials given cannot make a line (all the same number).
    bool Solve(double* inharmonicity, double* idealFundamental) const;

private:
    int m_count = 0;
    double m_sumX = 0.0, m_sumY = 0.0, m_sumXX = 0.0, m_sumXY = 0.0;
};
