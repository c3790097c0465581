// The bundled picture res/fenwo.bmp is the output of tools/make_test_card:
// regenerating it must give the committed file byte for byte, the core must
// read it, and every sampling scheme must visibly change it in its own way.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ApplySteps.h"
#include "BmpFixture.h"
#include "BmpImage.h"
#include "ColourTables.h"
#include "YCbCrConverter.h"

namespace {

constexpr std::int32_t kCardWidth = 332;
constexpr std::int32_t kCardHeight = 312;

const std::filesystem::path kCommittedCard = std::filesystem::path(ORTAVEL_SOURCE_DIR) / "res" / "fenwo.bmp";

fixture::Bytes ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int RunTool(const std::string& arguments)
{
    const std::string command = std::string("'") + ORTAVEL_MAKE_TEST_CARD + "' " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TestCard, RegeneratedCardEqualsTheCommittedFile)
{
    fixture::TempDir dir;
    const auto fresh = dir.Path() / "fenwo.bmp";
    ASSERT_EQ(RunTool("'" + fresh.string() + "'"), 0);

    const fixture::Bytes made = ReadAll(fresh);
    const fixture::Bytes committed = ReadAll(kCommittedCard);
    ASSERT_EQ(made.size(), committed.size()) << "rebuild res/fenwo.bmp with the update_test_card target";
    std::size_t firstDifference = 0;
    while (firstDifference < made.size() && made[firstDifference] == committed[firstDifference]) ++firstDifference;
    EXPECT_EQ(firstDifference, made.size()) << "first different byte at offset " << firstDifference
                                            << "; rebuild res/fenwo.bmp with the update_test_card target";
}

TEST(TestCard, ToolRefusesMissingArgumentAndUnwritableTarget)
{
    fixture::TempDir dir;
    EXPECT_EQ(RunTool(""), 2);
    EXPECT_EQ(RunTool("'" + (dir.Path() / "missing" / "fenwo.bmp").string() + "'"), 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(TestCard, CoreReadsItAtItsSize)
{
    fixture::MessageRecorder messages;
    CBmpImage image;
    ASSERT_TRUE(image.Load(kCommittedCard));
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(image.m_infoHeader.biBitCount, 24);
    EXPECT_EQ(image.m_infoHeader.biWidth, kCardWidth);
    EXPECT_EQ(image.m_infoHeader.biHeight, kCardHeight);
    // It has to fit a 336 x 336 pane below the 20-pixel caption, and the
    // subsampler's groups divide it evenly.
    EXPECT_EQ(kCardWidth % 4, 0);
    EXPECT_EQ(kCardHeight % 2, 0);
    EXPECT_LE(kCardWidth, 332);
    EXPECT_LE(kCardHeight, 312);
    EXPECT_EQ(image.PixelBytes(), std::size_t{3} * kCardWidth * kCardHeight);
}

// The rows of patterns, text and skin tones use colours well inside the RGB
// cube, so that at 4:4:4 they come back as they were (give or take a few
// levels: the two matrices are not exact inverses) and any loss at the other
// schemes is the thinning alone. Rows count from the top of the picture.
TEST(TestCard, DetailRowsSurviveFullChroma)
{
    CBmpImage card;
    ASSERT_TRUE(card.Load(kCommittedCard));
    CYCbCrConverter converter;
    ASSERT_TRUE(converter.Convert(card.m_pPixels.get(), kCardWidth, kCardHeight, std::wstring(kScheme444)));
    CBmpImage rebuilt;
    ShowReconstruction(converter, rebuilt);
    ASSERT_EQ(rebuilt.PixelBytes(), card.PixelBytes());

    const struct {
        int top, bottom;
    } kDetailRows[] = {{40, 184}, {224, 256}};
    for (const auto& rows : kDetailRows)
        for (int y = rows.top; y < rows.bottom; ++y) {
            const std::size_t stored = static_cast<std::size_t>(kCardHeight - 1 - y);
            for (std::size_t i = stored * kCardWidth * 3; i < (stored + 1) * kCardWidth * 3; ++i) {
                const int change = std::abs(int{card.m_pPixels[i]} - int{rebuilt.m_pPixels[i]});
                ASSERT_LE(change, 6) << "row " << y << ", column " << i % (kCardWidth * 3) / 3 << ", byte " << i % 3
                                     << ": " << int{card.m_pPixels[i]} << " became " << int{rebuilt.m_pPixels[i]};
            }
        }
}

// Pixels (not bytes) in which two pictures of the card's size differ.
std::size_t DifferentPixels(const std::uint8_t* a, const std::uint8_t* b)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::size_t{3} * kCardWidth * kCardHeight; i += 3)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++count;
    return count;
}

TEST(TestCard, EverySchemeChangesThePictureDifferently)
{
    CBmpImage card;
    ASSERT_TRUE(card.Load(kCommittedCard));
    std::vector<fixture::Bytes> rebuilt;
    for (const SamplingScheme& scheme : kSamplingSchemes) {
        CYCbCrConverter converter;
        ASSERT_TRUE(converter.Convert(card.m_pPixels.get(), card.m_infoHeader.biWidth, card.m_infoHeader.biHeight,
                                      std::wstring(scheme.name)));
        CBmpImage picture;
        ShowReconstruction(converter, picture);
        ASSERT_EQ(picture.PixelBytes(), card.PixelBytes());
        rebuilt.emplace_back(picture.m_pPixels.get(), picture.m_pPixels.get() + picture.PixelBytes());
    }

    // Each thinning scheme loses detail on a good part of the card (at least
    // one pixel in twenty), and no two schemes lose the same.
    const std::size_t enough = std::size_t{kCardWidth} * kCardHeight / 20;
    for (std::size_t i = 0; i < rebuilt.size(); ++i)
        for (std::size_t j = i + 1; j < rebuilt.size(); ++j) {
            const std::size_t differ = DifferentPixels(rebuilt[i].data(), rebuilt[j].data());
            EXPECT_GE(differ, enough) << "schemes " << i << " and " << j << " look alike on the card";
        }
}

}  // namespace
