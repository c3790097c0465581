#include "OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "Text.h"

namespace {

// The staged files of the whole process, in a table of fixed size that the
// interrupt handler reads without allocating or locking. A slot's path is
// empty while it is being filled, and mkstemp writes the final name in place,
// so the handler only ever sees an empty path, a template that names nothing,
// or a staged file.
struct StagedSlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free);
constexpr int kSlots = 32;
StagedSlot g_slots[kSlots];
volatile std::sig_atomic_t g_renaming = 0;  // the signal waits for the last rename
volatile std::sig_atomic_t g_pending = 0;   // the signal that waited

// The slot now holding the path (shorter than PATH_MAX), or -1 when all are
// taken.
int ClaimSlot(const std::string& path)
{
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!g_slots[i].used.compare_exchange_strong(expected, true)) continue;
        char* target = g_slots[i].path;
        std::memcpy(target + 1, path.c_str() + 1, path.size());  // with the terminating zero
        std::atomic_signal_fence(std::memory_order_seq_cst);
        target[0] = path[0];
        return i;
    }
    return -1;
}

void ReleaseSlot(int slot)
{
    g_slots[slot].path[0] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_slots[slot].used.store(false);
}

// Async-signal-safe: unlink only.
void RemoveEveryStagedFile()
{
    for (StagedSlot& slot : g_slots)
        if (slot.used.load() && slot.path[0] != '\0') ::unlink(slot.path);
}

extern "C" void OnInterrupt(int signal)
{
    if (g_renaming) {
        g_pending = signal;
        return;
    }
    RemoveEveryStagedFile();
    ::_exit(128 + signal);
}

// Writes every byte; gives 0 or the errno of the failure.
int WriteAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n == 0)
            return EIO;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

void TakeIdentity(OutputTarget& target, const struct stat& st)
{
    target.exists = true;
    target.device = st.st_dev;
    target.inode = st.st_ino;
    target.mode = st.st_mode & 07777;
}

bool IsTerminal(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

// A name that does not exist: where a new file would go, past any dangling
// symbolic links, with the folders resolved.
Result<std::filesystem::path> NewFilePath(const std::string& name)
{
    std::filesystem::path path = name;
    for (int hops = 0;; ++hops) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        if (hops == 40) return Failure("cannot write " + name + ": " + DescribeSystemError(ELOOP));
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
        if (ec) return Failure("cannot write " + name + ": " + DescribeSystemError(ec.value()));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    // Absolute first: weakly_canonical leaves a relative name that has no
    // existing part as it is, so "a.bmp" and "./a.bmp" would differ.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return Failure("cannot write " + name + ": " + DescribeSystemError(ec.value()));
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

// Whether the name, or a link on the way from it, lies in /dev or /proc: a
// regular file reached through /dev/stdout or /proc/self/fd belongs to
// whoever opened it, and is never renamed over.
bool ThroughSystemLinks(const std::string& name)
{
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(name, ec).lexically_normal();
    for (int hops = 0; !ec && hops < 40; ++hops) {
        const std::string text = path.string();
        if (text.starts_with("/dev/") || text.starts_with("/proc/")) return true;
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
        const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
        path = (next.is_absolute() ? next : path.parent_path() / next).lexically_normal();
    }
    return false;
}

// Whether the target is what standard output already has open; then that
// descriptor is written, at its own offset, rather than the file opened anew.
bool IsStandardOutput(const OutputTarget& target)
{
    struct stat st {};
    return target.exists && ::fstat(STDOUT_FILENO, &st) == 0 && st.st_dev == target.device && st.st_ino == target.inode;
}

}  // namespace

Result<OutputTarget> ResolveOutput(const std::string& name)
{
    OutputTarget target;
    target.name = name;
    struct stat st {};
    if (name == "-") {
        target.kind = OutputTarget::Kind::kStandardOutput;
        target.path = "/dev/stdout";
        if (::fstat(STDOUT_FILENO, &st) != 0)
            return Failure("cannot write to standard output: " + DescribeSystemError(errno));
        TakeIdentity(target, st);
        target.terminal = ::isatty(STDOUT_FILENO) == 1;
        return target;
    }
    if (::stat(name.c_str(), &st) != 0) {
        if (errno != ENOENT) return Failure("cannot write " + name + ": " + DescribeSystemError(errno));
        Result<std::filesystem::path> path = NewFilePath(name);
        if (!path) return Failure(path.error());
        target.path = std::move(*path);
        return target;
    }
    if (S_ISDIR(st.st_mode)) return Failure("cannot write " + name + ": " + DescribeSystemError(EISDIR));
    TakeIdentity(target, st);
    if (!S_ISREG(st.st_mode) || ThroughSystemLinks(name)) {
        // Devices, FIFOs and /dev/stdout are opened by the name as given:
        // the links of /proc name no file to follow.
        target.kind = OutputTarget::Kind::kStream;
        target.path = name;
        target.terminal = S_ISCHR(st.st_mode) && IsTerminal(name);
        return target;
    }
    std::error_code ec;
    target.path = std::filesystem::canonical(name, ec);
    if (ec) return Failure("cannot write " + name + ": " + DescribeSystemError(ec.value()));
    return target;
}

bool SameFile(const OutputTarget& a, const OutputTarget& b)
{
    if (a.exists != b.exists) return false;
    if (a.exists) return a.device == b.device && a.inode == b.inode;
    return a.path == b.path;
}

OutputFiles::OutputFiles()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    m_mode = 0666 & ~mask;
}

OutputFiles::~OutputFiles()
{
    for (std::size_t i = m_committed; i < m_staged.size(); ++i) {
        ::unlink(g_slots[m_staged[i].slot].path);
        ReleaseSlot(m_staged[i].slot);
    }
}

Result<void> OutputFiles::Stage(const OutputTarget& target, std::vector<std::uint8_t> bytes)
{
    if (target.kind != OutputTarget::Kind::kFile) {
        m_streams.push_back({target, std::move(bytes)});
        return {};
    }
    const std::filesystem::path folder = target.path.parent_path();
    const std::string pattern = (folder / ("." + target.path.filename().string() + ".XXXXXX")).string();
    // Everything that may allocate comes first, so that recording the file
    // below cannot fail once it exists.
    Staged record{-1, target.name, target.path, folder};
    m_staged.reserve(m_staged.size() + 1);
    if (pattern.size() >= PATH_MAX)
        return Failure("cannot write " + target.name + ": " + DescribeSystemError(ENAMETOOLONG));
    record.slot = ClaimSlot(pattern);
    if (record.slot < 0)
        return Failure("cannot write " + target.name + ": more than " + std::to_string(kSlots) +
                       " outputs are staged at once");
    const int fd = ::mkstemp(g_slots[record.slot].path);
    if (fd < 0) {
        const int error = errno;
        ReleaseSlot(record.slot);
        return Failure("cannot create a file in " + folder.string() + ": " + DescribeSystemError(error));
    }
    m_staged.push_back(std::move(record));

    // mkstemp makes the file private; the output gets the bits of the file
    // it replaces, or the usual ones.
    int error = ::fchmod(fd, target.exists ? target.mode : m_mode) == 0 ? 0 : errno;
    if (error == 0) error = WriteAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return Failure("cannot write " + target.name + ": " + DescribeSystemError(error));
    return {};
}

Result<void> OutputFiles::Commit()
{
    for (Streamed& stream : m_streams) {
        const bool standardOutput =
            stream.target.kind == OutputTarget::Kind::kStandardOutput || IsStandardOutput(stream.target);
        const int fd =
            standardOutput ? STDOUT_FILENO : ::open(stream.target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return Failure("cannot write " + stream.target.name + ": " + DescribeSystemError(errno));
        int error = WriteAll(fd, stream.bytes);
        if (!standardOutput && ::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) return Failure("cannot write " + stream.target.name + ": " + DescribeSystemError(error));
        std::vector<std::uint8_t>().swap(stream.bytes);
    }
    m_streams.clear();

    Result<void> result;
    g_renaming = 1;
    for (; m_committed < m_staged.size(); ++m_committed) {
        const Staged& file = m_staged[m_committed];
        if (std::rename(g_slots[file.slot].path, file.path.c_str()) != 0) {
            result = Failure("cannot write " + file.target + ": " + DescribeSystemError(errno));
            break;
        }
        ReleaseSlot(file.slot);
    }
    g_renaming = 0;
    if (g_pending != 0) OnInterrupt(g_pending);
    // The renames themselves reach the disk with their folders. Nothing here
    // allocates: the outputs are in place, and the command has succeeded.
    for (std::size_t i = 0; i < m_committed; ++i) {
        const int folder = ::open(m_staged[i].folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) continue;
        ::fsync(folder);
        ::close(folder);
    }
    return result;
}

void RemoveStagedFilesOnInterrupt()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}
