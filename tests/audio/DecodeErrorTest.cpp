#include "audio/DecodeError.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

// The texts are what users have always seen, typos included; a "fix" would be a regression.
TEST(DecodeErrorTest, TextsAreExactlyTheOnesUsersKnow) {
    const std::pair<DecodeError, std::string> cases[] = {
        {DecodeError::kMp3Open, "Can not open mp3 file."},
        {DecodeError::kOutOfMemory, "The memory is ont enough!"},
        {DecodeError::kMp3Format, "Can not read format of mp3."},
        {DecodeError::kMp3Convert, "Mp3 can not be converted to wav."},
        {DecodeError::kWavOpen, "Can not open file."},
        {DecodeError::kNotWav, "Is not wav file."},
        {DecodeError::kNotPcm, "Is not PCM format"},
        {DecodeError::kNone, ""},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(DecodeErrorText(error), text) << int(error);
    }
}

// The console adds the system's or the file's reason after the text users know.
TEST(DecodeErrorTest, FailureTextAddsTheReasonInParentheses) {
    const struct {
        DecodeFailure failure;
        std::string text;
    } cases[] = {
        {{DecodeError::kWavOpen, "No such file or directory"},
         "Can not open file. (No such file or directory)"},
        {{DecodeError::kNotPcm, "sample rate 1 Hz is outside 1000..384000 Hz"},
         "Is not PCM format (sample rate 1 Hz is outside 1000..384000 Hz)"},
        {{DecodeError::kMp3Format, ""}, "Can not read format of mp3."},
        {{DecodeError::kNone, ""}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeFailureText(c.failure), c.text);
    }
}
