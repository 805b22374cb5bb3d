#include "analysis/PreciseDetector.h"

struct PreciseDetector::Work {};

PreciseDetector::PreciseDetector() : m_work(std::make_unique<Work>()) {}
PreciseDetector::~PreciseDetector() = default;

void PreciseDetector::Reset() {}

PreciseResult PreciseDetector::Detect(const double*) { return {}; }

PreciseResult PreciseDetector::DetectNear(const double*, double) { return {}; }
