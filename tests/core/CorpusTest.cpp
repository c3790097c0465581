// Every file of the public BMP test suite either loads at the size its header
// gives, or is refused with a message; none may crash or read out of bounds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BmpFixture.h"
#include "BmpImage.h"
#include "ColourTables.h"
#include "CorpusManifest.h"
#include "YCbCrConverter.h"

namespace {

TEST(Corpus, EveryFileLoadsAsListedOrIsRefusedWithAMessage)
{
    const std::filesystem::path dir = ORTAVEL_CORPUS_DIR;
    if (!std::filesystem::exists(dir / "MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << dir;
    const auto entries = fixture::ReadCorpusManifest(dir);
    ASSERT_GT(entries.size(), 80u);

    std::map<std::string, std::vector<std::uint8_t>> loadedPixels;
    for (const fixture::CorpusEntry& entry : entries) {
        SCOPED_TRACE(entry.file);
        fixture::MessageRecorder messages;
        CBmpImage image;
        const bool loaded = image.Load(dir / entry.file);
        if (entry.expected == "refused") {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(messages.Messages().size(), 1u);
            EXPECT_TRUE(image.IsEmpty());
            continue;
        }
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(messages.Messages().empty());
        std::ostringstream size;
        size << "load " << image.m_infoHeader.biWidth << "x" << image.m_infoHeader.biHeight;
        EXPECT_EQ(size.str(), entry.expected);
        loadedPixels[entry.file].assign(image.m_pPixels.get(), image.m_pPixels.get() + image.PixelBytes());

        // The whole pipeline runs on whatever loads.
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            CYCbCrConverter converter;
            ASSERT_TRUE(converter.Convert(image.m_pPixels.get(), image.m_infoHeader.biWidth,
                                          image.m_infoHeader.biHeight, std::wstring(scheme.name)));
            converter.Reconstruct();
        }
    }
    // The suite stores one picture several ways: a colour table that is
    // passed over, a longer info header, an embedded profile.
    ASSERT_TRUE(loadedPixels.count("g/rgb24.bmp"));
    for (const char* same : {"g/rgb24pal.bmp", "q/rgb24largepal.bmp", "q/rgb24lprof.bmp", "q/rgb24prof.bmp"})
        EXPECT_EQ(loadedPixels[same], loadedPixels["g/rgb24.bmp"]) << same;
}

}  // namespace
