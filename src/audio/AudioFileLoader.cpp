/*
 * Loads an audio file into a clip, choosing the decoder by the last four characters of the name.
 * Names too short to judge are tried as MP3, then as WAV. The return value tells which decoder
 * succeeded, while failed attempts are appended to the caller's list.
 */
#include "audio/AudioFileLoader.h"

#include <new>
#include <string>
#include <utility>

#include "audio/Mp3Decoder.h"
#include "audio/Mp3File.h"
#include "audio/WavFile.h"

namespace {

// Counts characters, not bytes, so a short name with accented letters stays short.
size_t Utf8Length(const std::u8string& text) {
    size_t count = 0;
    for (char8_t c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped; every other byte starts
        // a character.
        if ((c & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace

AudioNameKind AudioFileKindByName(const std::filesystem::path& path) {
    using NameKind = AudioNameKind;
    const std::u8string name = path.u8string();
    // Six or more characters mean at least six bytes, so stepping back four below stays inside the
    // name. "a.mp3" has five characters and is too short; "ab.mp3" has six and is MP3.
    if (Utf8Length(name) <= 5) {
        return NameKind::kTooShort;
    }
    std::string ending(name.end() - 4, name.end());
    for (char& c : ending) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    if (ending == ".mp3") {
        return NameKind::kMp3;
    }
    if (ending == ".wav") {
        return NameKind::kWav;
    }
    return NameKind::kOther;
}

namespace {

bool LoadMp3(const std::filesystem::path& path, PcmClip& clip,
             std::vector<DecodeFailure>& failures) {
    DecodeFailure failure;
    {
        // The scope releases the file object before a failure is recorded. Decoding runs only
        // after a successful read.
        Mp3File file;
        failure.error = ReadMp3File(path, file, &failure.reason);
        if (failure.error == DecodeError::kNone) {
            failure.error = DecodeMp3(file.audio.format, file.AudioData(), file.audio.length, clip);
        }
    }
    if (failure.error != DecodeError::kNone) {
        failures.push_back(std::move(failure));
        return false;
    }
    return true;
}

bool LoadWav(const std::filesystem::path& path, PcmClip& clip,
             std::vector<DecodeFailure>& failures) {
    DecodeFailure failure;
    failure.error = ReadWavFile(path, clip, &failure.reason);
    if (failure.error != DecodeError::kNone) {
        failures.push_back(std::move(failure));
        return false;
    }
    return true;
}

}  // namespace

int LoadAudioFile(const std::filesystem::path& path, PcmClip& clip,
                  std::vector<DecodeFailure>& failures) {
    // Cleared first, so a name of another kind does not leave an earlier clip in place.
    clip.Clear();
    try {
        switch (AudioFileKindByName(path)) {
            case AudioNameKind::kMp3:
                return LoadMp3(path, clip, failures) ? kLoadedMp3 : kLoadedNone;
            case AudioNameKind::kWav:
                return LoadWav(path, clip, failures) ? kLoadedWav : kLoadedNone;
            case AudioNameKind::kOther:
                return kLoadedNone;
            case AudioNameKind::kTooShort:
                // A failed MP3 attempt stays in the list even when WAV then succeeds, so callers
                // must judge success by the return value, not by an empty list.
                if (LoadMp3(path, clip, failures)) {
                    return kLoadedMp3;
                }
                return LoadWav(path, clip, failures) ? kLoadedWav : kLoadedNone;
        }
    } catch (const std::bad_alloc&) {
        // Only the name, the reasons and the failure list allocate outside the loaders, which
        // report their own allocation failures; with no memory for these, there is nothing
        // left to report with.
        clip.Clear();
    }
    return kLoadedNone;
}

int LoadAudioFile(const std::filesystem::path& path, PcmClip& clip,
                  std::vector<DecodeError>& errors) {
    std::vector<DecodeFailure> failures;
    int kind = kLoadedNone;
    try {
        kind = LoadAudioFile(path, clip, failures);
        // Reserving here means the appends below need no allocation: if memory runs out, the
        // caller's errors are still unchanged and the clip is cleared.
        errors.reserve(errors.size() + failures.size());
    } catch (const std::bad_alloc&) {
        clip.Clear();
        return kLoadedNone;
    }
    for (const DecodeFailure& failure : failures) {
        errors.push_back(failure.error);
    }
    return kind;
}
