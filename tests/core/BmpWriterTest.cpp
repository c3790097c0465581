/*
 * Encodes pixel patterns with EncodeBmp24, writes the bytes to a file and loads that with
 * CBmpImage, so writer and reader are checked against each other. Sizes that cannot be stored must
 * come back as an error text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "BmpFixture.h"
#include "BmpImage.h"
#include "BmpWriter.h"

namespace {

TEST(BmpWriter, ReaderReadsBackWhatWasWrittenForEveryRowPadding)
{
    fixture::TempDir dir;
    // Widths 1 to 4 need 1, 2, 3 and 0 bytes of padding per row.
    for (const std::int32_t width : {1, 2, 3, 4, 5, 7, 101}) {
        SCOPED_TRACE(width);
        const std::int32_t height = 3;
        const auto pixels =
            fixture::Pattern(static_cast<std::size_t>(width * height * 3), static_cast<unsigned>(width));
        const Result<fixture::Bytes> encoded = EncodeBmp24(pixels.data(), width, height);
        ASSERT_TRUE(encoded) << encoded.error();
        const auto file = dir.Write("round trip.bmp", *encoded);
        // Width 5 has rows of 15 bytes stored in 16, so the file has 54 + 48 = 102.
        EXPECT_EQ(std::filesystem::file_size(file), 54 + static_cast<std::uintmax_t>((width * 3 + 3) / 4 * 4 * height));
        CBmpImage image;
        ASSERT_TRUE(image.Load(file));
        EXPECT_EQ(image.m_infoHeader.biWidth, width);
        EXPECT_EQ(image.m_infoHeader.biHeight, height);
        EXPECT_EQ(fixture::Bytes(image.m_pPixels.get(), image.m_pPixels.get() + image.PixelBytes()), pixels);
    }
}

TEST(BmpWriter, SizesWithoutAFileAreRefused)
{
    const auto pixels = fixture::Pattern(12);
    // 65536 x 65536 is 2^32 pixels, which wraps to 0 in 32 bits.
    for (const auto& [width, height] : {std::pair{0, 2}, {2, -1}, {65536, 65536}})
        EXPECT_EQ(EncodeBmp24(pixels.data(), width, height).error(), "a picture of " + std::to_string(width) + " x " +
                                                                         std::to_string(height) +
                                                                         " pixels cannot be stored as a bitmap");
}

}  // namespace
