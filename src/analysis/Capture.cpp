#include "analysis/Capture.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/SampleRing.h"
#include "audio/PlayerFeed.h"
#include "audio/WaveDevice.h"
#include "common/DeviceWatch.h"
#include "common/ShowMessage.h"
#include "common/UiThread.h"

Published<int> g_capturing{0};
Published<int> g_captureLost{0};

namespace {

// Small fragments, so a precise pass can start within a hop of the newest sample; enough
// of them queued that the device has room for about 370 ms while a fragment is handed on.
constexpr int kFragmentSamples = 1024;
constexpr int kFragments = 16;
constexpr uint32_t kBufferBytes = kFragmentSamples * 2;

// Which device a data callback belongs to, set before the device opens; the callback runs
// on the device's own thread only while the device is open.
struct DeviceLink {
    WaveIn* device = nullptr;
};

struct CaptureState {
    std::function<void()> notify;
    std::unique_ptr<WaveIn> device;
    WAVEFORMATEX format{};
    WaveHeader headers[kFragments];
    int16_t buffers[kFragments][kFragmentSamples] = {};
    // The fragment the device fills next: they are filled in the order they were queued.
    // Written on the interface thread only before the device starts.
    int nextFragment = 0;
    DeviceWatch watch;
    // Counts capture starts, so a device reopened for an earlier one is not taken over.
    std::atomic<int> generation{0};
    // The chosen input (empty: the default) and channel (0: all mixed).
    std::string inputName;
    int inputChannel = 0;
    // Recording the default input because the chosen one is not there; the watch thread
    // reads it to try only the chosen one meanwhile.
    std::atomic<bool> standIn{false};
    std::function<std::string(const std::string&)> fallbackText;
};

CaptureState g_capture;

void DeliverNotification();

// On the device's thread: every filled fragment goes into the ring (or, while a file plays,
// the player's feed in its place) and back to the device, and the analysis is woken. Only a
// lost device is the interface thread's business.
void OnDeviceData(WaveIn& device) {
    g_capture.watch.Alive();
    if (device.Error() != kWaveOk) {
        PostToUiThread(DeliverNotification);
        return;
    }
    SampleRing& ring = LiveAnalysisSession().Ring();
    bool filled = false;
    for (;;) {
        WaveHeader& header = g_capture.headers[g_capture.nextFragment];
        if (!(header.flags & kWhdrDone)) break;
        if (g_playerFeedActive) {
            std::lock_guard feedLock(g_playerFeedLock);
            ring.WriteNewest(g_playerFeed, kFeedSamples, kFragmentSamples,
                             int(g_playerFeedSourceRate.load()));
        } else {
            ring.Write(g_capture.buffers[g_capture.nextFragment], kFragmentSamples, kSampleRate);
        }
        header.flags = 0;
        device.AddBuffer(&header);
        g_capture.nextFragment = (g_capture.nextFragment + 1) % kFragments;
        filled = true;
    }
    if (filled) g_blockReadyEvent.Set();
}

std::unique_ptr<WaveIn> NewDevice() {
    auto link = std::make_shared<DeviceLink>();
    auto device = CreateWaveIn([link] {
        if (link->device) OnDeviceData(*link->device);
    });
    link->device = device.get();
    return device;
}

std::unique_ptr<WaveIn> OpenInput(const std::string& name, int channel, uint32_t* result) {
    auto device = NewDevice();
    device->ChooseInput(name, channel);
    *result = device->Open(g_capture.format);
    return device;
}

void SayFallback() {
    const std::string& name = g_capture.inputName;
    ShowMessage(g_capture.fallbackText
                    ? g_capture.fallbackText(name)
                    : "The input " + name +
                          " is not there; recording the default input until it is back.");
}

void SetStandIn(bool standIn) {
    g_capture.standIn = standIn;
    g_capture.watch.SetStandIn(standIn);
}

void QueueBuffersAndStart() {
    g_capture.nextFragment = 0;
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
    // With nothing to record, the default may stand in again when the chosen input is not
    // back by then.
    SetStandIn(false);
    if (g_capture.device) {
        g_capture.device->Reset();
        g_capture.device->Close();
        g_capture.device.reset();
    }
    ShowMessage(WaveErrorMessage(kWaveServerLost));
    DeliverNotification();
}

// On the watch's thread, while capture is lost or on the default for a chosen input that is
// not there: a new device, opened there (the server may still be slow), then handed to the
// interface thread. The chosen input is tried first; the default stands in for it only for
// a capture that has nothing at all.
std::function<void()> ReopenCapture(const WAVEFORMATEX& format, int generation,
                                    const std::string& name, int channel) {
    auto device = NewDevice();
    device->ChooseInput(name, channel);
    uint32_t result = device->Open(format);
    bool standIn = false;
    if (result == kWaveNoDevice && !name.empty() && !g_capture.standIn) {
        device = NewDevice();
        device->ChooseInput({}, channel);
        result = device->Open(format);
        standIn = true;
    }
    if (result != kWaveOk) return {};
    auto handOver = std::make_shared<std::unique_ptr<WaveIn>>(std::move(device));
    return [handOver, generation, standIn] {
        if (!g_capturing || generation != g_capture.generation) return;
        if (!g_captureLost && (standIn || !g_capture.standIn)) return;
        if (g_capture.device) {
            g_capture.device->Reset();
            g_capture.device->Close();
        }
        g_capture.device = std::move(*handOver);
        const bool wasLost = g_captureLost != 0;
        g_captureLost = 0;
        g_capture.watch.SetLost(false);
        SetStandIn(standIn);
        if (standIn && wasLost) SayFallback();
        QueueBuffersAndStart();
        DeliverNotification();
    };
}

// On the interface thread: the chosen input went away while the server stayed. The default
// stands in at once, said once; the watch takes the chosen one again when it is back.
void OnInputGone() {
    g_capture.device->Reset();
    g_capture.device->Close();
    uint32_t result = kWaveOk;
    g_capture.device = OpenInput({}, g_capture.inputChannel, &result);
    if (result != kWaveOk) {
        g_capture.device.reset();
        OnCaptureLost();
        return;
    }
    SetStandIn(true);
    SayFallback();
    QueueBuffersAndStart();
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
    for (int k = 0; k < kFragments; ++k) {
        std::memset(g_capture.buffers[k], 0, sizeof g_capture.buffers[k]);
        g_capture.headers[k].data = reinterpret_cast<uint8_t*>(g_capture.buffers[k]);
        g_capture.headers[k].length = kBufferBytes;
        g_capture.headers[k].flags = 0;
    }
    StartAnalysisThread();
}

void SetCaptureInput(const std::string& name, int channel) {
    if (name == g_capture.inputName && channel == g_capture.inputChannel) return;
    const bool restart = g_capturing != 0;
    StopCapture();
    g_capture.inputName = name;
    g_capture.inputChannel = channel;
    if (restart) StartCapture();
}

void SetInputFallbackText(std::function<std::string(const std::string& name)> text) {
    g_capture.fallbackText = std::move(text);
}

void StartCapture() {
    if (g_capturing) return;
    uint32_t result = kWaveOk;
    g_capture.device = OpenInput(g_capture.inputName, g_capture.inputChannel, &result);
    bool standIn = false;
    if (result == kWaveNoDevice && !g_capture.inputName.empty()) {
        g_capture.device = OpenInput({}, g_capture.inputChannel, &result);
        standIn = true;
    }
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
        {OnCaptureLost, [format = g_capture.format, generation = int(g_capture.generation),
                         name = g_capture.inputName, channel = g_capture.inputChannel] {
             return ReopenCapture(format, generation, name, channel);
         }});
    SetStandIn(standIn);
    if (standIn) SayFallback();
}

void OnCaptureData() {
    if (!g_capturing || !g_capture.device) return;
    const uint32_t error = g_capture.device->Error();
    if (error == kWaveNoDevice && !g_capture.inputName.empty() && !g_capture.standIn) {
        OnInputGone();
        return;
    }
    if (error != kWaveOk) OnCaptureLost();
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
    g_capture.standIn = false;
}
