// The conversions by name and their options, and the properties of the
// conversions that no peer checks: grey stays grey, primaries never wrap,
// chroma sits where the siting says, the 4:1:0 relations, and how the
// converter holds the planes of a conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ColourTables.h"
#include "ConversionKernels.h"
#include "ConversionNames.h"
#include "ConversionPictures.h"
#include "ConverterFixture.h"
#include "YCbCrConverter.h"

namespace {

using conversion_kernels::ConversionGeometry;
using fast_kernels::Geometry;

// A refused choice is recorded as a failure, yet the caller goes on with the classic conversion so
// that the remaining cases still run. The error is read only when the check fails, which is when
// there is one.
Conversion Parse(const ConversionChoice& choice)
{
    const auto c = ParseConversion(choice);
    EXPECT_TRUE(c.has_value()) << c.error();
    return c.value_or(kClassicConversion);
}

// Every conversion the names and options make, classic first.
std::vector<Conversion> EveryConversion()
{
    std::vector<Conversion> all;
    // A name without options gives one conversion. Each of the others gives, for each range, one
    // with the box filter and one with the triangle filter for each siting. The box gets no siting
    // because the parser refuses that pair. With six names, two ranges and three sitings this
    // makes 3 + 3 * 2 * (1 + 3) = 27.
    for (const NamedConversion& n : ConversionNames()) {
        if (!n.takesOptions) {
            all.push_back(n.conversion);
            continue;
        }
        for (const OptionChoice& range : OptionChoices(ConversionOption::Range)) {
            all.push_back(Parse({n.name, range.word, "box", std::nullopt}));
            for (const OptionChoice& siting : OptionChoices(ConversionOption::Siting))
                all.push_back(Parse({n.name, range.word, "triangle", siting.word}));
        }
    }
    return all;
}

// The conversions without the classic one, for properties that classic does not share, such as
// never wrapping. It drops the first entry unseen, so it relies on the classic conversion leading
// the list of names, which the next test checks.
std::vector<Conversion> EveryNewConversion()
{
    std::vector<Conversion> all = EveryConversion();
    all.erase(all.begin());
    return all;
}

TEST(ConversionNames, ListTheConversionsWithTheClassicOneFirst)
{
    std::vector<std::string> names;
    for (const NamedConversion& n : ConversionNames()) {
        names.emplace_back(n.name);
        EXPECT_FALSE(n.description.empty()) << n.name;
    }
    // Both the order and the wording are pinned here. The order matters beyond display: a name put
    // before classic would make EveryNewConversion drop the wrong entry.
    EXPECT_EQ(names, (std::vector<std::string>{"classic", "jpeg", "jpeg-smooth", "bt601", "bt709", "bt2020"}));
    EXPECT_EQ(ConversionNames().front().conversion, kClassicConversion);
    EXPECT_EQ(ConversionNameList(), "classic, jpeg, jpeg-smooth, bt601, bt709 or bt2020");
    EXPECT_EQ(OptionChoiceList(ConversionOption::Siting), "left, centre or top-left");
}

TEST(ConversionNames, ParseTheChoicesIntoTheirValues)
{
    struct Case {
        ConversionChoice choice;
        ColourMatrix matrix;
        CodeRange range;
        Downsampler down;
        Upsampler up;
        ChromaSiting siting;
    };
    // The rows also fix the defaults: an option left out means limited range, triangle filter or
    // left siting. The filter picks both directions at once, triangle going with bilinear
    // rebuilding and box with replication. A box conversion still holds Left as its siting,
    // although its words cannot name one.
    const Case cases[] = {
        {{"jpeg"},
         ColourMatrix::Bt601,
         CodeRange::Full,
         Downsampler::Libjpeg,
         Upsampler::Replicate,
         ChromaSiting::Centre},
        {{"jpeg-smooth"},
         ColourMatrix::Bt601,
         CodeRange::Full,
         Downsampler::Libjpeg,
         Upsampler::LibjpegFancy,
         ChromaSiting::Centre},
        {{"bt601"},
         ColourMatrix::Bt601,
         CodeRange::Limited,
         Downsampler::Triangle,
         Upsampler::Bilinear,
         ChromaSiting::Left},
        {{"bt709", "full"},
         ColourMatrix::Bt709,
         CodeRange::Full,
         Downsampler::Triangle,
         Upsampler::Bilinear,
         ChromaSiting::Left},
        {{"bt2020", std::nullopt, "box"},
         ColourMatrix::Bt2020,
         CodeRange::Limited,
         Downsampler::Box,
         Upsampler::Replicate,
         ChromaSiting::Left},
        {{"bt709", "limited", "triangle", "top-left"},
         ColourMatrix::Bt709,
         CodeRange::Limited,
         Downsampler::Triangle,
         Upsampler::Bilinear,
         ChromaSiting::TopLeft},
        {{"bt709", std::nullopt, std::nullopt, "centre"},
         ColourMatrix::Bt709,
         CodeRange::Limited,
         Downsampler::Triangle,
         Upsampler::Bilinear,
         ChromaSiting::Centre},
    };
    for (const Case& c : cases) {
        const Conversion v = Parse(c.choice);
        EXPECT_EQ(v.matrix, c.matrix) << c.choice.name;
        EXPECT_EQ(v.range, c.range) << c.choice.name;
        EXPECT_EQ(v.downsampler, c.down) << c.choice.name;
        EXPECT_EQ(v.upsampler, c.up) << c.choice.name;
        EXPECT_EQ(v.siting, c.siting) << c.choice.name;
        EXPECT_FALSE(v.IsClassic());
    }
    // A choice with nothing filled in means classic, so a caller that names no conversion gets
    // that one.
    EXPECT_EQ(Parse({}), kClassicConversion);
}

TEST(ConversionNames, RefuseUnknownWordsAndOptionsThatDoNotApply)
{
    // The messages are compared whole, because they list the words a user may choose instead.
    // Words are matched exactly, so capitals and the spelling "center" are refused. An option can
    // also be a valid word and still be refused, as "full" is for jpeg, which takes no range.
    const struct {
        ConversionChoice choice;
        const char* message;
    } cases[] = {
        {{"bt.709"}, "unknown conversion \"bt.709\": choose classic, jpeg, jpeg-smooth, bt601, bt709 or bt2020."},
        {{"BT709"}, "unknown conversion \"BT709\": choose classic, jpeg, jpeg-smooth, bt601, bt709 or bt2020."},
        {{"bt709", "tv"}, "unknown range \"tv\": choose limited or full."},
        {{"bt709", std::nullopt, "lanczos"}, "unknown filter \"lanczos\": choose triangle or box."},
        {{"bt709", std::nullopt, std::nullopt, "center"},
         "unknown siting \"center\": choose left, centre or top-left."},
        {{"jpeg", "full"}, "the jpeg conversion takes no range: only bt601, bt709 and bt2020 do."},
        {{"classic", std::nullopt, "box"}, "the classic conversion takes no filter: only bt601, bt709 and bt2020 do."},
        {{"jpeg-smooth", std::nullopt, std::nullopt, "left"},
         "the jpeg-smooth conversion takes no siting: only bt601, bt709 and bt2020 do."},
        {{"bt601", std::nullopt, "box", "left"}, "the box filter takes no siting: only the triangle filter does."},
    };
    for (const auto& c : cases) {
        // The test stops at a choice that is wrongly accepted, as there would be no message to
        // compare.
        const auto parsed = ParseConversion(c.choice);
        ASSERT_FALSE(parsed.has_value()) << c.message;
        EXPECT_EQ(parsed.error(), c.message);
    }
}

TEST(ConversionNames, NameEveryConversionBackInTheWordsThatMakeIt)
{
    // The round trip goes from value to words and back to an equal value. Two conversions that
    // shared the same words would fail here, since the words can parse into only one of them.
    for (const Conversion& c : EveryConversion()) {
        const auto words = WordsOf(c);
        ASSERT_TRUE(words.has_value()) << DescribeConversion(c);
        EXPECT_EQ(Parse({words->name, words->range, words->filter, words->siting}), c) << DescribeConversion(c);
    }
    EXPECT_EQ(DescribeConversion(kClassicConversion), "classic");
    EXPECT_EQ(DescribeConversion(Parse({"jpeg-smooth"})), "jpeg-smooth");
    EXPECT_EQ(DescribeConversion(Parse({"bt709"})), "bt709 (limited range, triangle filter, left siting)");
    EXPECT_EQ(DescribeConversion(Parse({"bt2020", "full", "box"})), "bt2020 (full range, box filter)");
}

// A picture of the given colours, one a pixel, in one row.
TestPicture RowOf(const std::vector<std::array<std::uint8_t, 3>>& bgr)
{
    // The width comes from the number of colours and the pixels start out empty, so each colour
    // appended below adds exactly one pixel of the row.
    TestPicture p{"row", static_cast<std::int32_t>(bgr.size()), 1, {}};
    for (const auto& c : bgr) p.bgr.insert(p.bgr.end(), c.begin(), c.end());
    return p;
}

// Equal B, G and R must cancel out in both chroma codes, whatever the matrix or range. Since every
// pixel is neutral, each average of pixels is neutral too, so the full planes and the subsampled
// ones are held to the same value with no tolerance.
TEST(Conversions, GiveGreyNeutralChromaAndRebuildItGrey)
{
    std::vector<std::array<std::uint8_t, 3>> greys;
    for (int v = 0; v < 256; ++v) greys.push_back({std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)});
    const TestPicture picture = RowOf(greys);
    for (const Conversion& conversion : EveryNewConversion())
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            CYCbCrConverter c;
            ASSERT_TRUE(
                c.ConvertAndReconstruct(picture.bgr.data(), picture.width, 1, std::wstring(scheme.name), conversion));
            const std::string where =
                DescribeConversion(conversion) + " " + std::string(scheme.name.begin(), scheme.name.end());
            for (std::int32_t x = 0; x < picture.width; ++x) {
                EXPECT_EQ(fixture::Sample(c.m_pCb.get(), c.m_nWidth, 0, x), kNeutralChroma) << where << " grey " << x;
                EXPECT_EQ(fixture::Sample(c.m_pCr.get(), c.m_nWidth, 0, x), kNeutralChroma) << where << " grey " << x;
                const std::uint8_t* p = c.m_pRecon.get() + 3 * x;
                EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << where << " grey " << x;
                // Grey may come back one step off, because limited range has only 220 luma codes,
                // 16 to 235, for 256 greys, so some greys must share a code. The three channels
                // still have to be equal to each other.
                EXPECT_LE(std::abs(p[0] - x), 1) << where << " grey " << x;
            }
            for (std::int32_t g = 0; g < c.m_nSubWidth; ++g) {
                EXPECT_EQ(fixture::Sample(c.m_pCbSub.get(), c.m_nSubWidth, 0, g), kNeutralChroma) << where;
                EXPECT_EQ(fixture::Sample(c.m_pCrSub.get(), c.m_nSubWidth, 0, g), kNeutralChroma) << where;
            }
        }
}

TEST(Conversions, RebuildPrimariesWithoutWrappingAround)
{
    // Runs of sixteen pixels of one colour; the middle four of each run are
    // beyond the reach of every filter from the neighbouring runs. The
    // classic conversion wraps red's Cr (284) around to 28.
    const std::array<std::uint8_t, 3> colours[] = {{0, 0, 255},   {0, 255, 0},   {255, 0, 0}, {0, 255, 255},
                                                   {255, 0, 255}, {255, 255, 0}, {0, 0, 0},   {255, 255, 255}};
    // Sixteen is enough for the widest step of four. With left siting, pixel 6 of a run is rebuilt
    // from the samples at 4 and 8, and pixel 9 from those at 8 and 12. The triangle reaches three
    // pixels to each side of a sample, so together they read pixels 1 to 15, all of the same run.
    constexpr std::int32_t kRun = 16;
    std::vector<std::array<std::uint8_t, 3>> row;
    for (const auto& c : colours) row.insert(row.end(), kRun, c);
    const TestPicture picture = RowOf(row);
    for (const Conversion& conversion : EveryNewConversion())
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            CYCbCrConverter c;
            ASSERT_TRUE(
                c.ConvertAndReconstruct(picture.bgr.data(), picture.width, 1, std::wstring(scheme.name), conversion));
            for (std::int32_t x = 0; x < picture.width; ++x) {
                // Keeps pixels 6 to 9 of each run. Those nearer an edge mix in the next colour and
                // may rightly differ by far more than the 3 steps of rounding allowed below.
                if (x % kRun < 6 || x % kRun > 9) continue;
                for (int k = 0; k < 3; ++k)
                    EXPECT_LE(std::abs(c.m_pRecon[3 * x + k] - picture.bgr[3 * x + k]), 3)
                        << DescribeConversion(conversion) << " pixel " << x << " channel " << k;
            }
        }
    // The same picture through classic shows that it does provoke wrapping: its first pixel is
    // pure red. Without this, the loop above could pass on a picture too mild to prove anything.
    CYCbCrConverter classic;
    ASSERT_TRUE(classic.ConvertAndReconstruct(picture.bgr.data(), picture.width, 1, L"4:4:4"));
    EXPECT_EQ(fixture::Sample(classic.m_pCr.get(), classic.m_nWidth, 0, 0), 28) << "the classic one wraps red";
}

// The weights an impulse at pixel p gets in each sample, along one axis of
// `pixels` pixels, as the filter's integer weights over its total.
std::vector<double> SampleWeightsOfImpulse(const Conversion& conversion, std::int32_t step, std::int32_t p,
                                           std::int32_t pixels)
{
    // One row with a vertical step of 1 leaves only the horizontal filter at work. The sample
    // count rounds up, so 12 pixels give 6 samples at step 2 and 3 at step 4, which is the length
    // of the weights returned.
    const Geometry g{pixels, 1, (pixels + step - 1) / step, 1, step, 1};
    std::vector<double> weights;
    for (std::int32_t s = 0; s < g.subWidth; ++s)
        weights.push_back(conversion_kernels::VideoSample(
            conversion, g, [p](std::int32_t x, std::int32_t) { return x == p ? 1.0 : 0.0; }, s, 0));
    return weights;
}

TEST(Conversions, TakeAnImpulseIntoTheSamplesTheSitingPutsItNear)
{
    const Conversion left = Parse({"bt709"}), centre = Parse({"bt709", std::nullopt, std::nullopt, "centre"});
    // The weights fall off in a straight line from the sample's position. Left siting at step 2
    // gives 1, 2, 1 over 4, so pixel 4 has 2/4 in its own sample. Centred, it is 1, 3, 3, 1 over
    // 8: pixel 4 has 3/8 in sample 2 and 1/8 in sample 1. At the edge, pixel 0 adds the 1/8 of the
    // missing pixel -1 to its own 3/8, which makes 0.5.
    const struct {
        const Conversion* conversion;
        std::int32_t step, pixel;
        std::vector<double> weights;
    } cases[] = {
        // Co-sited with pixel 2g: pixel 4 is sample 2's own, 5 lies midway.
        {&left, 2, 4, {0, 0, 0.5, 0, 0, 0}},
        {&left, 2, 5, {0, 0, 0.25, 0.25, 0, 0}},
        // Centred between 2g and 2g + 1.
        {&centre, 2, 4, {0, 0.125, 0.375, 0, 0, 0}},
        {&centre, 2, 5, {0, 0, 0.375, 0.125, 0, 0}},
        // Four pixels a sample.
        {&left, 4, 4, {0, 0.25, 0}},
        {&left, 4, 6, {0, 0.125, 0.125}},
        {&centre, 4, 5, {1.0 / 32, 7.0 / 32, 0}},
        // Mirrored at the edge: pixel 0 also stands for pixel -1.
        {&centre, 2, 0, {0.5, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const std::int32_t pixels = 12;
        // The doubles can be compared exactly, because every expected weight is a fraction over a
        // power of two, which a double holds without rounding.
        EXPECT_EQ(SampleWeightsOfImpulse(*c.conversion, c.step, c.pixel, pixels), c.weights)
            << DescribeConversion(*c.conversion) << " step " << c.step << " pixel " << c.pixel;
    }
}

TEST(Conversions, BringASampleBackCentredWhereTheSitingSays)
{
    // One sample of 255 among zeros comes back peaking at its siting: on
    // pixel 2g (4g) when co-sited, on the middle pixels of its block when
    // centred, and falling off evenly on both sides.
    const struct {
        ChromaSiting siting;
        std::int32_t hstep;
        std::vector<std::int32_t> peaks;  // of sample 2
    } cases[] = {
        {ChromaSiting::Left, 2, {4}},
        {ChromaSiting::Centre, 2, {4, 5}},
        {ChromaSiting::Left, 4, {8}},
        {ChromaSiting::Centre, 4, {9, 10}},
    };
    for (const auto& c : cases) {
        Conversion conversion = Parse({"bt709"});
        // The siting is set on the parsed value directly; the rest stays as bt709 makes it, with
        // bilinear rebuilding.
        conversion.siting = c.siting;
        // Six samples leave room around sample 2, so its rise and fall are both visible before an
        // edge cuts in.
        const Geometry g{6 * c.hstep, 1, 6, 1, c.hstep, 1};
        std::vector<std::int32_t> profile;
        for (std::int32_t x = 0; x < g.width; ++x) {
            const auto u = conversion_kernels::UpsampledChroma(
                conversion, g, [](std::int32_t s, std::int32_t) { return s == 2 ? 64 : 0; }, x, 0);
            // Multiplying by 64 before dividing by the total keeps fractions that integer division
            // would drop, so pixels with slightly different weights do not pass for equal peaks.
            profile.push_back(u.sum * 64 / u.total);
        }
        const std::int32_t top = *std::max_element(profile.begin(), profile.end());
        std::vector<std::int32_t> peaks;
        for (std::int32_t x = 0; x < g.width; ++x)
            if (profile[x] == top) peaks.push_back(x);
        EXPECT_EQ(peaks, c.peaks) << "hstep " << c.hstep;
        // The peaks were collected in rising x, so front and back bound the plateau. Walking
        // outwards from both ends at once compares pixels at equal distance, and stops at
        // whichever edge of the row comes first.
        const std::int32_t first = peaks.front(), last = peaks.back();
        for (std::int32_t d = 1; first - d >= 0 && last + d < g.width; ++d)
            EXPECT_EQ(profile[first - d], profile[last + d]) << "hstep " << c.hstep << " at distance " << d;
    }
}

// The subsampled planes and rebuilt picture of a conversion.
struct Planes {
    std::vector<std::uint8_t> cbSub, crSub, recon;
    std::int32_t subWidth, subHeight;
};
// Copies the planes out, since the converter that owns them is gone when this returns. The check
// is an EXPECT because an ASSERT cannot be used in a function that returns a value.
Planes RunScheme(const Conversion& conversion, const TestPicture& p, std::wstring_view scheme)
{
    CYCbCrConverter c;
    EXPECT_TRUE(c.ConvertAndReconstruct(p.bgr.data(), p.width, p.height, std::wstring(scheme), conversion));
    return {{c.m_pCbSub.get(), c.m_pCbSub.get() + c.SubPlaneBytes()},
            {c.m_pCrSub.get(), c.m_pCrSub.get() + c.SubPlaneBytes()},
            {c.m_pRecon.get(), c.m_pRecon.get() + c.PlaneBytes()},
            c.m_nSubWidth,
            c.m_nSubHeight};
}

// Each sub-row twice: the planes of a scheme that keeps every row, as those
// of the picture whose row pairs are equal.
std::vector<std::uint8_t> RowsTwice(const std::vector<std::uint8_t>& plane, std::int32_t width)
{
    std::vector<std::uint8_t> out;
    // Planes hold three bytes a sample, so a row of 10 samples is 30 bytes. The width must be
    // above zero, as the row size divides the plane size below.
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    for (std::size_t r = 0; r < plane.size() / rowBytes; ++r)
        for (int k = 0; k < 2; ++k)
            out.insert(out.end(), plane.begin() + static_cast<std::ptrdiff_t>(r * rowBytes),
                       plane.begin() + static_cast<std::ptrdiff_t>((r + 1) * rowBytes));
    return out;
}

TEST(Conversions, Give410TheResultsOf411AndOf440WhereThePictureRepeats)
{
    // No peer has 4:1:0 in this shape: check it by what it must share with
    // 4:1:1 (rows that come in equal pairs) and 4:4:0 (columns that come in
    // equal fours). The triangle filters reach past a block, so for them the
    // picture is constant along the axis instead.
    for (const Conversion& conversion : EveryNewConversion()) {
        // True for the filters that stay within a block, where equal rows or columns inside each
        // block are enough. The triangle mixes neighbouring blocks, so its pictures must not
        // change along the axis at all.
        const bool blocks = conversion.downsampler != Downsampler::Triangle;
        const std::string where = DescribeConversion(conversion);
        for (const TestSize size : {TestSize{37, 23}, TestSize{64, 32}}) {
            TestPicture noise = MakePicture(PictureKind::Noise, size.width, size.height);
            // Row pairs from the top equal (or all rows equal).
            TestPicture rows = noise;
            // Here t counts rows from the top while the buffer starts at the bottom, hence height
            // - 1 - t. Pairs are formed from the top, so row 5 copies row 4, and in a picture 23
            // high the last row, t = 22, stands alone.
            for (std::int32_t t = 0; t < size.height; ++t) {
                const std::int32_t from = blocks ? t - t % 2 : 0;
                std::copy_n(noise.bgr.begin() + 3 * (size.height - 1 - from) * size.width, 3 * size.width,
                            rows.bgr.begin() + 3 * (size.height - 1 - t) * size.width);
            }
            const Planes r410 = RunScheme(conversion, rows, kScheme410), r411 = RunScheme(conversion, rows, kScheme411);
            // With an odd height the last 4:1:0 row stands for a single picture row. Doubling it
            // would give 24 rows for a height of 23, against the 23 of 4:1:1.
            if (size.height % 2 == 0) {
                EXPECT_EQ(RowsTwice(r410.cbSub, r410.subWidth), r411.cbSub) << where;
                EXPECT_EQ(RowsTwice(r410.crSub, r410.subWidth), r411.crSub) << where;
            }
            // The rebuilt pictures must match only where nothing is blended between differing
            // chroma rows: with replication, or when all rows are equal. An interpolating
            // upsampler on mere row pairs may mix neighbouring 4:1:0 rows that 4:1:1 keeps apart.
            if (conversion.upsampler == Upsampler::Replicate || !blocks) {
                EXPECT_EQ(r410.recon, r411.recon) << where;
            }

            // Column fours equal (or all columns equal).
            TestPicture columns = noise;
            // Columns are grouped from the left, so x 6 copies x 4. In a picture 37 wide the last
            // column, 36, is a group of its own.
            for (std::int32_t row = 0; row < size.height; ++row)
                for (std::int32_t x = 0; x < size.width; ++x)
                    std::copy_n(noise.Pixel(blocks ? x - x % 4 : 0, row), 3, columns.Pixel(x, row));
            const Planes c410 = RunScheme(conversion, columns, kScheme410),
                         c440 = RunScheme(conversion, columns, kScheme440);
            // 4:4:0 keeps every column and 4:1:0 one in four, so sample g is compared with column
            // 4 * g. Ten samples of 37 pixels end at column 36, still inside the wider plane.
            for (std::int32_t s = 0; s < c410.subHeight; ++s)
                for (std::int32_t g = 0; g < c410.subWidth; ++g) {
                    EXPECT_EQ(fixture::Sample(c410.cbSub.data(), c410.subWidth, s, g),
                              fixture::Sample(c440.cbSub.data(), c440.subWidth, s, 4 * g))
                        << where << " sample " << g << "," << s;
                    EXPECT_EQ(fixture::Sample(c410.crSub.data(), c410.subWidth, s, g),
                              fixture::Sample(c440.crSub.data(), c440.subWidth, s, 4 * g))
                        << where << " sample " << g << "," << s;
                }
        }
    }
}

TEST(Conversions, RoundPlaneSizesUpWhereTheClassicOneRoundsDown)
{
    const TestPicture p = MakePicture(PictureKind::Noise, 7, 5);
    CYCbCrConverter c;
    // Rounding up gives (7 + 1) / 2 = 4 by (5 + 1) / 2 = 3 samples, so the odd column and row get
    // samples of their own.
    ASSERT_TRUE(c.Convert(p.bgr.data(), 7, 5, L"4:2:0", Parse({"jpeg"})));
    EXPECT_EQ(c.m_nSubWidth, 4);
    EXPECT_EQ(c.m_nSubHeight, 3);
    EXPECT_EQ(c.m_conversion, Parse({"jpeg"}));
    // Convert made the planes; SubsampleCb gives them and their size.
    std::int32_t w = 0, h = 0;
    EXPECT_EQ(c.SubsampleCb(&w, &h), c.m_pCbSub.get());
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    // The same converter is used again without naming a conversion, which means classic. Sizes and
    // m_conversion must follow the latest call, now 7 / 2 = 3 by 5 / 2 = 2.
    ASSERT_TRUE(c.Convert(p.bgr.data(), 7, 5, L"4:2:0"));
    EXPECT_EQ(c.m_nSubWidth, 3);
    EXPECT_EQ(c.m_nSubHeight, 2);
    EXPECT_EQ(c.m_conversion, kClassicConversion);
}

TEST(Conversions, GiveTheSameBytesThroughConvertThenReconstructAsInOneGo)
{
    // The odd sides leave partial blocks at the edges for most schemes, where two separate paths
    // through the converter could most easily part ways.
    const TestPicture p = MakePicture(PictureKind::Gradients, 37, 23);
    for (const Conversion& conversion : EveryNewConversion())
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            CYCbCrConverter apart, together;
            ASSERT_TRUE(apart.Convert(p.bgr.data(), p.width, p.height, std::wstring(scheme.name), conversion));
            apart.Reconstruct();
            ASSERT_TRUE(
                together.ConvertAndReconstruct(p.bgr.data(), p.width, p.height, std::wstring(scheme.name), conversion));
            // Only the rebuilt picture is compared. It depends on the planes before it, so a
            // difference there that matters to the result shows up here as well.
            const auto bytes = [](const CYCbCrConverter& c) {
                return std::vector<std::uint8_t>(c.m_pRecon.get(), c.m_pRecon.get() + c.PlaneBytes());
            };
            EXPECT_EQ(bytes(apart), bytes(together)) << DescribeConversion(conversion);
        }
}

TEST(Conversions, RefuseWhatTheClassicOneRefusesAndChangeNothing)
{
    const TestPicture p = MakePicture(PictureKind::Noise, 4, 2);
    CYCbCrConverter c;
    const Conversion jpeg = Parse({"jpeg"});
    // The three calls cover a null picture, a negative width and a scheme name with a trailing
    // space, which must match exactly. The converter is fresh, so an unchanged one still has no Y
    // plane and the classic conversion, although each call asked for jpeg.
    EXPECT_FALSE(c.Convert(nullptr, 4, 2, L"4:2:0", jpeg));
    EXPECT_FALSE(c.Convert(p.bgr.data(), -4, 2, L"4:2:0", jpeg));
    EXPECT_FALSE(c.ConvertAndReconstruct(p.bgr.data(), 4, 2, L"4:2:0 ", jpeg));
    EXPECT_EQ(c.m_pY, nullptr);
    EXPECT_EQ(c.m_conversion, kClassicConversion);
    // An empty picture converts to empty planes.
    EXPECT_TRUE(c.ConvertAndReconstruct(p.bgr.data(), 0, 0, L"4:2:0", jpeg));
    EXPECT_EQ(c.m_nSubWidth, 0);
    EXPECT_EQ(c.m_nSubHeight, 0);
}

}  // namespace
