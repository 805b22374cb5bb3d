#pragma once

#include <filesystem>

namespace testsupport {

// The folders a run of the real program keeps its files in, under dir: "config" for
// XDG_CONFIG_HOME, with the profile's own folder in it, and "run" for XDG_RUNTIME_DIR,
// private to its owner as a desktop session's is. Returns where the profile file goes.
inline std::filesystem::path MakeProgramHome(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "config" / "Vexalo");
    std::filesystem::create_directories(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    return dir / "config" / "Vexalo" / "TunerMelvane.conf";
}

}  // namespace testsupport
