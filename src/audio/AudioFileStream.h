#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio/AudioFileLoader.h"
#include "audio/DecodeError.h"
#include "audio/PlayerFeed.h"
#include "audio/WaveFormat.h"

// Reads an MP3 or WAV file block by block, so a long file is analysed in bounded memory: it
// gives the feed samples that LoadAudioFile and ForEachFeedBlock give for the whole file,
// holding only a piece of the file and of its decoded audio at a time.
class AudioFileStream {
public:
    AudioFileStream();
    ~AudioFileStream();
    AudioFileStream(const AudioFileStream&) = delete;
    AudioFileStream& operator=(const AudioFileStream&) = delete;

    // Opens `path` the way LoadAudioFile loads it: chosen by name, and every failed attempt
    // appended to `failures` with the same error and reason, in the same order. Returns the
    // kLoaded* kind; on kLoadedNone no block follows.
    int Open(const std::filesystem::path& path, std::vector<DecodeFailure>& failures);

    // The PCM format of the samples converted (LoadAudioFile's clip format).
    const WAVEFORMATEX& Format() const { return m_format; }

    // Converts the next `count` feed samples into out[0..count). False once the audio runs
    // out, and from then on; the partial block at the end is dropped.
    bool NextBlock(int16_t* out, size_t count);
    // How NextBlock falls between frames of another rate (Hold unless set).
    void SetResampling(FeedResampling resampling) { m_resampling = resampling; }

    // Lets go of the file and everything read from it.
    void Close();

    // For playing, the file is read as raw PCM of Format() instead of by blocks (a stream is
    // read one way or the other, not both). ExpectedLength is the clip's length in bytes as
    // known before reading it: a WAV's data size cut at the end of the file, an MP3's from the
    // scan of its frames (the decoded audio may end a little off it).
    uint64_t ExpectedLength() const;
    // Goes on reading at PCM byte `byte` (the start of a frame). False when the source cannot
    // get there.
    bool SeekPcm(uint64_t byte);
    // Up to `room` more PCM bytes into `dst`; 0 once the audio has ended.
    size_t ReadPcm(uint8_t* dst, size_t room);

    // kOutOfMemory when the stream ended early for want of memory, else kNone.
    DecodeError Error() const { return m_error; }

private:
    class Source;
    class WavSource;
    class Mp3Source;

    bool OpenMp3(const std::filesystem::path& path, std::vector<DecodeFailure>& failures);
    bool OpenWav(const std::filesystem::path& path, std::vector<DecodeFailure>& failures);
    // Ends the stream and lets go of the file; the format and the error stay.
    void Finish();
    // Appends the next piece of PCM to the window; false once the source has ended.
    bool Pull();

    std::unique_ptr<Source> m_source;
    WAVEFORMATEX m_format;
    // PCM bytes [m_windowStart, m_windowStart + m_window.size()) of the clip.
    std::vector<uint8_t> m_window;
    uint64_t m_windowStart = 0;
    FeedResampling m_resampling = FeedResampling::Hold;
    // The clip's length in bytes, known once the source has ended.
    uint64_t m_length = 0;
    bool m_sourceEnded = true;
    bool m_finished = true;
    uint64_t m_next = 0;  // feed sample to convert next
    DecodeError m_error = DecodeError::kNone;
};
