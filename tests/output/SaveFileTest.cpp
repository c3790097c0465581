// Saving one file: a failure leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "BmpFixture.h"
#include "SaveFile.h"

namespace {

// Tries two saves that must fail, one into a missing folder and one with no width, then finds the
// folder still empty.
TEST(SaveFile, FailureLeavesNoFileBehind)
{
    fixture::TempDir dir;
    // Enough for 2 x 2 pixels of 3 bytes.
    const auto pixels = fixture::Pattern(12);
    EXPECT_FALSE(SaveBmp24(dir.Path() / "missing folder" / "out.bmp", pixels.data(), 2, 2));
    EXPECT_EQ(SaveBmp24(dir.Path() / "empty.bmp", pixels.data(), 0, 2).error(),
              "cannot write " + (dir.Path() / "empty.bmp").string() +
                  ": a picture of 0 x 2 pixels cannot be stored as a bitmap");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
