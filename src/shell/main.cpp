// The program on the path. It answers the quick questions and analyses files itself; the
// window and the live console modes need Qt and the sound server, so for them it becomes the
// full program (exec: the same process, the same arguments), whose libraries only then load.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/ConsoleEntry.h"

namespace {

// Where the full program may be, in the order to try. It lies at a fixed place relative to
// this one, found through the kernel's link to this program's own file; without /proc (a
// sandbox or container that does not mount it) at the places the installation and the
// package put it, fixed when the program was built. Never through PATH or the environment,
// which whoever starts the program chooses.
std::vector<std::string> FullProgramPlaces() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        return {(self.parent_path() / MELVANE_FULL_PROGRAM_RELATIVE_PATH).lexically_normal()};
    }
    std::vector<std::string> places = {MELVANE_FULL_PROGRAM_INSTALLED_PATH};
    if (places.front() != MELVANE_FULL_PROGRAM_PACKAGED_PATH)
        places.push_back(MELVANE_FULL_PROGRAM_PACKAGED_PATH);
    return places;
}

int BecomeFullProgram(char** argv) {
    const std::vector<std::string> places = FullProgramPlaces();
    int error = 0;
    for (const std::string& place : places) {
        execv(place.c_str(), argv);
        if (error == 0) error = errno;
    }
    std::cerr << "tuner-melvane: cannot start " << places.front() << ": " << std::strerror(error)
              << "\nThe installation is incomplete; installing the program again mends it.\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    return RunConsoleEntry(argc, argv, MELVANE_VERSION,
                           [&](const CommandLine&) { return BecomeFullProgram(argv); });
}
