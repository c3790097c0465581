// The metrics as tables show them, and the difference picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "ColourTables.h"
#include "Difference.h"
#include "MetricsText.h"

// Checks the texts that tables show for decibels, SSIM and shares, the bits a pixel takes under
// each sampling scheme, and the amplified byte difference of two buffers. The tests share no
// state. Expected texts and bit counts are written out by hand, while the difference is worked out
// again beside the call, over all 65,536 pairs of bytes.
TEST(MetricsText, DigitsNeverSayMoreOrLessThanTheNumber)
{
    // Rounding must not turn a near miss into a perfect score: 0.99999 would round to 1.0000, so
    // it reads >0.9999. Likewise a share of 0.00001 is 0.001%, which must not read as 0.00%.
    const struct Case {
        std::string text, expected;
    } cases[] = {
        {DecibelsText(38.214), "38.21"}, {DecibelsText(std::numeric_limits<double>::infinity()), "inf"},
        {DecibelsText(4.005), "4.00"},   {SsimText(0.98765), "0.9877"},
        {SsimText(1.0), "1.0000"},       {SsimText(0.99999), ">0.9999"},
        {ShareText(0.1234), "12.34%"},   {ShareText(0.0), "0.00%"},
        {ShareText(0.00001), "<0.01%"},  {ShareText(0.99999), ">99.99%"},
        {ShareText(1.0), "100.00%"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(MetricsText, BitsAPixelKeepsUnderEachScheme)
{
    // Must follow the order of kSamplingSchemes, with an entry for each scheme. At 4:2:0 that is 8
    // bits of luma plus 16 / 4 of chroma, so 12.
    const int expected[] = {24, 16, 16, 12, 12, 10};  // 4:4:4, 4:4:0, 4:2:2, 4:2:0, 4:1:1, 4:1:0
    for (std::size_t i = 0; i < kSamplingSchemes.size(); ++i)
        EXPECT_EQ(BitsPerPixel(kSamplingSchemes[i]), expected[i]) << i;
}

// Every pair of byte values at the least, a middle and the greatest gain.
TEST(Difference, EachByteIsTheDistanceTimesTheGainAtMost255)
{
    std::vector<std::uint8_t> a, b;
    // The counters are int because a byte would wrap before reaching 256. The pair (x, y) lands at
    // index x * 256 + y.
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            a.push_back(static_cast<std::uint8_t>(x));
            b.push_back(static_cast<std::uint8_t>(y));
        }
    for (const int gain : {kMinDifferenceGain, 8, kMaxDifferenceGain}) {
        std::vector<std::uint8_t> out(a.size());
        DifferenceBytes(a.data(), b.data(), a.size(), gain, out.data());
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Subtracts the smaller from the larger, so a distance of 40 at gain 8 is 320 and must
            // be held at 255.
            const int d = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
            ASSERT_EQ(out[i], d * gain > 255 ? 255 : d * gain) << int{a[i]} << " " << int{b[i]} << " x" << gain;
        }
    }
    // In place, over the reconstruction.
    std::vector<std::uint8_t> rebuilt = b;
    DifferenceBytes(a.data(), rebuilt.data(), a.size(), 1, rebuilt.data());
    EXPECT_EQ(rebuilt[1], 1);    // |0 - 1|
    EXPECT_EQ(rebuilt[256], 1);  // |1 - 0|
}
