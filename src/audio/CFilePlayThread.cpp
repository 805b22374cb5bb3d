#include "audio/CFilePlayThread.h"

#include <algorithm>

#include "audio/AudioFileLoader.h"
#include "audio/PlayerFeed.h"
#include "common/ShowMessage.h"
#include "common/UiThread.h"

namespace {

WAVEFORMATEX Pcm16Format(uint16_t channels, uint32_t rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = uint16_t(channels * 2);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = 16;
    return f;
}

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

void CFilePlayThread::PostThreadMessage(uint32_t message, uint64_t wParam, uint64_t lParam) {
    Post({message, wParam, lParam, {}, nullptr});
}

void CFilePlayThread::PostOpen(std::string path, std::shared_ptr<PlayerDialogTarget> dialog) {
    Post({WM_PLAYTHREAD_OPEN, 0, 0, std::move(path), std::move(dialog)});
}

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
    switch (m.id) {
        case WM_PLAYTHREAD_STOP:
            m_suppressEndNotice = m.wParam ? 1 : 0;
            StopPlayback();
            break;
        case WM_PLAYTHREAD_PAUSE:
            if (m_playing && m_device && m_device->Pause()) m_paused = true;
            break;
        case WM_PLAYTHREAD_PLAY:
            Play(m.wParam);
            break;
        case WM_PLAYTHREAD_RESUME:
            if (m_playing && m_device && m_device->Restart()) m_paused = false;
            break;
        case WM_PLAYTHREAD_OPEN:
            Open(m.path, m.dialog);
            break;
        case WM_PLAYTHREAD_TICK:
            Tick();
            break;
        case MM_WOM_DONE:
            BufferDone();
            break;
        case WM_QUIT:
            return false;
        default:
            break;
    }
    return true;
}

// A message to a window that no longer exists goes nowhere.
void CFilePlayThread::Send(uint32_t message, uint64_t wParam, uint64_t lParam) {
    auto dialog = m_dialog;
    SendToUiThread([=] {
        if (dialog->IsWindowAlive()) dialog->OnPlayerMessage(message, wParam, lParam);
    });
}

std::atomic<bool> CFilePlayThread::s_reasonsInMessages{false};

void CFilePlayThread::AddReasonsToMessages(bool add) { s_reasonsInMessages = add; }

void CFilePlayThread::Open(const std::string& path, std::shared_ptr<PlayerDialogTarget> dialog) {
    m_suppressEndNotice = 0;
    StopPlayback();
    m_clip.Clear();
    m_loadedKind = kLoadedNothing;
    m_dialog = std::move(dialog);
    m_startPosition = 0;

    std::vector<DecodeFailure> failures;
    const int kind = LoadAudioFile(path, m_clip, failures);
    // Decoding failures are shown from this thread, as warnings.
    for (const DecodeFailure& f : failures) {
        ShowMessage(
            s_reasonsInMessages ? DecodeFailureText(f) : std::string(DecodeErrorText(f.error)),
            MessageIcon::Warning);
    }
    m_blockAlign = m_clip.format.nBlockAlign;
    m_samplesPerSec = m_clip.format.nSamplesPerSec;
    m_loadedKind = kind;

    if (kind != kLoadedNothing && m_dialog) Send(WM_PLAYER_LENGTH, 0, m_clip.length);
    if (m_dialog) Send(WM_PLAYER_OPENED, 0, 0);
}

void CFilePlayThread::Play(uint64_t position) {
    m_suppressEndNotice = 0;
    if (m_playing || m_loadedKind == kLoadedNothing) return;
    // A position past the end plays nothing and ends at once, never reads past the data.
    m_startPosition = std::min<uint64_t>(position / 4 * 4, m_clip.length);
    auto device = CreateWaveOut([this] { PostThreadMessage(MM_WOM_DONE); });
    const uint32_t result = OpenOutput(*device, m_startPosition);
    if (result != kWaveOk) {
        ShowWaveOutError(result);
        if (m_dialog) Send(WM_PLAYER_FAILED, result, 0);
        return;
    }
    m_device = std::move(device);
    uint8_t* data = m_clip.data.data() + m_startPosition;
    uint64_t length = m_clip.length - m_startPosition;
    if (m_outFormat.nBlockAlign != m_clip.format.nBlockAlign ||
        m_outFormat.nSamplesPerSec != m_clip.format.nSamplesPerSec) {
        data = m_converted.data();
        length = m_converted.size();
    }
    m_header.data = data;
    // Whole frames only: a file cut short ends inside one, and the output refuses that.
    const uint64_t frame = std::max<uint16_t>(m_outFormat.nBlockAlign, 1);
    m_header.length = uint32_t(length / frame * frame);
    m_header.flags = 0;
    m_device->Write(&m_header);
    m_playing = true;
    m_paused = false;
    g_playerFeedActive = 1;
}

// Opens the device on the file's own format or, when it refuses that, on what the decoded
// file converts to: 16-bit samples at the file's rate, then the analysis feed's own format
// (mono, 16-bit, 44100 Hz). Returns the device's answer to the last try.
uint32_t CFilePlayThread::OpenOutput(WaveOut& device, uint64_t start) {
    m_converted.clear();
    m_converted.shrink_to_fit();
    m_outFormat = m_clip.format;
    uint32_t result = device.Open(m_outFormat);
    if (result != kWaveBadFormat) return result;

    const WAVEFORMATEX& in = m_clip.format;
    const uint8_t* pcm = m_clip.data.data();
    const uint64_t frame = std::max<uint16_t>(in.nBlockAlign, 1);
    const uint64_t from = start / frame * frame;
    if (in.nChannels > 0 && (in.wBitsPerSample != 16 || in.wFormatTag != kWaveFormatPcm)) {
        m_outFormat = Pcm16Format(in.nChannels, in.nSamplesPerSec);
        result = device.Open(m_outFormat);
        if (result == kWaveOk) {
            m_converted = ToPcm16(in, pcm + from, m_clip.length - from);
            return result;
        }
        if (result != kWaveBadFormat) return result;
    }
    m_outFormat = Pcm16Format(1, kFeedRate);
    result = device.Open(m_outFormat);
    if (result == kWaveOk && in.nSamplesPerSec > 0) {
        const uint64_t frames = (m_clip.length - from) / frame;
        const auto samples = size_t(double(frames) * kFeedRate / in.nSamplesPerSec);
        std::vector<int16_t> mono(samples);
        mono.resize(ConvertToFeed(in, pcm, m_clip.length, from, mono.data(), samples));
        m_converted.resize(mono.size() * 2);
        for (size_t i = 0; i < mono.size(); ++i) {
            m_converted[2 * i] = uint8_t(mono[i] & 0xff);
            m_converted[2 * i + 1] = uint8_t(uint16_t(mono[i]) >> 8);
        }
    }
    return result;
}

void CFilePlayThread::BufferDone() {
    if (m_playing && m_device && m_device->Error() != kWaveOk) {
        DeviceLost();
        return;
    }
    if (m_dialog && m_suppressEndNotice == 0) {
        Send(WM_PLAYER_POSITION, 0, m_clip.length);
    } else if (m_dialog && m_suppressEndNotice == 1) {
        m_suppressEndNotice = 0;
    }
    StopPlayback();
    m_startPosition = 0;
}

// The file did not play to its end: said like any device error, and the dialog is told.
void CFilePlayThread::DeviceLost() {
    const uint32_t error = m_device->Error();
    StopPlayback();
    m_startPosition = 0;
    ShowWaveOutError(error);
    if (m_dialog) Send(WM_PLAYER_FAILED, error, 0);
}

uint64_t CFilePlayThread::PlayPosition() {
    if (!m_playing || !m_device) return 0;
    const uint64_t played = m_device->PositionBytes();
    if (m_outFormat.nBlockAlign == m_clip.format.nBlockAlign &&
        m_outFormat.nSamplesPerSec == m_clip.format.nSamplesPerSec) {
        return m_startPosition + played;
    }
    // Played frames of the converted sound, counted back in the file's own frames.
    const WAVEFORMATEX& in = m_clip.format;
    const double seconds = double(played / std::max<uint16_t>(m_outFormat.nBlockAlign, 1)) /
                           std::max<uint32_t>(m_outFormat.nSamplesPerSec, 1);
    const auto frames = uint64_t(seconds * in.nSamplesPerSec);
    const uint64_t frame = std::max<uint16_t>(in.nBlockAlign, 1);
    return std::min<uint64_t>(m_startPosition / frame * frame + frames * frame, m_clip.length);
}

void CFilePlayThread::Tick() {
    const uint64_t position = PlayPosition();
    // A frozen server finishes nothing; asking for the position is what notices it.
    if (m_playing && m_device && m_device->Error() != kWaveOk) {
        DeviceLost();
        return;
    }
    if (m_dialog) {
        auto dialog = m_dialog;
        const uint64_t length = m_clip.length;
        PostToUiThread([=] {
            if (dialog->IsWindowAlive())
                dialog->OnPlayerMessage(WM_PLAYER_POSITION, position, length);
        });
    }
    std::lock_guard lock(g_playerFeedLock);
    FillPlayerFeed(m_clip.format, m_clip.data.data(), m_clip.length, position, g_playerFeed);
}

void CFilePlayThread::StopPlayback() {
    if (m_playing) {
        m_playing = false;
        m_paused = false;
        if (m_device) {
            m_device->Pause();
            m_device->Reset();
            m_device->Close();
            m_device.reset();
        }
        m_converted.clear();
        m_converted.shrink_to_fit();
    }
    g_playerFeedActive = 0;
}

void CFilePlayThread::ExitInstance() {
    m_suppressEndNotice = 0;
    StopPlayback();
    m_clip.Clear();
    m_loadedKind = kLoadedNothing;
    // A dialog that holds this thread must not be kept alive by it in return.
    m_dialog.reset();
}
