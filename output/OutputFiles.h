// Writes the outputs of one command all or none. A regular file (or a name
// that does not exist yet) is written in full to a temporary file beside it,
// flushed to disk, and renamed over it only when every output of the command
// is complete; whatever stops the command before that (a write error, running
// out of memory, an interrupt) leaves no file behind and every target as it
// was. Anything else (a device such as /dev/null, a FIFO, standard output)
// cannot be replaced and is written straight into, at the end.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Result.h"

// Where an output name leads. "-" is standard output; symbolic links are
// followed to the file they name, so that the file is replaced and the link
// stays.
struct OutputTarget {
    enum class Kind {
        kFile,            // regular, or not there yet: staged and renamed
        kStream,          // not a regular file: written straight into
        kStandardOutput,  // "-"
    };
    std::string name;            // as the user gave it, for messages
    std::filesystem::path path;  // where the bytes go, links resolved
    Kind kind = Kind::kFile;
    bool exists = false;
    bool terminal = false;  // a stream that is a terminal
    dev_t device = 0;       // identity, when it exists
    ino_t inode = 0;
    mode_t mode = 0;  // permission bits of an existing file
};

// Finds where the name leads without changing anything, or why nothing can
// be written there (a folder, a loop of links).
Result<OutputTarget> ResolveOutput(const std::string& name);

// Whether both lead to the same file: the same device and inode when both
// exist, otherwise the same resolved path.
bool SameFile(const OutputTarget& a, const OutputTarget& b);

class OutputFiles {
public:
    OutputFiles();
    ~OutputFiles();  // removes the temporary files not renamed
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // A regular target: writes the bytes to a temporary file in its folder,
    // with the permission bits of the file it will replace (or those of a
    // new file under the user's umask), and flushes them to disk. Any other
    // target keeps the bytes until Commit.
    Result<void> Stage(const OutputTarget& target, std::vector<std::uint8_t> bytes);

    // Writes the streams, then renames every staged file over its target.
    Result<void> Commit();

private:
    struct Staged {
        int slot;  // in the table the interrupt handler empties
        std::string target;
        std::filesystem::path path;
        std::filesystem::path folder;
    };
    struct Streamed {
        OutputTarget target;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Staged> m_staged;
    std::vector<Streamed> m_streams;
    std::size_t m_committed = 0;
    mode_t m_mode;  // what a newly created file gets under the user's umask
};

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE that remove every
// staged file of every OutputFiles and end the process with status 128 + the
// signal number. While staged files are being renamed into place the signal
// waits until the last rename, so that the outputs still appear all or none.
void RemoveStagedFilesOnInterrupt();
