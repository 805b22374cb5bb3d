#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// The private sound server the tests run against, and the shell tools that feed its virtual
// microphone and record its virtual speaker.
namespace testsupport {

// The private server's folder, from PULSE_SERVER (unix:DIR/native); empty without one.
std::filesystem::path SoundServerDir();
// A device name from the server's env file (MIC_FEED_SINK, SPEAKER_CAPTURE_SOURCE, ...).
std::string SoundServerName(const std::string& variable);

// A child process; the destructor ends it (SIGINT, then waits, as Stop does).
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Sends SIGINT and waits; returns the raw wait status. A child still running 15 s
    // later is killed (the status then says SIGKILL).
    int Stop();
    // Waits for the child to end by itself, at most limitMs; -1 if it is still running.
    int WaitFor(int limitMs);
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

// Plays a 16-bit mono WAV file into the virtual microphone (paplay).
ChildProcess PlayIntoMicrophone(const std::filesystem::path& wav);
// Records the virtual speaker into a 16-bit mono 44100 Hz WAV file until stopped (parecord).
ChildProcess RecordSpeaker(const std::filesystem::path& wav);
// The samples of a 16-bit mono WAV file written by RecordSpeaker (header skipped).
std::vector<int16_t> ReadWavSamples(const std::filesystem::path& wav);

}  // namespace testsupport
