#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ChromaSample.h"
#include "ColourTables.h"
#include "ConverterFixture.h"
#include "Kernels.h"
#include "YCbCrConverter.h"

namespace {

TEST(InverseTransform, WrapsInsteadOfClamping)
{
    struct Case {
        std::uint8_t y, cb, cr, b, g, r;
    };
    const Case cases[] = {
        {100, 128, 128, 100, 100, 100},  // neutral chroma: R = G = B = Y
        {200, 128, 255, 200, 126, 88},   // red sum 344.7 wraps to 88
        {0, 128, 0, 0, 74, 111},         // red sum -145.9 truncates to -145, stored as 111
        {10, 0, 128, 6, 60, 10},         // blue sum -250.1 becomes -250, stored as 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.y) << "," << int(c.cb) << "," << int(c.cr));
        const auto p = kernels::InversePixel(c.y, c.cb, c.cr);
        EXPECT_EQ(p.b, c.b);
        EXPECT_EQ(p.g, c.g);
        EXPECT_EQ(p.r, c.r);
    }
}

// Which chroma sample each pixel of a W x H picture takes under a scheme:
// the Cb plane holds a distinct value per sample, Cr is neutral and Y is
// fixed, so the blue byte of each rebuilt pixel names its sample.
std::vector<int> SampleIndexPerPixel(std::int32_t width, std::int32_t height, std::wstring_view scheme)
{
    const std::vector<std::uint8_t> picture(static_cast<std::size_t>(width * height) * 3, 0);
    CYCbCrConverter converter;
    EXPECT_TRUE(converter.Convert(picture.data(), width, height, std::wstring(scheme)));
    for (std::int32_t i = 0; i < width * height; ++i) {
        converter.m_pY[3 * i] = 0;
        converter.m_pCr[3 * i] = 128;
    }
    // Give every pixel of the full Cb plane the value 130 + its own index so
    // the subsampled sample identifies the group (schemes with vstep 2 mix
    // two rows, so the pixels of one row pair share one value).
    const std::int32_t vstep = 4 / converter.m_nVertKeep;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            converter.m_pCb[3 * (width * y + x)] = static_cast<std::uint8_t>(130 + width * (y / vstep) + x);
    converter.Reconstruct();

    std::vector<int> index;
    for (std::int32_t i = 0; i < width * height; ++i) {
        // Find the Cb sample whose inverse gives this blue byte.
        const std::uint8_t blue = converter.m_pRecon[3 * i];
        int found = -1;
        for (std::int32_t s = 0; s < converter.m_nSubWidth * converter.m_nSubHeight; ++s)
            if (kernels::InversePixel(0, converter.m_pCbSub[3 * s], 128).b == blue) found = s;
        index.push_back(found);
    }
    return index;
}

TEST(Reconstruct, EachPixelTakesTheSampleOfItsGroup)
{
    // 4 x 2 pictures; every group's sample differs from the others.
    EXPECT_EQ(SampleIndexPerPixel(4, 2, kScheme444), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(SampleIndexPerPixel(4, 2, kScheme422), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(SampleIndexPerPixel(4, 2, kScheme411), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(SampleIndexPerPixel(4, 2, kScheme440), (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}));
    EXPECT_EQ(SampleIndexPerPixel(4, 4, kScheme420),
              (std::vector<int>{0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3}));
    EXPECT_EQ(SampleIndexPerPixel(8, 2, kScheme410),
              (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST(Reconstruct, PartialGroupsTakeTheLastSampleOfTheirRow)
{
    // 5 x 3 under 4:2:0 gives 2 x 1 samples: column 4 and row 2 reuse the last.
    EXPECT_EQ(SampleIndexPerPixel(5, 3, kScheme420), (std::vector<int>{0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1}));
    // 6 x 1 under 4:1:1 gives one sample for the whole row.
    EXPECT_EQ(SampleIndexPerPixel(6, 1, kScheme411), (std::vector<int>(6, 0)));
}

TEST(Reconstruct, NoChromaSamplesMeansNeutralChroma)
{
    // A 1-pixel-wide picture has no 4:2:2 samples; a 1-row picture no 4:2:0.
    struct Case {
        std::int32_t width, height;
        std::wstring_view scheme;
    };
    for (const Case c : {Case{1, 3, kScheme422}, Case{3, 1, kScheme420}, Case{3, 5, kScheme410}}) {
        SCOPED_TRACE(std::string(c.scheme.begin(), c.scheme.end()));
        const auto picture = fixture::NoisePicture(c.width, c.height, 4);
        CYCbCrConverter converter;
        ASSERT_TRUE(converter.Convert(picture.data(), c.width, c.height, std::wstring(c.scheme)));
        converter.Reconstruct();
        ASSERT_EQ(converter.SubPlaneBytes(), 0u);
        for (std::size_t i = 0; i < converter.PlaneBytes(); i += 3) {
            const std::uint8_t y = converter.m_pY[i];
            EXPECT_EQ(converter.m_pRecon[i], y);
            EXPECT_EQ(converter.m_pRecon[i + 1], y);
            EXPECT_EQ(converter.m_pRecon[i + 2], y);
        }
    }
}

TEST(Reconstruct, FourFourFourRebuildsEachPixelFromItsOwnSamples)
{
    const std::int32_t w = 9, h = 5;
    const auto picture = fixture::NoisePicture(w, h, 6);
    CYCbCrConverter converter;
    ASSERT_TRUE(converter.Convert(picture.data(), w, h, L"4:4:4"));
    converter.Reconstruct();
    for (std::size_t i = 0; i < converter.PlaneBytes(); i += 3) {
        const auto p = kernels::InversePixel(converter.m_pY[i], converter.m_pCb[i], converter.m_pCr[i]);
        EXPECT_EQ(converter.m_pRecon[i], p.b);
        EXPECT_EQ(converter.m_pRecon[i + 1], p.g);
        EXPECT_EQ(converter.m_pRecon[i + 2], p.r);
    }
}

TEST(Reconstruct, RebuildsSubsampledPlanesAndRepeatsExactly)
{
    const std::int32_t w = 12, h = 6;
    const auto picture = fixture::NoisePicture(w, h, 8);
    CYCbCrConverter converter;
    ASSERT_TRUE(converter.Convert(picture.data(), w, h, L"4:1:0"));
    std::int32_t sw = 0, sh = 0;
    const std::uint8_t* plane = converter.SubsampleCb(&sw, &sh);
    const std::vector<std::uint8_t> cbSub(plane, plane + converter.SubPlaneBytes());
    converter.Reconstruct();
    EXPECT_TRUE(std::equal(cbSub.begin(), cbSub.end(), converter.m_pCbSub.get()));
    ASSERT_NE(converter.m_pCrSub, nullptr);
    const std::vector<std::uint8_t> first(converter.m_pRecon.get(), converter.m_pRecon.get() + converter.PlaneBytes());
    converter.Reconstruct();
    EXPECT_TRUE(std::equal(first.begin(), first.end(), converter.m_pRecon.get()));
}

// The reconstruction asks ChromaSampleOf which sample a pixel takes, the
// pixel probe asks PixelsOf which pixels a sample stands for: the two must
// tell the same story on every axis, awkward lengths included.
TEST(ChromaSample, EachSampleStandsForExactlyThePixelsThatTakeIt)
{
    for (const std::int32_t step : {1, 2, 4})
        for (std::int32_t pixels = step; pixels <= 13; ++pixels) {
            const ChromaAxis axis{step, pixels / step};
            SCOPED_TRACE(testing::Message() << "step " << step << ", " << pixels << " pixels");
            std::int32_t next = 0;  // the first pixel no sample has claimed yet
            for (std::int32_t g = 0; g < axis.samples; ++g) {
                const PixelSpan span = axis.PixelsOf(g, pixels);
                EXPECT_EQ(span.first, next);
                EXPECT_EQ(span.first, g * step);
                for (std::int32_t p = span.first; p <= span.last; ++p) EXPECT_EQ(axis.SampleOf(p), g) << "pixel " << p;
                next = span.last + 1;
            }
            EXPECT_EQ(next, pixels) << "the last sample covers the leftover pixels";
        }
}

TEST(ChromaSample, NamesTheSampleOfAPixelOrNoneForPlanesWithoutSamples)
{
    struct Case {
        ChromaAxis columns, rows;
        std::int32_t x, y;
        std::optional<std::size_t> sample;
    };
    const Case cases[] = {
        {{1, 4}, {1, 2}, 3, 1, 7},   // 4:4:4: every pixel its own sample
        {{2, 2}, {2, 1}, 3, 1, 1},   // 4:2:0 on 4 x 2
        {{2, 2}, {2, 1}, 4, 2, 1},   // 5 x 3: the leftover column and row take the last sample
        {{4, 3}, {2, 2}, 13, 4, 5},  // 4:1:0 on 14 x 5
        {{2, 0}, {1, 3}, 0, 0, {}},  // narrower than one group
        {{1, 3}, {2, 0}, 2, 0, {}},  // one row under vstep 2
        {{4, 0}, {2, 0}, 0, 0, {}},  // neither
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel " << c.x << ", " << c.y);
        EXPECT_EQ(ChromaSampleOf(c.columns, c.rows, c.x, c.y), c.sample);
    }
}

}  // namespace
