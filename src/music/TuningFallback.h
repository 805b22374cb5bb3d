#pragma once

// Why a stored Scala temperament could not be used at start-up, so each window can say it in
// its own words.
enum class TuningFallback {
    kNone,
    kNoScalaFile,       // "scala" with no file named: nothing to say about a file
    kScalaFileRefused,  // the file is gone, not a regular file or not a scale
};
