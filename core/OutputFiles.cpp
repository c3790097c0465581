/*
 * Writes outputs under temporary names and later renames them over their targets. Stage appends to
 * m_staged before it writes, Commit moves m_committed past each renamed entry, and the destructor
 * unlinks from that index on. Call Commit only once every Stage has given an empty string, since
 * it renames whatever was recorded.
 */
#include "OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

OutputFiles::OutputFiles()
{
    // The mask can be read only by setting it, so it is put straight back; 022 gives mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    m_mode = 0666 & ~mask;
}

OutputFiles::~OutputFiles()
{
    for (std::size_t i = m_committed; i < m_staged.size(); ++i) ::unlink(m_staged[i].temporary.c_str());
}

std::string OutputFiles::Stage(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::string target = file.string();
    // A folder as target is refused here, not at the rename, when other targets may already be
    // replaced.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return "cannot write " + target + ": " + std::strerror(EISDIR);

    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    m_staged.reserve(m_staged.size() + 1);  // so that recording the file below cannot fail
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return "cannot create a file in " + folder.string() + ": " + std::strerror(errno);
    m_staged.push_back({std::move(pattern), std::move(target)});

    // mkstemp makes the file private; the output gets the usual permissions.
    int error = ::fchmod(fd, m_mode) == 0 ? 0 : errno;
    // A write may take only part of the bytes, so the loop goes on from there; EINTR just retries.
    for (std::size_t written = 0; error == 0 && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            error = n == 0 ? EIO : errno;
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return "cannot write " + m_staged.back().target + ": " + std::strerror(error);
    return {};
}

std::string OutputFiles::Commit()
{
    for (; m_committed < m_staged.size(); ++m_committed) {
        const Staged& file = m_staged[m_committed];
        if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0)
            return "cannot write " + file.target + ": " + std::strerror(errno);
    }
    return {};
}
