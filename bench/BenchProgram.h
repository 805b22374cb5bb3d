#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

// Runs the program once, its standard output thrown away, and waits for it. False, with the
// benchmark told why, when it could not start or did not succeed; `usage`, when given, gets
// what the run used.
inline bool RunProgramQuietly(benchmark::State& state, const char* const* argv,
                              rusage* usage = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started =
        posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) {
        state.SkipWithError("cannot start the program");
        return false;
    }
    int status = 0;
    rusage used{};
    wait4(pid, &status, 0, usage ? usage : &used);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError("the program failed");
        return false;
    }
    return true;
}
