#include "audio/CFilePlayThread.h"

#include <algorithm>

#include "audio/AudioFileLoader.h"
#include "audio/PlayerFeed.h"
#include "common/ShowMessage.h"
#include "common/UiThread.h"
#include "music/CDoreme.h"

namespace {

// The same frames as 16-bit samples, each as the analysis feed reads it (SampleToPcm16):
// 8-bit ones centred and scaled, wider integers cut to their top 16 bits, floats scaled.
std::vector<uint8_t> ToPcm16(const WAVEFORMATEX& format, const uint8_t* pcm, size_t length) {
    const size_t width = format.nChannels ? format.nBlockAlign / format.nChannels : 0;
    std::vector<uint8_t> out;
    if (width == 0) return out;
    const bool isFloat = format.wFormatTag == kWaveFormatIeeeFloat;
    out.reserve(length / width * 2);
    for (size_t at = 0; at + width <= length; at += width) {
        const int16_t value = SampleToPcm16(pcm + at, width, isFloat);
        out.push_back(uint8_t(value & 0xff));
        out.push_back(uint8_t(uint16_t(value) >> 8));
    }
    return out;
}

std::mutex g_liveLock;
std::condition_variable g_liveChanged;
int g_liveThreads = 0;

}  // namespace

std::shared_ptr<CFilePlayThread> CFilePlayThread::Create() {
    std::shared_ptr<CFilePlayThread> thread(new CFilePlayThread);
    {
        std::lock_guard lock(g_liveLock);
        ++g_liveThreads;
    }
    std::thread(&CFilePlayThread::Run, thread.get(), thread).detach();
    return thread;
}

CFilePlayThread::~CFilePlayThread() = default;

bool CFilePlayThread::WaitForAllToEnd(std::chrono::milliseconds timeout) {
    std::unique_lock lock(g_liveLock);
    return g_liveChanged.wait_for(lock, timeout, [] { return g_liveThreads == 0; });
}

void CFilePlayThread::Open(std::string path, std::shared_ptr<PlaybackListener> listener) {
    Post({Request::Open, 0, std::move(path), std::move(listener)});
}
void CFilePlayThread::Play(uint64_t position) { Post({Request::Play, position, {}, nullptr}); }
void CFilePlayThread::Pause() { Post({Request::Pause, 0, {}, nullptr}); }
void CFilePlayThread::Resume() { Post({Request::Resume, 0, {}, nullptr}); }
void CFilePlayThread::Stop(bool keepPosition) {
    Post({Request::Stop, keepPosition ? 1u : 0u, {}, nullptr});
}
void CFilePlayThread::Tick() { Post({Request::Tick, 0, {}, nullptr}); }
void CFilePlayThread::Quit() { Post({Request::Quit, 0, {}, nullptr}); }

void CFilePlayThread::Post(Message message) {
    {
        std::lock_guard lock(m_queueLock);
        m_queue.push_back(std::move(message));
    }
    m_queueChanged.notify_one();
}

void CFilePlayThread::Run(std::shared_ptr<CFilePlayThread> self) {
    for (;;) {
        Message message;
        {
            std::unique_lock lock(m_queueLock);
            m_queueChanged.wait(lock, [this] { return !m_queue.empty(); });
            message = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (!Handle(message)) break;
    }
    ExitInstance();
    self.reset();  // the last owner may delete the object here
    std::lock_guard lock(g_liveLock);
    --g_liveThreads;
    g_liveChanged.notify_all();
}

bool CFilePlayThread::Handle(const Message& m) {
    switch (m.request) {
        case Request::Open:
            DoOpen(m.path, m.listener);
            break;
        case Request::Play:
            DoPlay(m.value);
            break;
        case Request::Pause:
            if (m_playing && m_device && m_device->Pause()) m_paused = true;
            break;
        case Request::Resume:
            if (m_playing && m_device && m_device->Restart()) m_paused = false;
            break;
        case Request::Stop:
            DoStop(m.value != 0);
            break;
        case Request::Tick:
            DoTick();
            break;
        case Request::BufferDone:
            BufferDone(m.value);
            break;
        case Request::Quit:
            return false;
    }
    return true;
}

void CFilePlayThread::Tell(std::function<void(PlaybackListener&)> call, bool wait) {
    if (!m_listener) return;
    auto listener = m_listener;
    auto task = [listener, call = std::move(call)] {
        if (listener->IsAlive()) call(*listener);
    };
    if (wait) {
        SendToUiThread(std::move(task));
    } else {
        PostToUiThread(std::move(task));
    }
}

void CFilePlayThread::DoStop(bool keepPosition) {
    const bool wasPlaying = m_playing;
    StopPlayback();
    m_startPosition = 0;
    const uint64_t length = m_length;
    if (wasPlaying && !keepPosition)
        Tell([length](PlaybackListener& l) { l.OnEnded(length, false); });
}

std::atomic<bool> CFilePlayThread::s_reasonsInMessages{false};

void CFilePlayThread::AddReasonsToMessages(bool add) { s_reasonsInMessages = add; }

void CFilePlayThread::DoOpen(const std::string& path, std::shared_ptr<PlaybackListener> listener) {
    StopPlayback();
    m_loadedKind = kLoadedNothing;
    m_listener = std::move(listener);
    m_startPosition = 0;

    std::vector<DecodeFailure> failures;
    const int kind = m_file.Open(path, failures);
    // Decoding failures are shown from this thread, as warnings.
    for (const DecodeFailure& f : failures) {
        ShowMessage(
            s_reasonsInMessages ? DecodeFailureText(f) : std::string(DecodeErrorText(f.error)),
            MessageIcon::Warning);
    }
    m_format = kind != kLoadedNothing ? m_file.Format() : WAVEFORMATEX{};
    m_length = kind != kLoadedNothing ? m_file.ExpectedLength() : 0;
    m_blockAlign = m_format.nBlockAlign;
    m_samplesPerSec = m_format.nSamplesPerSec;
    m_loadedKind = kind;

    const uint64_t length = m_length;
    Tell([kind, length](PlaybackListener& l) { l.OnOpened(kind, length); });
}

void CFilePlayThread::DoPlay(uint64_t position) {
    if (m_playing || m_loadedKind == kLoadedNothing) return;
    // A position past the end plays nothing and ends at once, never reads past the data.
    const uint64_t frame = std::max<uint16_t>(m_format.nBlockAlign, 1);
    m_startPosition = std::min<uint64_t>(position / 4 * 4, m_length) / frame * frame;
    const uint64_t generation = ++m_generation;
    auto device = CreateWaveOut([this, generation] {
        Post({Request::BufferDone, generation, {}, nullptr});
    });
    const uint32_t result = OpenOutput(*device);
    if (result != kWaveOk) {
        ShowWaveOutError(result);
        Tell([result](PlaybackListener& l) { l.OnFailed(result); });
        return;
    }
    m_device = std::move(device);
    m_window.clear();
    m_windowStart = m_startPosition;
    m_fileEnded = m_startPosition >= m_length || !m_file.SeekPcm(m_startPosition);
    m_queuedTo = m_conversion == Conversion::Feed ? 0 : m_startPosition;
    // A device finishes only buffers that hold sound: with nothing left to play (an empty
    // file, a start at its end) no completion would ever come, so the end is now.
    if (!FillOut(m_out[0])) {
        PlayedToTheEnd();
        return;
    }
    for (int k = 0; k < kOutBuffers; ++k) {
        if (k > 0 && !FillOut(m_out[k])) break;
        m_out[k].queued = true;
        m_device->Write(&m_out[k].header);
    }
    m_playing = true;
    m_paused = false;
    g_playerFeedSourceRate = m_format.nSamplesPerSec;
    g_playerFeedActive = 1;
    Tell([](PlaybackListener& l) { l.OnStarted(); });
}

// Opens the device on the file's own format or, when it refuses that, on what the file
// converts to: 16-bit samples at the file's rate, then the analysis feed's own format
// (mono, 16-bit, 44100 Hz). Returns the device's answer to the last try.
uint32_t CFilePlayThread::OpenOutput(WaveOut& device) {
    m_conversion = Conversion::None;
    m_outFormat = m_format;
    uint32_t result = device.Open(m_outFormat);
    if (result != kWaveBadFormat) return result;

    const WAVEFORMATEX& in = m_format;
    if (in.nChannels > 0 && (in.wBitsPerSample != 16 || in.wFormatTag != kWaveFormatPcm)) {
        m_conversion = Conversion::Pcm16;
        m_outFormat = Pcm16Format(in.nChannels, in.nSamplesPerSec);
        result = device.Open(m_outFormat);
        if (result != kWaveBadFormat) return result;
    }
    m_conversion = Conversion::Feed;
    m_outFormat = Pcm16Format(1, kFeedRate);
    return device.Open(m_outFormat);
}

void CFilePlayThread::ReadAhead(uint64_t end) {
    constexpr size_t kPiece = 64 * 1024;
    while (!m_fileEnded && WindowEnd() < end) {
        const size_t before = m_window.size();
        m_window.resize(before + kPiece);
        const size_t got = m_file.ReadPcm(m_window.data() + before, kPiece);
        m_window.resize(before + got);
        m_fileEnded = got == 0;
    }
}

void CFilePlayThread::DropBefore(uint64_t from) {
    // Never past what the next buffer reads.
    uint64_t queued = m_queuedTo;
    if (m_conversion == Conversion::Feed) {
        const uint64_t frame = std::max<uint16_t>(m_format.nBlockAlign, 1);
        const double ratio = m_format.nSamplesPerSec / double(kFeedRate);
        queued =
            m_startPosition + uint64_t(double(m_queuedTo) * ratio * double(frame)) / frame * frame;
    }
    from = std::min({from, queued, WindowEnd()});
    if (from <= m_windowStart) return;
    // Few bytes move: the front goes once it is a good part of the window.
    const uint64_t dead = from - m_windowStart;
    if (dead < 64 * 1024 && 2 * dead < m_window.size()) return;
    m_window.erase(m_window.begin(), m_window.begin() + long(dead));
    m_windowStart = from;
}

bool CFilePlayThread::FillOut(OutBuffer& buffer) {
    const uint64_t frame = std::max<uint16_t>(m_format.nBlockAlign, 1);
    // A fifth of a second a buffer: four of them keep the device fed through any stall the
    // interface thread makes, and the feed's look ahead is always at hand.
    const uint64_t frames = std::max<uint32_t>(m_format.nSamplesPerSec / 5, 1);
    size_t produced = 0;
    if (m_conversion == Conversion::Feed) {
        const uint64_t count = kFeedRate / 5;
        const double ratio = m_format.nSamplesPerSec / double(kFeedRate);
        const auto reach = uint64_t(double(m_queuedTo + count) * ratio * double(frame)) + frame + 8;
        ReadAhead(m_startPosition + reach);
        buffer.data.resize(size_t(count) * 2);
        std::vector<int16_t> mono(static_cast<size_t>(count));
        // Beyond what was read the file has ended, or the window stops the conversion.
        const uint64_t end = m_fileEnded ? WindowEnd() : UINT64_MAX / 2;
        const size_t got =
            m_windowStart >= m_startPosition && !m_window.empty()
                ? ConvertToFeedWindow(m_format, m_window.data(), m_windowStart - m_startPosition,
                                      m_window.size(), end - m_startPosition, m_queuedTo,
                                      mono.data(), mono.size())
                : 0;
        for (size_t i = 0; i < got; ++i) {
            buffer.data[2 * i] = uint8_t(mono[i] & 0xff);
            buffer.data[2 * i + 1] = uint8_t(uint16_t(mono[i]) >> 8);
        }
        produced = got * 2;
        m_queuedTo += got;
    } else {
        ReadAhead(m_queuedTo + frames * frame);
        // Whole frames only: a file cut short ends inside one, and the output refuses that.
        const uint64_t bytes =
            std::min<uint64_t>(frames * frame, WindowEnd() - m_queuedTo) / frame * frame;
        const uint8_t* from = m_window.data() + (m_queuedTo - m_windowStart);
        if (m_conversion == Conversion::Pcm16) {
            buffer.data = ToPcm16(m_format, from, size_t(bytes));
        } else {
            buffer.data.assign(from, from + bytes);
        }
        produced = buffer.data.size();
        m_queuedTo += bytes;
    }
    buffer.header.data = buffer.data.data();
    buffer.header.length = uint32_t(produced);
    buffer.header.flags = 0;
    return produced > 0;
}

void CFilePlayThread::BufferDone(uint64_t generation) {
    if (generation != m_generation || !m_playing || !m_device) return;
    if (m_device->Error() != kWaveOk) {
        DeviceLost();
        return;
    }
    DropBefore(PlayPosition());
    bool anyQueued = false;
    for (OutBuffer& buffer : m_out) {
        if (buffer.queued && (buffer.header.flags & kWhdrDone)) {
            buffer.queued = FillOut(buffer);
            if (buffer.queued) m_device->Write(&buffer.header);
        }
        anyQueued = anyQueued || buffer.queued;
    }
    if (anyQueued) return;
    PlayedToTheEnd();
}

void CFilePlayThread::PlayedToTheEnd() {
    StopPlayback();
    const uint64_t length = m_length;
    Tell([length](PlaybackListener& l) { l.OnEnded(length, true); });
    m_startPosition = 0;
}

// The file did not play to its end: said like any device error, and the dialog is told.
void CFilePlayThread::DeviceLost() {
    const uint32_t error = m_device->Error();
    StopPlayback();
    m_startPosition = 0;
    ShowWaveOutError(error);
    Tell([error](PlaybackListener& l) { l.OnFailed(error); });
}

uint64_t CFilePlayThread::PlayPosition() {
    if (!m_playing || !m_device) return 0;
    const uint64_t played = m_device->PositionBytes();
    if (m_conversion == Conversion::None) return m_startPosition + played;
    // Played frames of the converted sound, counted back in the file's own frames.
    const WAVEFORMATEX& in = m_format;
    const double seconds = double(played / std::max<uint16_t>(m_outFormat.nBlockAlign, 1)) /
                           std::max<uint32_t>(m_outFormat.nSamplesPerSec, 1);
    const auto frames = uint64_t(seconds * in.nSamplesPerSec);
    const uint64_t frame = std::max<uint16_t>(in.nBlockAlign, 1);
    return m_startPosition / frame * frame + frames * frame;
}

void CFilePlayThread::DoTick() {
    const uint64_t position = PlayPosition();
    // A frozen server finishes nothing; asking for the position is what notices it.
    if (m_playing && m_device && m_device->Error() != kWaveOk) {
        DeviceLost();
        return;
    }
    if (!m_playing) return;
    const uint64_t length = m_length;
    Tell([position, length](PlaybackListener& l) { l.OnPosition(position, length); }, false);
    // The feed reads from the frame at the position on, as far as the clip goes.
    const uint64_t frame = std::max<uint16_t>(m_format.nBlockAlign, 1);
    const uint64_t base = position / frame * frame;
    const double ratio = m_format.nSamplesPerSec / double(kFeedRate);
    ReadAhead(base + uint64_t(double(kFeedSamples) * ratio * double(frame)) + 2 * frame + 8);
    DropBefore(base);
    if (base < m_windowStart || base >= WindowEnd()) return;
    const uint64_t end = m_fileEnded ? WindowEnd() : UINT64_MAX / 2;
    std::lock_guard lock(g_playerFeedLock);
    // The precise detector reads the feed interpolated between frames of another rate.
    const FeedResampling resampling =
        g_doreme.m_bPreciseDetection ? FeedResampling::Linear : FeedResampling::Hold;
    ConvertToFeedWindow(m_format, m_window.data() + (base - m_windowStart), 0,
                        size_t(WindowEnd() - base), end - base, 0, g_playerFeed, kFeedSamples,
                        resampling);
}

void CFilePlayThread::StopPlayback() {
    // A device is open only while playing, or while a play is being started.
    if (m_playing || m_device) {
        m_playing = false;
        m_paused = false;
        if (m_device) {
            m_device->Pause();
            m_device->Reset();
            m_device->Close();
            m_device.reset();
        }
        ++m_generation;
        for (OutBuffer& buffer : m_out) {
            buffer.queued = false;
            std::vector<uint8_t>().swap(buffer.data);
        }
        std::vector<uint8_t>().swap(m_window);
    }
    g_playerFeedActive = 0;
}

void CFilePlayThread::ExitInstance() {
    StopPlayback();
    m_file.Close();
    m_loadedKind = kLoadedNothing;
    // A window that holds this thread must not be kept alive by it in return.
    m_listener.reset();
}
