// The allocation of the converter's planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// An uninitialised block of `bytes` bytes (the kernels write every byte),
// allocated with array new. A large block is offered huge pages where the
// system has them: a fresh 4096 x 4096 plane otherwise costs its first writer
// about 12000 page faults, which take longer than the conversion itself.
std::unique_ptr<std::uint8_t[]> NewPlaneBuffer(std::size_t bytes);
