/*
 * Turns two byte buffers into an amplified difference, each index independent of the others.
 */
#include "Difference.h"

#include <algorithm>
#include <cstdlib>

void DifferenceBytes(const std::uint8_t* original, const std::uint8_t* reconstruction, std::size_t bytes, int gain,
                     std::uint8_t* out)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        const int d = std::abs(int{original[i]} - int{reconstruction[i]});
        // Capped before narrowing: d 3 at gain 100 stores 255, not 300 wrapped to 44.
        out[i] = static_cast<std::uint8_t>(std::min(d * gain, 255));
    }
}
