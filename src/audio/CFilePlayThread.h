#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioFileStream.h"
#include "audio/WaveDevice.h"

// Requests to the playback thread, posted by the player dialog.
inline constexpr uint32_t WM_PLAYTHREAD_STOP = 0x801E;  // wParam 1 = no end notice
inline constexpr uint32_t WM_PLAYTHREAD_PAUSE = 0x801F;
inline constexpr uint32_t WM_PLAYTHREAD_PLAY = 0x8020;  // wParam = start position in bytes
inline constexpr uint32_t WM_PLAYTHREAD_RESUME = 0x8021;
inline constexpr uint32_t WM_PLAYTHREAD_OPEN = 0x8022;  // see PostOpen
inline constexpr uint32_t WM_PLAYTHREAD_TICK = 0x8023;
inline constexpr uint32_t MM_WOM_DONE = 0x3BD;  // the device finished the buffer
inline constexpr uint32_t WM_QUIT = 0x0012;

// Notifications from the playback thread to the player dialog.
inline constexpr uint32_t WM_PLAYER_OPENED = 0x801B;    // sent after every open request
inline constexpr uint32_t WM_PLAYER_POSITION = 0x801C;  // (position, length); posted per tick
inline constexpr uint32_t WM_PLAYER_LENGTH = 0x801D;    // (0, length); sent when a file loaded
inline constexpr uint32_t WM_PLAYER_FAILED = 0x8024;    // (device error code, 0); sent when playing
                                                        // could not start or the device was lost,
                                                        // after the device's message was shown

inline constexpr int kLoadedNothing = 0;

// The player dialog as the playback thread sees it. Its calls run on the interface thread.
class PlayerDialogTarget {
public:
    virtual ~PlayerDialogTarget() = default;
    virtual bool IsWindowAlive() const = 0;
    virtual void OnPlayerMessage(uint32_t message, uint64_t wParam, uint64_t lParam) = 0;
};

// Owns one open file and plays it on the default output; while it plays (or is paused) it
// keeps the player feed filled so the analysis hears the file instead of the microphone.
// The file is read in pieces as it plays: memory stays at a second or so of audio however
// long the file, and the first sound does not wait for the rest of the file.
class CFilePlayThread {
public:
    // Starts a playback thread. The thread keeps itself alive until it handles WM_QUIT.
    static std::shared_ptr<CFilePlayThread> Create();
    ~CFilePlayThread();

    void PostThreadMessage(uint32_t message, uint64_t wParam = 0, uint64_t lParam = 0);
    // WM_PLAYTHREAD_OPEN with the file's path and the dialog that receives the answers.
    void PostOpen(std::string path, std::shared_ptr<PlayerDialogTarget> dialog);
    // Posts WM_QUIT; never waits for the thread.
    void Quit() { PostThreadMessage(WM_QUIT); }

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
    struct Message {
        uint32_t id;
        uint64_t wParam;
        uint64_t lParam;
        std::string path;
        std::shared_ptr<PlayerDialogTarget> dialog;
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

    void Open(const std::string& path, std::shared_ptr<PlayerDialogTarget> dialog);
    void Play(uint64_t position);
    uint32_t OpenOutput(WaveOut& device);
    // Fills buffer k with what follows the audio queued so far; false when nothing follows.
    bool FillOut(OutBuffer& buffer);
    // Reads the file on until the window reaches clip byte `end` or the file ends.
    void ReadAhead(uint64_t end);
    // Lets go of the window's bytes before clip byte `from`.
    void DropBefore(uint64_t from);
    uint64_t WindowEnd() const { return m_windowStart + m_window.size(); }
    void BufferDone(uint64_t generation);
    void DeviceLost();
    void Tick();
    void StopPlayback();
    void ExitInstance();
    uint64_t PlayPosition();
    void Send(uint32_t message, uint64_t wParam, uint64_t lParam);

    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<Message> m_queue;

    // Thread-owned state.
    std::shared_ptr<PlayerDialogTarget> m_dialog;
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
