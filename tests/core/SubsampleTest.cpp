/*
 * Checks how full-size Cb and Cr planes are reduced to one sample per chroma group, using small
 * planes whose averages can be worked out by hand. Most tests let Convert set the sizes and
 * planes, overwrite the chroma with chosen values, then call SubsampleCb or SubsampleCr and
 * compare the result as plain samples. In the converter each sample takes three equal bytes, so
 * the helpers triple the values on the way in and keep one of each three on the way out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColourTables.h"
#include "ConverterFixture.h"
#include "YCbCrConverter.h"

namespace {

using Samples = std::vector<std::uint8_t>;

// A converter holding the given Cb and Cr planes (samples row by row), set
// up for a scheme as Convert would leave it.
void WithPlanes(CYCbCrConverter& converter, const Samples& cb, const Samples& cr, std::int32_t width,
                std::int32_t height, std::wstring_view scheme)
{
    // The picture matters only for its size, as its chroma is overwritten below. Convert has to
    // run first because it sets up the planes that the copies write into. Both cb and cr must hold
    // width * height samples: more would run past the plane, fewer would leave noise in it.
    const auto picture = fixture::NoisePicture(width, height);
    EXPECT_TRUE(converter.Convert(picture.data(), width, height, std::wstring(scheme)));
    const auto cbPlane = fixture::TriplePlane(cb), crPlane = fixture::TriplePlane(cr);
    std::copy(cbPlane.begin(), cbPlane.end(), converter.m_pCb.get());
    std::copy(crPlane.begin(), crPlane.end(), converter.m_pCr.get());
}

// Keeps one value per triple, row by row; a plane with no samples gives an empty list.
Samples SamplesOf(const std::uint8_t* plane, std::int32_t width, std::int32_t height)
{
    Samples out;
    for (std::int32_t r = 0; r < height; ++r)
        for (std::int32_t x = 0; x < width; ++x) out.push_back(fixture::Sample(plane, width, r, x));
    return out;
}

// Runs SubsampleCb and gives the samples of the plane it reports.
Samples SubsampledCb(CYCbCrConverter& converter)
{
    std::int32_t w = 0, h = 0;
    const std::uint8_t* plane = converter.SubsampleCb(&w, &h);
    return SamplesOf(plane, w, h);
}

// Works as SubsampledCb does, on the other plane.
Samples SubsampledCr(CYCbCrConverter& converter)
{
    std::int32_t w = 0, h = 0;
    const std::uint8_t* plane = converter.SubsampleCr(&w, &h);
    return SamplesOf(plane, w, h);
}

TEST(Subsample, FourByTwoExampleUnderEveryScheme)
{
    const Samples plane = {10, 200, 7, 9, 13, 0, 250, 251};
    struct Case {
        std::wstring_view scheme;
        std::int32_t width, height;
        Samples expected;
    };
    // Averages round down: 4:2:2 starts with (10 + 200) / 2 = 105, and 4:1:1 with 226 / 4 = 56.
    // 4:2:0 and 4:1:0 average the two rows in the first column of a group only, so their first
    // sample is (10 + 13) / 2 = 11 and the 200 beside it has no effect.
    const Case cases[] = {
        {kScheme444, 4, 2, plane},     {kScheme422, 2, 2, {105, 8, 6, 250}},
        {kScheme411, 1, 2, {56, 128}}, {kScheme440, 4, 1, {11, 100, 128, 130}},
        {kScheme420, 2, 1, {11, 128}}, {kScheme410, 1, 1, {11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme.begin(), c.scheme.end()));
        CYCbCrConverter converter;
        WithPlanes(converter, plane, plane, 4, 2, c.scheme);
        // Starting from -1 makes a size that the call failed to report show up as a mismatch.
        std::int32_t w = -1, h = -1;
        const std::uint8_t* cb = converter.SubsampleCb(&w, &h);
        EXPECT_EQ(cb, converter.m_pCbSub.get());
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // SamplesOf looks at one byte per sample, so the other two are checked here.
        EXPECT_TRUE(fixture::IsGreyTriple(cb, converter.SubPlaneBytes()));
        EXPECT_EQ(SamplesOf(cb, w, h), c.expected);
        // This has to come before SubsampledCr below, which creates the Cr plane.
        EXPECT_EQ(converter.m_pCrSub, nullptr) << "SubsampleCb leaves the Cr plane alone";

        EXPECT_EQ(SubsampledCr(converter), c.expected);
    }
}

TEST(Subsample, UniformPlaneStaysUniformAndFourFourFourCopies)
{
    const auto picture = fixture::NoisePicture(12, 6, 9);
    for (const SamplingScheme& scheme : kSamplingSchemes) {
        SCOPED_TRACE(std::string(scheme.name.begin(), scheme.name.end()));
        CYCbCrConverter converter;
        // 72 is 12 x 6. The two planes hold different values, so a mix-up of Cb and Cr would be
        // noticed.
        WithPlanes(converter, Samples(72, 77), Samples(72, 201), 12, 6, scheme.name);
        const std::size_t count = static_cast<std::size_t>(converter.m_nSubWidth * converter.m_nSubHeight);
        EXPECT_EQ(SubsampledCb(converter), Samples(count, 77));
        EXPECT_EQ(SubsampledCr(converter), Samples(count, 201));
    }
    CYCbCrConverter converter;
    ASSERT_TRUE(converter.Convert(picture.data(), 12, 6, L"4:4:4"));
    std::int32_t w = 0, h = 0;
    const std::uint8_t* sub = converter.SubsampleCr(&w, &h);
    EXPECT_TRUE(std::equal(sub, sub + converter.SubPlaneBytes(), converter.m_pCr.get()));
}

TEST(Subsample, SecondCallGivesANewBlockWithTheSameContent)
{
    CYCbCrConverter converter;
    WithPlanes(converter, {10, 200, 7, 9, 13, 0, 250, 251}, Samples(8, 1), 4, 2, kScheme422);
    // The samples are copied out, so the second call cannot change what it is compared with.
    const Samples first = SubsampledCb(converter);
    EXPECT_EQ(SubsampledCb(converter), first);
}

// Sizes that are not whole groups: only the whole groups and pairs that the
// reported size describes are formed, from samples inside the plane (the
// address sanitizer build watches the reads).
TEST(Subsample, PartialGroupsAreDropped)
{
    // 7 x 3: row y, column x holds 10 * y + x.
    Samples plane;
    // Each value names its place: 24 is row 2, column 4.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) plane.push_back(static_cast<std::uint8_t>(10 * y + x));
    struct Case {
        std::wstring_view scheme;
        std::int32_t width, height;
        Samples expected;
    };
    // 7 / 4 = 1 group under 4:1:1 drops columns 4 to 6, leaving (0 + 1 + 2 + 3) / 4 = 1 in row 0.
    // With vstep 2 the third row has no partner and is dropped, so 4:2:0 starts with (0 + 10) / 2
    // = 5.
    const Case cases[] = {
        {kScheme422, 3, 3, {0, 2, 4, 10, 12, 14, 20, 22, 24}},  // (2g + 2g+1) / 2 rounds down
        {kScheme411, 1, 3, {1, 11, 21}},
        {kScheme440, 7, 1, {5, 6, 7, 8, 9, 10, 11}},
        {kScheme420, 3, 1, {5, 7, 9}},
        {kScheme410, 1, 1, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme.begin(), c.scheme.end()));
        CYCbCrConverter converter;
        WithPlanes(converter, plane, plane, 7, 3, c.scheme);
        EXPECT_EQ(SubsampledCb(converter), c.expected);
        EXPECT_EQ(converter.m_nSubWidth, c.width);
        EXPECT_EQ(converter.m_nSubHeight, c.height);
    }
}

}  // namespace
