// libFuzzer entry point: every input goes through the reader and, when it
// loads, through every imaging step of Apply.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::RunInput(data, size);
    return 0;
}
