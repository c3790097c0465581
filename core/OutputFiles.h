// Writes the outputs of one command all or none: each file is written in
// full to a temporary file beside its target, and only when every one is
// complete are they renamed into place. Whatever stops the command before
// that (a write error, running out of memory) leaves no file behind.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class OutputFiles {
public:
    OutputFiles();
    ~OutputFiles();  // removes the temporary files not renamed
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // Writes the bytes to a temporary file in the target's folder. Gives an
    // empty string, or why the file cannot be written.
    std::string Stage(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

    // Renames every staged file over its target. Gives an empty string, or
    // why a rename failed.
    std::string Commit();

private:
    struct Staged {
        std::string temporary;
        std::string target;
    };
    std::vector<Staged> m_staged;
    std::size_t m_committed = 0;
    mode_t m_mode;  // what a newly created file gets under the user's umask
};
