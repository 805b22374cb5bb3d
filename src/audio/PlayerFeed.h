#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "audio/WaveFormat.h"

// The analyser listens to what the player plays through a feed of mono 16-bit samples at
// 44100 Hz. Each feed sample is the source frame at or just before its time (no
// interpolation); stereo is the truncated mean of both channels, more channels use the
// first. Each sample as SampleToPcm16 gives it; widths it does not know give 0.
inline constexpr int kFeedSamples = 8192;
inline constexpr uint32_t kFeedRate = 44100;

// One little-endian sample of `bytes` at `s` as a 16-bit value: 8-bit ones centred and scaled,
// 24- and 32-bit integers their top 16 bits, IEEE floats (4 or 8 bytes, `isFloat`) times 32768
// rounded down, as the top bits of an integer are, and limited to the 16-bit range (a NaN
// gives 0). A float sample therefore reads as the 24-bit integer of the same value does.
int16_t SampleToPcm16(const uint8_t* s, size_t bytes, bool isFloat);

// How feed samples fall between the frames of a clip at another rate. Hold takes the frame at
// or just before the sample's time, as the classic analysis and the player always did. Linear
// interpolates between that frame and the next: holding jitters the time of every sample by
// up to a frame, which spreads false lines some 30 dB under each partial of a 48 kHz clip,
// and the precise detector would take them for partials of a lower note.
enum class FeedResampling { Hold, Linear };

// Converts from the frame containing byte `position` of `pcm` into out[0..count). Stops where
// the source runs out, leaving the rest of `out` as it was, and returns the samples written.
// A format with nBlockAlign or nSamplesPerSec 0 converts nothing.
size_t ConvertToFeed(const WAVEFORMATEX& format, const uint8_t* pcm, size_t pcmLength,
                     uint64_t position, int16_t* out, size_t count);

// As ConvertToFeed, but out[0] is feed sample `first` counted from `position`: converting a
// clip piece by piece gives exactly the samples of one call over the whole of it.
size_t ConvertToFeedFrom(const WAVEFORMATEX& format, const uint8_t* pcm, size_t pcmLength,
                         uint64_t position, uint64_t first, int16_t* out, size_t count,
                         FeedResampling resampling = FeedResampling::Hold);

// As ConvertToFeedFrom from position 0 of a clip of `pcmLength` bytes of which only bytes
// [windowStart, windowStart + windowLength) are at hand, at `window`: a clip read or decoded
// piece by piece converts to exactly the samples of the whole. The window must hold every
// byte the requested samples read (their frames, from the first sample's frame start); a
// sample reaching outside it ends the conversion as the clip's end does. Linear also reads
// the frame after each sample's; past the clip's last whole frame it holds that frame.
size_t ConvertToFeedWindow(const WAVEFORMATEX& format, const uint8_t* window, uint64_t windowStart,
                           size_t windowLength, uint64_t pcmLength, uint64_t first, int16_t* out,
                           size_t count, FeedResampling resampling = FeedResampling::Hold);

// Converts the clip from its start one block of `blockSamples` at a time and hands every
// complete block to `block` in order (the partial last one is dropped). Memory stays at one
// block however far a low rate expands the clip. Returns the number of blocks.
uint64_t ForEachFeedBlock(const WAVEFORMATEX& format, const uint8_t* pcm, size_t pcmLength,
                          size_t blockSamples,
                          const std::function<void(uint64_t index, const int16_t* samples)>& block,
                          FeedResampling resampling = FeedResampling::Hold);

// Refreshes a whole feed (kFeedSamples) from `position`; the playback thread calls it under
// g_playerFeedLock.
void FillPlayerFeed(const WAVEFORMATEX& format, const uint8_t* pcm, size_t pcmLength,
                    uint64_t position, int16_t* feed);

// The feed shared by the playback thread and the analyser. g_playerFeedActive is nonzero
// while a file plays (0 at start); g_playerFeed is guarded by g_playerFeedLock.
extern std::atomic<int> g_playerFeedActive;
// The rate of the clip the feed comes from (set before g_playerFeedActive).
extern std::atomic<uint32_t> g_playerFeedSourceRate;
extern int16_t g_playerFeed[kFeedSamples];
extern std::mutex g_playerFeedLock;
