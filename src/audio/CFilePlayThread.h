#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioFileStream.h"
#include "audio/WaveDevice.h"

inline constexpr int kLoadedNothing = 0;

// Whoever opened a file (the player window, the console) as the playback thread sees it.
// Every call comes on the interface thread, in the order the thread made them.
class PlaybackListener {
public:
    virtual ~PlaybackListener() = default;
    // False once the listener is gone (a closed window): nothing reaches it any more.
    virtual bool IsAlive() const { return true; }
    // After every open: what was loaded (kLoadedNothing when the file could not be read;
    // its messages are already shown) and its length in bytes.
    virtual void OnOpened(int kind, uint64_t length) = 0;
    // The first piece of a play went to the device.
    virtual void OnStarted() {}
    // Where playing is, answering a tick while playing or paused.
    virtual void OnPosition(uint64_t position, uint64_t length) = 0;
    // Playing ended: the file played to its end (`finished`) or was stopped. A stop that
    // keeps the position (the slider taken) says nothing.
    virtual void OnEnded(uint64_t length, bool finished) = 0;
    // Playing could not start or the device was lost; the device's message is already shown.
    virtual void OnFailed(uint32_t error) = 0;
};

// Owns one open file and plays it on the default output; while it plays (or is paused) it
// keeps the player feed filled so the analysis hears the file instead of the microphone.
// The file is read in pieces as it plays: memory stays at a second or so of audio however
// long the file, and the first sound does not wait for the rest of the file.
class CFilePlayThread {
public:
    // Starts a playback thread. The thread keeps itself alive until it is told to quit.
    static std::shared_ptr<CFilePlayThread> Create();
    ~CFilePlayThread();

    // Requests, handled in order on the thread; none waits for it.
    // Stops what plays and opens `path`; `listener` gets the answers from now on.
    void Open(std::string path, std::shared_ptr<PlaybackListener> listener);
    // Plays the open file from byte `position` (taken down to a whole frame); nothing while
    // playing.
    void Play(uint64_t position);
    void Pause();
    void Resume();
    // Stops playing. With keepPosition (the user took the slider) the listener hears nothing;
    // otherwise it hears that playing ended.
    void Stop(bool keepPosition = false);
    // Reports the position and refreshes the analysis feed from it.
    void Tick();
    void Quit();

    // Plain words the dialog reads; they may be one message behind.
    int LoadedKind() const { return m_loadedKind; }
    bool IsPlaying() const { return m_playing; }
    bool IsPaused() const { return m_paused; }
    uint16_t BlockAlign() const { return m_blockAlign; }
    uint32_t SamplesPerSec() const { return m_samplesPerSec; }

    // At program end: waits up to timeout for every playback thread to end.
    static bool WaitForAllToEnd(std::chrono::milliseconds timeout);
    // The console adds what the file or the system said after a decoding failure's text
    // ("Can not open file. (No such file or directory)"); the player's window shows the
    // text alone.
    static void AddReasonsToMessages(bool add);

private:
    enum class Request { Open, Play, Pause, Resume, Stop, Tick, BufferDone, Quit };
    struct Message {
        Request request;
        uint64_t value = 0;  // Play: the position; Stop: keepPosition; BufferDone: generation
        std::string path;
        std::shared_ptr<PlaybackListener> listener;
    };

    CFilePlayThread() = default;
    void Post(Message message);
    void Run(std::shared_ptr<CFilePlayThread> self);
    bool Handle(const Message& message);

    // How the file's frames reach the device: as they are, as 16-bit samples at the file's
    // rate, or as the analysis feed's mono 16-bit 44100 Hz.
    enum class Conversion { None, Pcm16, Feed };
    // One of the buffers queued on the device, with the audio it holds.
    struct OutBuffer {
        WaveHeader header;
        std::vector<uint8_t> data;
        bool queued = false;
    };
    static constexpr int kOutBuffers = 4;

    void DoOpen(const std::string& path, std::shared_ptr<PlaybackListener> listener);
    void DoPlay(uint64_t position);
    void DoStop(bool keepPosition);
    void DoTick();
    uint32_t OpenOutput(WaveOut& device);
    // Fills buffer k with what follows the audio queued so far; false when nothing follows.
    bool FillOut(OutBuffer& buffer);
    // Reads the file on until the window reaches clip byte `end` or the file ends.
    void ReadAhead(uint64_t end);
    // Lets go of the window's bytes before clip byte `from`.
    void DropBefore(uint64_t from);
    uint64_t WindowEnd() const { return m_windowStart + m_window.size(); }
    void BufferDone(uint64_t generation);
    // Closes the device and tells the listener the file has played to its end.
    void PlayedToTheEnd();
    void DeviceLost();
    void StopPlayback();
    void ExitInstance();
    uint64_t PlayPosition();
    // Calls the listener on the interface thread, unless it is gone by then; `wait` until
    // it has been called.
    void Tell(std::function<void(PlaybackListener&)> call, bool wait = true);

    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<Message> m_queue;

    // Thread-owned state.
    std::shared_ptr<PlaybackListener> m_listener;
    std::unique_ptr<WaveOut> m_device;
    // Counts devices, so completions of one already closed are told apart.
    uint64_t m_generation = 0;
    AudioFileStream m_file;
    WAVEFORMATEX m_format{};
    uint64_t m_length = 0;  // the clip's length in bytes as known when it was opened
    uint64_t m_startPosition = 0;
    // The clip's bytes [m_windowStart, m_windowStart + m_window.size()), read from the file
    // up to a little past what is queued; m_fileEnded once the file has no more.
    std::vector<uint8_t> m_window;
    uint64_t m_windowStart = 0;
    bool m_fileEnded = false;
    // The next clip byte (Conversion None and Pcm16) or feed sample counted from
    // m_startPosition (Feed) to queue.
    uint64_t m_queuedTo = 0;
    OutBuffer m_out[kOutBuffers];
    Conversion m_conversion = Conversion::None;
    WAVEFORMATEX m_outFormat{};

    // Read by the dialog without a lock.
    std::atomic<int> m_loadedKind{kLoadedNothing};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_paused{false};
    std::atomic<uint16_t> m_blockAlign{0};
    std::atomic<uint32_t> m_samplesPerSec{0};
    static std::atomic<bool> s_reasonsInMessages;
};
