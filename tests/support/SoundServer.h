#pragma once

#include <sys/types.h>

#include <cstdint>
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
// The speaker capture is put at 100 % first: every start of the program sets all capture
// sources to two thirds, and on PipeWire that volume scales what the recording hears.
ChildProcess RecordSpeaker(const std::filesystem::path& wav);
// The samples of a 16-bit mono WAV file written by RecordSpeaker (header skipped).
std::vector<int16_t> ReadWavSamples(const std::filesystem::path& wav);

// A shell command's exit status (as from pclose) and what it wrote, stderr included.
struct CommandResult {
    int status;
    std::string output;
};
CommandResult Shell(const std::string& command);

// Whether the server is PipeWire's pulse server rather than PulseAudio (by pactl info).
bool ServerIsPipeWire();

// Loads a silent capture source for a test and waits until the server lists it: on PulseAudio
// module-null-source, which PipeWire's pulse server lacks; there a null sink made a source.
// On success the output is the module's index alone, for pactl unload-module.
CommandResult LoadSilentSource(const std::string& name, int channels,
                               const std::string& description);

// Every channel's raw volume of a source by pactl ("Volume: front-left: 20000 / 31% / ...").
// env goes before the command, e.g. "env PULSE_SERVER=... " for another server.
std::vector<uint32_t> PactlSourceVolumes(const std::string& source, const std::string& env = {});

// A sound server of a test's own, in dir, started and stopped by the project's script; it can
// be killed as a crash would end it, or frozen as a hung server is.
class OwnSoundServer {
public:
    explicit OwnSoundServer(std::filesystem::path dir) : m_dir(std::move(dir)) {}
    ~OwnSoundServer();
    OwnSoundServer(const OwnSoundServer&) = delete;
    OwnSoundServer& operator=(const OwnSoundServer&) = delete;

    bool Start();
    std::string Address() const { return "unix:" + (m_dir / "native").string(); }
    // For Shell: "env PULSE_SERVER='...' ".
    std::string Env() const { return "env PULSE_SERVER='" + Address() + "' "; }
    // SIGKILL, then waits until the script no longer finds it running.
    void Kill();
    // SIGSTOP or SIGCONT.
    void Freeze(bool frozen);

private:
    int Script(const std::string& command) const;
    pid_t Pid() const;

    std::filesystem::path m_dir;
    bool m_frozen = false;
};

}  // namespace testsupport
