// The constants that the converter and the user interface share: the names
// of the three components and of the six sampling schemes, the keep counts and
// steps of each scheme, and the forward and inverse colour matrices.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// Component names, matched as whole texts, case-sensitively.
inline constexpr std::wstring_view kComponentY = L"Y";
inline constexpr std::wstring_view kComponentCb = L"Cb";
inline constexpr std::wstring_view kComponentCr = L"Cr";

// Scheme names, as the dialog offers them.
inline constexpr std::wstring_view kScheme444 = L"4:4:4";
inline constexpr std::wstring_view kScheme440 = L"4:4:0";
inline constexpr std::wstring_view kScheme422 = L"4:2:2";
inline constexpr std::wstring_view kScheme420 = L"4:2:0";
inline constexpr std::wstring_view kScheme411 = L"4:1:1";
inline constexpr std::wstring_view kScheme410 = L"4:1:0";

// Chroma rows and columns that a scheme keeps out of every four, and the
// steps that follow: the picture rows and columns one chroma sample stands for.
struct SamplingScheme {
    std::wstring_view name;
    std::int32_t nVertKeep;  // 4 or 2
    std::int32_t nHorzKeep;  // 4, 2 or 1
    std::int32_t nVertStep;  // vstep: 1 or 2
    std::int32_t nHorzStep;  // hstep: 1, 2 or 4
};

inline constexpr std::array<SamplingScheme, 6> kSamplingSchemes{{
    {kScheme444, 4, 4, 1, 1},
    {kScheme440, 2, 4, 2, 1},
    {kScheme422, 4, 2, 1, 2},
    {kScheme420, 2, 2, 2, 2},
    {kScheme411, 4, 1, 1, 4},
    {kScheme410, 2, 1, 2, 4},
}};

// A step is four divided by its keep count.
static_assert([] {
    for (const SamplingScheme& s : kSamplingSchemes)
        if (s.nVertKeep * s.nVertStep != 4 || s.nHorzKeep * s.nHorzStep != 4) return false;
    return true;
}());

// The table row whose name equals the text exactly, if any.
constexpr std::optional<SamplingScheme> FindSamplingScheme(std::wstring_view name)
{
    for (const SamplingScheme& scheme : kSamplingSchemes)
        if (scheme.name == name) return scheme;
    return std::nullopt;
}

// The table row with these keep counts, if any.
constexpr std::optional<SamplingScheme> FindSamplingScheme(std::int32_t nVertKeep, std::int32_t nHorzKeep)
{
    for (const SamplingScheme& scheme : kSamplingSchemes)
        if (scheme.nVertKeep == nVertKeep && scheme.nHorzKeep == nHorzKeep) return scheme;
    return std::nullopt;
}

// Forward matrix: rows Y, Cb, Cr; columns R, G, B. The analogue YUV weights
// on the BT.601 luma weights, with 128 added to both chroma rows.
inline constexpr double kForwardMatrix[3][3] = {
    {0.299, 0.587, 0.114},
    {-0.14713, -0.28886, 0.436},
    {0.615, -0.51499, -0.10001},
};
inline constexpr double kChromaOffset = 128.0;
// The Cb and Cr sample of every grey pixel.
inline constexpr std::uint8_t kNeutralChroma = 128;

// Inverse matrix: rows R, G, B; columns Y, Cb - 128, Cr - 128.
inline constexpr double kInverseMatrix[3][3] = {
    {1.0, 0.0, 1.13983},
    {1.0, -0.39465, -0.5806},
    {1.0, 2.03211, 0.0},
};
