#pragma once

#include <string>

// Why loading an audio file failed. The user-facing texts live in DecodeErrorText only.
enum class DecodeError {
    kNone,
    kMp3Open,      // the MP3 file cannot be opened
    kOutOfMemory,  // a file, PCM or data buffer cannot be allocated
    kMp3Format,    // no acceptable Layer III frame header where the audio starts
    kMp3Convert,   // the decoder will not open or decode the stream
    kWavOpen,      // the WAV file cannot be opened
    kNotWav,       // no RIFF "WAVE" form, or its "fmt "/"data" chunks are missing
    kNotPcm,       // the WAV format tag is not PCM
};

// The message shown to the user (warning box or standard error); "" for kNone.
const char* DecodeErrorText(DecodeError error);

// A failure with what the file or the system said about it, for the console modes, which show
// it after the text; windows show DecodeErrorText(error) alone.
struct DecodeFailure {
    DecodeError error = DecodeError::kNone;
    std::string reason;  // "" when there is nothing to add
};

// "Can not open file. (No such file or directory)"; the text alone when there is no reason.
std::string DecodeFailureText(const DecodeFailure& failure);
