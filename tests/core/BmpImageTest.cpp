/*
 * Writes small bitmap files into a temporary folder, loads them into a CBmpImage and compares
 * header fields and pixel buffer with what was stored. The buffer is expected as packed 24-bit
 * rows, bottom row first, whatever padding or row order the file had. Load tells of a failure
 * through a message, which the fixture's recorder catches; Read hands the same failure back as a
 * value. The tests also cover records filled without a file, by SetPixels or as a grey
 * placeholder, then the pixel limit and moving a record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "BmpFixture.h"
#include "BmpImage.h"
#include "MemoryBudget.h"

using fixture::BmpHeaders;
using fixture::Bytes;
using fixture::MakeBmp;
using fixture::MessageRecorder;
using fixture::Pattern;
using fixture::TempDir;

namespace {

// The copy's length is PixelBytes(), so comparing it with expected bytes checks the size as well
// as the content. It stays valid after the record is loaded again.
Bytes BufferOf(const CBmpImage& image)
{
    return Bytes(image.m_pPixels.get(), image.m_pPixels.get() + image.PixelBytes());
}

// Compares all bytes of both headers, so a change in a field that no test names shows up too.
bool HeadersEqual(const CBmpImage& a, const CBmpImage& b)
{
    return std::memcmp(&a.m_fileHeader, &b.m_fileHeader, sizeof a.m_fileHeader) == 0 &&
           std::memcmp(&a.m_infoHeader, &b.m_infoHeader, sizeof a.m_infoHeader) == 0;
}

// GoogleTest builds a new fixture for each test, so no test sees the files or messages of another.
class BmpLoad : public ::testing::Test {
protected:
    TempDir dir;
    // Gathers messages for the length of one test. Nothing here clears it, so loops look at back()
    // and counts include earlier loads.
    MessageRecorder messages;
};

TEST_F(BmpLoad, MissingFileSaysInvalidFileAndLeavesRecordEmpty)
{
    CBmpImage image;
    EXPECT_FALSE(image.Load(dir.Path() / "absent.bmp"));
    // Comparing the whole list also proves that one failure gives exactly one message.
    EXPECT_EQ(messages.Messages(), std::vector<std::wstring>{L"Invalid File "});
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.m_pPixels, nullptr);
    EXPECT_EQ(image.m_fileHeader.bfType, 0);
}

TEST_F(BmpLoad, TruncatedInfoHeaderIsReportedAndChangesNothing)
{
    const Bytes whole = MakeBmp({}, Pattern(24));
    // The two headers take 14 + 40 = 54 bytes. The sizes stop before the file header, inside it,
    // inside the info header, and one byte short of its end.
    for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{30}, std::size_t{53}}) {
        SCOPED_TRACE(size);
        const auto file = dir.Write("short.bmp", Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
        CBmpImage image;
        EXPECT_FALSE(image.Load(file));
        EXPECT_EQ(messages.Messages().back(), L"Failed to read BMPInfoHeader Informations ");
        EXPECT_EQ(image.m_pPixels, nullptr);
        EXPECT_EQ(image.m_fileHeader.bfType, 0) << "a failed load must not leave header fields behind";
        EXPECT_EQ(image.m_infoHeader.biWidth, 0);
    }
}

TEST_F(BmpLoad, ReadsPixelBlockFromOffBits)
{
    const Bytes pixels = Pattern(24);
    CBmpImage image;
    // A row of 4 pixels is 12 bytes, already a multiple of 4, so the stored block and the buffer
    // are the same 24 bytes.
    ASSERT_TRUE(image.Load(dir.Write("4x2.bmp", MakeBmp({}, pixels))));
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(image.m_infoHeader.biWidth, 4);
    EXPECT_EQ(image.m_infoHeader.biHeight, 2);
    EXPECT_EQ(image.m_fileHeader.bfOffBits, 54u);
    EXPECT_EQ(BufferOf(image), pixels);
}

TEST_F(BmpLoad, DropsRowPaddingWhateverSizeImageSays)
{
    // 101 pixels make rows of 303 bytes stored in 304.
    const Bytes packed = Pattern(101 * 3 * 2, 5);
    // 608 is the true size (2 x 304), 0 means not given, and 17 is wrong. All three must load
    // alike, so the row length has to come from the width, not from this field.
    for (const std::uint32_t sizeImage : {608u, 0u, 17u}) {
        SCOPED_TRACE(sizeImage);
        BmpHeaders h;
        h.width = 101;
        h.sizeImage = sizeImage;
        CBmpImage image;
        ASSERT_TRUE(image.Load(dir.Write("101x2.bmp", MakeBmp(h, fixture::PadRows(packed, 101, 2)))));
        EXPECT_EQ(image.PixelBytes(), 606u);
        EXPECT_EQ(BufferOf(image), packed);
        EXPECT_EQ(image.m_infoHeader.biSizeImage, sizeImage) << "header fields are kept as stored";
    }
}

TEST_F(BmpLoad, TopDownFileBecomesBottomUp)
{
    // Three rows of 2 pixels, stored top row first.
    const Bytes top = Pattern(6, 1), middle = Pattern(6, 50), bottom = Pattern(6, 99);
    Bytes stored;
    // A row of 2 pixels has 6 bytes, so each gets 2 of padding. The rows start from different
    // values, so that a swapped or unturned row cannot go unnoticed.
    for (const Bytes* row : {&top, &middle, &bottom}) {
        stored.insert(stored.end(), row->begin(), row->end());
        stored.insert(stored.end(), {0, 0});  // padding to 8 bytes
    }
    BmpHeaders h;
    h.width = 2;
    // A negative height is how a bitmap says that its top row comes first.
    h.height = -3;
    CBmpImage image;
    ASSERT_TRUE(image.Load(dir.Write("topdown.bmp", MakeBmp(h, stored))));
    // The sign goes once the rows are turned over; a height left at -3 would describe an order the
    // buffer no longer has.
    EXPECT_EQ(image.m_infoHeader.biHeight, 3);
    Bytes expected = bottom;
    expected.insert(expected.end(), middle.begin(), middle.end());
    expected.insert(expected.end(), top.begin(), top.end());
    EXPECT_EQ(BufferOf(image), expected);
}

TEST_F(BmpLoad, RowsTheFileDoesNotHoldInFullAreZero)
{
    // Three rows of a padded picture (stride 12, 9 bytes a row): the first
    // whole, five bytes of the second, none of the third.
    BmpHeaders h;
    h.width = 3;
    h.height = 3;
    // 12 bytes are the first row with its padding; the other 5 begin the second row.
    const Bytes stored = Pattern(12 + 5, 8);
    CBmpImage image;
    ASSERT_TRUE(image.Load(dir.Write("cut.bmp", MakeBmp(h, stored))));
    // 3 rows of 9 packed bytes. The five bytes of the second row are expected as zeros too: a row
    // counts only when all its pixels are there.
    Bytes expected(27, 0);
    std::copy(stored.begin(), stored.begin() + 9, expected.begin());
    EXPECT_EQ(BufferOf(image), expected);
    EXPECT_TRUE(messages.Messages().empty());

    // The last row may lack its padding, and only that: its pixels are all there.
    const Bytes unpadded = Pattern(12 + 9, 8);
    ASSERT_TRUE(image.Load(dir.Write("unpadded.bmp", MakeBmp(h, unpadded))));
    // The second row starts at byte 12 of the file's pixels but at byte 9 of the buffer, which has
    // no padding. The first row in expected still holds, as both patterns begin alike.
    std::copy(unpadded.begin() + 12, unpadded.end(), expected.begin() + 9);
    EXPECT_EQ(BufferOf(image), expected);
}

// A file that holds no row at all is no picture: nothing is allocated for
// it, however many rows its header claims.
TEST_F(BmpLoad, AFileThatHoldsNoRowIsRefused)
{
    BmpHeaders far;
    far.offBits = 5000;
    Bytes beyond = MakeBmp(far, {});
    // The pixel offset of 5000 now lies far past the end of the file.
    beyond.resize(54);  // the file ends right after its headers
    // A row takes 768 bytes and the file gets 10, so not even one row is whole.
    BmpHeaders wide;
    wide.width = 256;
    wide.height = 26754;
    // 26754 x 26754 x 3 is 2147329548 bytes, just under the 2 GiB limit. The refusal must
    // therefore come from the missing rows and not from the size check.
    BmpHeaders bomb;
    bomb.width = 26754;
    bomb.height = 26754;
    for (const auto& [name, file, rows] : {std::tuple{"far.bmp", beyond, 2},
                                           {"wide.bmp", MakeBmp(wide, Pattern(10)), 26754},
                                           {"bomb.bmp", MakeBmp(bomb, {}), 26754}}) {
        SCOPED_TRACE(name);
        CBmpImage image;
        const auto read = image.Read(dir.Write(name, file));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().cause,
                  "it holds none of its " + std::to_string(rows) + " rows (the file ends before its pixel data).");
        EXPECT_TRUE(image.IsEmpty());
    }
}

// Pixels that need more memory than this process may have are refused with
// both figures, before anything is allocated.
TEST_F(BmpLoad, APictureBeyondTheMemoryBudgetIsRefused)
{
    BmpHeaders h;
    h.width = 100;
    h.height = 100;  // 30 000 bytes of pixels and a row of 300
    const std::filesystem::path file = dir.Write("big.bmp", MakeBmp(h, Pattern(30000)));
    // The need is 30000 + 300 = 30300 bytes. One byte less must be refused, and the exact amount
    // accepted by the same record afterwards.
    CapAvailableMemory(30299);
    CBmpImage image;
    const auto refused = image.Read(file);
    CapAvailableMemory(30300);
    const auto read = image.Read(file);
    // Lifted before the assertions: a failing ASSERT leaves the test at once, and the cap would
    // then stay in force for later tests.
    CapAvailableMemory(std::nullopt);
    ASSERT_FALSE(refused);
    // The available 30299 bytes appear as 30.2, cut rather than rounded. Rounding would print 30.3
    // for both figures and make the refusal look senseless.
    EXPECT_EQ(refused.error().cause, "its picture of 100 x 100 pixels needs 30.3 kB, 30.2 kB available.");
    EXPECT_TRUE(read);
}

// A pixel offset that points into the headers (0, say) means the pixels
// that follow them, as other readers take it.
TEST_F(BmpLoad, AnOffsetInsideTheHeadersReadsFromTheirEnd)
{
    BmpHeaders h;
    h.offBits = 0;
    Bytes file = MakeBmp(h, {});
    const Bytes pixels = Pattern(24, 3);
    // Leaves just the headers, so that the pixels appended next start at byte 54 whatever MakeBmp
    // did with an offset of 0.
    file.resize(54);
    file.insert(file.end(), pixels.begin(), pixels.end());
    CBmpImage image;
    ASSERT_TRUE(image.Load(dir.Write("zero.bmp", file)));
    EXPECT_EQ(BufferOf(image), pixels);
}

TEST_F(BmpLoad, LongerInfoHeaderIsPassedOver)
{
    BmpHeaders h;
    h.infoSize = 124;
    // 14 bytes of file header and 124 of info header. A reader that took the pixels from byte 54
    // would return header bytes instead.
    h.offBits = 138;
    const Bytes pixels = Pattern(24, 11);
    CBmpImage image;
    ASSERT_TRUE(image.Load(dir.Write("v5.bmp", MakeBmp(h, pixels))));
    EXPECT_EQ(image.m_infoHeader.biSize, 124u);
    EXPECT_EQ(BufferOf(image), pixels);
}

// One header that must be refused. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct Refusal {
    const char* name;
    BmpHeaders headers;
    const wchar_t* reason;  // part of the message
};

class BmpRefusal : public BmpLoad, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BmpRefusal, IsReportedOnceAndLeavesLoadedRecordAsItWas)
{
    CBmpImage image;
    ASSERT_TRUE(image.Load(dir.Write("good.bmp", MakeBmp({}, Pattern(24)))));
    CBmpImage before;
    // SetPixels gives the second record a buffer of its own, but it also writes info header
    // fields. The headers are therefore copied after it; the other way round, they could be
    // altered again.
    before.SetPixels(image.m_pPixels.get(), &image.m_infoHeader.biWidth, &image.m_infoHeader.biHeight);
    before.m_fileHeader = image.m_fileHeader;
    before.m_infoHeader = image.m_infoHeader;

    const Refusal& refusal = GetParam();
    // 64 bytes are more than the default picture's 24, which keeps a shortage of pixels from being
    // the reason in the cases that change only the layout.
    EXPECT_FALSE(image.Load(dir.Write("bad file.bmp", MakeBmp(refusal.headers, Pattern(64)))));
    // The good load reported nothing, so the one message belongs to the refused file.
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::wstring& message = messages.Messages().front();
    EXPECT_NE(message.find(L"bad file.bmp"), std::wstring::npos) << "names the file";
    EXPECT_NE(message.find(refusal.reason), std::wstring::npos);
    EXPECT_TRUE(HeadersEqual(image, before));
    EXPECT_EQ(BufferOf(image), BufferOf(before));
}

// Starts from the default header, which loads, so a case differs from a good file only in what it
// changes. A lambda passed here must capture nothing, or it will not convert to a function
// pointer.
BmpHeaders With(void (*change)(BmpHeaders&))
{
    BmpHeaders h;
    change(h);
    return h;
}

// The size cases sit at awkward places. 715827883 x 1 x 3 is 2147483649 bytes, just past the
// limit; 3000000 x 2000000 overflows 32 bits even as a pixel count; and INT32_MIN has no positive
// counterpart in 32 bits, so turning the height's sign over needs a wider type.
INSTANTIATE_TEST_SUITE_P(
    Headers, BmpRefusal,
    ::testing::Values(Refusal{"signature", With([](BmpHeaders& h) { h.type = 0x4142; }), L"signature"},
                      Refusal{"core_header", With([](BmpHeaders& h) { h.infoSize = 12; }), L"info header"},
                      Refusal{"bits8", With([](BmpHeaders& h) { h.bitCount = 8; }), L"8 bits per pixel"},
                      Refusal{"bits32", With([](BmpHeaders& h) { h.bitCount = 32; }), L"32 bits per pixel"},
                      Refusal{"rle", With([](BmpHeaders& h) { h.compression = 1; }), L"compressed"},
                      Refusal{"bitfields", With([](BmpHeaders& h) { h.compression = 3; }), L"compressed"},
                      Refusal{"width0", With([](BmpHeaders& h) { h.width = 0; }), L"width is 0"},
                      Refusal{"negwidth", With([](BmpHeaders& h) { h.width = -4; }), L"width is -4"},
                      Refusal{"height0", With([](BmpHeaders& h) { h.height = 0; }), L"height is 0"},
                      Refusal{"huge", With([](BmpHeaders& h) { h.width = 3000000, h.height = 2000000; }), L"too large"},
                      Refusal{"justover", With([](BmpHeaders& h) { h.width = 715827883, h.height = 1; }), L"too large"},
                      Refusal{"minheight", With([](BmpHeaders& h) { h.height = INT32_MIN; }), L"too large"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BmpLoad, SecondLoadReplacesTheFirst)
{
    CBmpImage image;
    ASSERT_TRUE(image.Load(dir.Write("a.bmp", MakeBmp({}, Pattern(24, 1)))));
    BmpHeaders h;
    // The second picture needs 48 bytes where the first had 24, so a buffer kept at its old size
    // would not do.
    h.width = 8;
    const Bytes pixels = Pattern(48, 2);
    ASSERT_TRUE(image.Load(dir.Write("b.bmp", MakeBmp(h, pixels))));
    EXPECT_EQ(image.m_infoHeader.biWidth, 8);
    EXPECT_EQ(BufferOf(image), pixels);
}

TEST_F(BmpLoad, NonAsciiFileName)
{
    CBmpImage image;
    // The name holds a two-byte and a three-byte UTF-8 character.
    EXPECT_TRUE(image.Load(dir.Write("f\xC3\xA9nwo \xE5\x9B\xBE.bmp", MakeBmp({}, Pattern(24)))));
    // A name that is not valid UTF-8 still gives a readable message.
    EXPECT_FALSE(image.Load(dir.Write("bad\xFF.bmp", MakeBmp(With([](BmpHeaders& h) { h.bitCount = 1; }), {}))));
    ASSERT_EQ(messages.Messages().size(), 1u);
    // The stray byte 0xFF shows as U+FFFD, the Unicode replacement character, and the rest of the
    // name is kept.
    EXPECT_NE(messages.Messages()[0].find(L"bad\uFFFD.bmp"), std::wstring::npos);
}

TEST(BmpSetPixels, CopiesBufferAndSetsInfoHeader)
{
    Bytes source = Pattern(24);
    const std::int32_t w = 4, h = 2;
    CBmpImage image;
    // This value and the 999 below are markers, set beforehand to show which fields SetPixels
    // leaves alone.
    image.m_fileHeader.bfOffBits = 77;
    image.m_infoHeader.biSizeImage = 999;
    image.SetPixels(source.data(), &w, &h);
    source[0] ^= 0xFF;  // the record keeps its own copy
    EXPECT_EQ(image.m_infoHeader.biWidth, 4);
    EXPECT_EQ(image.m_infoHeader.biHeight, 2);
    EXPECT_EQ(image.m_infoHeader.biBitCount, 24);
    EXPECT_EQ(image.m_infoHeader.biPlanes, 1);
    EXPECT_EQ(image.m_infoHeader.biSize, 40u);
    EXPECT_EQ(image.m_infoHeader.biCompression, 0u);
    EXPECT_EQ(image.m_infoHeader.biSizeImage, 999u) << "left as it was";
    EXPECT_EQ(image.m_fileHeader.bfOffBits, 77u) << "left as it was";
    EXPECT_EQ(BufferOf(image), Pattern(24));
}

// 336 - 3 = 333 on each side, and 333 x 333 x 3 = 332667 bytes, all of value 100 and without row
// padding.
TEST(BmpPlaceholder, EmptyRecordBecomesGreyOnceAtPaneSizeLessThree)
{
    CBmpImage image;
    image.MakePlaceholderIfEmpty(336, 336);
    EXPECT_EQ(image.m_infoHeader.biWidth, 333);
    EXPECT_EQ(image.m_infoHeader.biHeight, 333);
    EXPECT_EQ(image.m_infoHeader.biBitCount, 24);
    EXPECT_EQ(image.m_infoHeader.biSize, 40u);
    ASSERT_EQ(image.PixelBytes(), 332667u);
    EXPECT_EQ(BufferOf(image), Bytes(332667, 100));

    // An unchanged address shows that the second call did not allocate again.
    const std::uint8_t* buffer = image.m_pPixels.get();
    image.MakePlaceholderIfEmpty(200, 100);  // not empty any more: kept
    EXPECT_EQ(image.m_pPixels.get(), buffer);
    EXPECT_EQ(image.m_infoHeader.biWidth, 333);
}

// Each side is the pane's less 3, but not below 0: a pane of 336 x 1 gives 333 x 0, not 333 x -2.
// A negative side would otherwise end up in an allocation size.
TEST(BmpPlaceholder, TinyPanesAllocateNothingNegative)
{
    struct Case {
        std::int32_t paneWidth, paneHeight, width, height;
    };
    for (const Case c : {Case{336, 3, 333, 0}, Case{336, 1, 333, 0}, Case{2, 50, 0, 47}, Case{-10, -10, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.paneWidth << "x" << c.paneHeight);
        CBmpImage image;
        image.MakePlaceholderIfEmpty(c.paneWidth, c.paneHeight);
        EXPECT_EQ(image.m_infoHeader.biWidth, c.width);
        EXPECT_EQ(image.m_infoHeader.biHeight, c.height);
        EXPECT_EQ(image.PixelBytes(), 0u);
        // Height alone decides. The 2 x 50 pane gives 0 x 47, which has no bytes and still does
        // not count as empty.
        EXPECT_EQ(image.IsEmpty(), c.height == 0) << "a height of 0 keeps the record empty";
    }
}

// A width without a height is still an empty record, so the placeholder replaces the 10 with 20 -
// 3 = 17.
TEST(BmpPlaceholder, LoadedFileWithHeightZeroCountsAsEmpty)
{
    CBmpImage image;
    image.m_infoHeader.biWidth = 10;  // as if header fields were set but no rows
    image.MakePlaceholderIfEmpty(20, 20);
    EXPECT_EQ(image.m_infoHeader.biWidth, 17);
    EXPECT_EQ(BufferOf(image), Bytes(17 * 17 * 3, 100));
}

}  // namespace

namespace {

TEST_F(BmpLoad, ReadGivesRowsMissingAndFailuresAsValuesAndReportsNothing)
{
    BmpHeaders h;
    h.width = 16;
    h.height = 16;  // rows of 48 bytes, 768 in all
    const Bytes whole = MakeBmp(h, Pattern(768));
    struct Cut {
        std::size_t pixelBytes;
        std::int64_t missing;
    };
    // Only whole rows count. 48 * 5 + 47 bytes hold five rows and all but one byte of a sixth, so
    // 16 - 5 = 11 are missing.
    for (const Cut c : {Cut{768, 0}, Cut{767, 1}, Cut{48 * 5 + 47, 11}, Cut{48, 15}}) {
        SCOPED_TRACE(c.pixelBytes);
        CBmpImage image;
        const auto read =
            image.Read(dir.Write("cut.bmp", Bytes(whole.begin(), whole.begin() + 54 + long(c.pixelBytes))));
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, c.missing);
        // The height stays as the header has it; the shortage is told only by the returned count.
        EXPECT_EQ(image.m_infoHeader.biHeight, 16);
    }

    struct Failing {
        std::filesystem::path file;
        std::wstring messageStart;
        std::string cause;
        // Among these cases it is set only for the 8-bit file, not for files that are missing, cut
        // short or of impossible size.
        bool otherLayout;
    };
    // The flat and huge files hold no pixels, yet their causes name the width and the size: those
    // header checks must come before the search for rows.
    const Failing cases[] = {
        {dir.Path() / "absent.bmp", L"Invalid File ", "no such file.", false},
        {dir.Write("short.bmp", Bytes(whole.begin(), whole.begin() + 30)),
         L"Failed to read BMPInfoHeader Informations ", "the file ends before its header does.", false},
        {dir.Path(), L"Failed to read BMPInfoHeader Informations ", "it is a folder.", false},
        {dir.Write("pal.bmp", MakeBmp(With([](BmpHeaders& b) { b.bitCount = 8; }), Bytes(8))), L"Cannot show \"",
         "it has 8 bits per pixel; only 24-bit bitmaps can be shown.", true},
        {dir.Write("flat.bmp", MakeBmp(With([](BmpHeaders& b) { b.width = 0; }), {})), L"Cannot show \"",
         "its width is 0; it must be at least 1.", false},
        {dir.Write("huge.bmp", MakeBmp(With([](BmpHeaders& b) { b.width = 715827883, b.height = 1; }), {})),
         L"Cannot show \"", "its picture of 715827883 x 1 pixels is too large (2 GiB or more of pixels).", false},
    };
    for (const Failing& c : cases) {
        SCOPED_TRACE(c.file.string());
        CBmpImage image;
        const auto read = image.Read(c.file);
        ASSERT_FALSE(read);
        // rfind with position 0 can match only at the start, so this tests a prefix.
        EXPECT_EQ(read.error().message.rfind(c.messageStart, 0), 0u);
        EXPECT_EQ(read.error().cause, c.cause);
        EXPECT_EQ(read.error().otherLayout, c.otherLayout);
        EXPECT_TRUE(image.IsEmpty());
        EXPECT_EQ(image.m_pPixels, nullptr);
    }
    EXPECT_TRUE(messages.Messages().empty()) << "Read reports nothing; Load does";
}

// The limit is on width x height x 3, below 2^31. 46341 x 15446 gives 2147349258 and fits; one
// more row gives 2147488281 and does not. For 2^31 x 2^31 the byte count overflows even 64 bits,
// so a plain product would not do. A height of 0 fits beside any width here.
TEST(PixelLimit, OneBoundForEveryPicture)
{
    EXPECT_TRUE(FitsPixelLimit(715827882, 1));  // 2147483646 bytes
    EXPECT_FALSE(FitsPixelLimit(715827883, 1));
    EXPECT_TRUE(FitsPixelLimit(46341, 15446));
    EXPECT_FALSE(FitsPixelLimit(46341, 15447));
    EXPECT_FALSE(FitsPixelLimit(std::int64_t{1} << 31, 1));
    EXPECT_FALSE(FitsPixelLimit(std::int64_t{1} << 31, std::int64_t{1} << 31));
    EXPECT_TRUE(FitsPixelLimit(std::int64_t{1} << 40, 0));
    EXPECT_EQ(TooLargeReason(50000, 50000),
              "its picture of 50000 x 50000 pixels is too large (2 GiB or more of pixels).");
}

TEST(BmpRecord, AMoveHandsTheBufferOver)
{
    CBmpImage image;
    const Bytes pixels = Pattern(24);
    const std::int32_t w = 4, h = 2;
    image.SetPixels(pixels.data(), &w, &h);
    const std::uint8_t* buffer = image.m_pPixels.get();
    CBmpImage moved(std::move(image));
    EXPECT_EQ(moved.m_pPixels.get(), buffer);
    EXPECT_EQ(moved.m_infoHeader.biWidth, 4);
    // The source is read after the move on purpose: it must become empty, or its header would
    // claim pixels it no longer owns.
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.m_pPixels, nullptr);
}

}  // namespace
