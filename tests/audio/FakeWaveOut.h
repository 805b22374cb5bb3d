#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/WaveDevice.h"
#include "common/ShowMessage.h"
#include "common/UiThread.h"

// Stand-ins for the sound device, the user-interface thread and the message box, so the
// synthesisers can be driven step by step and everything they did can be read back.
namespace fakeaudio {

// What the synthesised sounds must open: 16-bit mono PCM at 44100 Hz, spelt out field by field.
inline WAVEFORMATEX Mono16At44100() {
    WAVEFORMATEX expected;
    expected.wFormatTag = kWaveFormatPcm;
    expected.nChannels = 1;
    expected.nSamplesPerSec = 44100;
    expected.nAvgBytesPerSec = 88200;
    expected.nBlockAlign = 2;
    expected.wBitsPerSample = 16;
    expected.cbSize = 0;
    return expected;
}

struct WriteRecord {
    WaveHeader* header;
    uint32_t flags;                // the header's flags when it was handed over
    std::vector<int16_t> samples;  // what the buffer held when it was handed over
};

// What one device saw. It outlives the device, so a test can read a closed device's story
// and deliver a completion that arrives after the owner let the device go.
class DeviceLog {
public:
    std::vector<std::string> Calls() const {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    std::vector<WriteRecord> Writes() const {
        std::lock_guard lock(m_lock);
        return m_writes;
    }
    WAVEFORMATEX OpenedFormat() const {
        std::lock_guard lock(m_lock);
        return m_format;
    }
    bool Destroyed() const {
        std::lock_guard lock(m_lock);
        return m_destroyed;
    }

    // Finishes the oldest queued buffer as a device does: marks it done, then calls back.
    // Returns false when nothing was queued.
    bool FinishOne() {
        WaveOut::DoneCallback onDone;
        {
            std::lock_guard lock(m_lock);
            if (m_queue.empty()) return false;
            m_queue.front()->flags |= kWhdrDone;
            m_queue.pop_front();
            onDone = m_onDone;
        }
        onDone();
        return true;
    }

    // A completion out of nowhere, as a device thread might deliver one late.
    void CallBackLate() {
        WaveOut::DoneCallback onDone;
        {
            std::lock_guard lock(m_lock);
            onDone = m_onDone;
        }
        onDone();
    }

private:
    friend class FakeWaveOut;
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<WriteRecord> m_writes;
    std::deque<WaveHeader*> m_queue;
    WAVEFORMATEX m_format{};
    WaveOut::DoneCallback m_onDone;
    bool m_destroyed = false;
};

class FakeWaveOut : public WaveOut {
public:
    using FormatFilter = std::function<bool(const WAVEFORMATEX&)>;
    FakeWaveOut(std::shared_ptr<DeviceLog> log, DoneCallback onDone, uint32_t openResult,
                FormatFilter accepts = {})
        : m_log(std::move(log)), m_openResult(openResult), m_accepts(std::move(accepts)) {
        m_log->m_onDone = std::move(onDone);
    }
    ~FakeWaveOut() override {
        std::lock_guard lock(m_log->m_lock);
        m_log->m_destroyed = true;
    }

    uint32_t Open(const WAVEFORMATEX& format) override {
        std::lock_guard lock(m_log->m_lock);
        m_log->m_calls.push_back("Open");
        m_log->m_format = format;
        if (m_accepts && !m_accepts(format)) return kWaveBadFormat;
        return m_openResult;
    }
    void Write(WaveHeader* header) override {
        std::lock_guard lock(m_log->m_lock);
        m_log->m_calls.push_back("Write");
        const auto* first = reinterpret_cast<const int16_t*>(header->data);
        m_log->m_writes.push_back(
            {header, header->flags,
             std::vector<int16_t>(first, first + header->length / sizeof(int16_t))});
        m_log->m_queue.push_back(header);
    }
    bool Pause() override {
        Record("Pause");
        return true;
    }
    bool Restart() override {
        Record("Restart");
        return true;
    }
    // Like a real device: every queued buffer is marked done, then reported one by one.
    void Reset() override {
        std::deque<WaveHeader*> dropped;
        WaveOut::DoneCallback onDone;
        {
            std::lock_guard lock(m_log->m_lock);
            m_log->m_calls.push_back("Reset");
            dropped.swap(m_log->m_queue);
            for (WaveHeader* h : dropped) h->flags |= kWhdrDone;
            onDone = m_log->m_onDone;
        }
        for (size_t i = 0; i < dropped.size(); ++i) onDone();
    }
    uint64_t PositionBytes() override {
        Record("PositionBytes");
        return 0;
    }
    void Close() override { Record("Close"); }

private:
    void Record(const char* call) {
        std::lock_guard lock(m_log->m_lock);
        m_log->m_calls.push_back(call);
    }

    std::shared_ptr<DeviceLog> m_log;
    uint32_t m_openResult;
    FormatFilter m_accepts;
};

// Installs itself as the output device factory for its lifetime; every device it makes
// opens with the current open result.
class FakeWaveOutFactory {
public:
    FakeWaveOutFactory() {
        SetWaveOutFactory([this](WaveOut::DoneCallback onDone) -> std::unique_ptr<WaveOut> {
            auto log = std::make_shared<DeviceLog>();
            uint32_t result;
            FakeWaveOut::FormatFilter accepts;
            {
                std::lock_guard lock(m_lock);
                m_logs.push_back(log);
                result = m_openResult;
                accepts = m_accepts;
            }
            return std::make_unique<FakeWaveOut>(log, std::move(onDone), result,
                                                 std::move(accepts));
        });
    }
    ~FakeWaveOutFactory() { SetWaveOutFactory(nullptr); }
    FakeWaveOutFactory(const FakeWaveOutFactory&) = delete;
    FakeWaveOutFactory& operator=(const FakeWaveOutFactory&) = delete;

    void SetOpenResult(uint32_t result) {
        std::lock_guard lock(m_lock);
        m_openResult = result;
    }
    // Devices made from now on refuse every other format with kWaveBadFormat.
    void AcceptOnly(FakeWaveOut::FormatFilter accepts) {
        std::lock_guard lock(m_lock);
        m_accepts = std::move(accepts);
    }
    size_t Created() const {
        std::lock_guard lock(m_lock);
        return m_logs.size();
    }
    DeviceLog& Last() const {
        std::lock_guard lock(m_lock);
        return *m_logs.at(m_logs.size() - 1);
    }

private:
    mutable std::mutex m_lock;
    uint32_t m_openResult = kWaveOk;
    FakeWaveOut::FormatFilter m_accepts;
    std::vector<std::shared_ptr<DeviceLog>> m_logs;
};

// A start as the synthesisers make it: one device, opened on 16-bit mono at 44100 Hz, and
// two buffers queued on it in one go. `writes` gets what the two held.
inline void ExpectOneDeviceWithTwoBuffersQueued(const FakeWaveOutFactory& devices,
                                                std::vector<WriteRecord>& writes) {
    ASSERT_EQ(devices.Created(), 1u);
    const auto& device = devices.Last();
    EXPECT_EQ(device.OpenedFormat(), Mono16At44100());
    EXPECT_EQ(device.Calls(), (std::vector<std::string>{"Open", "Write", "Write"}));
    writes = device.Writes();
    ASSERT_EQ(writes.size(), 2u);
}

// The user-interface thread as a queue the test drains when it chooses. Tasks still queued
// when it goes away are dropped unrun.
class FakeUiThread {
public:
    FakeUiThread() {
        SetUiThreadPoster([this](std::function<void()> task) {
            std::lock_guard lock(m_lock);
            m_tasks.push_back(std::move(task));
        });
    }
    ~FakeUiThread() { SetUiThreadPoster(nullptr); }
    FakeUiThread(const FakeUiThread&) = delete;
    FakeUiThread& operator=(const FakeUiThread&) = delete;

    size_t Pending() const {
        std::lock_guard lock(m_lock);
        return m_tasks.size();
    }
    // Runs tasks, including those they post, until none is left; returns how many ran.
    int RunPending() {
        int ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_lock);
                if (m_tasks.empty()) return ran;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
            ++ran;
        }
    }

private:
    mutable std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
};

struct Message {
    std::string text;
    MessageIcon icon;
    bool operator==(const Message&) const = default;
};

inline void PrintTo(const Message& m, std::ostream* os) {
    *os << '"' << m.text << "\" icon " << static_cast<int>(m.icon);
}

// Records every message box for its lifetime.
class MessageLog {
public:
    MessageLog() {
        m_previous = SetMessageHandler([this](const std::string& text, MessageIcon icon) {
            std::lock_guard lock(m_lock);
            m_messages.push_back({text, icon});
        });
    }
    ~MessageLog() { SetMessageHandler(std::move(m_previous)); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    std::vector<Message> Messages() const {
        std::lock_guard lock(m_lock);
        return m_messages;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Message> m_messages;
    MessageHandler m_previous;
};

}  // namespace fakeaudio
