// The difference of a reconstruction from its original as a picture: each
// byte |original - reconstruction| times a gain, at most 255, so that small
// errors show.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kMinDifferenceGain = 1;
inline constexpr int kMaxDifferenceGain = 255;

// `bytes` bytes of both into `out`, which may be either of them; the gain
// lies in kMinDifferenceGain..kMaxDifferenceGain.
void DifferenceBytes(const std::uint8_t* original, const std::uint8_t* reconstruction, std::size_t bytes, int gain,
                     std::uint8_t* out);
