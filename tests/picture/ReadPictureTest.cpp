// Reading pictures of every kind: what is cut short, what does not fit 8-bit
// RGB, what cannot be read, and the BMP corpus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>

#include "BmpWriter.h"
#include "MemoryBudget.h"
#include "Picture.h"
#include "PictureFixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

Bytes PixelsOf(const PictureFile& picture)
{
    const std::uint8_t* p = picture.image.m_pPixels.get();
    return Bytes(p, p + picture.image.PixelBytes());
}

std::uint32_t Le32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::string Quoted(const fs::path& file)
{
    return "\"" + file.string() + "\"";
}

// ---------------------------------------------------------------------------
// Pixels cut short

struct CutShortCase {
    std::string name;
    Bytes whole;
    std::size_t cutAt;
    std::string refusal;       // what Refuse says after the file's name
    bool kept;                 // FillBlack still gives a picture
    std::int64_t missingRows;  // and says so (-1: some, counted from the data)
    bool incomplete;
};

std::vector<CutShortCase> CutShortCases()
{
    std::vector<CutShortCase> cases;
    // 16 x 10 at 24 bits: rows of 48 bytes from byte 54; the cut leaves 4
    // rows and 5 bytes of the fifth, which is black like the rows after it.
    const fixture::Bgr bgr = fixture::PatternBgr(16, 10);
    cases.push_back({"bmp24", EncodeBmp24(bgr.pixels.data(), 16, 10).value(), 54 + 48 * 4 + 5,
                     "6 of its 10 rows are missing (the file ends inside its pixel data).", true, 6, false});
    // An 8-bit bitmap goes to Qt's reader; the rows are counted the same way.
    QImage indexed = fixture::Gradient(16, 10).convertToFormat(QImage::Format_Indexed8);
    const Bytes bmp8 = fixture::Encoded(indexed, "BMP");
    cases.push_back({"bmp8", bmp8, Le32(bmp8, 10) + 16 * 3 + 2,
                     "7 of its 10 rows are missing (the file ends inside its pixel data).", true, 7, false});
    const Bytes png = fixture::Encoded(fixture::Gradient(64, 48), "PNG");
    cases.push_back({"png", png, png.size() * 6 / 10, "the file ends inside its pixel data.", true, -1, false});
    // Busy pixels, so that the coded data is most of the file.
    const fixture::Bgr busy = fixture::PatternBgr(64, 48);
    const Bytes jpeg = fixture::Encoded(ToQImage(busy.pixels.data(), 64, 48), "JPEG", 90);
    cases.push_back({"jpeg", jpeg, jpeg.size() * 6 / 10, "the file ends inside its pixel data.", true, -1, false});
    // Several scans, each followed by more segments.
    const Bytes progressive = fixture::Encoded(ToQImage(busy.pixels.data(), 64, 48), "JPEG", 90, true);
    const Bytes sof2 = {0xFF, 0xC2};  // the frame marker of a progressive JPEG
    EXPECT_NE(std::search(progressive.begin(), progressive.end(), sof2.begin(), sof2.end()), progressive.end());
    cases.push_back({"jpeg_progressive", progressive, progressive.size() * 6 / 10,
                     "the file ends inside its pixel data.", true, 0, true});
    // An end-of-image marker inside a comment is no end of the file.
    const Bytes commented = fixture::WithSegment(jpeg, 0xFE, {'x', 0xFF, 0xD9, 'y'});
    cases.push_back({"jpeg_comment", commented, commented.size() * 6 / 10, "the file ends inside its pixel data.", true,
                     -1, false});
    return cases;
}

TEST(PictureCutShort, RefusedNamingWhatIsMissingOrKeptAndCounted)
{
    const fixture::TempDir dir;
    for (const CutShortCase& c : CutShortCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.whole.empty());
        const fs::path whole = dir.Write(c.name + "-whole", c.whole);
        const auto good = ReadPicture(whole, CutShort::Refuse);
        ASSERT_TRUE(good) << good.error();
        EXPECT_EQ(good->missingRows, 0);
        EXPECT_FALSE(good->incomplete);
        EXPECT_TRUE(good->notes.empty());

        const fs::path cut = dir.Write(c.name + "-cut", fixture::Cut(c.whole, c.cutAt));
        const auto refused = ReadPicture(cut, CutShort::Refuse);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "cannot read " + Quoted(cut) + ": " + c.refusal);

        const auto kept = ReadPicture(cut, CutShort::FillBlack);
        ASSERT_EQ(kept.has_value(), c.kept) << (kept ? "" : kept.error());
        if (!kept) continue;
        if (c.missingRows >= 0) {
            EXPECT_EQ(kept->missingRows, c.missingRows);
        } else {
            EXPECT_GT(kept->missingRows, 0);
            EXPECT_LT(kept->missingRows, good->image.m_infoHeader.biHeight);
        }
        EXPECT_EQ(kept->incomplete, c.incomplete);
        EXPECT_EQ(kept->notes.size(), 1u) << ::testing::PrintToString(kept->notes);
        EXPECT_EQ(kept->image.m_infoHeader.biWidth, good->image.m_infoHeader.biWidth);
        EXPECT_EQ(kept->image.m_infoHeader.biHeight, good->image.m_infoHeader.biHeight);
        if (c.missingRows <= 0) continue;
        // Bottom-up files lose their top rows: the buffer's last ones, black.
        const Bytes pixels = PixelsOf(*kept), expected = PixelsOf(*good);
        const std::size_t rowBytes = std::size_t(kept->image.m_infoHeader.biWidth) * 3;
        const std::size_t wholeBytes = rowBytes * std::size_t(10 - c.missingRows);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + std::ptrdiff_t(wholeBytes), expected.begin()));
        EXPECT_TRUE(std::all_of(pixels.begin() + std::ptrdiff_t(wholeBytes), pixels.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

// A PNG or a JPEG of one scan cut short opens as a bitmap does: the rows
// its data holds as the whole file gives them, black rows after them, and a
// note that counts them; the more of the file, the more rows. A JPEG that
// its EXIF orientation turns, whose missing rows would not be at the
// bottom, stays incomplete; a PNG that lacks only its end chunk is whole.
TEST(PictureCutShort, PngAndJpegShowTheRowsTheyHoldThenBlackRows)
{
    const fixture::TempDir dir;
    // Noise, so that the image data is most of the file.
    constexpr int kRows = 160;  // ten rows of JPEG blocks
    QImage busyImage(64, kRows, QImage::Format_RGB888);
    std::uint32_t state = 12345;
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < 64; ++x) {
            state = state * 1664525u + 1013904223u;
            busyImage.setPixel(x, y, qRgb(state >> 24, state >> 16 & 0xFF, state >> 8 & 0xFF));
        }
    const QImage palette = busyImage.convertToFormat(QImage::Format_Indexed8);
    const QImage deep = busyImage.convertToFormat(QImage::Format_RGBA64);
    const struct {
        const char* name;
        Bytes whole;
        int sameRowsShort;  // rows before the cut that may differ from the whole file's
    } cases[] = {
        {"png", fixture::Encoded(busyImage, "PNG"), 0},
        {"palette png", fixture::Encoded(palette, "PNG"), 0},
        {"16-bit png", fixture::Encoded(deep, "PNG"), 0},
        // libjpeg's smooth upsampling blends the last row held with the grey
        // it makes up after it.
        {"jpeg", fixture::Encoded(busyImage, "JPEG", 90), 1},
    };
    for (const auto& c : cases) {
        const auto whole = ReadPicture(dir.Write("whole", c.whole), CutShort::Refuse);
        ASSERT_TRUE(whole) << whole.error();
        const Bytes expected = PixelsOf(*whole);
        const std::size_t rowBytes = 64 * 3;
        std::int64_t heldBefore = 0;
        for (const int tenths : {3, 5, 7, 9}) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(tenths) + " tenths");
            const auto kept =
                ReadPicture(dir.Write("cut", fixture::Cut(c.whole, c.whole.size() * tenths / 10)), CutShort::FillBlack);
            ASSERT_TRUE(kept) << kept.error();
            const std::int64_t missing = kept->missingRows, held = kRows - missing;
            ASSERT_TRUE(missing > 0 && missing < kRows) << missing;
            EXPECT_FALSE(kept->incomplete);
            std::vector<std::string> notes{std::to_string(missing) + " of its " + std::to_string(kRows) +
                                           " rows are missing (the file ends inside its pixel data); they show black"};
            notes.insert(notes.end(), whole->notes.begin(), whole->notes.end());
            EXPECT_EQ(kept->notes, notes);
            EXPECT_GE(held, heldBefore) << "more of the file holds no fewer rows";
            heldBefore = held;
            // Bottom-up: the missing rows come first, the rows held after them.
            const Bytes pixels = PixelsOf(*kept);
            ASSERT_EQ(pixels.size(), expected.size());
            const auto heldFrom = std::ptrdiff_t(std::size_t(missing + c.sameRowsShort) * rowBytes);
            EXPECT_TRUE(std::equal(pixels.begin() + heldFrom, pixels.end(), expected.begin() + heldFrom));
            EXPECT_TRUE(std::all_of(pixels.begin(), pixels.begin() + std::ptrdiff_t(std::size_t(missing) * rowBytes),
                                    [](std::uint8_t b) { return b == 0; }));
        }
    }

    // Every row there, only the chunk that ends the file missing.
    const Bytes png = fixture::Encoded(busyImage, "PNG");
    const auto unended = ReadPicture(dir.Write("unended", fixture::Cut(png, png.size() - 12)), CutShort::FillBlack);
    const auto wholePng = ReadPicture(dir.Write("whole", png), CutShort::Refuse);
    ASSERT_TRUE(unended && wholePng) << (unended ? "" : unended.error());
    EXPECT_EQ(unended->notes,
              std::vector<std::string>{"the chunk that ends the file is missing; every pixel is there"});
    EXPECT_EQ(unended->missingRows, 0);
    EXPECT_EQ(PixelsOf(*unended), PixelsOf(*wholePng));

    const Bytes turned = fixture::WithExifOrientation(fixture::Encoded(busyImage, "JPEG", 90), 6);  // a quarter turn
    const auto kept = ReadPicture(dir.Write("turned", fixture::Cut(turned, turned.size() / 2)), CutShort::FillBlack);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_TRUE(kept->incomplete);
    EXPECT_EQ(kept->missingRows, 0);
    EXPECT_EQ(kept->image.m_infoHeader.biWidth, kRows);
}

TEST(PictureCutShort, MissingPaddingOfTheLastRowLosesNoPixel)
{
    const fixture::TempDir dir;
    const fixture::Bgr bgr = fixture::PatternBgr(5, 3);  // rows of 15 bytes stored in 16
    const Bytes whole = EncodeBmp24(bgr.pixels.data(), 5, 3).value();
    const auto read = ReadPicture(dir.Write("a.bmp", fixture::Cut(whole, whole.size() - 1)), CutShort::Refuse);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(PixelsOf(*read), bgr.pixels);
}

// A file is read as what its bytes hold, whether named or piped, and
// whichever reader decodes it: the core takes 24-bit bitmaps with a long info
// header, Qt's reader the OS/2 ones (12 bytes) and the other bit counts.
Bytes Os2Bitmap24(std::int32_t width, std::int32_t height, const Bytes& pixels)
{
    Bytes out = {'B', 'M'};
    const auto put16 = [&out](std::uint32_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    const auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    put32(26 + std::uint32_t(pixels.size())), put32(0), put32(26);
    put32(12), put16(std::uint32_t(width)), put16(std::uint32_t(height)), put16(1), put16(24);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Writes the bytes into a FIFO from a thread of its own while the reader
// reads them from the other end, as `cat file |` would.
Result<PictureFile> ReadThroughPipe(const fixture::TempDir& dir, const Bytes& bytes, CutShort cutShort)
{
    const fs::path pipe = dir.Path() / "pipe";
    fs::remove(pipe);
    if (mkfifo(pipe.c_str(), 0600) != 0) return Failure("no FIFO");
    std::thread writer([&] {
        std::ofstream(pipe, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    });
    Result<PictureFile> read = ReadPicture(pipe, cutShort);
    writer.join();
    return read;
}

TEST(PictureCutShort, TheSameAnswerNamedOrPipedWhicheverReaderDecodes)
{
    const fixture::TempDir dir;
    const auto previous = std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not end the test
    const fixture::Bgr bgr = fixture::PatternBgr(5, 4);   // rows of 15 bytes stored in 16
    const Bytes padded = fixture::PadRows(bgr.pixels, 5, 4);
    const Bytes core = EncodeBmp24(bgr.pixels.data(), 5, 4).value();
    const Bytes os2 = Os2Bitmap24(5, 4, padded);
    fixture::BmpHeaders bomb;  // 606 bytes of a 16-bit bitmap of 16777233 x 13 pixels
    bomb.width = 16777233;
    bomb.height = 13;
    bomb.bitCount = 16;
    fixture::BmpHeaders empty;  // headers only, 26754 x 26754 pixels
    empty.width = 26754;
    empty.height = 26754;
    struct Case {
        const char* name;
        Bytes file;
        std::string refusal;       // empty: read whole
        std::int64_t keptMissing;  // rows missing when kept; -1: refused in every mode
    };
    const Case cases[] = {
        {"24-bit, whole", core, "", 0},
        {"24-bit, padding of its last row missing", fixture::Cut(core, core.size() - 1), "", 0},
        {"24-bit, a row and a half missing", fixture::Cut(core, core.size() - 24),
         "2 of its 4 rows are missing (the file ends inside its pixel data).", 2},
        {"OS/2 24-bit, whole", os2, "", 0},
        {"OS/2 24-bit, padding of its last row missing", fixture::Cut(os2, os2.size() - 1), "", 0},
        {"OS/2 24-bit, a row and a half missing", fixture::Cut(os2, os2.size() - 24),
         "2 of its 4 rows are missing (the file ends inside its pixel data).", 2},
        {"16-bit, holding not one of its long rows", fixture::MakeBmp(bomb, Bytes(552)),
         "it holds none of its 13 rows (the file ends before its pixel data).", -1},
        {"24-bit, headers only", fixture::MakeBmp(empty, {}),
         "it holds none of its 26754 rows (the file ends before its pixel data).", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path named = dir.Write("named.bmp", c.file);
        for (const CutShort mode : {CutShort::Refuse, CutShort::FillBlack}) {
            for (const bool piped : {false, true}) {
                SCOPED_TRACE(piped ? "piped" : "named");
                const Result<PictureFile> read = piped ? ReadThroughPipe(dir, c.file, mode) : ReadPicture(named, mode);
                const bool refused = !c.refusal.empty() && (mode == CutShort::Refuse || c.keptMissing < 0);
                ASSERT_EQ(read.has_value(), !refused) << (read ? "" : read.error());
                if (refused) {
                    EXPECT_TRUE(read.error().ends_with(": " + c.refusal)) << read.error();
                    continue;
                }
                EXPECT_EQ(read->missingRows, c.keptMissing);
                // The rows held, and black for the rest, a half row too.
                Bytes expected = bgr.pixels;
                std::fill(expected.end() - c.keptMissing * 15, expected.end(), 0);
                EXPECT_EQ(PixelsOf(*read), expected);
            }
        }
    }
    std::signal(SIGPIPE, previous);
}

// What a decoder finds wrong inside a file that seems whole is treated as a
// file cut short; a JPEG that lacks only the marker that ends it is read.
TEST(PictureCutShort, DamageADecoderFindsCountsAsCutShort)
{
    const fixture::TempDir dir;
    const fixture::Bgr busy = fixture::PatternBgr(64, 48);
    const Bytes jpeg = fixture::Encoded(ToQImage(busy.pixels.data(), 64, 48), "JPEG", 90);
    const Bytes png = fixture::Encoded(fixture::Gradient(64, 48), "PNG");
    // Coded data that stops early, followed by the marker that ends a file.
    Bytes stopped = fixture::Cut(jpeg, jpeg.size() * 6 / 10);
    stopped.insert(stopped.end(), {0xFF, 0xD9});
    // A header that claims 26000 x 26000 pixels over a few kilobytes of
    // coded data: too little for its blocks, refused before any decoding.
    Bytes claiming = jpeg;
    const Bytes sof0 = {0xFF, 0xC0};
    const auto frame = std::search(claiming.begin(), claiming.end(), sof0.begin(), sof0.end());
    ASSERT_NE(frame, claiming.end());
    for (const std::ptrdiff_t at : {5, 7}) frame[at] = 26000 >> 8, frame[at + 1] = 26000 & 0xFF;
    // A byte of the image data changed: its chunk's checksum no longer holds.
    Bytes flipped = png;
    flipped[png.size() - 20] ^= 0x40;
    struct Case {
        const char* name;
        Bytes file;
        std::string refusal;
        bool kept;  // opened all the same where cut-short files are, its rows counted
    };
    const Case cases[] = {
        {"JPEG whose data stops early", stopped, "the file ends inside its pixel data.", true},
        {"JPEG claiming far more than it holds", claiming, "the file ends inside its pixel data.", false},
        {"PNG with a damaged chunk", flipped, "its picture data is damaged (a chunk fails its checksum).", false},
    };
    const std::string counted = " of its 48 rows are missing (the file ends inside its pixel data); they show black";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.Write("damaged", c.file);
        const auto refused = ReadPicture(file, CutShort::Refuse);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "cannot read " + Quoted(file) + ": " + c.refusal);
        const auto kept = ReadPicture(file, CutShort::FillBlack);
        ASSERT_EQ(kept.has_value(), c.kept) << (kept ? "" : kept.error());
        if (!kept) continue;
        EXPECT_FALSE(kept->incomplete);
        EXPECT_GT(kept->missingRows, 0);
        EXPECT_EQ(kept->notes, std::vector<std::string>{std::to_string(kept->missingRows) + counted});
    }

    // Every pixel there, only the last two bytes missing.
    const auto whole = ReadPicture(dir.Write("whole.jpg", jpeg), CutShort::Refuse);
    const auto unended = ReadPicture(dir.Write("unended.jpg", fixture::Cut(jpeg, jpeg.size() - 2)), CutShort::Refuse);
    ASSERT_TRUE(whole && unended) << (unended ? "" : unended.error());
    EXPECT_EQ(unended->notes,
              std::vector<std::string>{"the marker that ends the file is missing; every pixel is there"});
    EXPECT_EQ(PixelsOf(*unended), PixelsOf(*whole));
    EXPECT_FALSE(unended->incomplete);
}

// The decoders' own messages are turned into ours: nothing of libjpeg's or
// libpng's reaches standard error, however damaged the file.
TEST(PictureCutShort, DecodersSayNothingOnStandardError)
{
    const fixture::TempDir dir;
    const Bytes jpeg = fixture::Encoded(ToQImage(fixture::PatternBgr(64, 48).pixels.data(), 64, 48), "JPEG", 90);
    const Bytes png = fixture::Encoded(fixture::Gradient(64, 48), "PNG");
    std::vector<Bytes> files;
    for (const Bytes* whole : {&jpeg, &png})
        for (std::size_t size = 0; size < whole->size(); size += 1 + size / 8)
            files.push_back(fixture::Cut(*whole, size));
    for (std::size_t at = 8; at < png.size(); at += 7) {
        Bytes damaged = png;
        damaged[at] ^= 0x55;
        files.push_back(damaged);
    }

    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const fs::path caught = dir.Path() / "stderr";
    const int sink = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(sink, 0);
    ::dup2(sink, STDERR_FILENO);
    for (const Bytes& file : files)
        for (const CutShort mode : {CutShort::Refuse, CutShort::FillBlack})
            (void)ReadPicture(dir.Write("f", file), mode);
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(sink);
    EXPECT_EQ(fs::file_size(caught), 0u) << std::ifstream(caught).rdbuf();
}

// Before anything large is allocated, what reading needs and what the caller
// will need for each pixel are held against the memory there is.
TEST(PictureRefusals, APictureBeyondTheMemoryBudgetIsRefusedWithBothFigures)
{
    const fixture::TempDir dir;
    QImage black(1000, 1000, QImage::Format_RGB32);
    black.fill(Qt::black);
    const fs::path png = dir.Write("black.png", fixture::Encoded(black, "PNG"));
    // Decoded at 4 bytes a pixel, then packed at 3.
    CapAvailableMemory(1'000'000);
    const auto refused = ReadPicture(png, CutShort::FillBlack);
    CapAvailableMemory(17'000'000);
    const auto laterRefused = ReadPicture(png, CutShort::Refuse, 11);
    const auto read = ReadPicture(png, CutShort::Refuse, 10);
    CapAvailableMemory(std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "cannot read " + Quoted(png) + ": its picture of 1000 x 1000 pixels needs 7.0 MB, 1.0 MB available.");
    ASSERT_FALSE(laterRefused);
    EXPECT_EQ(laterRefused.error(),
              "cannot read " + Quoted(png) + ": its picture of 1000 x 1000 pixels needs 18.0 MB, 17.0 MB available.");
    EXPECT_TRUE(read) << read.error();
}

// Every input that once found a fault, by name and through a pipe, in both
// modes: what reading it now gives.
TEST(PictureRegressions, EveryKeptInputGivesTheSameAnswerNamedOrPiped)
{
    const fs::path kept = ORTAVEL_PICTURE_FIXTURES;
    const fixture::TempDir dir;
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* file;
        std::string refused;  // what Refuse says after the name; empty: read
        bool keptAnyway;      // where cut-short pictures are opened
    };
    const Case cases[] = {
        {"cut-24-bit.bmp", "2 of its 4 rows are missing (the file ends inside its pixel data).", true},
        {"cut-os2-24-bit.bmp", "2 of its 4 rows are missing (the file ends inside its pixel data).", true},
        {"os2-24-bit-last-padding-missing.bmp", "", true},
        {"16-bit-holding-no-row.bmp", "it holds none of its 13 rows (the file ends before its pixel data).", false},
        {"header-only-26754.bmp", "it holds none of its 26754 rows (the file ends before its pixel data).", false},
        {"offset-zero.bmp", "", true},
        {"offset-past-end.bmp", "it holds none of its 2 rows (the file ends before its pixel data).", false},
        {"png-claiming-20000.png", "its picture data is damaged (its image data is short of its rows).", false},
        {"jpeg-stopped-early-then-ended.jpg", "the file ends inside its pixel data.", true},
        {"jpeg-without-end-marker.jpg", "", true},
        {"jpeg-claiming-26000.jpg", "the file ends inside its pixel data.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(kept / c.file, std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty());
        for (const CutShort mode : {CutShort::Refuse, CutShort::FillBlack}) {
            const auto named = ReadPicture(kept / c.file, mode);
            const auto piped = ReadThroughPipe(dir, bytes, mode);
            const bool read = c.refused.empty() || (mode == CutShort::FillBlack && c.keptAnyway);
            ASSERT_EQ(named.has_value(), read) << (named ? "" : named.error());
            ASSERT_EQ(piped.has_value(), read) << (piped ? "" : piped.error());
            if (!read) {
                EXPECT_EQ(named.error(), "cannot read " + Quoted(kept / c.file) + ": " + c.refused);
                EXPECT_EQ(piped.error(), "cannot read " + Quoted(dir.Path() / "pipe") + ": " + c.refused);
                continue;
            }
            EXPECT_EQ(PixelsOf(*named), PixelsOf(*piped));
            EXPECT_EQ(named->notes, piped->notes);
        }
    }
    std::signal(SIGPIPE, previous);
}

// ---------------------------------------------------------------------------
// What does not fit 8-bit RGB

TEST(PictureNotes, AlphaIsDroppedWithTheColoursAsStored)
{
    const fixture::TempDir dir;
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(qRgba(1, 2, 3, 255));
    image.setPixel(1, 0, qRgba(10, 20, 30, 0));
    image.setPixel(2, 1, qRgba(200, 100, 50, 77));
    const auto read = ReadPicture(dir.Write("alpha.png", fixture::Encoded(image, "PNG")), CutShort::Refuse);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->notes,
              std::vector<std::string>{
                  "alpha dropped (transparent pixels keep the colours they store; nothing is composited)"});
    const std::uint8_t* p = read->image.m_pPixels.get();
    EXPECT_EQ(fixture::SeenAt(p, 3, 2, 1, 0), qRgb(10, 20, 30));
    EXPECT_EQ(fixture::SeenAt(p, 3, 2, 2, 1), qRgb(200, 100, 50));
    EXPECT_EQ(fixture::SeenAt(p, 3, 2, 0, 0), qRgb(1, 2, 3));

    // An alpha channel of opaque pixels loses nothing: no note.
    image.fill(qRgba(1, 2, 3, 255));
    const auto opaque = ReadPicture(dir.Write("opaque.png", fixture::Encoded(image, "PNG")), CutShort::Refuse);
    ASSERT_TRUE(opaque) << opaque.error();
    EXPECT_TRUE(opaque->notes.empty());
}

TEST(PictureNotes, SixteenBitChannelsAreReducedToEight)
{
    const fixture::TempDir dir;
    QImage image(2, 1, QImage::Format_RGBX64);
    image.setPixelColor(0, 0, QColor::fromRgba64(10 * 257, 128 * 257, 255 * 257));
    image.setPixelColor(1, 0, QColor::fromRgba64(0, 1 * 257, 77 * 257));
    const Bytes png = fixture::Encoded(image, "PNG");
    ASSERT_EQ(png[24], 16) << "the PNG holds 16 bits a channel";  // IHDR bit depth
    const auto read = ReadPicture(dir.Write("deep.png", png), CutShort::Refuse);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->notes, std::vector<std::string>{"reduced from 16 to 8 bits per channel"});
    EXPECT_EQ(PixelsOf(*read), (Bytes{255, 128, 10, 77, 1, 0}));
}

TEST(PictureNotes, AnAnimationIsReadFromItsFirstFrame)
{
    const std::vector<std::string> readable = ReadableFormats();
    if (std::find(readable.begin(), readable.end(), "gif") == readable.end()) GTEST_SKIP() << "no GIF reader";
    const fixture::TempDir dir;
    const std::vector<QRgb> palette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    const Bytes first = {0, 1, 2, 3, 2, 1}, second = {3, 3, 3, 0, 0, 0};
    const auto animated =
        ReadPicture(dir.Write("two.gif", fixture::MakeGif(3, 2, {first, second}, palette)), CutShort::Refuse);
    ASSERT_TRUE(animated) << animated.error();
    EXPECT_EQ(animated->notes, std::vector<std::string>{"animated: only the first of its 2 frames is read"});
    // Bottom-up: the second row of the frame comes first.
    EXPECT_EQ(PixelsOf(*animated), (Bytes{255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0}));

    const auto still = ReadPicture(dir.Write("one.gif", fixture::MakeGif(3, 2, {first}, palette)), CutShort::Refuse);
    ASSERT_TRUE(still) << still.error();
    EXPECT_TRUE(still->notes.empty());
    EXPECT_EQ(PixelsOf(*still), PixelsOf(*animated));
}

TEST(PictureNotes, ExifOrientationIsAppliedAsViewersShowIt)
{
    const fixture::TempDir dir;
    // Red at the left, blue at the right; turned 90 degrees clockwise the
    // left edge becomes the top.
    const Bytes jpeg = fixture::Encoded(fixture::Gradient(32, 16), "JPEG", 95);
    const auto turned = ReadPicture(dir.Write("six.jpg", fixture::WithExifOrientation(jpeg, 6)), CutShort::Refuse);
    ASSERT_TRUE(turned) << turned.error();
    EXPECT_EQ(turned->notes, std::vector<std::string>{"EXIF orientation 6 applied (turned 90 degrees clockwise)"});
    ASSERT_EQ(turned->image.m_infoHeader.biWidth, 16);
    ASSERT_EQ(turned->image.m_infoHeader.biHeight, 32);
    const std::uint8_t* p = turned->image.m_pPixels.get();
    EXPECT_GT(qRed(fixture::SeenAt(p, 16, 32, 8, 1)), 200);
    EXPECT_LT(qBlue(fixture::SeenAt(p, 16, 32, 8, 1)), 55);
    EXPECT_GT(qBlue(fixture::SeenAt(p, 16, 32, 8, 30)), 200);

    const auto upright = ReadPicture(dir.Write("one.jpg", fixture::WithExifOrientation(jpeg, 1)), CutShort::Refuse);
    ASSERT_TRUE(upright) << upright.error();
    EXPECT_TRUE(upright->notes.empty());
    EXPECT_EQ(upright->image.m_infoHeader.biWidth, 32);

    const auto mirrored = ReadPicture(dir.Write("two.jpg", fixture::WithExifOrientation(jpeg, 2)), CutShort::Refuse);
    ASSERT_TRUE(mirrored) << mirrored.error();
    EXPECT_EQ(mirrored->notes, std::vector<std::string>{"EXIF orientation 2 applied (mirrored left to right)"});
    EXPECT_GT(qBlue(fixture::SeenAt(mirrored->image.m_pPixels.get(), 32, 16, 1, 8)), 200);
}

// ---------------------------------------------------------------------------
// What cannot be read

std::uint32_t Crc32(const Bytes& bytes, std::size_t from, std::size_t to)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = from; i < to; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutChunk(Bytes& out, const char* type, const Bytes& data)
{
    const auto be32 = [&out](std::uint32_t v) {
        out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    };
    be32(std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(Crc32(out, start, out.size()));
}

// A PNG whose header claims width x height pixels, with a few bytes of
// pixel data.
Bytes PngClaiming(std::uint32_t width, std::uint32_t height)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    for (const std::uint32_t v : {width, height})
        header.insert(header.end(),
                      {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00});
    PutChunk(out, "IEND", {});
    return out;
}

TEST(PictureRefusals, EachNamesTheFileAndTheCauseInPlainWords)
{
    const fixture::TempDir dir;
    const fs::path text = dir.Write("notes.txt", {'h', 'i', '\n'});
    fixture::BmpHeaders huge;
    huge.width = 3000000;
    huge.height = 2000000;
    fixture::BmpHeaders deep;
    deep.bitCount = 30000;
    struct Case {
        fs::path file;
        std::string message;
    };
    const fs::path missing = dir.Path() / "missing.png";
    const fs::path shortBmp = dir.Write("short.bmp", fixture::Cut(fixture::MakeBmp({}, Bytes(24)), 30));
    const fs::path hugeBmp = dir.Write("huge.bmp", fixture::MakeBmp(huge, {}));
    const fs::path hugePng = dir.Write("huge.png", PngClaiming(50000, 50000));
    const fs::path deepBmp = dir.Write("deep.bmp", fixture::MakeBmp(deep, Bytes(24)));
    const fs::path empty = dir.Write("empty.jpg", {});
    const std::vector<Case> cases = {
        {missing, "cannot open " + Quoted(missing) + ": no such file."},
        {text / "x.png", "cannot open " + Quoted(text / "x.png") + ": no such file."},
        {dir.Path(), "cannot read " + Quoted(dir.Path()) + ": it is a folder."},
        {text, "cannot read " + Quoted(text) + ": it is not a picture that this build can read."},
        {empty, "cannot read " + Quoted(empty) + ": it is not a picture that this build can read."},
        {shortBmp, "cannot read " + Quoted(shortBmp) + ": the file ends before its header does."},
        {hugeBmp, "cannot read " + Quoted(hugeBmp) +
                      ": its picture of 3000000 x 2000000 pixels is too large (2 GiB or more of pixels)."},
        {hugePng, "cannot read " + Quoted(hugePng) +
                      ": its picture of 50000 x 50000 pixels is too large (2 GiB or more of pixels)."},
        {deepBmp,
         "cannot read " + Quoted(deepBmp) + ": it has 30000 bits per pixel; only 24-bit bitmaps can be shown."},
    };
    for (const Case& c : cases) {
        for (const CutShort mode : {CutShort::Refuse, CutShort::FillBlack}) {
            const auto read = ReadPicture(c.file, mode);
            ASSERT_FALSE(read) << c.file;
            EXPECT_EQ(read.error(), c.message);
        }
    }
}

TEST(PictureRefusals, AFileThatMayNotBeRead)
{
    const fixture::TempDir dir;
    const fs::path locked = dir.Write("locked.bmp", EncodeBmp24(fixture::PatternBgr(4, 2).pixels.data(), 4, 2).value());
    fs::permissions(locked, fs::perms::none);
    const std::string expected = "cannot open " + Quoted(locked) + ": permission denied.";
    if (access(locked.c_str(), R_OK) != 0) {
        const auto read = ReadPicture(locked, CutShort::Refuse);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), expected);
        return;
    }
    // Root reads every file: the reading is done by a child that has become
    // the unprivileged user "nobody" (65534).
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const auto read = ReadPicture(locked, CutShort::Refuse);
        _exit(!read && read.error() == expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the refusal as another user is not: " << expected;
}

TEST(PictureRefusals, TheReportHandlerIsNeverCalled)
{
    const fixture::TempDir dir;
    fixture::MessageRecorder messages;
    for (const fs::path& file : {dir.Path() / "missing.bmp", dir.Write("short.bmp", {'B', 'M', 1}),
                                 dir.Write("rle.bmp", fixture::MakeBmp(
                                                          [] {
                                                              fixture::BmpHeaders h;
                                                              h.compression = 1;
                                                              return h;
                                                          }(),
                                                          Bytes(24)))})
        EXPECT_FALSE(ReadPicture(file, CutShort::Refuse));
    EXPECT_TRUE(messages.Messages().empty());
}

TEST(PictureStreams, APipeIsReadOnceFromItsStart)
{
    const fixture::TempDir dir;
    const fs::path pipe = dir.Path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not end the test
    const fixture::Bgr source = fixture::PatternBgr(5, 3);
    const Bytes bmp = EncodeBmp24(source.pixels.data(), 5, 3).value();
    const Bytes png = fixture::Encoded(ToQImage(source.pixels.data(), 5, 3), "PNG");
    for (const Bytes* bytes : {&bmp, &png}) {
        std::thread writer([&] {
            std::ofstream(pipe, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        });
        const auto read = ReadPicture(pipe, CutShort::Refuse);
        writer.join();
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(PixelsOf(*read), source.pixels);
    }
    std::signal(SIGPIPE, previous);
}

// ---------------------------------------------------------------------------
// The BMP corpus: every file read or refused with a message, never a crash.

TEST(PictureCorpus, EveryFileIsReadOrRefusedWithAMessage)
{
    const fs::path corpus = ORTAVEL_CORPUS_DIR;
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    int read = 0, refused = 0, cutShort = 0;
    for (const char* folder : {"g", "q", "b"}) {
        for (const auto& entry : fs::directory_iterator(corpus / folder)) {
            const fs::path& file = entry.path();
            SCOPED_TRACE(file.string());
            const auto strict = ReadPicture(file, CutShort::Refuse);
            const auto lenient = ReadPicture(file, CutShort::FillBlack);
            if (strict) {
                ++read;
                ASSERT_TRUE(lenient);
                EXPECT_TRUE(strict->image.HasPixels());
                EXPECT_EQ(PixelsOf(*strict), PixelsOf(*lenient));
                EXPECT_EQ(lenient->missingRows, 0);
                EXPECT_FALSE(lenient->incomplete);
                // What the core reads, the library gives unchanged.
                CBmpImage core;
                fixture::MessageRecorder quiet;
                if (core.Load(file)) {
                    EXPECT_EQ(PixelsOf(*strict), Bytes(core.m_pPixels.get(), core.m_pPixels.get() + core.PixelBytes()));
                }
                continue;
            }
            ++refused;
            EXPECT_EQ(strict.error().rfind("cannot read " + Quoted(file) + ": ", 0), 0u) << strict.error();
            EXPECT_EQ(strict.error().find('\n'), std::string::npos);
            if (lenient) {
                ++cutShort;
                EXPECT_TRUE(lenient->missingRows > 0 || lenient->incomplete) << strict.error();
                EXPECT_TRUE(lenient->image.HasPixels());
                EXPECT_NE(strict.error().find("the file ends inside its pixel data"), std::string::npos);
            }
        }
    }
    std::printf("corpus: %d read, %d refused (%d of them cut short)\n", read, refused, cutShort);
    EXPECT_GT(read, 40);
    EXPECT_GT(refused, 5);
    EXPECT_GE(cutShort, 1);  // b/shortfile.bmp
}

// Every prefix of files of each kind the end checks walk (run-length
// bitmaps, PNG chunks, JPEG segments): read or refused, never a crash, and
// a prefix is never taken for the whole file.
TEST(PictureCorpus, EveryPrefixIsReadOrRefused)
{
    const fs::path corpus = ORTAVEL_CORPUS_DIR;
    const fixture::TempDir dir;
    std::vector<Bytes> files = {fixture::Encoded(fixture::Gradient(40, 30), "PNG"),
                                fixture::Encoded(fixture::Gradient(40, 30), "JPEG", 80)};
    for (const char* name : {"g/rgb24.bmp", "g/pal8rle.bmp", "g/pal4rle.bmp", "g/pal8.bmp", "q/pal8rlecut.bmp"}) {
        if (!fs::exists(corpus / name)) continue;
        std::ifstream in(corpus / name, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const Bytes& whole : files) {
        const auto complete = ReadPicture(dir.Write("whole", whole), CutShort::Refuse);
        ASSERT_TRUE(complete) << complete.error();
        for (std::size_t size = 0; size < whole.size(); size += 1 + size / 16) {
            SCOPED_TRACE(size);
            const auto strict = ReadPicture(dir.Write("prefix", fixture::Cut(whole, size)), CutShort::Refuse);
            EXPECT_FALSE(strict && PixelsOf(*strict) != PixelsOf(*complete)) << "a prefix passed as the whole file";
            const auto lenient = ReadPicture(dir.Path() / "prefix", CutShort::FillBlack);
            EXPECT_TRUE(!lenient || lenient->image.HasPixels());
        }
    }
}

}  // namespace
