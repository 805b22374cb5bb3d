/*
 * Turns a decoding failure into the text a user reads: a fixed sentence for its code, then any
 * reason in brackets.
 */
#include "audio/DecodeError.h"

// These texts are shown to users exactly as the earlier releases showed them, typos included.
const char* DecodeErrorText(DecodeError error) {
    switch (error) {
        case DecodeError::kNone:
            return "";
        case DecodeError::kMp3Open:
            return "Can not open mp3 file.";
        case DecodeError::kOutOfMemory:
            return "The memory is ont enough!";
        case DecodeError::kMp3Format:
            return "Can not read format of mp3.";
        case DecodeError::kMp3Convert:
            return "Mp3 can not be converted to wav.";
        case DecodeError::kWavOpen:
            return "Can not open file.";
        case DecodeError::kNotWav:
            return "Is not wav file.";
        case DecodeError::kNotPcm:
            return "Is not PCM format";
    }
    // Reached only by a value outside the enumeration, since every enumerator returns above.
    return "";
}

std::string DecodeFailureText(const DecodeFailure& failure) {
    std::string text = DecodeErrorText(failure.error);
    // An empty reason adds no brackets; kNone with a reason would give just the bracketed part
    // after a space.
    if (!failure.reason.empty()) {
        text += " (" + failure.reason + ")";
    }
    return text;
}
