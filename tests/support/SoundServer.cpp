#include "SoundServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "TestAudio.h"

extern char** environ;

namespace testsupport {

std::filesystem::path SoundServerDir() {
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || std::strncmp(server, "unix:", 5) != 0) return {};
    return std::filesystem::path(server + 5).parent_path();
}

std::string SoundServerName(const std::string& variable) {
    const std::filesystem::path dir = SoundServerDir();
    if (dir.empty()) return {};
    std::ifstream env(dir / "env");
    const std::string prefix = "export " + variable + "=";
    for (std::string line; std::getline(env, line);) {
        if (line.rfind(prefix, 0) == 0) {
            std::string value = line.substr(prefix.size());
            if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"')) {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    return {};
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&m_pid, args[0], nullptr, nullptr, args.data(), environ) != 0) m_pid = -1;
}

ChildProcess::~ChildProcess() { Stop(); }

int ChildProcess::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGINT);
        // A child that ignores Ctrl-C fails its test instead of hanging it.
        if (WaitFor(15000) == -1) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
    }
    return m_status;
}

int ChildProcess::WaitFor(int limitMs) {
    for (int waited = 0; m_pid > 0; waited += 10) {
        const pid_t r = ::waitpid(m_pid, &m_status, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            break;
        }
        if (waited >= limitMs) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_status;
}

ChildProcess PlayIntoMicrophone(const std::filesystem::path& wav) {
    return ChildProcess({"paplay", "-d", SoundServerName("MIC_FEED_SINK"), wav.string()});
}

ChildProcess RecordSpeaker(const std::filesystem::path& wav) {
    return ChildProcess({"parecord", "-d", SoundServerName("SPEAKER_CAPTURE_SOURCE"), "--rate=44100",
                         "--channels=1", "--format=s16le", "--file-format=wav", wav.string()});
}

std::vector<int16_t> ReadWavSamples(const std::filesystem::path& wav) {
    const std::vector<uint8_t> bytes = ReadFileBytes(wav);
    // Walk to the "data" chunk; parecord writes a plain header.
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const uint32_t size = bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 |
                              uint32_t(bytes[pos + 7]) << 24;
        if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            pos += 8;
            break;
        }
        pos += 8 + size + (size & 1);
    }
    std::vector<int16_t> samples;
    for (size_t i = pos; i + 1 < bytes.size(); i += 2) {
        samples.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    }
    return samples;
}

}  // namespace testsupport
