/*
 * Writes packed 24-bit pixels with SaveBmp24 into a temporary folder and loads them back through
 * CBmpImage, so writer and reader must agree on row padding, then checks that failed saves report
 * an error and leave the folder empty.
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
    for (const std::int32_t width : {1, 2, 3, 4, 5, 7, 101}) {
        SCOPED_TRACE(width);
        const std::int32_t height = 3;
        const auto pixels = fixture::Pattern(static_cast<std::size_t>(width * height * 3), static_cast<unsigned>(width));
        const auto file = dir.Path() / "round trip.bmp";
        const Result<void> saved = SaveBmp24(file, pixels.data(), width, height);
        ASSERT_TRUE(saved) << saved.error();
        // Rows are padded to a multiple of 4 bytes after 54 header bytes: width 5 needs 15 bytes,
        // stored as 16, so three rows give 54 + 48 = 102.
        EXPECT_EQ(std::filesystem::file_size(file), 54 + static_cast<std::uintmax_t>((width * 3 + 3) / 4 * 4 * height));
        CBmpImage image;
        ASSERT_TRUE(image.Load(file));
        EXPECT_EQ(image.m_infoHeader.biWidth, width);
        EXPECT_EQ(image.m_infoHeader.biHeight, height);
        EXPECT_EQ(fixture::Bytes(image.m_pPixels.get(), image.m_pPixels.get() + image.PixelBytes()), pixels);
    }
}

TEST(BmpWriter, FailureLeavesNoFileBehind)
{
    fixture::TempDir dir;
    // Twelve bytes fill 2 x 2 pixels, so the first save fails for its absent folder and not for
    // its picture.
    const auto pixels = fixture::Pattern(12);
    EXPECT_FALSE(SaveBmp24(dir.Path() / "missing folder" / "out.bmp", pixels.data(), 2, 2));
    EXPECT_EQ(SaveBmp24(dir.Path() / "empty.bmp", pixels.data(), 0, 2).error(),
              "cannot write " + (dir.Path() / "empty.bmp").string() +
                  ": a picture of 0 x 2 pixels cannot be stored as a bitmap");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
