// Regions rebuilt on their own against the converter's whole reconstruction,
// byte for byte: every scheme, every fast path, sizes with columns and rows
// past the last chroma group, pictures smaller than one chroma block, and
// regions that start and end anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ColourTables.h"
#include "ConversionKernels.h"
#include "ConversionNames.h"
#include "ConverterFixture.h"
#include "FastKernels.h"
#include "RegionRebuild.h"
#include "YCbCrConverter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fast_kernels::KernelPath;
using fast_kernels::Region;

// The regions to try on a w x h picture: the whole picture, single pixels at
// the corners, and random ones of every shape.
std::vector<Region> RegionsOf(std::int32_t w, std::int32_t h, std::uint32_t seed)
{
    // A region is {row, rows, column, columns}, a start and a length on each axis. After the whole
    // picture and two opposite corners come the full last column and the full last row, where
    // pixels past the last chroma group lie. On a 1 x 1 picture all five are the same region.
    std::vector<Region> regions{{0, h, 0, w}, {0, 1, 0, 1}, {h - 1, 1, w - 1, 1}, {0, h, w - 1, 1}, {h - 1, 1, 0, w}};
    // The numbers are reduced with % and not with a library distribution, whose results may differ
    // between standard libraries, so one seed gives the same regions everywhere.
    std::mt19937 random(seed);
    for (int i = 0; i < 12; ++i) {
        const auto row = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(h));
        const auto column = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(w));
        // The length is drawn from what is left after the start, so a region stays inside the
        // picture: with h = 7 and row = 5, rows is 1 or 2.
        const auto rows = 1 + static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(h - row));
        const auto columns = 1 + static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(w - column));
        regions.push_back({row, rows, column, columns});
    }
    return regions;
}

// RebuildRegion is given the source picture and not the converter's planes, so it has to reach the
// bytes of m_pRecon by itself, whatever part of a chroma group the region cuts through.
TEST(RegionRebuild, EveryRegionHasTheBytesOfTheWholeReconstruction)
{
    struct Size {
        std::int32_t w, h;
    };
    // 1030 x 5 leaves two columns over in groups of four (4 x 257 = 1028) and one row over in
    // pairs; 3 x 1 is narrower than a group of four and has no second row.
    std::vector<Size> sizes{{1, 1}, {3, 1}, {1, 3}, {5, 2}, {2, 5}, {7, 3}, {9, 7}, {37, 11}, {600, 9}, {1030, 5}};
    for (const KernelPath path : {KernelPath::Baseline, KernelPath::Avx2}) {
        // On a machine without this path the test still passes, having compared the remaining
        // paths only.
        if (!fast_kernels::IsSupported(path)) continue;
        SCOPED_TRACE(fast_kernels::PathName(path));
        const auto& k = fast_kernels::KernelsFor(path);
        for (const Size s : sizes) {
            const Bytes picture = fixture::NoisePicture(s.w, s.h, static_cast<std::uint32_t>(s.w * 7 + s.h));
            for (const SamplingScheme& scheme : kSamplingSchemes) {
                SCOPED_TRACE(testing::Message()
                             << s.w << "x" << s.h << " " << std::string(scheme.name.begin(), scheme.name.end()));
                CYCbCrConverter c;
                ASSERT_TRUE(c.ConvertAndReconstruct(picture.data(), s.w, s.h, std::wstring(scheme.name)));
                // The region code works out its own chroma plane size. It must agree with the
                // converter's, or the two would reuse different samples for the leftover pixels.
                const auto g = fast_kernels::SchemeGeometry(s.w, s.h, scheme);
                EXPECT_EQ(g.subWidth, c.m_nSubWidth);
                EXPECT_EQ(g.subHeight, c.m_nSubHeight);
                // The seed depends on the size alone, so every path and scheme is tried on the
                // same 17 regions of a picture.
                for (const Region& r : RegionsOf(s.w, s.h, static_cast<std::uint32_t>(s.w + s.h))) {
                    // A stride wider than the region, with guard bytes that must stay.
                    const std::size_t stride = 3 * static_cast<std::size_t>(r.columns) + 5;
                    // Four columns, for example, give a stride of 17: 12 bytes of pixels and 5 of
                    // guard. The last row has its guard bytes too.
                    Bytes out(stride * static_cast<std::size_t>(r.rows), 0xA5);
                    fast_kernels::RebuildRegion(k, g, picture.data(), r, out.data(), stride);
                    for (std::int32_t y = 0; y < r.rows; ++y) {
                        // Row y of the region starts at picture row r.row + y. With s.w = 9, row
                        // 2, column 4 and y = 1 that is byte 3 * (3 * 9 + 4) = 93.
                        const std::uint8_t* want =
                            c.m_pRecon.get() + 3 * (static_cast<std::size_t>(r.row + y) * s.w + r.column);
                        const std::uint8_t* got = out.data() + stride * static_cast<std::size_t>(y);
                        ASSERT_EQ(std::memcmp(got, want, 3 * static_cast<std::size_t>(r.columns)), 0)
                            << "region " << r.row << "+" << r.rows << ", " << r.column << "+" << r.columns << " row "
                            << y;
                        // A kernel that stores whole vectors past the end of a row would show up
                        // here, since the pixel comparison above stops at the last column.
                        for (std::size_t i = 3 * static_cast<std::size_t>(r.columns); i < stride; ++i)
                            ASSERT_EQ(got[i], 0xA5);
                    }
                }
            }
        }
    }
}

// The same comparison with an explicit conversion, which must reach both sides:
// ConvertAndReconstruct and the geometry handed to RebuildRegion.
TEST(RegionRebuild, EveryRegionHasTheBytesOfTheWholeReconstructionUnderEveryConversion)
{
    struct Size {
        std::int32_t w, h;
    };
    const Size sizes[] = {{1, 1}, {5, 2}, {2, 5}, {9, 7}, {37, 11}};
    // The fields are name, range, filter and siting. A std::nullopt leaves its field unchosen, so
    // that a siting can be given without naming a range or a filter.
    for (const ConversionChoice& choice :
         {ConversionChoice{"classic"}, ConversionChoice{"jpeg"}, ConversionChoice{"jpeg-smooth"},
          ConversionChoice{"bt709"}, ConversionChoice{"bt601", "full", "box"},
          ConversionChoice{"bt2020", std::nullopt, std::nullopt, "top-left"},
          ConversionChoice{"bt709", std::nullopt, std::nullopt, "centre"}}) {
        const Conversion conversion = ParseConversion(choice).value();
        SCOPED_TRACE(DescribeConversion(conversion));
        for (const Size s : sizes) {
            const Bytes picture = fixture::NoisePicture(s.w, s.h, static_cast<std::uint32_t>(s.w * 7 + s.h));
            for (const SamplingScheme& scheme : kSamplingSchemes) {
                SCOPED_TRACE(testing::Message()
                             << s.w << "x" << s.h << " " << std::string(scheme.name.begin(), scheme.name.end()));
                CYCbCrConverter c;
                ASSERT_TRUE(c.ConvertAndReconstruct(picture.data(), s.w, s.h, std::wstring(scheme.name), conversion));
                const auto g = conversion_kernels::ConversionGeometry(conversion, s.w, s.h, scheme);
                for (const Region& r : RegionsOf(s.w, s.h, static_cast<std::uint32_t>(s.w + s.h))) {
                    // Rows are packed without a gap here, so the stride is also the number of
                    // bytes to compare in each row.
                    const std::size_t stride = 3 * static_cast<std::size_t>(r.columns);
                    Bytes out(stride * static_cast<std::size_t>(r.rows));
                    // This overload takes the conversion in place of a kernel table, so the test
                    // does not loop over the paths.
                    fast_kernels::RebuildRegion(conversion, g, picture.data(), r, out.data(), stride);
                    for (std::int32_t y = 0; y < r.rows; ++y) {
                        const std::uint8_t* want =
                            c.m_pRecon.get() + 3 * (static_cast<std::size_t>(r.row + y) * s.w + r.column);
                        ASSERT_EQ(std::memcmp(out.data() + stride * static_cast<std::size_t>(y), want, stride), 0)
                            << "region " << r.row << "+" << r.rows << ", " << r.column << "+" << r.columns << " row "
                            << y;
                    }
                }
            }
        }
    }
}

}  // namespace
