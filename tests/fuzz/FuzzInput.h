// One input of the reader's fuzz target: arbitrary bytes handed to the bitmap
// reader as a file and, when they load, every imaging step of Apply for every
// scheme and every component, checked byte for byte against the plain
// reference kernels and the fused, threaded pass. The fuzz target and the regression test (which
// replays the inputs that once failed) share it, so both run exactly this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzing {

// A header may claim up to 2^31 - 1 bytes of pixels in a tiny file, and the
// reader then allocates that much, zeroed, as it should. Inputs that claim
// more than this are skipped so the fuzzer stays fast and within its memory
// limit; the reader itself is not changed.
inline constexpr std::int64_t kMaxFuzzPixelBytes = std::int64_t{64} << 20;

// Pictures with more pixels than this (64 x 64, or 1024 x 4) load, but the
// imaging steps are not run on them: under the sanitizers and the fuzzer's
// tracing a megapixel takes seconds, and what goes wrong in the steps
// depends on the shape of a picture (odd widths and heights, one row, one
// column, a row longer than the kernels' chunks), not on its area.
inline constexpr std::int64_t kMaxPipelinePixels = std::int64_t{1} << 12;

enum class Outcome {
    Skipped,    // the header claims more than kMaxFuzzPixelBytes
    Refused,    // the reader refused the file with one message
    Loaded,     // loaded; the imaging steps ran on it
    LoadedOnly  // loaded; too large for the imaging steps
};

// Runs one input. Any broken promise (a refusal without exactly one message,
// a loaded picture of the wrong size, a step that fails) aborts, which the
// fuzzer and the test both see as a failure.
Outcome RunInput(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing
