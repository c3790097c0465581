// Whether the module can still have a number of bytes, asked before the
// work that needs them: the C++ libraries cannot unwind a failed allocation,
// so every large one is foreseen here. Sizes are 64-bit, since size_t is 32
// bits in WebAssembly.
#pragma once

#include <cstdint>

#include "Result.h"

// The most memory a WebAssembly module can have: 4 GiB.
inline constexpr std::uint64_t kModuleMemoryLimit = std::uint64_t{1} << 32;

// Makes sure `bytes` can be allocated now, growing the module's memory if
// need be (it stays grown, for the work that follows). A failure says what
// was needed and what the page can have, for `what` ("this picture", ...).
Result<void> Reserve(std::uint64_t bytes, const char* what);

// Bytes as the page shows them: "412 MB".
std::string Megabytes(std::uint64_t bytes);
