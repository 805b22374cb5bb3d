#include "analysis/Capture.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "audio/PlayerFeed.h"
#include "audio/WaveDevice.h"
#include "common/DeviceWatch.h"
#include "common/ShowMessage.h"
#include "common/UiThread.h"

Published<int> g_capturing{0};
Published<int> g_captureLost{0};

namespace {

constexpr uint32_t kBufferBytes = kBlockSamples * 2;

struct CaptureState {
    std::function<void()> notify;
    std::unique_ptr<WaveIn> device;
    WAVEFORMATEX format{};
    WaveHeader headers[2];
    int16_t buffers[2][kBlockSamples] = {};
    DeviceWatch watch;
    // Counts capture starts, so a device reopened for an earlier one is not taken over.
    std::atomic<int> generation{0};
};

CaptureState g_capture;

void DeliverNotification();

std::unique_ptr<WaveIn> NewDevice() {
    // The device reports from its own thread; the notification is handled on the
    // interface thread like any window message.
    return CreateWaveIn([] {
        g_capture.watch.Alive();
        PostToUiThread(DeliverNotification);
    });
}

void QueueBuffersAndStart() {
    for (WaveHeader& header : g_capture.headers) {
        header.flags = 0;
        g_capture.device->AddBuffer(&header);
    }
    g_capture.device->Start();
}

// On the interface thread: the server went away or froze. Said once; the watch keeps
// trying to reopen, and the displays stop showing what was heard before.
void OnCaptureLost() {
    if (!g_capturing || g_captureLost) return;
    g_captureLost = 1;
    g_capture.watch.SetLost(true);
    if (g_capture.device) {
        g_capture.device->Reset();
        g_capture.device->Close();
        g_capture.device.reset();
    }
    ShowMessage(WaveErrorMessage(kWaveServerLost));
    DeliverNotification();
}

// On the watch's thread, while capture is lost: a new device, opened there (the server may
// still be slow), then handed to the interface thread.
std::function<void()> ReopenCapture(const WAVEFORMATEX& format, int generation) {
    auto device = NewDevice();
    if (device->Open(format) != kWaveOk) return {};
    auto handOver = std::make_shared<std::unique_ptr<WaveIn>>(std::move(device));
    return [handOver, generation] {
        if (!g_capturing || !g_captureLost || generation != g_capture.generation) return;
        g_capture.device = std::move(*handOver);
        g_captureLost = 0;
        g_capture.watch.SetLost(false);
        QueueBuffersAndStart();
        DeliverNotification();
    };
}

void DeliverNotification() {
    if (g_capture.notify) {
        g_capture.notify();
    } else {
        OnCaptureData();
    }
}

}  // namespace

void InitCapture(std::function<void()> notify) {
    g_capture.notify = std::move(notify);
    g_capture.format = Pcm16Format(1, kSampleRate);
    for (int k = 0; k < 2; ++k) {
        std::memset(g_capture.buffers[k], 0, sizeof g_capture.buffers[k]);
        g_capture.headers[k].data = reinterpret_cast<uint8_t*>(g_capture.buffers[k]);
        g_capture.headers[k].length = kBufferBytes;
        g_capture.headers[k].flags = 0;
    }
    StartAnalysisThread();
}

void StartCapture() {
    if (g_capturing) return;
    g_capture.device = NewDevice();
    const uint32_t result = g_capture.device->Open(g_capture.format);
    if (result != kWaveOk) {
        g_capture.device.reset();
        ShowMessage(WaveErrorMessage(result));
        return;
    }
    QueueBuffersAndStart();
    g_capturing = 1;
    g_captureLost = 0;
    ++g_capture.generation;
    g_capture.watch.Start(
        {OnCaptureLost, [format = g_capture.format, generation = int(g_capture.generation)] {
             return ReopenCapture(format, generation);
         }});
}

void OnCaptureData() {
    if (!g_capturing || !g_capture.device) return;
    if (g_capture.device->Error() != kWaveOk) {
        OnCaptureLost();
        return;
    }
    for (int k = 0; k < 2; ++k) {
        WaveHeader& header = g_capture.headers[k];
        if (header.flags & kWhdrDone) {
            CopyBlock(k);
            header.flags = 0;
            g_capture.device->AddBuffer(&header);
        }
    }
}

void CopyBlock(int index) {
    if (g_playerFeedActive) {
        std::lock_guard feedLock(g_playerFeedLock);
        std::lock_guard captureLock(g_captureLock);
        for (int n = 0; n < kBlockSamples; ++n) g_sampleBlock[n] = g_playerFeed[n];
        g_sampleBlockSourceRate = int(g_playerFeedSourceRate.load());
    } else {
        std::lock_guard captureLock(g_captureLock);
        const int16_t* samples = g_capture.buffers[index];
        for (int n = 0; n < kBlockSamples; ++n) g_sampleBlock[n] = samples[n];
        g_sampleBlockSourceRate = kSampleRate;
    }
    g_blockReadyEvent.Set();
}

void StopCapture() {
    if (!g_capturing) return;
    g_capture.watch.Stop();
    ++g_capture.generation;
    if (g_capture.device) {
        g_capture.device->Reset();
        g_capture.device->Close();
        g_capture.device.reset();
    }
    g_capturing = 0;
    g_captureLost = 0;
}
