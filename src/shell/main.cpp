// The program on the path. It answers the quick questions and analyses files itself; the
// window and the live console modes need Qt and the sound server, so for them it becomes the
// full program (exec: the same process, the same arguments), whose libraries only then load.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "cli/ConsoleEntry.h"

namespace {

// The full program lies at a fixed place relative to this one, found through the kernel's
// link to this program's own file: never through PATH or the environment.
int BecomeFullProgram(char** argv) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::cerr << "tuner-melvane: cannot find its own program file: " << ec.message() << '\n';
        return 1;
    }
    const std::string full =
        (self.parent_path() / MELVANE_FULL_PROGRAM_RELATIVE_PATH).lexically_normal().string();
    execv(full.c_str(), argv);
    std::cerr << "tuner-melvane: cannot start " << full << ": " << std::strerror(errno)
              << "\nThe installation is incomplete; installing the program again mends it.\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    return RunConsoleEntry(argc, argv, MELVANE_VERSION,
                           [&](const CommandLine&) { return BecomeFullProgram(argv); });
}
