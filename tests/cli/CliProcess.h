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

// A program started as a separate process, which the test may talk to
// (through FIFOs, a terminal, signals) before it waits for the end. With a
// shell prelude the command goes through /bin/sh -c "PRELUDE; exec ...",
// for limits such as ulimit and for redirections.
class StartedProgram {
public:
    StartedProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& shellPrelude = "")
    {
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
        posix_spawn_file_actions_addopen(&actions, 1, OutFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, ErrFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&m_pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~StartedProgram()
    {
        if (m_pid > 0) Wait();
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t Pid() const { return m_pid; }

    // Waits for the end: the exit code (-1 when it did not end normally) and
    // what the program wrote.
    Outcome Wait()
    {
        Outcome outcome;
        if (m_pid > 0) {
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
        }
        outcome.out = ReadAll(OutFile());
        outcome.err = ReadAll(ErrFile());
        return outcome;
    }

private:
    std::filesystem::path OutFile() const { return m_scratch.Path() / "out"; }
    std::filesystem::path ErrFile() const { return m_scratch.Path() / "err"; }

    const fixture::TempDir m_scratch;
    pid_t m_pid = -1;
};

// Runs `program args...` to its end.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& shellPrelude = "")
{
    return StartedProgram(program, args, shellPrelude).Wait();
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
