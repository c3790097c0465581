// Between the core's packed bottom-up BGR buffers and QImage, and encoding.
#include <gtest/gtest.h>

#include <atomic>

#include "BmpWriter.h"
#include "Picture.h"
#include "PictureFixture.h"

namespace {

using fixture::Bytes;

// Takes generated BGR pictures through QImage and back, and through the encoders and ReadPicture,
// expecting the same pixels byte for byte. The core's buffers hold the bottom row first with no
// padding, while a QImage holds the top row first and pads its rows to 4 bytes, so each conversion
// has to turn the rows over and step by different row lengths: 15 and 16 bytes at width 5. The
// later tests cover progress counts, refused formats and sizes, and the format lists that Qt
// supplies.
TEST(PictureConversion, BottomUpBgrBecomesTopDownRgbAndBack)
{
    // Odd widths: rows of width x 3 bytes are not a multiple of 4.
    // Heights past 64 rows cross the bands that conversions work in.
    for (const auto& [w, h] :
         {std::pair{1, 1}, std::pair{5, 3}, std::pair{8, 2}, std::pair{7, 9}, std::pair{3, 130}, std::pair{70, 65}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const fixture::Bgr source = fixture::PatternBgr(w, h);
        const QImage rgb = ToQImage(source.pixels.data(), w, h);
        ASSERT_EQ(rgb.format(), QImage::Format_RGB888);
        ASSERT_EQ(rgb.size(), QSize(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(rgb.pixel(x, y), fixture::SeenAt(source.pixels.data(), w, h, x, y)) << x << "," << y;

        const QImage bgr = ToBgrQImage(source.pixels.data(), w, h);
        EXPECT_EQ(bgr.format(), QImage::Format_BGR888);
        EXPECT_EQ(bgr.convertToFormat(QImage::Format_RGB888), rgb);
        EXPECT_EQ(BgrFromQImage(rgb), source.pixels);
        EXPECT_EQ(BgrFromQImage(bgr), source.pixels);
        EXPECT_EQ(BgrFromQImage(rgb.convertToFormat(QImage::Format_RGB32)), source.pixels);
        EXPECT_EQ(BgrFromQImage(rgb.convertToFormat(QImage::Format_ARGB32)), source.pixels);
    }
}

TEST(PictureConversion, EmptySizesGiveNullImagesAndEmptyBuffers)
{
    // An empty vector may hand out a null pointer, so the sizes have to be checked before any
    // pixel is read. A negative width counts as empty too.
    const Bytes none;
    EXPECT_TRUE(ToQImage(none.data(), 0, 4).isNull());
    EXPECT_TRUE(ToQImage(none.data(), 4, 0).isNull());
    EXPECT_TRUE(ToBgrQImage(none.data(), -1, 3).isNull());
    EXPECT_TRUE(BgrFromQImage(QImage()).empty());
}

TEST(PictureConversion, AlphaIsDroppedAndColoursKeptAsStored)
{
    // Straight alpha, so the colour is stored unscaled. Going through a premultiplied format would
    // lose it: the first pixel would become black and the 200 of the second about 100.
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(10, 20, 30, 0));  // transparent, but it stores a colour
    image.setPixel(1, 0, qRgba(200, 100, 50, 128));
    EXPECT_EQ(BgrFromQImage(image), (Bytes{30, 20, 10, 50, 100, 200}));
}

TEST(PictureEncoding, EveryOfferedFormatReadsBackTheSamePixels)
{
    const fixture::TempDir dir;
    const fixture::Bgr source = fixture::PatternBgr(7, 5);
    // The names come without a dot. Every format listed must be lossless, because the pixels are
    // compared exactly after reading back.
    const std::vector<std::string> extensions = EncodableExtensions();
    EXPECT_EQ(extensions.front(), "bmp");
    EXPECT_NE(std::find(extensions.begin(), extensions.end(), "png"), extensions.end());
    for (const std::string& extension : extensions) {
        SCOPED_TRACE(extension);
        // A dot before the extension is accepted here, and the bare name is accepted below.
        const auto bytes = EncodePicture(source.pixels.data(), source.width, source.height, "." + extension);
        ASSERT_TRUE(bytes) << bytes.error();
        const auto read = ReadPicture(dir.Write("out." + extension, *bytes), CutShort::Refuse);
        ASSERT_TRUE(read) << read.error();
        // Compares the decoded buffer whole, which also settles its row order and that it has no
        // padding.
        EXPECT_EQ(Bytes(read->image.m_pPixels.get(), read->image.m_pPixels.get() + read->image.PixelBytes()),
                  source.pixels);
        EXPECT_TRUE(read->notes.empty());

        const auto fromImage = EncodePicture(ToQImage(source.pixels.data(), source.width, source.height), extension);
        ASSERT_TRUE(fromImage) << fromImage.error();
        EXPECT_EQ(*fromImage, *bytes) << "both routes give the same file";
    }
    // Capitals select the same encoder.
    const auto bmp = EncodePicture(source.pixels.data(), source.width, source.height, "BMP");
    ASSERT_TRUE(bmp);
    EXPECT_EQ(*bmp, EncodeBmp24(source.pixels.data(), source.width, source.height).value()) << "bitmaps are the core's";
}

TEST(PictureEncoding, PicturesLargerThanTheFirstBytesReadWhole)
{
    const fixture::TempDir dir;
    fixture::Bgr source = fixture::PatternBgr(400, 300);
    std::uint32_t state = 12345;  // noise, which no encoder can shrink much
    // The state wraps at 32 bits, which is well defined for unsigned numbers. The top byte is used
    // because the low bits of such a generator repeat after short runs.
    for (std::uint8_t& byte : source.pixels) byte = std::uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    for (const char* extension : {"png", "ppm"}) {
        const auto bytes = EncodePicture(source.pixels.data(), source.width, source.height, extension);
        ASSERT_TRUE(bytes) << bytes.error();
        // Guards the test itself: the raw picture is 400 x 300 x 3 = 360,000 bytes, but a file
        // that shrank below this limit would no longer try the case.
        ASSERT_GT(bytes->size(), 65536u) << "longer than the bytes that tell the format";
        const auto read = ReadPicture(dir.Write(std::string("big.") + extension, *bytes), CutShort::Refuse);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(Bytes(read->image.m_pPixels.get(), read->image.m_pPixels.get() + read->image.PixelBytes()),
                  source.pixels);
    }
}

// For a progress display: the encoder counts its bytes as they come, and the
// reader tells the bytes the decoder has taken, rising to the whole file.
TEST(PictureProgress, EncodingCountsItsBytesAndDecodingTellsHowFarItHasCome)
{
    const fixture::TempDir dir;
    fixture::Bgr source = fixture::PatternBgr(400, 300);
    std::uint32_t state = 777;  // noise: a file of many reads
    for (std::uint8_t& byte : source.pixels) byte = std::uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    for (const char* extension : {"png", "ppm", "bmp"}) {
        SCOPED_TRACE(extension);
        // Atomic, so another thread may read the count while the encoder adds to it.
        std::atomic<std::uint64_t> written{0};
        const auto bytes = EncodePicture(source.pixels.data(), source.width, source.height, extension, &written);
        ASSERT_TRUE(bytes) << bytes.error();
        // Bitmaps are the core's, made at once in memory: nothing to tell.
        EXPECT_EQ(written, std::string(extension) == "bmp" ? 0u : bytes->size());

        // Each report as a pair: bytes taken so far, then the size of the file.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
        const auto read = ReadPicture(dir.Write(std::string("p.") + extension, *bytes), CutShort::Refuse, 0,
                                      [&](std::uint64_t done, std::uint64_t total) { told.emplace_back(done, total); });
        ASSERT_TRUE(read) << read.error();
        if (std::string(extension) == "bmp") {
            EXPECT_TRUE(told.empty());  // the core's reader: quick, and tells nothing
            // Must skip the checks below, since told is empty here and has no last element.
            continue;
        }
        ASSERT_GT(told.size(), 1u);
        for (std::size_t i = 0; i < told.size(); ++i) {
            EXPECT_EQ(told[i].second, bytes->size());
            EXPECT_LE(told[i].first, told[i].second);
            // The first report has none before it. Equal neighbours are allowed, falling ones are
            // not.
            if (i > 0) {
                EXPECT_GE(told[i].first, told[i - 1].first);
            }
        }
        // The last report need not reach the full size, only pass nine tenths of it: about 324,000
        // for a ppm of some 360,000 bytes.
        EXPECT_GT(told.back().first, bytes->size() * 9 / 10);
    }
}

TEST(PictureEncoding, FormatsNotOfferedAndEmptyPicturesAreRefused)
{
    const fixture::Bgr source = fixture::PatternBgr(3, 2);
    // An extension must match as a whole, so .bmp.txt is refused although it contains .bmp.
    for (const char* extension : {".gif", ".jpg", "", ".bmp.txt"}) {
        const auto bytes = EncodePicture(source.pixels.data(), source.width, source.height, extension);
        ASSERT_FALSE(bytes) << extension;
        // The message lists what is offered, so this text depends on bmp and png being the first
        // two, in that order.
        EXPECT_NE(bytes.error().find(".bmp, .png"), std::string::npos) << bytes.error();
    }
    for (const char* extension : {".bmp", ".png"}) {
        // The extension is a good one, so the refusal can come from the zero width alone.
        const auto bytes = EncodePicture(source.pixels.data(), 0, 2, extension);
        ASSERT_FALSE(bytes) << extension;
        EXPECT_NE(bytes.error().find("0 x 2 pixels cannot be stored"), std::string::npos) << bytes.error();
    }
}

TEST(PictureFormats, AskedOfQtAtRunTime)
{
    const std::vector<std::string> readable = ReadableFormats();
    // These depend on the Qt image plugins found at run time, so a setup without the jpeg plugin
    // fails here.
    for (const char* format : {"bmp", "png", "jpeg", "ppm"})
        EXPECT_NE(std::find(readable.begin(), readable.end(), format), readable.end()) << format;
    EXPECT_TRUE(std::is_sorted(readable.begin(), readable.end()));
    const std::vector<std::string> writable = WritableFormats();
    EXPECT_NE(std::find(writable.begin(), writable.end(), "png"), writable.end());

    const QString filter = FileDialogFilter();
    EXPECT_TRUE(filter.startsWith("Pictures (*.")) << filter.toStdString();
    EXPECT_TRUE(filter.endsWith(")"));
    // A pattern may stand in the middle, first or last in the list. Matching the character on each
    // side keeps a short name from being found inside a longer one, as svg would be in *.svgz.
    for (const std::string& format : readable)
        EXPECT_TRUE(filter.contains(QString::fromStdString(" *." + format + " ")) ||
                    filter.contains(QString::fromStdString("(*." + format + " ")) ||
                    filter.contains(QString::fromStdString(" *." + format + ")")))
            << format;
}

}  // namespace
