/*
 * Drives the sound server through its command-line tools and signals rather than a client library.
 * Device names come from the env file beside the socket that PULSE_SERVER names; players and
 * recorders run as child processes, while short pactl queries go through Shell and have their text
 * parsed. A server of a test's own is reached by its script for start, stop and status, and by the
 * pid in its folder for signals.
 */
#include "SoundServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <cstdio>

#include "TestAudio.h"
#include "WaitUntil.h"

extern char** environ;

namespace testsupport {

std::filesystem::path SoundServerDir() {
    const char* server = std::getenv("PULSE_SERVER");
    // For example unix:/tmp/s/native gives /tmp/s; an unset variable or another kind of address
    // gives an empty path.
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
            // The file is written for a shell, so one pair of quotes is taken off: export X='feed'
            // yields feed.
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
    // After a failed spawn m_pid is -1, so Stop and WaitFor do nothing and return the initial
    // status of -1.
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
            // Forgotten once reaped: the system may reuse the number, and a later Stop would
            // signal a stranger. Stop then just returns the stored status.
            m_pid = -1;
            break;
        }
        if (waited >= limitMs) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_status;
}

ChildProcess PlayIntoMicrophone(const std::filesystem::path& wav) {
    // Returned as a temporary because ChildProcess can be neither copied nor moved; a named local
    // would not compile.
    return ChildProcess({"paplay", "-d", SoundServerName("MIC_FEED_SINK"), wav.string()});
}

ChildProcess RecordSpeaker(const std::filesystem::path& wav) {
    const std::string source = SoundServerName("SPEAKER_CAPTURE_SOURCE");
    const CommandResult full = Shell("pactl set-source-volume " + source + " 100%");
    // A failure is recorded but the recording still starts; the ASSERT macros cannot be used in a
    // function that returns a value.
    EXPECT_EQ(full.status, 0) << full.output;
    return ChildProcess({"parecord", "-d", source, "--rate=44100", "--channels=1", "--format=s16le",
                         "--file-format=wav", wav.string()});
}

std::vector<int16_t> ReadWavSamples(const std::filesystem::path& wav) {
    const std::vector<uint8_t> bytes = ReadFileBytes(wav);
    // Walk to the "data" chunk; parecord writes a plain header.
    size_t pos = 12;
    // The first chunk follows the 12 bytes of RIFF, size and WAVE; the loop goes on only while a
    // whole 8-byte chunk header is left.
    while (pos + 8 <= bytes.size()) {
        const uint32_t size = bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 |
                              uint32_t(bytes[pos + 7]) << 24;
        if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            pos += 8;
            break;
        }
        // Chunks are padded to an even length that their size leaves out: a size of 5 moves on by
        // 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }
    std::vector<int16_t> samples;
    // Reads to the end of the file, not to the size the chunk states; a lone last byte is dropped.
    // The bytes ff ff make -1.
    for (size_t i = pos; i + 1 < bytes.size(); i += 2) {
        samples.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    }
    return samples;
}

CommandResult Shell(const std::string& command) {
    CommandResult result{-1, ""};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    // This is a wait status, not an exit code: 0 still means success, but exit code 1 arrives as
    // 256.
    result.status = ::pclose(pipe);
    return result;
}

bool ServerIsPipeWire() {
    return Shell("pactl info").output.find("Server Name: PulseAudio (on PipeWire") !=
           std::string::npos;
}

CommandResult LoadSilentSource(const std::string& name, int channels,
                               const std::string& description) {
    const std::string args = name + " channels=" + std::to_string(channels);
    // The description passes the shell's quoting, then pactl's.
    const std::string module =
        ServerIsPipeWire()
            ? "module-null-sink media.class=Audio/Source/Virtual rate=44100 sink_name=" + args +
                  " \"sink_properties='device.description=\\\"" + description + "\\\"'\""
            : "module-null-source source_name=" + args + " \"description='" + description + "'\"";
    CommandResult loaded = Shell("pactl load-module " + module);
    if (loaded.status != 0) return loaded;
    // Keeps the index before the first space or newline. The min turns "not found" into the text's
    // length, since erase throws on a position past the end.
    loaded.output.erase(std::min(loaded.output.find_first_of(" \n"), loaded.output.size()));
    const bool listed = WaitUntil([&] {
        // The tabs on both sides match the whole name column, so mic is not found in a line for
        // mic2.
        return Shell("pactl list short sources").output.find("\t" + name + "\t") !=
               std::string::npos;
    });
    if (!listed) {
        // Unloaded here because the caller gets no index to do it with.
        Shell("pactl unload-module " + loaded.output);
        return {-1, "the source " + name + " never appeared"};
    }
    return loaded;
}

std::vector<uint32_t> PactlSourceVolumes(const std::string& source, const std::string& env) {
    const std::string text = Shell(env + "pactl get-source-volume " + source).output;
    std::vector<uint32_t> volumes;
    // Each ": " is tried as the start of a number. In "Volume: front-left: 20000 / 31%" the first
    // is followed by letters, so strtoul consumes nothing and it is skipped; the second gives
    // 20000.
    for (size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 2)) {
        const char* digits = text.c_str() + at + 2;
        char* end = nullptr;
        const unsigned long value = std::strtoul(digits, &end, 10);
        if (end != digits) volumes.push_back(static_cast<uint32_t>(value));
    }
    return volumes;
}

OwnSoundServer::~OwnSoundServer() {
    // A stopped process acts on no ordinary signal until it is continued, so it is thawed before
    // the script stops it.
    Freeze(false);
    Script("stop");
}

bool OwnSoundServer::Start() { return Script("start") == 0; }

void OwnSoundServer::Kill() {
    const pid_t pid = Pid();
    // Pid gives 0 when the file cannot be read, and kill with 0 would signal the test's own
    // process group.
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    // SIGKILL ends even a stopped process, so no SIGCONT is owed afterwards.
    m_frozen = false;
    ASSERT_TRUE(WaitUntil([&] { return Script("status") != 0; }));
}

void OwnSoundServer::Freeze(bool frozen) {
    // Repeating the current state sends nothing, which lets the destructor thaw unconditionally.
    if (frozen == m_frozen) return;
    const pid_t pid = Pid();
    ASSERT_GT(pid, 0);
    ::kill(pid, frozen ? SIGSTOP : SIGCONT);
    m_frozen = frozen;
}

int OwnSoundServer::Script(const std::string& command) const {
    return std::system(("bash '" MELVANE_SOURCE_DIR "/scripts/sound-server.sh' " + command + " '" +
                        m_dir.string() + "' >/dev/null 2>&1")
                           .c_str());
}

pid_t OwnSoundServer::Pid() const {
    pid_t pid = 0;
    std::ifstream(m_dir / "pid") >> pid;
    return pid;
}

}  // namespace testsupport
