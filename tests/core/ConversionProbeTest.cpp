// The values a tooltip shows for a pixel or a sample: the converter's own
// bytes, and what they were before they were made to fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConversionKernels.h"
#include "ConversionNames.h"
#include "ConversionPictures.h"
#include "ConversionProbe.h"
#include "ConverterFixture.h"
#include "YCbCrConverter.h"

namespace {

// The sample covers classic, whose codes may wrap, both jpeg forms, and the three video matrices
// with a mix of ranges, filters and sitings. An option left out takes its default, so bt601 here
// means limited range, triangle filter and left siting.
std::vector<Conversion> SomeConversions()
{
    std::vector<Conversion> all;
    for (const ConversionChoice& c :
         {ConversionChoice{"classic"}, ConversionChoice{"jpeg"}, ConversionChoice{"jpeg-smooth"},
          ConversionChoice{"bt601"}, ConversionChoice{"bt709", "full", "box"},
          ConversionChoice{"bt2020", "full", std::nullopt, "centre"},
          ConversionChoice{"bt709", std::nullopt, std::nullopt, "top-left"}})
        all.push_back(ParseConversion(c).value());
    return all;
}

// Tells whether a value's mark agrees with its numbers. A wrapped value keeps the low eight bits,
// so exact 284 must be stored as 28; a clamped one takes an end of the range, so exact 256 must be
// stored as 255 and a negative one as 0. Asking that stored differs from exact refuses a Wrapped
// mark on a value already within 0 to 255.
bool Consistent(const ProbedValue& v)
{
    switch (v.fit) {
        case ValueFit::Fits:
            return v.stored == v.exact;
        case ValueFit::Wrapped:
            return v.stored == (v.exact & 0xFF) && v.stored != v.exact;
        case ValueFit::Clamped:
            return v.stored == (v.exact < 0 ? 0 : 255) && v.stored != v.exact;
    }
    // Reached only when fit holds none of the three marks, as each case returns.
    return false;
}

TEST(ConversionProbe, GivesTheConvertersBytesForEveryPixelAndSample)
{
    for (const TestSize size : {TestSize{37, 23}, TestSize{5, 2}})
        for (const PictureKind kind : {PictureKind::Noise, PictureKind::Primaries}) {
            const TestPicture p = MakePicture(kind, size.width, size.height);
            for (const Conversion& conversion : SomeConversions())
                for (const SamplingScheme& scheme : kSamplingSchemes) {
                    CYCbCrConverter c;
                    ASSERT_TRUE(c.ConvertAndReconstruct(p.bgr.data(), p.width, p.height, std::wstring(scheme.name),
                                                        conversion));
                    // The sample loop below reads the subsampled planes, which the classic
                    // conversion is asked for through these two calls. Their w and h go unused,
                    // because the loop takes its bounds from the converter.
                    if (conversion.IsClassic()) {
                        std::int32_t w = 0, h = 0;
                        c.SubsampleCb(&w, &h);
                        c.SubsampleCr(&w, &h);
                    }
                    const std::string where = DescribeConversion(conversion) + " " +
                                              std::string(scheme.name.begin(), scheme.name.end()) + " " + p.name;
                    for (std::int32_t row = 0; row < p.height; ++row)
                        for (std::int32_t x = 0; x < p.width; ++x) {
                            const PixelValues v =
                                ProbePixel(conversion, scheme, p.bgr.data(), p.width, p.height, x, row);
                            // The Y, Cb and Cr planes are indexed like the picture, three bytes a
                            // pixel: x 2 in row 1 of a picture 5 wide starts at byte 3 * (5 + 2) =
                            // 21.
                            const std::size_t i = 3 * (static_cast<std::size_t>(row) * p.width + x);
                            ASSERT_EQ(v.y.stored, c.m_pY[i]) << where;
                            ASSERT_EQ(v.cb.stored, c.m_pCb[i]) << where;
                            ASSERT_EQ(v.cr.stored, c.m_pCr[i]) << where;
                            ASSERT_EQ(v.b.stored, c.m_pRecon[i]) << where << " pixel " << x << "," << row;
                            ASSERT_EQ(v.g.stored, c.m_pRecon[i + 1]) << where << " pixel " << x << "," << row;
                            ASSERT_EQ(v.r.stored, c.m_pRecon[i + 2]) << where << " pixel " << x << "," << row;
                            for (const ProbedValue& value : {v.y, v.cb, v.cr, v.r, v.g, v.b})
                                ASSERT_TRUE(Consistent(value)) << where;
                            ASSERT_TRUE(conversion.IsClassic() || (v.y.fit != ValueFit::Wrapped)) << where;
                        }
                    // The bounds must come from the converter, since classic rounds plane sizes
                    // down and the others round up: 4:2:0 makes 2 samples of 5 pixels in the one
                    // case and 3 in the other.
                    for (std::int32_t s = 0; s < c.m_nSubHeight; ++s)
                        for (std::int32_t g = 0; g < c.m_nSubWidth; ++g) {
                            const SampleValues v =
                                ProbeSample(conversion, scheme, p.bgr.data(), p.width, p.height, g, s);
                            ASSERT_EQ(v.cb.stored, fixture::Sample(c.m_pCbSub.get(), c.m_nSubWidth, s, g)) << where;
                            ASSERT_EQ(v.cr.stored, fixture::Sample(c.m_pCrSub.get(), c.m_nSubWidth, s, g)) << where;
                            ASSERT_TRUE(Consistent(v.cb) && Consistent(v.cr)) << where;
                        }
                }
        }
}

TEST(ConversionProbe, MarksWrappedClassicValuesAndClampedOthers)
{
    // Pure red (B, G, R): the classic Cr is 284, stored as 28; pure blue in
    // full range has Cb 255.5, rounded to 256 and clamped to 255.
    const std::uint8_t red[] = {0, 0, 255}, blue[] = {255, 0, 0};
    // With 4:4:4 a pixel shares its chroma with no neighbour, so a picture of one pixel is enough
    // to pin the numbers.
    const SamplingScheme s444 = *FindSamplingScheme(kScheme444);
    const PixelValues classic = ProbePixel(kClassicConversion, s444, red, 1, 1, 0, 0);
    EXPECT_EQ(classic.cr.stored, 28);
    EXPECT_EQ(classic.cr.exact, 284);
    EXPECT_EQ(classic.cr.fit, ValueFit::Wrapped);
    const PixelValues full = ProbePixel(ParseConversion({"bt709", "full"}).value(), s444, blue, 1, 1, 0, 0);
    EXPECT_EQ(full.cb.stored, 255);
    EXPECT_EQ(full.cb.exact, 256);
    EXPECT_EQ(full.cb.fit, ValueFit::Clamped);

    // A red pixel beside a green one: bilinear chroma overshoots on rebuild.
    const std::uint8_t pair[] = {0, 0, 255, 0, 255, 0};
    const SamplingScheme s422 = *FindSamplingScheme(kScheme422);
    // Under 4:2:2 both pixels rebuild from a single chroma sample, which fits neither colour. One
    // clamped channel among the six is enough, so the test does not depend on which one leaves the
    // range.
    bool clamped = false;
    for (std::int32_t x = 0; x < 2; ++x) {
        const PixelValues v = ProbePixel(ParseConversion({"bt709"}).value(), s422, pair, 2, 1, x, 0);
        for (const ProbedValue& c : {v.r, v.g, v.b}) clamped = clamped || c.fit == ValueFit::Clamped;
    }
    EXPECT_TRUE(clamped);
}

}  // namespace
