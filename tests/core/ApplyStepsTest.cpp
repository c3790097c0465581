#include <gtest/gtest.h>

#include <vector>

#include "ApplySteps.h"
#include "ConverterFixture.h"

namespace {

std::vector<std::uint8_t> BufferOf(const CBmpImage& image)
{
    return {image.m_pPixels.get(), image.m_pPixels.get() + image.PixelBytes()};
}

TEST(ApplySteps, ComponentChoosesThePlaneShown)
{
    const std::int32_t w = 8, h = 4;
    const auto picture = fixture::NoisePicture(w, h, 2);
    CYCbCrConverter converter;
    ASSERT_TRUE(converter.Convert(picture.data(), w, h, L"4:2:0"));

    CBmpImage y;
    ASSERT_TRUE(ShowComponent(converter, L"Y", y));
    EXPECT_EQ(y.m_infoHeader.biWidth, 8);
    EXPECT_EQ(BufferOf(y),
              std::vector<std::uint8_t>(converter.m_pY.get(), converter.m_pY.get() + converter.PlaneBytes()));

    CBmpImage cr;
    ASSERT_TRUE(ShowComponent(converter, L"Cr", cr));
    EXPECT_EQ(cr.m_infoHeader.biWidth, 4);
    EXPECT_EQ(cr.m_infoHeader.biHeight, 2);
    EXPECT_EQ(BufferOf(cr), std::vector<std::uint8_t>(converter.m_pCrSub.get(),
                                                      converter.m_pCrSub.get() + converter.SubPlaneBytes()));

    CBmpImage other;
    other.MakePlaceholderIfEmpty(10, 10);
    EXPECT_FALSE(ShowComponent(converter, L"y", other)) << "names are case-sensitive";
    EXPECT_EQ(BufferOf(other), std::vector<std::uint8_t>(7 * 7 * 3, 100)) << "the placeholder stays";

    CBmpImage recon;
    ShowReconstruction(converter, recon);
    EXPECT_EQ(recon.m_infoHeader.biHeight, 4);
    EXPECT_EQ(BufferOf(recon),
              std::vector<std::uint8_t>(converter.m_pRecon.get(), converter.m_pRecon.get() + converter.PlaneBytes()));
}

}  // namespace
