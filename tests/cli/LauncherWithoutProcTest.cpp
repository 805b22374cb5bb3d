// The program on the path finds the full program through /proc/self/exe. Where /proc is not
// mounted (a sandbox, a container) it must still start the window and the live modes: from
// the place the installation puts the full program. The test runs the build's program in a
// mount namespace of its own, with /proc hidden and the build's full program at that place.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TempDir.h"

namespace {

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int ExitStatus(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A tmpfs on the nearest folder of the install location that exists, so the build's full
// program can be put there in the namespace without touching the machine's own files. Never
// on / or /usr, whose tmpfs would hide the libraries the program loads.
std::string MountPointForInstallLocation() {
    namespace fs = std::filesystem;
    if (fs::is_directory(MELVANE_INSTALL_LIBEXECDIR)) return MELVANE_INSTALL_LIBEXECDIR;
    const fs::path prefix = fs::path(MELVANE_INSTALL_PREFIX).lexically_normal();
    if (prefix != "/" && prefix != "/usr" && fs::is_directory(prefix)) return prefix.string();
    return {};
}

TEST(LauncherWithoutProc, LiveModesStartTheInstalledFullProgram) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers read the program's own file and map from /proc: without it they cannot
    // name the system libraries their suppressions list, and report those libraries' own
    // reads and races as ours. The normal build runs this test.
    GTEST_SKIP() << "a sanitizer build cannot run its programs without /proc";
#endif
    testsupport::TempDir dir;
    const std::string probe =
        "unshare -m --propagation private sh -c "
        "'mount -t tmpfs none /proc && ! test -e /proc/self/exe' "
        ">/dev/null 2>&1";
    if (ExitStatus(probe) != 0) {
        GTEST_SKIP() << "a mount namespace with a tmpfs on /proc is not permitted here "
                        "(unshare -m needs root or user namespaces)";
    }
    const std::string mountPoint = MountPointForInstallLocation();
    if (mountPoint.empty()) {
        GTEST_SKIP() << "no folder of " << MELVANE_INSTALL_LIBEXECDIR
                     << " that the test may cover with a tmpfs";
    }
    const struct {
        const char* args;
        const char* inOut;  // what only the full program writes
    } cases[] = {
        {"--listen --seconds 1 --format csv",
         "block,time_s,frequency_hz,note_index,note,cents\n0,"},
        {"--tone A4 --seconds 0.3", ""},
        {"--list-inputs", "melvane_mic\tVirtual Microphone\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string script = "set -e; mount -t tmpfs none '" + mountPoint +
                                   "'; mkdir -p '" MELVANE_INSTALLED_FULL_DIR "'; mount --bind '" +
                                   MELVANE_BUILD_FULL_DIR
                                   "' '" MELVANE_INSTALLED_FULL_DIR
                                   "'; mount -t tmpfs none /proc; exec '" MELVANE_EXECUTABLE "' " +
                                   c.args;
        const std::string command = "unshare -m --propagation private sh -c \"" + script + "\" >'" +
                                    (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
        const int status = ExitStatus(command);
        const std::string out = Slurp(dir / "out"), err = Slurp(dir / "err");
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(err, "");
        EXPECT_TRUE(out.starts_with(c.inOut)) << out;
    }
}

}  // namespace
