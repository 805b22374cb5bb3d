#include "analysis/Capture.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "audio/PlayerFeed.h"
#include "audio/WaveDevice.h"
#include "common/ShowMessage.h"
#include "common/UiThread.h"

Published<int> g_capturing{0};

namespace {

constexpr uint32_t kBufferBytes = kBlockSamples * 2;

struct CaptureState {
    std::function<void()> notify;
    std::unique_ptr<WaveIn> device;
    WAVEFORMATEX format{};
    WaveHeader headers[2];
    int16_t buffers[2][kBlockSamples] = {};
};

CaptureState g_capture;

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
    g_capture.format = {1, 1, kSampleRate, kSampleRate * 2, 2, 16, 0};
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
    // The device reports from its own thread; the notification is handled on the
    // interface thread like any window message.
    g_capture.device = CreateWaveIn([] { PostToUiThread(DeliverNotification); });
    const uint32_t result = g_capture.device->Open(g_capture.format);
    if (result != kWaveOk) {
        g_capture.device.reset();
        ShowMessage(WaveErrorMessage(result));
        return;
    }
    for (WaveHeader& header : g_capture.headers) {
        header.flags = 0;
        g_capture.device->AddBuffer(&header);
    }
    g_capture.device->Start();
    g_capturing = 1;
}

void OnCaptureData() {
    if (!g_capturing) return;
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
    } else {
        std::lock_guard captureLock(g_captureLock);
        const int16_t* samples = g_capture.buffers[index];
        for (int n = 0; n < kBlockSamples; ++n) g_sampleBlock[n] = samples[n];
    }
    g_blockReadyEvent.Set();
}

void StopCapture() {
    if (!g_capturing) return;
    g_capture.device->Reset();
    g_capture.device->Close();
    g_capture.device.reset();
    g_capturing = 0;
}
