// Writes the outputs of one command all or none. A regular file (or a name
// that does not exist yet) is written in full to a temporary file beside it,
// flushed to disk, and renamed over it only when every output of the command
// is complete; whatever stops the command before that (a write error, running
// out of memory, an interrupt) leaves no file behind and every target as it
// was. A file that also has other names (hard links), or that lies in a
// folder this user may not write, is written in place at the end instead, so
// that every name sees the new picture and the folder is not needed. Anything
// else (a device such as /dev/null, a FIFO, standard output) cannot be
// replaced and is written straight into, at the end.
//
// Files a user protected stay protected: a target that may not be written
// (or whose owner made it read-only) is refused before any work, and a
// replaced file keeps its permission bits and, where the process may, its
// owner and group.
//
// Staged files carry the process id in their names (".NAME.ortavel-PID-XXXXXX")
// so that a later run staging into the same folder recognises those of runs
// that no longer exist (stopped by SIGKILL, say), removes them and says so.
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
        kInPlace,         // regular, with other names or in a folder that may not be written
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
    uid_t owner = 0;
    gid_t group = 0;
};

// Whether the folder of a new file must be there already, or may be made by
// the command (OutputFiles::MakeFolder).
enum class Folder { Existing, MayBeMade };

// Finds where the name leads without changing anything, or why nothing can
// be written there: a folder, a loop of links, a file that may not be
// written, a folder that is missing (or may not be made) or that may not be
// written for a new file.
Result<OutputTarget> ResolveOutput(const std::string& name, Folder folder = Folder::Existing);

// Whether both lead to the same file: the same device and inode when both
// exist, otherwise the same resolved path.
bool SameFile(const OutputTarget& a, const OutputTarget& b);

// Whether the target is the file an input name leads to ("-": standard
// input), told without opening the input: a FIFO is not disturbed.
bool IsInput(const OutputTarget& target, const std::string& input);

class OutputFiles {
public:
    OutputFiles();
    // Removes the temporary files not committed, and the folders that
    // MakeFolder made when the outputs were not committed.
    ~OutputFiles();
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // Makes the folder and whatever folders above it are missing; those it
    // made go again unless Commit succeeds.
    Result<void> MakeFolder(const std::filesystem::path& folder);

    // A regular target: writes the bytes to a temporary file in its folder
    // (one of the system's for a file written in place), with the permission
    // bits, owner and group of the file it will replace (or those of a new
    // file under the user's umask), and flushes them to disk. Any other
    // target keeps the bytes until Commit.
    Result<void> Stage(const OutputTarget& target, std::vector<std::uint8_t> bytes);

    // Writes the streams, then puts every staged file in place. Should one
    // fail, those already in place are put back as they were: the existing
    // targets are kept (as a hard link beside each, or as a copy of a file
    // written in place) until all have succeeded.
    Result<void> Commit();

    // What staging found worth telling, such as the leftovers of stopped
    // runs that it removed; one line each.
    const std::vector<std::string>& Notes() const { return m_notes; }

private:
    struct Staged;
    struct Streamed {
        OutputTarget target;
        std::vector<std::uint8_t> bytes;
    };
    Result<void> StageBeside(const OutputTarget& target, const std::vector<std::uint8_t>& bytes);
    Result<void> StageAway(const OutputTarget& target, const std::vector<std::uint8_t>& bytes);
    Result<void> WriteStreams();
    void SweepLeftovers(const std::filesystem::path& folder);

    std::vector<Staged> m_staged;
    std::vector<Streamed> m_streams;
    std::vector<int> m_folders;                  // made by MakeFolder, in the interrupt table
    std::vector<std::filesystem::path> m_swept;  // folders already cleared of leftovers
    std::vector<std::string> m_notes;
    bool m_committed = false;
    mode_t m_mode;  // what a newly created file gets under the user's umask
};

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE that remove every
// staged file of every OutputFiles (and the folders they made) and end the
// process with status 128 + the signal number. While staged files are being
// put into place the signal waits until the last, so that the outputs still
// appear all or none.
void RemoveStagedFilesOnInterrupt();
