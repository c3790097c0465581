// A failed allocation anywhere in the reader or the converter ends that one
// operation cleanly: the reader gives false with a message (or lets
// std::bad_alloc pass), the converter lets std::bad_alloc pass, and in every
// case the record or converter holds exactly what it held before. Each
// operation is run once for every allocation it makes, that one failing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "AllocationFailure.h"
#include "ApplySteps.h"
#include "BmpFixture.h"
#include "BmpImage.h"
#include "ColourTables.h"
#include "FailingAllocator.h"
#include "YCbCrConverter.h"

namespace {

using fixture::BmpHeaders;
using fixture::MakeBmp;
using fixture::PadRows;
using fixture::Pattern;
using reliability::ForEachFailingAllocation;

struct ImageState {
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    const std::uint8_t* pixels;
    std::vector<std::uint8_t> bytes;
};

ImageState Snapshot(const CBmpImage& image)
{
    const std::uint8_t* p = image.m_pPixels.get();
    return {image.m_fileHeader, image.m_infoHeader, p,
            p ? std::vector<std::uint8_t>(p, p + image.PixelBytes()) : std::vector<std::uint8_t>()};
}

void ExpectSame(const ImageState& before, const CBmpImage& image)
{
    const ImageState now = Snapshot(image);
    EXPECT_EQ(now.file.bfType, before.file.bfType);
    EXPECT_EQ(now.file.bfSize, before.file.bfSize);
    EXPECT_EQ(now.file.bfOffBits, before.file.bfOffBits);
    EXPECT_EQ(now.info.biSize, before.info.biSize);
    EXPECT_EQ(now.info.biWidth, before.info.biWidth);
    EXPECT_EQ(now.info.biHeight, before.info.biHeight);
    EXPECT_EQ(now.info.biBitCount, before.info.biBitCount);
    EXPECT_EQ(now.info.biCompression, before.info.biCompression);
    EXPECT_EQ(now.info.biSizeImage, before.info.biSizeImage);
    EXPECT_EQ(now.pixels, before.pixels) << "the buffer was replaced";
    EXPECT_TRUE(now.bytes == before.bytes) << "the pixels changed";
}

struct ConverterState {
    std::vector<const std::uint8_t*> buffers;
    std::vector<std::vector<std::uint8_t>> contents;
    std::vector<std::int32_t> numbers;
};

ConverterState Snapshot(const CYCbCrConverter& c)
{
    const std::size_t plane = c.PlaneBytes(), sub = c.SubPlaneBytes();
    ConverterState s;
    for (const auto& [buffer, bytes] : {std::pair{c.m_pY.get(), plane},
                                        {c.m_pCb.get(), plane},
                                        {c.m_pCr.get(), plane},
                                        {c.m_pCrSub.get(), sub},
                                        {c.m_pCbSub.get(), sub},
                                        {c.m_pRecon.get(), plane}}) {
        s.buffers.push_back(buffer);
        s.contents.emplace_back(buffer, buffer ? buffer + bytes : buffer);
    }
    s.numbers = {c.m_nWidth, c.m_nHeight, c.m_nSubWidth, c.m_nSubHeight, c.m_nVertKeep, c.m_nHorzKeep};
    return s;
}

void ExpectSame(const ConverterState& before, const CYCbCrConverter& converter)
{
    const ConverterState now = Snapshot(converter);
    EXPECT_EQ(now.numbers, before.numbers);
    EXPECT_EQ(now.buffers, before.buffers) << "a buffer was replaced";
    EXPECT_TRUE(now.contents == before.contents) << "a buffer changed";
}

class CoreAllocationFailure : public ::testing::Test {
protected:
    fixture::TempDir m_dir;
};

TEST_F(CoreAllocationFailure, ReaderLeavesTheRecordAsItWas)
{
    // A padded, top-down picture takes the reader's longest road.
    const auto file =
        m_dir.Write("101x6.bmp", MakeBmp({.width = 101, .height = -6}, PadRows(Pattern(101 * 6 * 3, 5), 101, 6)));
    CBmpImage image;
    {
        fixture::MessageRecorder quiet;
        ASSERT_TRUE(image.Load(m_dir.Write("4x2.bmp", MakeBmp({}, Pattern(24)))));
    }
    const ImageState before = Snapshot(image);

    int reported = 0;
    fixture::MessageRecorder messages;
    std::size_t seen = 0;  // messages of the earlier runs
    const std::size_t allocations = ForEachFailingAllocation(
        [&] { return image.Load(file); },
        [&](bool threw, bool loaded) {
            EXPECT_FALSE(loaded);
            if (!threw) {
                ++reported;
                ASSERT_EQ(messages.Messages().size(), seen + 1);
                EXPECT_NE(messages.Messages().back().find(L"not enough memory"), std::wstring::npos);
            }
            seen = messages.Messages().size();
            ExpectSame(before, image);
        });
    EXPECT_GE(allocations, 2u);
    EXPECT_GE(reported, 1) << "a failed pixel buffer must be reported, not thrown";
    EXPECT_EQ(image.m_infoHeader.biWidth, 101) << "the last run, with nothing failing, loads";
    EXPECT_EQ(image.m_infoHeader.biHeight, 6);
}

// A header may claim 2^31 - 1 bytes in a tiny file; when the machine cannot
// give them the file is refused with a message and nothing changes.
TEST_F(CoreAllocationFailure, PictureLargerThanMemoryIsRefusedWithAMessage)
{
    // One row of pixels in the file: the rest the reader would fill in.
    const auto file =
        m_dir.Write("claims-1200MB.bmp", MakeBmp({.width = 20000, .height = 20000}, fixture::Bytes(60000)));
    CBmpImage image;
    fixture::MessageRecorder messages;
    bool loaded = true;
    {
        failing_allocator::ScopedFailure fail(0, std::size_t{64} << 20);
        loaded = image.Load(file);
    }
    EXPECT_FALSE(loaded);
    EXPECT_GE(failing_allocator::Failures(), 1u);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_NE(messages.Messages()[0].find(L"there is not enough memory for its 1200000000 bytes of pixels"),
              std::wstring::npos);
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.m_pPixels, nullptr);
}

struct ConverterOperation {
    const char* name;
    std::function<void(CYCbCrConverter&, const std::vector<std::uint8_t>&)> run;
};

// Each of the converter's operations once, Convert on a picture of w x h
// pixels under the scheme.
std::vector<ConverterOperation> ConverterOperations(std::int32_t w, std::int32_t h, const wchar_t* scheme)
{
    return {
        {"Convert", [=](CYCbCrConverter& c, const auto& p) { c.Convert(p.data(), w, h, scheme); }},
        {"SubsampleCb",
         [](CYCbCrConverter& c, const auto&) {
             std::int32_t sw, sh;
             c.SubsampleCb(&sw, &sh);
         }},
        {"SubsampleCr",
         [](CYCbCrConverter& c, const auto&) {
             std::int32_t sw, sh;
             c.SubsampleCr(&sw, &sh);
         }},
        {"Reconstruct", [](CYCbCrConverter& c, const auto&) { c.Reconstruct(); }},
    };
}

TEST_F(CoreAllocationFailure, ConverterOperationsChangeNothingWhenTheyFail)
{
    const auto first = Pattern(8 * 6 * 3, 1);
    const auto second = Pattern(12 * 10 * 3, 2);
    const std::vector<ConverterOperation> operations = ConverterOperations(12, 10, L"4:1:1");
    for (const ConverterOperation& operation : operations) {
        SCOPED_TRACE(operation.name);
        CYCbCrConverter converter;
        // Subsampled planes of another scheme's size, so that every
        // operation needs at least one new block.
        ASSERT_TRUE(converter.Convert(first.data(), 8, 6, L"4:4:4"));
        converter.Reconstruct();
        ASSERT_TRUE(converter.Convert(first.data(), 8, 6, L"4:2:0"));
        const ConverterState before = Snapshot(converter);
        const std::size_t allocations = ForEachFailingAllocation(
            [&] {
                operation.run(converter, second);
                return true;
            },
            [&](bool threw, bool) {
                EXPECT_TRUE(threw) << "the converter lets std::bad_alloc pass";
                ExpectSame(before, converter);
            });
        EXPECT_GE(allocations, 1u);
    }
}

// An operation that finds every block it writes already of the size it
// needs writes into them: it keeps every pointer handed out, gives the bytes
// of a converter that starts afresh, and when some other allocation of the
// call fails it still changes nothing.
TEST_F(CoreAllocationFailure, OperationsReuseTheBlocksThatHaveTheSizeNeeded)
{
    const auto first = Pattern(8 * 6 * 3, 1);
    const auto second = Pattern(8 * 6 * 3, 2);
    std::vector<ConverterOperation> operations = ConverterOperations(8, 6, L"4:2:0");
    operations.insert(
        operations.end(),
        {
            {"ConvertAndReconstruct",
             [](CYCbCrConverter& c, const auto& p) { c.ConvertAndReconstruct(p.data(), 8, 6, L"4:2:0"); }},
            // "4:1:1" has the subsampled plane bytes of "4:2:0".
            {"ConvertAndReconstruct, another scheme",
             [](CYCbCrConverter& c, const auto& p) { c.ConvertAndReconstruct(p.data(), 8, 6, L"4:1:1"); }},
        });
    for (const ConverterOperation& operation : operations) {
        SCOPED_TRACE(operation.name);
        CYCbCrConverter converter;
        ASSERT_TRUE(converter.ConvertAndReconstruct(first.data(), 8, 6, L"4:2:0"));
        const ConverterState before = Snapshot(converter);
        ForEachFailingAllocation(
            [&] {
                operation.run(converter, second);
                return true;
            },
            [&](bool threw, bool) {
                EXPECT_TRUE(threw);
                ExpectSame(before, converter);
            });
        EXPECT_EQ(Snapshot(converter).buffers, before.buffers) << "a buffer was replaced";

        CYCbCrConverter fresh;
        ASSERT_TRUE(fresh.ConvertAndReconstruct(first.data(), 8, 6, L"4:2:0"));
        operation.run(fresh, second);
        EXPECT_TRUE(Snapshot(converter).contents == Snapshot(fresh).contents);
    }
}

// The steps of Apply copy into display images: a failure keeps the picture
// the display image held (here the grey placeholder).
TEST_F(CoreAllocationFailure, DisplayImagesKeepTheirPictureWhenAStepFails)
{
    const auto picture = Pattern(8 * 6 * 3, 3);
    for (const std::wstring_view component : {kComponentY, kComponentCb, kComponentCr, std::wstring_view(L"Recon")}) {
        SCOPED_TRACE(std::string(component.begin(), component.end()));
        CYCbCrConverter converter;
        ASSERT_TRUE(converter.Convert(picture.data(), 8, 6, L"4:2:2"));
        CBmpImage shown;
        shown.MakePlaceholderIfEmpty(20, 20);
        const ImageState before = Snapshot(shown);
        ForEachFailingAllocation(
            [&] {
                if (component == L"Recon")
                    ShowReconstruction(converter, shown);
                else
                    ShowComponent(converter, component, shown);
                return true;
            },
            [&](bool threw, bool) {
                EXPECT_TRUE(threw);
                ExpectSame(before, shown);
            });
        // The last run, with nothing failing, shows the step's picture.
        EXPECT_EQ(shown.m_infoHeader.biWidth, component == kComponentCb || component == kComponentCr ? 4 : 8);
        EXPECT_EQ(shown.m_infoHeader.biHeight, 6);
    }
}

}  // namespace
