#include "OutputFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "FilePtr.h"
#include "Text.h"

namespace {

// The staged files and made folders of the whole process, in tables of fixed
// size that the interrupt handler reads without allocating or locking. A
// slot's path is empty while it is being filled, and mkstemp writes the
// final name in place, so the handler only ever sees an empty path, a
// template that names nothing, or a staged file.
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free);
constexpr int kSlots = 32;
Slot g_files[kSlots];
// Folders in the order they were made, each inside the one before.
constexpr int kFolders = 16;
Slot g_folders[kFolders];
volatile std::sig_atomic_t g_committing = 0;  // the signal waits for the last output
volatile std::sig_atomic_t g_pending = 0;     // the signal that waited

// The first free slot of the table, now holding the path (shorter than
// PATH_MAX), or -1 when all are taken.
int Claim(Slot* table, int size, const std::string& path)
{
    for (int i = 0; i < size; ++i) {
        bool expected = false;
        if (!table[i].used.compare_exchange_strong(expected, true)) continue;
        char* target = table[i].path;
        std::memcpy(target + 1, path.c_str() + 1, path.size());  // with the terminating zero
        std::atomic_signal_fence(std::memory_order_seq_cst);
        target[0] = path[0];
        return i;
    }
    return -1;
}

void Release(Slot& slot)
{
    slot.path[0] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.used.store(false);
}

// Async-signal-safe: unlink and rmdir only, the deepest folder first.
void RemoveEverythingStaged()
{
    for (Slot& slot : g_files)
        if (slot.used.load() && slot.path[0] != '\0') ::unlink(slot.path);
    for (int i = kFolders; i-- > 0;)
        if (g_folders[i].used.load() && g_folders[i].path[0] != '\0') ::rmdir(g_folders[i].path);
}

extern "C" void OnInterrupt(int signal)
{
    if (g_committing) {
        g_pending = signal;
        return;
    }
    RemoveEverythingStaged();
    ::_exit(128 + signal);
}

// Holds interrupts back while outputs are put in place, and takes one that
// came in the meantime once they all are (or all are back as they were).
class CommitGuard {
public:
    CommitGuard() { g_committing = 1; }
    ~CommitGuard()
    {
        g_committing = 0;
        if (g_pending != 0) OnInterrupt(g_pending);
    }
    CommitGuard(const CommitGuard&) = delete;
    CommitGuard& operator=(const CommitGuard&) = delete;
};

// Writes every byte; gives 0 or the errno of the failure.
int WriteAll(int fd, const std::uint8_t* bytes, std::size_t size)
{
    for (std::size_t written = 0; written < size;) {
        const ssize_t n = ::write(fd, bytes + written, size - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n == 0)
            return EIO;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Copies all of one open file over the other from its start, and cuts it to
// that length; gives 0 or the errno of the failure.
int CopyOver(int from, int to)
{
    if (::lseek(from, 0, SEEK_SET) < 0 || ::lseek(to, 0, SEEK_SET) < 0) return errno;
    std::uint8_t block[1 << 16];
    off_t length = 0;
    for (ssize_t n; (n = ::read(from, block, sizeof block)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (const int error = WriteAll(to, block, static_cast<std::size_t>(n)); error != 0) return error;
        length += n;
    }
    if (::ftruncate(to, length) != 0) return errno;
    return ::fsync(to) == 0 ? 0 : errno;
}

std::string CannotWrite(const std::string& name, int error)
{
    return "cannot write " + name + ": " + DescribeSystemError(error);
}

void TakeIdentity(OutputTarget& target, const struct stat& st)
{
    target.exists = true;
    target.device = st.st_dev;
    target.inode = st.st_ino;
    target.mode = st.st_mode & 07777;
    target.owner = st.st_uid;
    target.group = st.st_gid;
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
        if (hops == 40) return Failure(CannotWrite(name, ELOOP));
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
        if (ec) return Failure(CannotWrite(name, ec.value()));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    // Absolute first: weakly_canonical leaves a relative name that has no
    // existing part as it is, so "a.bmp" and "./a.bmp" would differ.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return Failure(CannotWrite(name, ec.value()));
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

// Why a new file may not go into its folder, or nothing. A folder that may be
// made is judged by the nearest one above it that exists.
std::optional<std::string> FolderRefusal(const std::string& name, std::filesystem::path folder, Folder rule)
{
    if (rule == Folder::MayBeMade)
        while (!std::filesystem::exists(folder) && folder.has_parent_path() && folder.parent_path() != folder)
            folder = folder.parent_path();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return "cannot write " + name + ": the folder " + folder.string() + " does not exist.";
    if (!S_ISDIR(st.st_mode)) return "cannot write " + name + ": " + folder.string() + " is not a folder.";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        std::string why = DescribeSystemError(errno);
        why.pop_back();  // its full stop
        return "cannot write " + name + ": the folder " + folder.string() + " may not be written (" + why + ").";
    }
    return std::nullopt;
}

// A regular file that exists: refused when this user may not write it or its
// owner made it read-only, written in place when it has other names or its
// folder may not be written.
Result<void> JudgeExisting(OutputTarget& target)
{
    if (::access(target.path.c_str(), W_OK) != 0) return Failure(CannotWrite(target.name, errno));
    if ((target.mode & 0222) == 0) return Failure("cannot write " + target.name + ": it is read-only.");
    struct stat st {};
    const bool linked = ::stat(target.path.c_str(), &st) == 0 && st.st_nlink > 1;
    const bool lockedFolder = ::access(target.path.parent_path().c_str(), W_OK | X_OK) != 0;
    if (linked || lockedFolder) target.kind = OutputTarget::Kind::kInPlace;
    return {};
}

// The name the run stages a file under beside its target, with the run's
// process id, as a template for mkstemp.
std::string StagedPattern(const std::filesystem::path& target)
{
    return (target.parent_path() /
            ("." + target.filename().string() + ".ortavel-" + std::to_string(::getpid()) + "-XXXXXX"))
        .string();
}

// A name of the staged kind for the hard link that keeps a target, told
// apart from the others by a count of this process's own.
std::string BackupName(const std::filesystem::path& target)
{
    static std::atomic<unsigned> counter{0};
    std::string name = StagedPattern(target);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t i = name.size() - 6, n = counter.fetch_add(1); i < name.size(); ++i, n /= 36)
        name[i] = kLetters[n % 36];
    return name;
}

// The process id in a staged file's name, or nothing for any other name.
std::optional<pid_t> StagedBy(const std::string& name)
{
    const std::size_t mark = name.rfind(".ortavel-");
    if (!name.starts_with('.') || mark == std::string::npos || mark == 0) return std::nullopt;
    const std::string rest = name.substr(mark + 9);  // PID-XXXXXX
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.size() - dash - 1 != 6) return std::nullopt;
    pid_t pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9' || pid > 100000000) return std::nullopt;
        pid = pid * 10 + (rest[i] - '0');
    }
    return pid;
}

bool IsRunning(pid_t pid)
{
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH;
}

}  // namespace

// Everything a commit needs is made when the file is staged: from its first
// rename on, a commit allocates nothing until every output is in place or
// back as it was.
struct OutputFiles::Staged {
    OutputTarget target;
    std::string folder;  // the target's
    int slot = -1;       // the file beside its target, in the interrupt table
    FilePtr away;        // the bytes of a file written in place, in a file of no name
    // While committing: what keeps an existing target as it was, and whether
    // it has been replaced.
    std::string backup;  // the name of a hard link beside it
    bool aside = false;  // no hard links there: the target is renamed to that name instead
    bool kept = false;
    FilePtr copy;  // the old bytes of a file written in place
    bool done = false;
};

Result<OutputTarget> ResolveOutput(const std::string& name, Folder folder)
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
        if (errno != ENOENT) return Failure(CannotWrite(name, errno));
        Result<std::filesystem::path> path = NewFilePath(name);
        if (!path) return Failure(path.error());
        target.path = std::move(*path);
        if (const auto refusal = FolderRefusal(name, target.path.parent_path(), folder)) return Failure(*refusal);
        return target;
    }
    if (S_ISDIR(st.st_mode)) return Failure(CannotWrite(name, EISDIR));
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
    if (ec) return Failure(CannotWrite(name, ec.value()));
    if (const Result<void> judged = JudgeExisting(target); !judged) return Failure(judged.error());
    return target;
}

bool IsInput(const OutputTarget& target, const std::string& input)
{
    struct stat st {};
    const int found = input == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(input.c_str(), &st);
    return found == 0 && target.exists && target.device == st.st_dev && target.inode == st.st_ino;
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
    for (Staged& file : m_staged) {
        if (file.slot < 0) continue;
        if (!m_committed) ::unlink(g_files[file.slot].path);
        Release(g_files[file.slot]);
    }
    for (auto slot = m_folders.rbegin(); slot != m_folders.rend(); ++slot) {
        if (!m_committed) ::rmdir(g_folders[*slot].path);
        Release(g_folders[*slot]);
    }
}

Result<void> OutputFiles::MakeFolder(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (std::filesystem::path at = std::filesystem::absolute(folder, ec).lexically_normal();
         !ec && !std::filesystem::exists(at) && at.has_relative_path(); at = at.parent_path())
        missing.push_back(at);
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        // Claimed before it is made: an interrupt between the two removes a
        // folder that is not there yet, which is harmless.
        m_folders.reserve(m_folders.size() + 1);
        const int slot = at->string().size() < PATH_MAX ? Claim(g_folders, kFolders, at->string()) : -1;
        if (slot < 0) return Failure("cannot create the folder " + folder.string() + ": it lies too deep.");
        if (::mkdir(at->c_str(), 0777) != 0) {
            const int error = errno;
            Release(g_folders[slot]);
            if (error == EEXIST) continue;  // made meanwhile by someone else: not ours to remove
            return Failure("cannot create the folder " + folder.string() + ": " + DescribeSystemError(error));
        }
        m_folders.push_back(slot);
    }
    return {};
}

void OutputFiles::SweepLeftovers(const std::filesystem::path& folder)
{
    for (const std::filesystem::path& swept : m_swept)
        if (swept == folder) return;
    m_swept.push_back(folder);
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        const std::optional<pid_t> pid = StagedBy(entry->d_name);
        if (!pid || IsRunning(*pid)) continue;
        struct stat st {};
        const std::filesystem::path path = folder / entry->d_name;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            stale.push_back(path.string());
    }
    ::closedir(listing);
    for (const std::string& path : stale)
        if (::unlink(path.c_str()) == 0)
            m_notes.push_back("removed " + path + ", left behind by an earlier run that was stopped");
}

Result<void> OutputFiles::Stage(const OutputTarget& target, std::vector<std::uint8_t> bytes)
{
    switch (target.kind) {
        case OutputTarget::Kind::kFile:
            return StageBeside(target, bytes);
        case OutputTarget::Kind::kInPlace:
            return StageAway(target, bytes);
        case OutputTarget::Kind::kStream:
        case OutputTarget::Kind::kStandardOutput:
            break;
    }
    m_streams.push_back({target, std::move(bytes)});
    return {};
}

Result<void> OutputFiles::StageBeside(const OutputTarget& target, const std::vector<std::uint8_t>& bytes)
{
    const std::filesystem::path folder = target.path.parent_path();
    SweepLeftovers(folder);
    const std::string pattern = StagedPattern(target.path);
    // Everything that may allocate comes first, so that recording the file
    // below cannot fail once it exists.
    Staged record;
    record.target = target;
    record.folder = folder.string();
    if (target.exists) record.backup = BackupName(target.path);
    m_staged.reserve(m_staged.size() + 1);
    if (pattern.size() >= PATH_MAX) return Failure(CannotWrite(target.name, ENAMETOOLONG));
    record.slot = Claim(g_files, kSlots, pattern);
    if (record.slot < 0)
        return Failure("cannot write " + target.name + ": more than " + std::to_string(kSlots) +
                       " outputs are staged at once");
    const int fd = ::mkostemp(g_files[record.slot].path, O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        Release(g_files[record.slot]);
        return Failure("cannot create a file in " + folder.string() + ": " + DescribeSystemError(error));
    }
    m_staged.push_back(std::move(record));

    // The owner and group first (that clears set-id bits), as far as this
    // process may give them; then the bits of the file it replaces, or the
    // usual ones (mkstemp makes the file private).
    if (target.exists && ::fchown(fd, target.owner, target.group) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), target.group);  // only root may give a file away
    int error = ::fchmod(fd, target.exists ? target.mode : m_mode) == 0 ? 0 : errno;
    if (error == 0) error = WriteAll(fd, bytes.data(), bytes.size());
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return Failure(CannotWrite(target.name, error));
    return {};
}

Result<void> OutputFiles::StageAway(const OutputTarget& target, const std::vector<std::uint8_t>& bytes)
{
    // A file of no name goes with the process, whatever ends it.
    FilePtr away(std::tmpfile());
    if (!away) return Failure(CannotWrite(target.name, errno));
    int error = WriteAll(::fileno(away.get()), bytes.data(), bytes.size());
    if (error != 0) return Failure(CannotWrite(target.name, error));
    Staged record;
    record.target = target;
    record.folder = target.path.parent_path().string();
    record.away = std::move(away);
    m_staged.push_back(std::move(record));
    return {};
}

Result<void> OutputFiles::WriteStreams()
{
    for (Streamed& stream : m_streams) {
        const bool standardOutput =
            stream.target.kind == OutputTarget::Kind::kStandardOutput || IsStandardOutput(stream.target);
        const int fd =
            standardOutput ? STDOUT_FILENO : ::open(stream.target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return Failure(CannotWrite(stream.target.name, errno));
        int error = WriteAll(fd, stream.bytes.data(), stream.bytes.size());
        if (!standardOutput && ::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) return Failure(CannotWrite(stream.target.name, error));
        std::vector<std::uint8_t>().swap(stream.bytes);
    }
    m_streams.clear();
    return {};
}

namespace {

// Keeps an existing target as it is until the commit is over: a hard link
// beside it (or, where there are none, the name to rename it to), or for a
// file written in place a copy of its bytes. Gives 0 or the errno of the
// failure. Allocates nothing but the copy's stream.
int KeepAsItIs(const char* path, bool inPlace, std::string& backup, bool& aside, FilePtr& copy)
{
    if (inPlace) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return errno;
        copy.reset(std::tmpfile());
        const int error = copy ? CopyOver(fd, ::fileno(copy.get())) : errno;
        ::close(fd);
        return error;
    }
    // Another name of the kind taken meanwhile: the next letters.
    for (int attempt = 0; attempt < 36; ++attempt) {
        if (::link(path, backup.c_str()) == 0) return 0;
        // A file system without hard links (FAT, some network ones): the
        // target is renamed aside just before it is replaced.
        if (errno == EPERM || errno == ENOTSUP || errno == EMLINK || errno == ENOSYS) {
            aside = true;
            return 0;
        }
        if (errno != EEXIST) return errno;
        char& last = backup.back();
        last = last == 'z' ? '0' : last == '9' ? 'a' : static_cast<char>(last + 1);
    }
    return EEXIST;
}

// Writes the staged bytes over a file in place; gives 0 or the errno.
int WriteInPlace(const char* path, std::FILE* bytes)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = CopyOver(::fileno(bytes), fd);
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

void SyncFolder(const char* folder)
{
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Result<void> OutputFiles::Commit()
{
    if (const Result<void> written = WriteStreams(); !written) return written;
    const CommitGuard guard;
    const Staged* failed = nullptr;
    int error = 0;
    // Every target that exists is kept before the first is replaced.
    for (Staged& file : m_staged) {
        if (!file.target.exists) continue;
        error = KeepAsItIs(file.target.path.c_str(), file.target.kind == OutputTarget::Kind::kInPlace, file.backup,
                           file.aside, file.copy);
        file.kept = error == 0 && !file.aside;
        if (error != 0) {
            failed = &file;
            break;
        }
    }
    for (Staged& file : m_staged) {
        if (failed != nullptr) break;
        if (file.aside) {
            error = std::rename(file.target.path.c_str(), file.backup.c_str()) == 0 ? 0 : errno;
            file.kept = error == 0;
        }
        if (error == 0)
            error = file.target.kind == OutputTarget::Kind::kInPlace
                        ? WriteInPlace(file.target.path.c_str(), file.away.get())
                        : (std::rename(g_files[file.slot].path, file.target.path.c_str()) == 0 ? 0 : errno);
        file.done = error == 0;
        if (error != 0) failed = &file;
    }
    // Back as they were, should one have failed; the names that kept them
    // go either way.
    for (auto file = m_staged.rbegin(); file != m_staged.rend(); ++file) {
        const bool kept = file->kept && !file->copy;
        if (failed != nullptr && (file->done || (file->aside && kept))) {
            if (file->copy)
                WriteInPlace(file->target.path.c_str(), file->copy.get());
            else if (kept)
                std::rename(file->backup.c_str(), file->target.path.c_str());
            else
                ::unlink(file->target.path.c_str());
        } else if (kept) {
            ::unlink(file->backup.c_str());
        }
    }
    if (failed != nullptr) return Failure(CannotWrite(failed->target.name, error) + " Every output is as it was.");
    m_committed = true;
    // The renames themselves reach the disk with their folders.
    for (const Staged& file : m_staged) SyncFolder(file.folder.c_str());
    return {};
}

void RemoveStagedFilesOnInterrupt()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}
