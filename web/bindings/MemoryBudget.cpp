#include "MemoryBudget.h"

#include <cstdlib>
#include <string>

namespace {

// Room for what the libraries allocate around the large buffers.
constexpr std::uint64_t kSlack = std::uint64_t{1} << 20;

std::uint64_t ModuleBytes()
{
    return static_cast<std::uint64_t>(__builtin_wasm_memory_size(0)) * 65536;
}

}  // namespace

std::string Megabytes(std::uint64_t bytes)
{
    return std::to_string((bytes + 999999) / 1000000) + " MB";
}

Result<void> Reserve(std::uint64_t bytes, const char* what)
{
    const std::uint64_t wanted = bytes + bytes / 64 + kSlack;
    if (wanted >= kModuleMemoryLimit)
        return Failure(std::string(what) + " needs " + Megabytes(wanted) + " of memory, more than the " +
                       Megabytes(kModuleMemoryLimit) + " a web page can have.");
    // One block of the whole size: the buffers made next come out of it
    // once it is given back.
    void* block = std::malloc(static_cast<std::size_t>(wanted));
    if (block == nullptr)
        return Failure(std::string(what) + " needs " + Megabytes(wanted) + " of memory; the browser gave the page " +
                       Megabytes(ModuleBytes()) + " in all.");
    std::free(block);
    return {};
}
