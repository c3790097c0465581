// Runs ortavel-cli as a user would: a separate process whose exit code,
// standard output and standard error the tests look at.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BmpFixture.h"

namespace cli {

struct Outcome {
    int exitCode = -1;  // -1: did not end normally
    std::string out;
    std::string err;
};

inline std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `program args...`; with a shell prelude the command goes through
// /bin/sh -c "PRELUDE; exec ...", for limits such as ulimit.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& shellPrelude = "")
{
    const fixture::TempDir scratch;
    const std::string outFile = (scratch.Path() / "out").string();
    const std::string errFile = (scratch.Path() / "err").string();

    std::vector<std::string> argv;
    if (!shellPrelude.empty()) {
        argv = {"/bin/sh", "-c", shellPrelude + "; exec \"$0\" \"$@\"", program};
    } else {
        argv = {program};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = ReadAll(outFile);
    outcome.err = ReadAll(errFile);
    return outcome;
}

inline Outcome RunCli(const std::vector<std::string>& args, const std::string& shellPrelude = "")
{
    return RunProgram(ORTAVEL_CLI, args, shellPrelude);
}

// How often `part` occurs in `text`.
inline int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace cli
