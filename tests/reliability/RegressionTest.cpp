// Replays every input that once made the reader's fuzz target fail, through
// the same code the fuzz target runs: the reader and every imaging step of
// Apply. An input that still fails aborts this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BmpFixture.h"
#include "BmpImage.h"
#include "FuzzInput.h"

namespace {

const std::filesystem::path kRegressions = ORTAVEL_REGRESSIONS_DIR;

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzRegressions, EveryKeptInputRunsCleanly)
{
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(kRegressions))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        const auto bytes = ReadAll(input);
        EXPECT_NE(fuzzing::RunInput(bytes.data(), bytes.size()), fuzzing::Outcome::Skipped)
            << "a kept input must reach the reader";
    }
}

// Width x height x 3 overflowed 64 bits in the size check for the largest
// widths and heights; such pictures are refused as too large.
TEST(FuzzRegressions, LargestSizesAreRefusedAsTooLarge)
{
    for (const char* name : {"size-check-overflow.bmp", "size-check-overflow-min-height.bmp"}) {
        SCOPED_TRACE(name);
        fixture::MessageRecorder messages;
        CBmpImage image;
        EXPECT_FALSE(image.Load(kRegressions / name));
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_NE(messages.Messages()[0].find(L"is too large"), std::wstring::npos);
        EXPECT_TRUE(image.IsEmpty());
    }
}

}  // namespace
