#include "audio/CFilePlayThread.h"

#include <algorithm>

#include "audio/AudioFileLoader.h"
#include "audio/PlayerFeed.h"
#include "common/ShowMessage.h"
#include "common/UiThread.h"

namespace {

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

void CFilePlayThread::Open(const std::string& path, std::shared_ptr<PlayerDialogTarget> dialog) {
    m_suppressEndNotice = 0;
    StopPlayback();
    m_clip.Clear();
    m_loadedKind = kLoadedNothing;
    m_dialog = std::move(dialog);
    m_startPosition = 0;

    std::vector<DecodeError> errors;
    const int kind = LoadAudioFile(path, m_clip, errors);
    // Decoding failures are shown from this thread, as warnings.
    for (DecodeError e : errors) ShowMessage(DecodeErrorText(e), MessageIcon::Warning);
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
    if (device->Open(m_clip.format) != kWaveOk) return;
    m_device = std::move(device);
    m_header.data = m_clip.data.data() + m_startPosition;
    // Whole frames only: a file cut short ends inside one, and the output refuses that.
    const uint64_t frame = std::max<uint16_t>(m_clip.format.nBlockAlign, 1);
    m_header.length = uint32_t((m_clip.length - m_startPosition) / frame * frame);
    m_header.flags = 0;
    m_device->Write(&m_header);
    m_playing = true;
    m_paused = false;
    g_playerFeedActive = 1;
}

void CFilePlayThread::BufferDone() {
    if (m_dialog && m_suppressEndNotice == 0) {
        Send(WM_PLAYER_POSITION, 0, m_clip.length);
    } else if (m_dialog && m_suppressEndNotice == 1) {
        m_suppressEndNotice = 0;
    }
    StopPlayback();
    m_startPosition = 0;
}

uint64_t CFilePlayThread::PlayPosition() {
    if (!m_playing || !m_device) return 0;
    return m_startPosition + m_device->PositionBytes();
}

void CFilePlayThread::Tick() {
    const uint64_t position = PlayPosition();
    if (m_dialog) {
        auto dialog = m_dialog;
        const uint64_t length = m_clip.length;
        PostToUiThread([=] {
            if (dialog->IsWindowAlive()) dialog->OnPlayerMessage(WM_PLAYER_POSITION, position, length);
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
    }
    g_playerFeedActive = 0;
}

void CFilePlayThread::ExitInstance() {
    m_suppressEndNotice = 0;
    StopPlayback();
    m_clip.Clear();
    m_loadedKind = kLoadedNothing;
}
