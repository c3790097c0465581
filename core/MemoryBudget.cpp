/*
 * Works out how many bytes the process may still take and checks a request against that. The
 * figures come from text files under /proc and /sys: free system memory, the room left in the
 * control groups and the room left in the address space. A figure that cannot be read stays empty
 * and does not constrain the result; the smallest of the rest, lowered further by a process-wide
 * cap, is what is available. The files are read again for each query, so only the cap is shared
 * state. Sizes in failure messages are written in decimal units.
 */
#include "MemoryBudget.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

namespace {

// The largest value doubles as "no limit", so taking a minimum with it changes nothing, and as the
// result of sums and products that overflow.
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
std::atomic<std::uint64_t> g_cap{kUnlimited};

// cgroup v1 writes "no limit" as the largest page-aligned signed value.
constexpr std::uint64_t kNoGroupLimit = std::uint64_t{1} << 62;

// The start of a small file of /proc or /sys. Read without a stream, which
// would hide a failed allocation: one that fails here throws, as elsewhere.
std::optional<std::string> ReadText(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char block[16384];
    std::size_t size = 0;
    // Reads until the end of the file or a full block, so text past 16384 bytes is cut off. An
    // interrupted read is tried again; another error ends the loop and keeps what has arrived,
    // possibly nothing. Only a failed open gives nullopt.
    for (ssize_t n; size < sizeof block && (n = ::read(fd, block + size, sizeof block - size)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Built after the close, so an allocation that throws here leaves no descriptor open.
    return std::string(block, size);
}

// Parses the digits after leading blanks and ignores what follows: "  2048 kB" gives 2048. Text
// without leading digits, such as "max", and numbers beyond 64 bits give nullopt.
std::optional<std::uint64_t> Number(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// The number after "key" at the start of a line ("MemAvailable:", "file ").
std::optional<std::uint64_t> Field(std::string_view text, std::string_view key)
{
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        // The first line with the key decides, even if no number follows it. The blank that ends a
        // key such as "file " keeps longer names such as "file_mapped" from matching.
        if (line.starts_with(key)) return Number(line.substr(key.size()));
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> FileNumber(const std::filesystem::path& file)
{
    const std::optional<std::string> text = ReadText(file);
    return text ? Number(*text) : std::nullopt;
}

std::optional<std::uint64_t> Kibibytes(std::optional<std::uint64_t> value)
{
    // The kB of /proc are units of 1024 bytes.
    if (value) return SaturatingProduct(*value, 1024);
    return std::nullopt;
}

// The group of the process for a controller of /proc/self/cgroup: the path
// after "0::" (v2) or after ":memory:" (v1).
std::optional<std::string> GroupPath(std::string_view cgroups, std::string_view prefix)
{
    for (std::size_t at = 0; at < cgroups.size();) {
        std::size_t end = cgroups.find('\n', at);
        if (end == std::string_view::npos) end = cgroups.size();
        const std::string_view line = cgroups.substr(at, end - at);
        // "0::" counts only at the start of a line, so "10::/x" is passed over, while ":memory:"
        // follows a hierarchy number: "4:memory:/x" gives "/x".
        if (const std::size_t found = line.find(prefix);
            found != std::string_view::npos && (prefix != "0::" || found == 0))
            return std::string(line.substr(found + prefix.size()));
        at = end + 1;
    }
    return std::nullopt;
}

// Keeps the smaller value; an empty optional takes the first one it is given.
void Tighten(std::optional<std::uint64_t>& least, std::uint64_t value)
{
    least = least ? std::min(*least, value) : value;
}

// What a group may still take: its limit less what it holds beyond the file
// cache, which the kernel reclaims before it refuses.
std::uint64_t GroupRoom(std::uint64_t limit, std::uint64_t usage, std::uint64_t cache)
{
    // Both differences stop at zero, as unsigned subtraction would wrap to a huge room. Limit 100,
    // usage 80 and cache 30 leave 50 held and 50 free; usage 120 with cache 10 leaves nothing.
    const std::uint64_t held = usage > cache ? usage - cache : 0;
    return limit > held ? limit - held : 0;
}

// cgroup v2: every group from the process's up to the root of the hierarchy
// may have a limit of its own.
std::optional<std::uint64_t> UnifiedGroupRoom(const std::filesystem::path& mount, const std::string& path)
{
    std::optional<std::uint64_t> least;
    // For "/a/b" the loop visits a/b, then a, then the mount itself. The leading slash has to go,
    // because joining an absolute path to the mount would discard the mount.
    for (std::filesystem::path group = std::filesystem::path(path).relative_path().lexically_normal();;
         group = group.parent_path()) {
        if (group == ".") group.clear();
        const std::filesystem::path folder = group.empty() ? mount : mount / group;
        const std::optional<std::string> max = ReadText(folder / "memory.max");
        const std::optional<std::uint64_t> limit = max ? Number(*max) : std::nullopt;  // "max" is none
        const std::optional<std::uint64_t> usage = FileNumber(folder / "memory.current");
        // A group lacking either number is skipped, but the walk goes on to its parents.
        if (limit && usage) {
            const std::optional<std::string> stat = ReadText(folder / "memory.stat");
            // Without a cache figure the whole usage counts as held, which errs toward less room.
            Tighten(least, GroupRoom(*limit, *usage, stat ? Field(*stat, "file ").value_or(0) : 0));
        }
        // Tested after the reading, so the mount's own limit is included before the loop ends.
        if (group.empty()) return least;
    }
}

// cgroup v1: the memory controller's stat holds the limit that applies
// through the whole hierarchy.
std::optional<std::uint64_t> LegacyGroupRoom(const std::filesystem::path& mount, const std::string& path)
{
    const std::filesystem::path group = mount / std::filesystem::path(path).relative_path();
    const std::optional<std::string> stat = ReadText(group / "memory.stat");
    // The group's own limit file is the fallback when the stat has no hierarchical figure.
    std::optional<std::uint64_t> limit = stat ? Field(*stat, "hierarchical_memory_limit ") : std::nullopt;
    if (!limit) limit = FileNumber(group / "memory.limit_in_bytes");
    const std::optional<std::uint64_t> usage = FileNumber(group / "memory.usage_in_bytes");
    if (!limit || !usage || *limit >= kNoGroupLimit) return std::nullopt;
    return GroupRoom(*limit, *usage, stat ? Field(*stat, "total_cache ").value_or(0) : 0);
}

std::optional<std::uint64_t> GroupAvailable(const std::filesystem::path& root)
{
    const std::optional<std::string> cgroups = ReadText(root / "proc/self/cgroup");
    if (!cgroups) return std::nullopt;
    const std::filesystem::path mount = root / "sys/fs/cgroup";
    std::optional<std::uint64_t> least;
    if (const auto unified = GroupPath(*cgroups, "0::")) {
        // Unified alone, or beside v1 controllers at sys/fs/cgroup/unified.
        for (const std::filesystem::path& at : {mount, mount / "unified"})
            if (const auto room = UnifiedGroupRoom(at, *unified)) Tighten(least, *room);
    }
    if (const auto legacy = GroupPath(*cgroups, ":memory:"))
        if (const auto room = LegacyGroupRoom(mount / "memory", *legacy)) Tighten(least, *room);
    return least;
}

// The soft limit of "Max address space" in /proc/self/limits.
std::optional<std::uint64_t> AddressLimit(const std::filesystem::path& root)
{
    const std::optional<std::string> limits = ReadText(root / "proc/self/limits");
    if (!limits) return std::nullopt;
    // This value is in bytes already, unlike the kB fields of the other /proc files.
    const std::optional<std::uint64_t> value = Field(*limits, "Max address space");
    return value;  // "unlimited" is no number
}

std::string OneDecimal(std::uint64_t bytes, std::uint64_t unit, const char* name, Rounding rounding)
{
    // Tenths of the unit, cut down or rounded up.
    const std::uint64_t tenthUnit = unit / 10;
    // Whole tenths avoid floating point: 1,250,000,000 bytes in GB are 12 tenths with a remainder,
    // so "1.2 GB" cut down and "1.3 GB" rounded up. An exact multiple is not raised.
    std::uint64_t tenths = bytes / tenthUnit;
    if (rounding == Rounding::Up && bytes % tenthUnit != 0) ++tenths;
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%llu %s", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10), name);
    return text;
}

}  // namespace

MemorySources ReadMemorySources(const std::filesystem::path& root)
{
    // Paths are joined without a leading slash, so they stay under root.
    MemorySources sources;
    if (const auto meminfo = ReadText(root / "proc/meminfo"))
        sources.systemAvailable = Kibibytes(Field(*meminfo, "MemAvailable:"));
    sources.groupAvailable = GroupAvailable(root);
    sources.addressLimit = AddressLimit(root);
    if (const auto status = ReadText(root / "proc/self/status"))
        sources.addressUsed = Kibibytes(Field(*status, "VmSize:"));
    return sources;
}

std::uint64_t AvailableFrom(const MemorySources& sources)
{
    // With no figure at all the answer is kUnlimited, and every request passes.
    std::uint64_t least = kUnlimited;
    if (sources.systemAvailable) least = std::min(least, *sources.systemAvailable);
    if (sources.groupAvailable) least = std::min(least, *sources.groupAvailable);
    if (sources.addressLimit) {
        // An unknown use counts as zero. A limit of 4000 with 1500 used leaves 2500; use at or
        // above the limit leaves 0.
        const std::uint64_t used = sources.addressUsed.value_or(0);
        least = std::min(least, *sources.addressLimit > used ? *sources.addressLimit - used : 0);
    }
    return least;
}

std::uint64_t AvailableMemory()
{
    // The cap can lower the measured figure but not raise it.
    return std::min(AvailableFrom(ReadMemorySources()), g_cap.load(std::memory_order_relaxed));
}

void CapAvailableMemory(std::optional<std::uint64_t> bytes)
{
    // An empty value removes the cap. Relaxed order is enough, as no other data depends on this
    // number.
    g_cap.store(bytes.value_or(kUnlimited), std::memory_order_relaxed);
}

Result<void> CheckMemory(std::uint64_t bytes)
{
    return CheckMemory(bytes, AvailableMemory());
}

Result<void> CheckMemory(std::uint64_t bytes, std::uint64_t available)
{
    // A request for exactly what is available passes.
    if (bytes <= available) return {};
    return Failure("needs " + DescribeBytes(bytes, Rounding::Up) + ", " + DescribeBytes(available) + " available");
}

std::string DescribeBytes(std::uint64_t bytes, Rounding rounding)
{
    // The unit is chosen before rounding, so 999,950,001 bytes rounded up read "1000.0 MB", not
    // "1.0 GB".
    constexpr std::uint64_t kKilo = 1000, kMega = kKilo * 1000, kGiga = kMega * 1000;
    if (bytes >= kGiga) return OneDecimal(bytes, kGiga, "GB", rounding);
    if (bytes >= kMega) return OneDecimal(bytes, kMega, "MB", rounding);
    if (bytes >= kKilo) return OneDecimal(bytes, kKilo, "kB", rounding);
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// A wrapped product would look small and pass the check: 2^32 times 2^32 would become 0, whereas
// here it gives the largest value.
std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? kUnlimited : product;
}

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kUnlimited : sum;
}
