#pragma once

#include <filesystem>
#include <vector>

#include "audio/DecodeError.h"
#include "audio/PcmClip.h"

// What LoadAudioFile loaded.
inline constexpr int kLoadedNone = 0;
inline constexpr int kLoadedMp3 = 1;
inline constexpr int kLoadedWav = 2;

// How a name is read (see LoadAudioFile): by its ending, or too short for one.
enum class AudioNameKind { kMp3, kWav, kOther, kTooShort };
AudioNameKind AudioFileKindByName(const std::filesystem::path& path);

// Loads an MP3 or WAV file into `clip`, choosing by name the way the player always has: a
// path longer than five characters is loaded by its ending (".mp3" or ".wav", any case;
// other endings load nothing and report nothing), a shorter one is tried as MP3 and then
// as WAV. Every failed attempt appends its error to `errors`, in order. Returns the
// kLoaded* kind; `clip` holds the samples on success and is empty otherwise.
int LoadAudioFile(const std::filesystem::path& path, PcmClip& clip,
                  std::vector<DecodeError>& errors);

// The same, with each failed attempt's reason (the system's words for a file that cannot be
// opened, the wrong number for a format that is refused) for the console modes to show.
int LoadAudioFile(const std::filesystem::path& path, PcmClip& clip,
                  std::vector<DecodeFailure>& failures);
