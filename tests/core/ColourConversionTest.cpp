/*
 * Checks the conversion from BGR pixels to Y, Cb and Cr at two levels. The single-pixel kernels
 * are held to worked values, including codes that wrap and sums that depend on floating-point
 * rounding. CYCbCrConverter::Convert is then run on whole pictures, and its planes are compared
 * with those same kernels. The remaining tests pin the subsampled sizes of each scheme, the
 * matching of scheme names, and that a refused call leaves the earlier result in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "ColourTables.h"
#include "ConverterFixture.h"
#include "Kernels.h"
#include "YCbCrConverter.h"

using namespace std::string_literals;

namespace {

// Colours are listed as r, g, b, but ForwardPixel takes b, g, r; the call below turns them round.
struct Worked {
    std::uint8_t r, g, b;
    std::uint8_t y, cb, cr;
};

TEST(ForwardTransform, WorkedValues)
{
    // Codes are cut to whole numbers and kept modulo 256, not clamped: 284 - 256 = 28 and -3 + 256
    // = 253. Clamping would give 255 and 0.
    const Worked cases[] = {
        {255, 0, 0, 76, 90, 28},    // Cr 284 wraps to 28
        {0, 255, 0, 149, 54, 253},  // Cr -3 (not -4) wraps to 253
        {0, 0, 255, 29, 239, 102},      {255, 255, 0, 225, 16, 153},    {0, 255, 255, 178, 165, 228},
        {255, 0, 255, 105, 201, 3},     {200, 100, 50, 124, 91, 194},   {0, 0, 0, 0, 128, 128},
        {128, 128, 128, 127, 128, 128}, {255, 255, 255, 255, 128, 128},
    };
    for (const Worked& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        const auto s = kernels::ForwardPixel(c.b, c.g, c.r);
        EXPECT_EQ(s.y, c.y);
        EXPECT_EQ(s.cb, c.cb);
        EXPECT_EQ(s.cr, c.cr);
    }
}

// These two values change when the compiler fuses a multiply and an add:
// they guard the -ffp-contract=off build of the core.
TEST(ForwardTransform, EveryProductAndSumIsRoundedOnItsOwn)
{
    EXPECT_EQ(kernels::ForwardPixel(151, 78, 0).y, 63) << "a fused multiply-add gives 62";
    const auto p = kernels::InversePixel(40, 188, 163);
    EXPECT_EQ(p.b, 161);
    EXPECT_EQ(p.g, 252) << "a fused multiply-add gives 253";
    EXPECT_EQ(p.r, 79);
}

TEST(ForwardTransform, GreyPixelsLoseOneExactlyForTheListedValues)
{
    const std::set<int> lower = {1,   2,   4,   8,   11,  13,  16,  22,  26,  27,  32,  39,  44,  51,  52,  54,  57,
                                 59,  61,  64,  78,  81,  88,  91,  95,  101, 102, 104, 108, 114, 115, 118, 122, 127,
                                 128, 143, 149, 156, 157, 162, 169, 175, 176, 182, 183, 190, 195, 202, 203, 204, 208,
                                 209, 216, 223, 225, 228, 230, 235, 236, 239, 241, 244, 249, 251, 254};
    // A set drops duplicates, so an entry typed twice would shrink it and be caught here.
    ASSERT_EQ(lower.size(), 65u);
    for (int v = 0; v < 256; ++v) {
        const auto byte = static_cast<std::uint8_t>(v);
        const auto s = kernels::ForwardPixel(byte, byte, byte);
        // Checks both ways: a listed grey must lose one, and an unlisted grey must not.
        EXPECT_EQ(s.y, lower.count(v) ? v - 1 : v) << "grey " << v;
        EXPECT_EQ(s.cb, 128) << "grey " << v;
        EXPECT_EQ(s.cr, 128) << "grey " << v;
    }
}

TEST(Convert, SubsampledSizesFollowTheSchemeTable)
{
    struct Case {
        std::int32_t width, height;
        std::wstring_view scheme;
        std::int32_t subWidth, subHeight, vertKeep, horzKeep;
    };
    // Each side is size x keep / 4, rounded down: 350 x 1 / 4 = 87 and 7 x 2 / 4 = 3. A 1 x 1
    // picture can therefore have subsampled planes without samples, and Convert must still
    // succeed.
    const Case cases[] = {
        {10, 6, kScheme444, 10, 6, 4, 4},   {10, 6, kScheme440, 10, 3, 2, 4}, {10, 6, kScheme422, 5, 6, 4, 2},
        {10, 6, kScheme420, 5, 3, 2, 2},    {10, 6, kScheme411, 2, 6, 4, 1},  {10, 6, kScheme410, 2, 3, 2, 1},
        {7, 5, kScheme420, 3, 2, 2, 2},     {7, 5, kScheme411, 1, 5, 4, 1},   {350, 2, kScheme411, 87, 2, 4, 1},
        {350, 2, kScheme422, 175, 2, 4, 2}, {1, 1, kScheme422, 0, 1, 4, 2},   {1, 1, kScheme410, 0, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " "
                                        << std::string(c.scheme.begin(), c.scheme.end()));
        const auto picture = fixture::NoisePicture(c.width, c.height);
        CYCbCrConverter converter;
        ASSERT_TRUE(converter.Convert(picture.data(), c.width, c.height, std::wstring(c.scheme)));
        EXPECT_EQ(converter.m_nWidth, c.width);
        EXPECT_EQ(converter.m_nHeight, c.height);
        EXPECT_EQ(converter.m_nSubWidth, c.subWidth);
        EXPECT_EQ(converter.m_nSubHeight, c.subHeight);
        EXPECT_EQ(converter.m_nVertKeep, c.vertKeep);
        EXPECT_EQ(converter.m_nHorzKeep, c.horzKeep);
    }
}

TEST(Convert, PlanesAreGreyTriplesAtTheSourceIndex)
{
    // Unequal sides make a mix-up of width and height visible. The planes have 5 x 7 x 3 = 105
    // bytes, with no row padding.
    const std::int32_t w = 5, h = 7;  // taller than wide
    const auto picture = fixture::NoisePicture(w, h, 3);
    CYCbCrConverter converter;
    ASSERT_TRUE(converter.Convert(picture.data(), w, h, L"4:2:0"));
    ASSERT_EQ(converter.PlaneBytes(), 105u);
    for (const auto* plane : {converter.m_pY.get(), converter.m_pCb.get(), converter.m_pCr.get()})
        EXPECT_TRUE(fixture::IsGreyTriple(plane, 105));
    // A sample fills three equal bytes at its pixel's own offset, so looking at the first byte is
    // enough after the grey check above.
    for (std::size_t i = 0; i < 105; i += 3) {
        const auto s = kernels::ForwardPixel(picture[i], picture[i + 1], picture[i + 2]);
        EXPECT_EQ(converter.m_pY[i], s.y);
        EXPECT_EQ(converter.m_pCb[i], s.cb);
        EXPECT_EQ(converter.m_pCr[i], s.cr);
    }
    EXPECT_EQ(converter.m_pCbSub, nullptr) << "Convert leaves the subsampled planes alone";
    EXPECT_EQ(converter.m_pRecon, nullptr);
}

TEST(Convert, EmptyPictureGivesEmptyPlanes)
{
    // Convert refuses a null source, so an empty picture still needs a real address.
    const std::uint8_t nothing = 0;
    CYCbCrConverter converter;
    ASSERT_TRUE(converter.Convert(&nothing, 0, 0, L"4:2:0"));
    EXPECT_EQ(converter.m_nWidth, 0);
    EXPECT_EQ(converter.m_nSubWidth, 0);
    EXPECT_EQ(converter.m_nSubHeight, 0);
    EXPECT_EQ(converter.PlaneBytes(), 0u);
}

// 4 and 4 are the keep counts of 4:4:4.
TEST(Convert, StartsWithKeepCountsOfARealScheme)
{
    const CYCbCrConverter converter;
    EXPECT_EQ(converter.m_nVertKeep, 4);
    EXPECT_EQ(converter.m_nHorzKeep, 4);
    EXPECT_EQ(converter.m_pY, nullptr);
    EXPECT_EQ(converter.m_nSubWidth, 0);
}

// A refused Convert changes nothing: not the planes, not the sizes, not the
// keep counts of an earlier call.
TEST(Convert, RefusesBadArgumentsWithoutChangingAnything)
{
    const auto picture = fixture::NoisePicture(8, 4);
    CYCbCrConverter converter;
    ASSERT_TRUE(converter.Convert(picture.data(), 8, 4, L"4:2:0"));
    // Kept to show that a refused call neither frees nor replaces the plane.
    const std::uint8_t* y = converter.m_pY.get();

    struct Case {
        const std::uint8_t* source;
        std::int32_t width, height;
        std::wstring scheme;
    };
    // The s suffix keeps the null character in the last 4:2:0 entry, making six characters. A
    // comparison that stopped at the null would accept it. Most cases use 4 x 4 against the
    // earlier 8 x 4, so a width stored too early would show.
    const Case cases[] = {
        {nullptr, 8, 4, L"4:4:4"},         {picture.data(), 4, 4, L" 4:2:0"}, {picture.data(), 4, 4, L"4:2:0 "},
        {picture.data(), 4, 4, L""},       {picture.data(), 4, 4, L"4:2:1"},  {picture.data(), 4, 4, L"4:2:0\0"s},
        {picture.data(), -4, 4, L"4:4:4"}, {picture.data(), 4, -4, L"4:4:4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " scheme of " << c.scheme.size());
        EXPECT_FALSE(converter.Convert(c.source, c.width, c.height, c.scheme));
        EXPECT_EQ(converter.m_pY.get(), y);
        EXPECT_EQ(converter.m_nWidth, 8);
        EXPECT_EQ(converter.m_nHeight, 4);
        EXPECT_EQ(converter.m_nSubWidth, 4);
        EXPECT_EQ(converter.m_nSubHeight, 2);
        EXPECT_EQ(converter.m_nVertKeep, 2);
        EXPECT_EQ(converter.m_nHorzKeep, 2);
    }
}

TEST(Convert, SchemeNamesAreMatchedWhole)
{
    for (const SamplingScheme& scheme : kSamplingSchemes) {
        EXPECT_EQ(FindSamplingScheme(scheme.name)->nHorzKeep, scheme.nHorzKeep);
        const std::wstring name(scheme.name);
        EXPECT_FALSE(FindSamplingScheme(name.substr(0, 4)));
        EXPECT_FALSE(FindSamplingScheme(name + L" "));
    }
    // The last character is the letter O, not a zero.
    EXPECT_FALSE(FindSamplingScheme(L"4:2:O"));
}

}  // namespace
