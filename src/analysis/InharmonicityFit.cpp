/*
 * Keeps only running sums of squared partial number against (hz / partial) squared, so Solve can
 * be called between additions without disturbing them.
 */
#include "analysis/InharmonicityFit.h"

#include <cmath>

void InharmonicityFit::Clear() { *this = InharmonicityFit(); }

void InharmonicityFit::Add(int partial, double hz) {
    const double x = double(partial) * partial;
    const double y = (hz / partial) * (hz / partial);
    ++m_count;
    m_sumX += x;
    m_sumY += y;
    m_sumXX += x * x;
    m_sumXY += x * y;
}

bool InharmonicityFit::Solve(double* inharmonicity, double* idealFundamental) const {
    if (m_count < 2) return false;
    const double n = m_count;
    const double spread = n * m_sumXX - m_sumX * m_sumX;
    if (spread <= 0.0) return false;
    const double slope = (n * m_sumXY - m_sumX * m_sumY) / spread;
    const double intercept = (m_sumY - slope * m_sumX) / n;
    // The negated comparison also rejects NaN, and a positive intercept keeps the division and
    // square root below valid.
    if (!(intercept > 0.0)) return false;
    *inharmonicity = slope / intercept;
    *idealFundamental = std::sqrt(intercept);
    return true;
}
