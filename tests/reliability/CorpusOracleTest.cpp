// Every file of the BMP test-suite corpus through the reader, checked against
// an independent decoder: what loads has the size its header gives and, for
// the 24-bit uncompressed files, the pixels that Qt's own BMP reader decodes;
// what is refused gets one message that names the reason the manifest gives.
// When the command-line tool is built, its apply runs on every file too.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "ApplySteps.h"
#include "BmpFixture.h"
#include "BmpImage.h"
#include "CorpusManifest.h"
#include "Text.h"
#include "YCbCrConverter.h"

namespace {

const std::filesystem::path kCorpus = ORTAVEL_CORPUS_DIR;

using Entry = fixture::CorpusEntry;

std::vector<Entry> ReadManifest()
{
    return fixture::ReadCorpusManifest(kCorpus);
}

// Qt's decoding in the reader's layout: packed BGR rows, the bottom row first.
std::vector<std::uint8_t> DecodeWithQt(const std::filesystem::path& file, int& width, int& height)
{
    const QImage decoded(QString::fromStdString(file.string()));
    const QImage rgb = decoded.convertToFormat(QImage::Format_RGB888);
    width = rgb.width();
    height = rgb.height();
    std::vector<std::uint8_t> bgr;
    bgr.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = height - 1; y >= 0; --y) {
        const uchar* row = rgb.constScanLine(y);
        for (int x = 0; x < width; ++x) bgr.insert(bgr.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    return bgr;
}

// The words of the refusal that the manifest's columns lead us to expect,
// in the order the reader checks the header.
std::wstring ExpectedReason(const Entry& entry)
{
    if (entry.infoSize < 40) return L"its info header has " + std::to_wstring(entry.infoSize) + L" bytes";
    if (entry.bitCount != 24) return L"it has " + std::to_wstring(entry.bitCount) + L" bits per pixel";
    if (entry.compression != 0) return L"it is compressed";
    if (entry.note.find("2^31-1") != std::string::npos) return L"is too large";
    return L"";
}

TEST(CorpusOracle, EveryFileLoadsLikeQtDecodesItOrIsRefusedForItsReason)
{
    if (!std::filesystem::exists(kCorpus / "MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << kCorpus;
    const auto entries = ReadManifest();
    ASSERT_GT(entries.size(), 80u);
    int compared = 0;
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.file + " (" + entry.note + ")");
        fixture::MessageRecorder messages;
        CBmpImage image;
        const bool loaded = image.Load(kCorpus / entry.file);
        if (!loaded) {
            EXPECT_EQ(entry.expected, "refused");
            ASSERT_EQ(messages.Messages().size(), 1u);
            const std::wstring reason = ExpectedReason(entry);
            EXPECT_FALSE(reason.empty()) << "a refusal the manifest does not explain";
            EXPECT_NE(messages.Messages()[0].find(reason), std::wstring::npos) << NarrowToUtf8(messages.Messages()[0]);
            EXPECT_TRUE(image.IsEmpty());
            continue;
        }
        EXPECT_TRUE(messages.Messages().empty());
        EXPECT_EQ(entry.expected, "load " + std::to_string(image.m_infoHeader.biWidth) + "x" +
                                      std::to_string(image.m_infoHeader.biHeight));
        ASSERT_EQ(image.m_infoHeader.biBitCount, 24);
        ASSERT_EQ(image.m_infoHeader.biCompression, 0u);

        int width = 0, height = 0;
        const auto expected = DecodeWithQt(kCorpus / entry.file, width, height);
        ASSERT_EQ(width, image.m_infoHeader.biWidth);
        ASSERT_EQ(height, image.m_infoHeader.biHeight);
        ASSERT_EQ(image.PixelBytes(), expected.size());
        const std::vector<std::uint8_t> actual(image.m_pPixels.get(), image.m_pPixels.get() + image.PixelBytes());
        EXPECT_TRUE(actual == expected) << "pixels differ from Qt's decoding";
        ++compared;
    }
    EXPECT_GE(compared, 6) << "the corpus holds six 24-bit pictures that load";
}

#ifdef ORTAVEL_CLI_PATH

struct CliResult {
    int exitCode = -1;
    bool crashed = true;
    std::string errors;
};

CliResult RunCli(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(ORTAVEL_CLI_PATH), arguments);
    CliResult result;
    if (!process.waitForFinished(60000)) return result;
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.errors = process.readAllStandardError().toStdString();
    return result;
}

// Whether Qt's readers take the file, as the tool's second chance.
bool QtDecodes(const std::filesystem::path& file)
{
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid() && std::int64_t{size.width()} * size.height() * 3 > 2147483647) return false;
    return !reader.read().isNull();
}

// Whether an uncompressed file ends before the last pixel its header
// describes (the last row's padding aside), from the manifest's columns.
bool PixelsCutShort(const Entry& entry)
{
    if (entry.compression > 0 || entry.width <= 0 || entry.bitCount <= 0 || entry.bitCount > 64) return false;
    const long long rowBits = entry.width * entry.bitCount;
    const long long stride = (rowBits + 31) / 32 * 4;
    const long long rows = entry.height < 0 ? -entry.height : entry.height;
    const long long end = entry.offBits + stride * (rows - 1) + (rowBits + 7) / 8;
    return static_cast<long long>(std::filesystem::file_size(kCorpus / entry.file)) < end;
}

// apply on every corpus file: what the core reads gives the pictures the core
// computes; what it refuses but Qt decodes is processed from Qt's decoding;
// what neither reads, and pixels cut short, end with status 1, a message and
// no file at all.
TEST(CorpusOracle, CliApplyEndsCleanlyOnEveryFile)
{
    if (!std::filesystem::exists(kCorpus / "MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << kCorpus;
    int loadedByCore = 0, decodedByQt = 0, refused = 0;
    for (const Entry& entry : ReadManifest()) {
        SCOPED_TRACE(entry.file);
        const std::filesystem::path input = kCorpus / entry.file;
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        const std::filesystem::path dir = out.path().toStdString();
        const CliResult result =
            RunCli({"apply", QString::fromStdString(input.string()), "--component", "Cr", "--sampling", "4:2:0",
                    "--compressed", QString::fromStdString((dir / "compressed.bmp").string()), "--reconstructed",
                    QString::fromStdString((dir / "reconstructed.bmp").string())});
        ASSERT_FALSE(result.crashed) << result.errors;

        CBmpImage source;
        bool coreLoads = false;
        {
            fixture::MessageRecorder quiet;
            coreLoads = source.Load(input);
        }
        if ((!coreLoads && !QtDecodes(input)) || PixelsCutShort(entry)) {
            ++refused;
            EXPECT_EQ(result.exitCode, 1) << result.errors;
            EXPECT_FALSE(result.errors.empty());
            EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no file may be left behind";
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
        fixture::MessageRecorder messages;
        CBmpImage compressed, reconstructed;
        ASSERT_TRUE(compressed.Load(dir / "compressed.bmp"));
        ASSERT_TRUE(reconstructed.Load(dir / "reconstructed.bmp"));
        if (!coreLoads) {
            ++decodedByQt;
            EXPECT_GT(reconstructed.PixelBytes(), 0u);
            continue;
        }
        ++loadedByCore;
        // The same bytes as the core's own steps.
        CYCbCrConverter converter;
        ASSERT_TRUE(converter.Convert(source.m_pPixels.get(), source.m_infoHeader.biWidth, source.m_infoHeader.biHeight,
                                      L"4:2:0"));
        CBmpImage expectedCompressed, expectedReconstructed;
        ASSERT_TRUE(ShowComponent(converter, L"Cr", expectedCompressed));
        ShowReconstruction(converter, expectedReconstructed);
        ASSERT_EQ(compressed.PixelBytes(), expectedCompressed.PixelBytes());
        EXPECT_EQ(0,
                  std::memcmp(compressed.m_pPixels.get(), expectedCompressed.m_pPixels.get(), compressed.PixelBytes()));
        ASSERT_EQ(reconstructed.PixelBytes(), expectedReconstructed.PixelBytes());
        EXPECT_EQ(0, std::memcmp(reconstructed.m_pPixels.get(), expectedReconstructed.m_pPixels.get(),
                                 reconstructed.PixelBytes()));
    }
    std::printf("apply: %d read by the core, %d decoded by Qt, %d refused\n", loadedByCore, decodedByQt, refused);
    EXPECT_GE(loadedByCore, 6);
    EXPECT_GE(refused, 1);
}

#endif

}  // namespace
