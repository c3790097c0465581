// ortavel-cli as a process: exit codes, files written, what it prints.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "ApplySteps.h"
#include "BmpImage.h"
#include "BmpWriter.h"
#include "CliPictures.h"
#include "CliProcess.h"
#include "CliQtPictures.h"
#include "ColourTables.h"
#include "Metrics.h"
#include "Text.h"
#include "YCbCrConverter.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using nlohmann::json;
using namespace cli;

// Runs compare with --json and returns the parsed document. Both checks are non-fatal, so parsing
// goes on after a failure and throws on output that is not JSON. Standard error must be empty too,
// so a caller whose input or options would draw a note has to pass --quiet in extra.
json CompareJson(const fs::path& input, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args{"compare", input.string(), "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const cli::Outcome run = cli::RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return json::parse(run.out);
}

// ---------------------------------------------------------------------------

TEST(CliInfo, VersionAndHelpOnEveryCommand)
{
    // Each RunCli starts the tool as a separate process, so what can be seen of it is the exit
    // code, the two output streams and the files it leaves.
    const cli::Outcome version = cli::RunCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("1.0.0.1"), std::string::npos) << version.out;

    // Pairs each command with options its help must name. The list serves twice: first for the
    // help of the command itself, then for the top-level help, which has to name the command.
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"apply",
         {"--component", "--sampling", "--compressed", "--reconstructed", "--difference", "--gain", "--quiet"}},
        {"compare", {"--json", "--csv", "--sampling", "--quiet", "--threads"}},
        {"sheet", {"--output", "--zoom", "--quiet", "--threads"}},
        {"planes", {"--sampling", "--out-dir", "--quiet"}},
    };
    for (const auto& [command, options] : commands) {
        const cli::Outcome help = cli::RunCli({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        for (const std::string& option : options) EXPECT_NE(help.out.find(option), std::string::npos) << command;
    }
    const cli::Outcome compare = cli::RunCli({"compare", "--help"});
    EXPECT_NE(compare.out.find("what the colour conversion alone loses"), std::string::npos);
    // The default number of threads is the CPUs of the affinity mask.
    const cli::Outcome sheet = cli::RunCli({"sheet", "--help"});
    EXPECT_NE(sheet.out.find("at most the CPUs this process may run on (the default)"), std::string::npos) << sheet.out;
    const cli::Outcome top = cli::RunCli({"--help"});
    EXPECT_EQ(top.exitCode, 0);
    for (const auto& [command, options] : commands) EXPECT_NE(top.out.find(command), std::string::npos);
}

// Runs the tool for each component and scheme, then rebuilds the same three images in this process
// with the converter and compares pixels. The expected values come from the core code and not from
// stored files, so a deliberate change of the core moves both sides together.
TEST(CliApply, WritesTheCoresPlanesForEveryChoice)
{
    const fixture::TempDir dir;
    // A row of 13 pixels takes 39 bytes and is padded to 40 in the file. Neither 13 nor 7 divides
    // by 2 or 4, so blocks at the right and the far edge are incomplete for the subsampled
    // schemes.
    const Picture source = Pattern(13, 7);  // odd sizes: padded rows, uneven subsampling
    const fs::path input = WriteBmp(dir, "in.bmp", source);

    for (const std::wstring_view component : {kComponentY, kComponentCb, kComponentCr}) {
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            const std::string label = NarrowToUtf8(component) + " " + NarrowToUtf8(scheme.name);
            // Gain 4 is the tool's default and is left off the command line below, while gain 3 is
            // passed explicitly. Splitting the schemes between the two values checks the default
            // and the option in one loop.
            const int gain = scheme.nHorzKeep == 1 ? 3 : 4;
            // The three output names are the same on each pass, so from the second run onwards the
            // tool also has to replace files that already exist. Reading an old file by mistake
            // would show up as wrong pixels for the current label.
            std::vector<std::string> args{"apply",           input.string(),
                                          "--component",     NarrowToUtf8(component),
                                          "--sampling",      NarrowToUtf8(scheme.name),
                                          "--compressed",    (dir.Path() / "c.bmp").string(),
                                          "--reconstructed", (dir.Path() / "r.bmp").string(),
                                          "--difference",    (dir.Path() / "d.bmp").string()};
            if (gain != 4) args.insert(args.end(), {"--gain", std::to_string(gain)});
            const cli::Outcome run = cli::RunCli(args);
            ASSERT_EQ(run.exitCode, 0) << label << ": " << run.err;
            EXPECT_EQ(run.err, "");

            // The converter has to hold the picture before either Show call, because both draw
            // from the planes Convert has made. The scheme name goes in as a wide string, while
            // the command line took its UTF-8 form.
            CYCbCrConverter converter;
            ASSERT_TRUE(
                converter.Convert(source.pixels.data(), source.width, source.height, std::wstring(scheme.name)));
            CBmpImage compressed, reconstructed;
            ShowComponent(converter, component, compressed);
            ShowReconstruction(converter, reconstructed);

            const Picture c = ReadBmp(dir.Path() / "c.bmp");
            // The size is checked against the core's header and not against the source, since the
            // image of a subsampled component can be smaller than the picture.
            EXPECT_EQ(c.width, compressed.m_infoHeader.biWidth) << label;
            EXPECT_EQ(c.height, compressed.m_infoHeader.biHeight) << label;
            EXPECT_EQ(c.pixels, Bytes(compressed.m_pPixels.get(), compressed.m_pPixels.get() + compressed.PixelBytes()))
                << label;
            const Picture r = ReadBmp(dir.Path() / "r.bmp");
            // Kept as a separate buffer because it is used twice: as the expected reconstruction,
            // and as the second operand of the difference image below.
            const Bytes expectedRecon(reconstructed.m_pPixels.get(),
                                      reconstructed.m_pPixels.get() + reconstructed.PixelBytes());
            EXPECT_EQ(r.pixels, expectedRecon) << label;

            Bytes expectedDifference(source.pixels.size());
            // Each byte is the absolute difference times the gain, capped at 255. With gain 4, a
            // source of 100 against 90 gives 40, while a difference of 64 gives 256 and is stored
            // as 255. The bytes are promoted to int before the subtraction, so a negative
            // difference does not wrap, and without the cap 256 would be stored as 0.
            for (std::size_t i = 0; i < expectedDifference.size(); ++i)
                expectedDifference[i] =
                    std::uint8_t(std::min(std::abs(source.pixels[i] - expectedRecon[i]) * gain, 255));
            EXPECT_EQ(ReadBmp(dir.Path() / "d.bmp").pixels, expectedDifference) << label;
        }
    }
}

// Feeds the same pixels in as BMP and as PNG and demands equal reconstructions, which fails if the
// Qt path delivers rows in another order or swaps red and blue.
TEST(CliApply, ReadsPicturesOnlyQtDecodesIntoTheSameLayout)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(9, 5);
    const fs::path bmp = WriteBmp(dir, "in.bmp", source);
    // The same pixels as a PNG: top row first, red-green-blue.
    QImage image(source.width, source.height, QImage::Format_RGB888);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            // The source buffer starts with the bottom row, and QImage counts y from the top. For
            // y = 0 in this picture of 9 x 5, the row taken is 4, so the pixel index is 36 and the
            // byte offset 108. The three bytes are blue, green, red, hence px[2] goes first into
            // qRgb.
            const std::uint8_t* px = &source.pixels[(std::size_t(source.height - 1 - y) * source.width + x) * 3];
            image.setPixel(x, y, qRgb(px[2], px[1], px[0]));
        }
    const fs::path png = dir.Path() / "in.png";
    ASSERT_TRUE(image.save(QString::fromStdString(png.string()), "PNG"));

    // The output is named after the input's extension with .bmp added, which is where the names
    // .bmp.bmp and .png.bmp in the comparison below come from.
    for (const fs::path& input : {bmp, png}) {
        const cli::Outcome run =
            cli::RunCli({"apply", input.string(), "--component", "Cr", "--sampling", "4:2:0", "--reconstructed",
                         (dir.Path() / (input.extension().string() + ".bmp")).string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    EXPECT_EQ(ReadBmp(dir.Path() / ".bmp.bmp").pixels, ReadBmp(dir.Path() / ".png.bmp").pixels);

    // A 32-bit bitmap, refused by the core reader, measures as its 24-bit twin.
    const fs::path corpus = ORTAVEL_CORPUS_DIR;
    // Skipping ends the test here, but the comparison of BMP and PNG above has already run, so it
    // counts even on a machine without the corpus.
    if (!fs::exists(corpus / "g/rgb32.bmp")) GTEST_SKIP() << "no corpus at " << corpus;
    json twin24 = CompareJson(corpus / "g/rgb24.bmp");
    json twin32 = CompareJson(corpus / "g/rgb32.bmp");
    // Only the schemes are compared, because the documents differ in their input path. CompareJson
    // also requires an empty standard error, so the 32-bit file must be read without a note.
    EXPECT_EQ(twin24["schemes"], twin32["schemes"]);
    EXPECT_EQ(twin32["width"], 127);
    EXPECT_EQ(twin32["height"], 64);
}

TEST(CliApply, PathsWithSpacesAndNonAsciiLetters)
{
    const fixture::TempDir dir;
    // The folder must exist before WriteBmp is given a name inside it. Spaces and non-ASCII
    // letters stand in the folder names as well as in the file names, so each part of the path has
    // to pass through the command line unchanged.
    const fs::path folder = dir.Path() / "Bilder mit Ümlaut" / "ça va";
    fs::create_directories(folder);
    const fs::path input = WriteBmp(dir, "Bilder mit Ümlaut/ça va/grüne Wiese.bmp", Pattern(6, 4));
    const fs::path output = folder / "Ergebnis ß.bmp";
    const cli::Outcome run = cli::RunCli(
        {"apply", input.string(), "--component", "Y", "--sampling", "4:1:1", "--reconstructed", output.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBmp(output).width, 6);
    // Only the output is new: the temporary file was renamed, not left.
    EXPECT_EQ(Files(folder), (std::vector<std::string>{"Ergebnis ß.bmp", "grüne Wiese.bmp"}));

    const json document = CompareJson(input);
    // Compares the path as it comes back from JSON, so the non-ASCII letters must survive both the
    // writing and the parsing of the document.
    EXPECT_EQ(document["input"], input.string());
}

// In a picture of one colour, neighbouring pixels have the same chroma, so sharing a sample
// between them loses nothing. The 4:4:4 row therefore holds the loss of the colour conversion
// alone, and the other five rows must equal it.
TEST(CliCompare, UniformColourLosesNothingBeyondTheColourConversion)
{
    const fixture::TempDir dir;
    // The triples are in the order blue, green, red: {90, 60, 30} is red 30, green 60, blue 90.
    // The failure message further down prints them the other way round, as r,g,b.
    const std::vector<std::array<std::uint8_t, 3>> colours = {{0, 0, 0}, {90, 60, 30}, {120, 10, 200}, {255, 255, 255}};
    for (const auto& [b, g, r] : colours) {
        const json document = CompareJson(WriteBmp(dir, "uniform.bmp", Uniform(9, 6, b, g, r)));
        const json& rows = document["schemes"];
        ASSERT_EQ(rows.size(), 6u);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            // Both rows are copied, since the erasing on the next line would otherwise change the
            // document and spoil the reference row for the passes that follow.
            json row = rows[i], first = rows[0];
            // The name and the bit count differ between schemes by definition. With them gone, the
            // comparison covers the rest of the row, including any field added to it later.
            row.erase("scheme"), row.erase("bits_per_pixel"), first.erase("scheme"), first.erase("bits_per_pixel");
            EXPECT_EQ(row, first) << int(r) << "," << int(g) << "," << int(b) << " " << rows[i]["scheme"];
        }
    }
    // Black survives the conversion exactly: every PSNR is "inf", null in JSON.
    const fs::path black = WriteBmp(dir, "black.bmp", Uniform(9, 6, 0, 0, 0));
    const json document = CompareJson(black);
    for (const json& row : document["schemes"]) {
        for (const char* channel : {"r", "g", "b", "all"}) {
            // No error at all makes the PSNR infinite, and JSON has no way to write infinity. A
            // reader of the document must therefore take null here as a perfect match and not as a
            // missing value.
            EXPECT_TRUE(row["psnr"][channel].is_null()) << row;
            EXPECT_EQ(row["ssim"][channel], 1.0) << row;
        }
        EXPECT_EQ(row["changed"], 0.0);
    }
    const cli::Outcome table = cli::RunCli({"compare", black.string()});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // Six schemes with four PSNR columns each (r, g, b and all) give 24 cells, which the table
    // prints as "inf" where the JSON has null.
    EXPECT_EQ(cli::Count(table.out, "inf"), 6 * 4) << table.out;
    // The newline in front and the space behind tie the scheme name to the start of a table line,
    // so that a mention elsewhere in the output does not count.
    for (const std::string& scheme : kSchemes) EXPECT_NE(table.out.find("\n" + scheme + " "), std::string::npos);
}

// The colour changes from column to column but is constant down each column. 4:4:0 shares chroma
// between two rows, which are alike here, and so loses nothing more than 4:4:4. 4:2:2 shares it
// between two columns and mixes red with blue.
TEST(CliCompare, OnePixelColumnStripeLosesUnder422ButNotUnder440)
{
    const fixture::TempDir dir;
    const json document = CompareJson(WriteBmp(dir, "stripe.bmp", RedBlueColumns(16, 12)));
    const json& rows = document["schemes"];
    ASSERT_EQ(rows.size(), 6u);
    // The rows are addressed by index from here on. These fatal checks pin down which scheme each
    // index means, so a change of the table order stops the test here and does not give misleading
    // metric failures.
    ASSERT_EQ(rows[1]["scheme"], "4:4:0");
    ASSERT_EQ(rows[2]["scheme"], "4:2:2");
    const json& full = rows[0];
    for (const char* metric : {"psnr", "ssim", "max_error"}) EXPECT_EQ(rows[1][metric], full[metric]) << metric;
    EXPECT_EQ(rows[1]["changed"], full["changed"]);

    // A PSNR of 40 dB corresponds to a root mean square error of about 2.5 levels of 255, and 25
    // dB to about 14 levels. The wide gap between the limits separates rounding from real chroma
    // loss without depending on exact values.
    EXPECT_GT(Psnr(full["psnr"]["all"]), 40.0);  // only rounding
    EXPECT_LT(Psnr(rows[2]["psnr"]["all"]), 25.0);
    EXPECT_LT(rows[2]["ssim"]["all"].get<double>(), full["ssim"]["all"].get<double>() - 0.1);
    EXPECT_GT(rows[2]["max_error"]["r"].get<int>(), 40);
}

TEST(CliCompare, JsonDocumentHasSixRowsInTableOrder)
{
    const fixture::TempDir dir;
    const fs::path input = WriteBmp(dir, "pattern.bmp", Pattern(23, 17));
    const json document = CompareJson(input);
    EXPECT_EQ(document["input"], input.string());
    EXPECT_EQ(document["width"], 23);
    EXPECT_EQ(document["height"], 17);
    const json& rows = document["schemes"];
    ASSERT_EQ(rows.size(), 6u);
    // Luma takes 8 bits per pixel, and the two chroma planes share 16 bits over the pixels of one
    // block. A block of 2 x 2 gives 8 + 16 / 4 = 12, and the 4 x 2 block of 4:1:0 gives 8 + 16 / 8
    // = 10.
    const int bits[] = {24, 16, 16, 12, 12, 10};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const json& row = rows[i];
        EXPECT_EQ(row["scheme"], kSchemes[i]);
        EXPECT_EQ(row["bits_per_pixel"], bits[i]);
        for (const char* channel : {"r", "g", "b", "all"}) {
            // The pattern must lose something in each channel under each scheme, 4:4:4 included.
            // An exact channel would be null and not a number, and this check would fail.
            EXPECT_TRUE(row["psnr"][channel].is_number()) << row;
            const double ssim = row["ssim"][channel].get<double>();
            EXPECT_GT(ssim, -1.0);
            EXPECT_LE(ssim, 1.0);
        }
        for (const char* channel : {"r", "g", "b"}) {
            EXPECT_GE(row["max_error"][channel].get<int>(), 0);
            EXPECT_LE(row["max_error"][channel].get<int>(), 255);
        }
        EXPECT_GE(row["changed"].get<double>(), 0.0);
        EXPECT_LE(row["changed"].get<double>(), 1.0);
        // SSIM carries the six decimals that its arithmetic in floats supports.
        const double ssim = row["ssim"]["all"].get<double>();
        // A value with six decimals becomes a whole number when multiplied by a million: 0.987654
        // gives 987654, while 0.9876543 would give 987654.3 and miss the nearest integer by 0.3.
        // The small tolerance allows for the binary rounding of the multiplication.
        EXPECT_NEAR(ssim * 1e6, std::round(ssim * 1e6), 1e-6) << ssim;
    }
}

// Ties the command to the core code: the pictures are rebuilt and measured in this process, and
// the document must report the same numbers. The loop relies on the JSON rows having the same
// order as kSamplingSchemes.
TEST(CliCompare, MeasuresTheDialogsReconstructions)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(37, 29);
    // Quiet: on a machine of fewer CPUs a note would say the count was capped.
    const json document = CompareJson(WriteBmp(dir, "pattern.bmp", source), {"--threads", "3", "--quiet"});
    for (std::size_t i = 0; i < kSamplingSchemes.size(); ++i) {
        CYCbCrConverter converter;
        ASSERT_TRUE(converter.Convert(source.pixels.data(), source.width, source.height,
                                      std::wstring(kSamplingSchemes[i].name)));
        CBmpImage reconstructed;
        ShowReconstruction(converter, reconstructed);
        // Both buffers keep the same row order and the same three bytes per pixel, so they can be
        // measured against each other directly, without turning either one over.
        const PictureMetrics m =
            MeasurePicture(source.pixels.data(), reconstructed.m_pPixels.get(), source.width, source.height);
        const json& row = document["schemes"][i];
        // JSON objects compare by key and value, so the order in which r, g and b are written
        // plays no part in this check.
        EXPECT_EQ(row["max_error"], (json{{"r", m.maxError[0]}, {"g", m.maxError[1]}, {"b", m.maxError[2]}}));
        EXPECT_EQ(row["changed"].get<double>(), m.changed);
        // PSNR to the last bit, SSIM to six decimals.
        EXPECT_EQ(row["psnr"], (json{{"r", m.psnr[0]}, {"g", m.psnr[1]}, {"b", m.psnr[2]}, {"all", m.psnrAll}}));
        // Rounds as the tool does before it writes: 0.98765432 becomes 987654.32, then 987654,
        // then 0.987654. Using the same arithmetic allows an exact comparison on the next line.
        const auto six = [](double v) { return std::round(v * 1e6) / 1e6; };
        EXPECT_EQ(row["ssim"],
                  (json{{"r", six(m.ssim[0])}, {"g", six(m.ssim[1])}, {"b", six(m.ssim[2])}, {"all", six(m.ssimAll)}}));
    }
}

TEST(CliCompare, ThreadCountDoesNotChangeTheNumbers)
{
    const fixture::TempDir dir;
    // Wide and high enough for several bands and strips of the SSIM windows.
    const fs::path input = WriteBmp(dir, "pattern.bmp", Pattern(300, 70));
    // The outputs are compared as text, so even a last digit that depends on how the work was
    // split between threads fails the test. Standard error is not checked, because the run with
    // five threads may note a cap on a smaller machine.
    const cli::Outcome one = cli::RunCli({"compare", input.string(), "--json", "--threads", "1"});
    const cli::Outcome many = cli::RunCli({"compare", input.string(), "--json", "--threads", "5"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    ASSERT_EQ(many.exitCode, 0) << many.err;
    EXPECT_EQ(one.out, many.out);
}

// The sheet is a grid of four columns and two rows of cells. Margins of 8 pixels lie around and
// between the cells, five across and three down, and each row is a tile plus 24 pixels of label.
TEST(CliSheet, WritesPngOfTheExpectedSize)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(200, 30);
    const fs::path input = WriteBmp(dir, "in.bmp", source);
    const int margin = 8, label = 24;

    struct Case {
        std::vector<std::string> zoom;
        int tileWidth, tileHeight;
    };
    // Without --zoom the tile is the whole picture at its own size. With it, the tile is the
    // region times the factor, which is 8 when left out: 100 x 20 becomes 800 x 160. The last case
    // gives 5 itself, so 3 x 2 becomes 15 x 10.
    const Case cases[] = {
        {{}, 200, 30},
        {{"--zoom", "10,5,100,20"}, 800, 160},
        {{"--zoom", "0,0,3,2,5"}, 15, 10},  // narrower than a label: the cell keeps its least width
    };
    for (const Case& c : cases) {
        const fs::path output = dir.Path() / "sheet.png";
        std::vector<std::string> args{"sheet", input.string(), "-o", output.string()};
        args.insert(args.end(), c.zoom.begin(), c.zoom.end());
        const cli::Outcome run = cli::RunCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const QImage sheet(QString::fromStdString(output.string()), "PNG");
        ASSERT_FALSE(sheet.isNull());
        // A cell is at least 160 pixels wide even if its tile is not. For the tile of 15 x 10 the
        // sheet is 4 x 160 + 5 x 8 = 680 wide and 2 x (10 + 24) + 3 x 8 = 92 high; the height has
        // no such minimum.
        const int cell = std::max(c.tileWidth, 160);
        EXPECT_EQ(sheet.width(), 4 * cell + 5 * margin);
        EXPECT_EQ(sheet.height(), 2 * (c.tileHeight + label) + 3 * margin);
    }

    // The original's tile of the zoomed sheet starts with picture pixel
    // (10, 5), counted from the top left, enlarged 8 times.
    const fs::path output = dir.Path() / "zoom.png";
    ASSERT_EQ(cli::RunCli({"sheet", input.string(), "-o", output.string(), "--zoom", "10,5,100,20"}).exitCode, 0);
    const QImage sheet(QString::fromStdString(output.string()), "PNG");
    // The offsets (0, 0) and (7, 7) are opposite corners of the 8 x 8 square made from pixel (10,
    // 5). One step further, (8, 0) and (0, 8) must show pixels (11, 5) and (10, 6). This catches
    // smoothing, a wrong factor and a shift by one.
    for (const auto& [dx, dy] : {std::pair{0, 0}, {7, 7}, {8, 0}, {0, 8}}) {
        const int x = 10 + dx / 8, y = 5 + dy / 8;
        // Turns the row over as the source is stored from the bottom: y = 5 in a picture of 30
        // rows is row 24 of the buffer.
        const std::uint8_t* px = &source.pixels[(std::size_t(source.height - 1 - y) * source.width + x) * 3];
        // The first tile starts right at the margin in both directions, so its label does not take
        // any room above it.
        EXPECT_EQ(sheet.pixel(margin + dx, margin + dy), qRgb(px[2], px[1], px[0])) << dx << "," << dy;
    }
}

// Wide pictures give sheets no wider than 3840 pixels unless asked: the
// tiles are reduced in proportion.
TEST(CliSheet, WideSheetsAreReducedToTheWidthAsked)
{
    const fixture::TempDir dir;
    const fs::path input = WriteBmp(dir, "wide.bmp", Pattern(2000, 20));
    const int margin = 8, label = 24;
    struct Case {
        std::vector<std::string> options;
        int tileWidth, tileHeight;
    };
    // Heights follow the width in proportion and are rounded: 20 x 950 / 2000 = 9.5 becomes 10,
    // and 20 x 240 / 2000 = 2.4 becomes 2. The zoomed region is first enlarged to 2000 x 40 and
    // then reduced to 950 x 19. A limit of 9000 leaves room for tiles of 2240, but nothing is
    // enlarged to fill it.
    const Case cases[] = {
        {{}, 950, 10},                    // (3840 - 5 x 8) / 4
        {{"--width", "1000"}, 240, 2},    // (1000 - 40) / 4, height rounded
        {{"--width", "9000"}, 2000, 20},  // wide enough already
        {{"--full-size"}, 2000, 20},
        {{"--zoom", "0,0,500,10,4"}, 950, 19},  // a region enlarged past the limit
    };
    for (const Case& c : cases) {
        const fs::path output = dir.Path() / "sheet.png";
        std::vector<std::string> args{"sheet", input.string(), "-o", output.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const cli::Outcome run = cli::RunCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const QImage sheet(QString::fromStdString(output.string()), "PNG");
        ASSERT_FALSE(sheet.isNull());
        // For the default case this gives 4 x 950 + 5 x 8 = 3840, exactly the limit. With
        // --full-size the sheet grows to 4 x 2000 + 40 = 8040.
        EXPECT_EQ(sheet.width(), 4 * std::max(c.tileWidth, 160) + 5 * margin) << args.back();
        EXPECT_EQ(sheet.height(), 2 * (c.tileHeight + label) + 3 * margin) << args.back();
    }
}

TEST(CliPlanes, WritesTheFullAndSubsampledPlanes)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(10, 7);
    const fs::path input = WriteBmp(dir, "in.bmp", source);
    // Not created here: the command has to make the output folder itself, and the space in its
    // name has to survive.
    const fs::path out = dir.Path() / "planes out";
    const cli::Outcome run = cli::RunCli({"planes", input.string(), "--sampling", "4:1:0", "--out-dir", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Files(out),
              (std::vector<std::string>{"Cb-subsampled.bmp", "Cb.bmp", "Cr-subsampled.bmp", "Cr.bmp", "Y.bmp"}));

    CYCbCrConverter converter;
    ASSERT_TRUE(converter.Convert(source.pixels.data(), source.width, source.height, L"4:1:0"));
    std::int32_t w = 0, h = 0;
    // The subsampled planes are read from the converter below, so both calls must come after
    // Convert and before those reads. The second call overwrites w and h, which is harmless
    // because Cb and Cr are subsampled to the same size.
    converter.SubsampleCb(&w, &h);
    converter.SubsampleCr(&w, &h);
    // Only whole blocks of 4 x 2 count: 10 / 4 = 2 and 7 / 2 = 3 in integer division. The last two
    // columns and the last row of the picture have no chroma sample of their own.
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 3);
    // The planes hold three bytes per sample and no row padding, like the pixels that ReadBmp
    // returns. The subsampled planes of 2 x 3 samples are thus 18 bytes long.
    const auto plane = [](const std::unique_ptr<std::uint8_t[]>& p, std::int32_t pw, std::int32_t ph) {
        return Bytes(p.get(), p.get() + std::size_t(pw) * ph * 3);
    };
    EXPECT_EQ(ReadBmp(out / "Y.bmp").pixels, plane(converter.m_pY, 10, 7));
    EXPECT_EQ(ReadBmp(out / "Cb.bmp").pixels, plane(converter.m_pCb, 10, 7));
    EXPECT_EQ(ReadBmp(out / "Cr.bmp").pixels, plane(converter.m_pCr, 10, 7));
    EXPECT_EQ(ReadBmp(out / "Cb-subsampled.bmp").pixels, plane(converter.m_pCbSub, w, h));
    EXPECT_EQ(ReadBmp(out / "Cr-subsampled.bmp").pixels, plane(converter.m_pCrSub, w, h));
}

// A usage error is told apart from a failure to read or write by its exit status, 2 and not 1. The
// message and the usage line go to standard error, so a script reading standard output gets
// nothing.
TEST(CliErrors, UsageErrorsExitTwoWithAUsageLine)
{
    const fixture::TempDir dir;
    const std::string in = WriteBmp(dir, "in.bmp", Pattern(4, 4)).string();
    const std::string out = (dir.Path() / "out.bmp").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string usage;
    };
    // The usage column also checks the scope of the help: with no command or an unknown one the
    // general line is shown, and otherwise the line of the command that was named.
    const Case cases[] = {
        {{}, "a command is required, one of apply, compare", "Usage: ortavel-cli apply|compare|measure|sheet|planes"},
        {{"convert", in}, "unknown command \"convert\"", "Usage: ortavel-cli apply|compare|measure|sheet|planes"},
        {{"apply", in, "--component", "U", "--sampling", "4:2:0", "--compressed", out},
         "--component",
         "Usage: ortavel-cli apply IN"},
        {{"apply", in, "--component", "Y", "--sampling", "4:2:1", "--compressed", out},
         "--sampling",
         "Usage: ortavel-cli apply IN"},
        {{"apply", in, "--component", "Y", "--compressed", out}, "--sampling is required", "Usage: ortavel-cli apply"},
        {{"apply", in, "--sampling", "4:2:0", "--compressed", out},
         "--compressed needs --component",
         "Usage: ortavel-cli apply"},
        {{"apply", in, "--component", "Y", "--sampling", "4:2:0"},
         "at least one of --compressed",
         "Usage: ortavel-cli apply"},
        {{"apply", in, "--component", "Y", "--sampling", "4:2:0", "--compressed", out, "--gain", "2"},
         "--gain requires --difference",
         "Usage: ortavel-cli apply"},
        {{"apply", in, "--component", "Y", "--sampling", "4:2:0", "--difference", out, "--gain", "0"},
         "--gain",
         "Usage: ortavel-cli apply"},
        {{"compare"}, "IN is required", "Usage: ortavel-cli compare IN"},
        {{"compare", in, "--threads", "0"}, "--threads", "Usage: ortavel-cli compare IN"},
        {{"compare", in, "--colour"}, "--colour", "Usage: ortavel-cli compare IN"},
        {{"sheet", in}, "--output is required", "Usage: ortavel-cli sheet IN"},
        {{"sheet", in, "-o", out, "--zoom", "1,2,3"}, "X,Y,W,H[,FACTOR]", "Usage: ortavel-cli sheet IN"},
        {{"sheet", in, "-o", out, "--zoom", "1,2,0,3"}, "X,Y,W,H[,FACTOR]", "Usage: ortavel-cli sheet IN"},
        {{"sheet", in, "-o", out, "--zoom", "1,2,3,4,65"}, "X,Y,W,H[,FACTOR]", "Usage: ortavel-cli sheet IN"},
        {{"planes", in, "--sampling", "4:2:0"}, "--out-dir is required", "Usage: ortavel-cli planes IN"},
        // An option where an output name belongs is never taken as the name.
        {{"apply", in, "--component", "Y", "--sampling", "4:2:0", "--compressed", "--help"},
         "looks like an option",
         "Usage: ortavel-cli apply IN"},
        {{"sheet", in, "-o", "--zoom", "1,2,3,4"}, "looks like an option", "Usage: ortavel-cli sheet IN"},
    };
    for (const Case& c : cases) {
        const cli::Outcome run = cli::RunCli(c.args);
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        EXPECT_EQ(run.exitCode, 2) << label;
        // Only a part of the message is looked for here; the exact wording of several of these
        // errors is checked in the tests that follow.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << label << "\n" << run.err;
        EXPECT_NE(run.err.find(c.usage), std::string::npos) << label << "\n" << run.err;
        EXPECT_EQ(run.out, "") << label;
    }
    // One check after the loop is enough, because the cases share this output path and none of
    // them may create it.
    EXPECT_FALSE(fs::exists(out));
    // These names are relative, so a tool that took the option for a file name would have left the
    // file in the working directory.
    EXPECT_FALSE(fs::exists("--help"));
    EXPECT_FALSE(fs::exists("--zoom"));
}

// What the parser would say in its own words ("Value abc not in range",
// "At Most 1 required but received 2") is said in ours, naming the problem.
TEST(CliErrors, UsageMessagesNameTheProblemInPlainWords)
{
    const fixture::TempDir dir;
    const std::string in = WriteBmp(dir, "in.bmp", Pattern(4, 4)).string();
    const std::string out = (dir.Path() / "out.bmp").string();
    const std::string png = (dir.Path() / "out.png").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The lower bound of --width is the narrowest possible sheet: four cells of 160 pixels and
    // five margins of 8 make 680. The case stops at "to" and leaves the upper bound open.
    const Case cases[] = {
        {{"compare", in, "--threads", "abc"}, "--threads: expected a whole number from 1 to 1024, not \"abc\""},
        {{"sheet", in, "-o", png, "--threads", "2000"},
         "--threads: expected a whole number from 1 to 1024, not \"2000\""},
        {{"apply", in, "--component", "Y", "--sampling", "4:2:0", "--difference", out, "--gain", "1.5"},
         "--gain: expected a whole number from 1 to 255, not \"1.5\""},
        {{"apply", in, "--component", "Y", "--component", "Cb", "--sampling", "4:2:0", "--compressed", out},
         "--component is given 2 times; give it once"},
        {{"sheet", in, "-o", png, "-o", png}, "--output is given 2 times; give it once"},
        {{"sheet", in, "-o", png, "--zoom", "1,2,3,4,65"},
         "--zoom: expected X,Y,W,H[,FACTOR] with FACTOR from 1 to 64, not 65"},
        {{"sheet", in, "-o", png, "--zoom", "1,2,0,4"},
         "--zoom: expected X,Y,W,H[,FACTOR] with W and H at least 1, not 0 x 4"},
        {{"sheet", in, "-o", png, "--zoom", "1,2,3"}, "--zoom: expected X,Y,W,H[,FACTOR], four or five numbers, not 3"},
        {{"sheet", in, "-o", png, "--zoom", "1;2;3;4"},
         "--zoom: expected X,Y,W,H[,FACTOR], numbers apart by commas, not \"1;2;3;4\""},
        {{"sheet", in, "-o", png, "--width", "100"}, "--width: expected a whole number from 680 to"},
        {{"sheet", in, "-o", png, "--width", "1000", "--full-size"}, "--width and --full-size exclude each other"},
        {{"planes", in, "--sampling", "4:2:0", "--out-dir", "-"},
         "--out-dir: standard output (\"-\") cannot hold a folder of files"},
    };
    for (const Case& c : cases) {
        const cli::Outcome run = cli::RunCli(c.args);
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        EXPECT_EQ(run.exitCode, 2) << label;
        EXPECT_NE(run.err.find("ortavel-cli: " + c.message), std::string::npos) << label << "\n" << run.err;
        // Fragments of the parser's own wording. Finding one means an error has slipped past the
        // translation, even when the expected message is printed as well.
        for (const char* jargon : {"Value ", "At Most", "received", "not in range"})
            EXPECT_EQ(run.err.find(jargon), std::string::npos) << label << "\n" << run.err;
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(png));
}

// Mistakes in the options are told as the user wrote them, with the near
// miss they probably meant; options common to every command may come before
// it, and names are matched in any case.
TEST(CliErrors, OptionMistakesAreToldInOrderWithTheNearMiss)
{
    const fixture::TempDir dir;
    const std::string in = WriteBmp(dir, "in.bmp", Pattern(4, 4)).string();
    const std::string out = (dir.Path() / "out.bmp").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the whole first line
    };
    // Where a line has several mistakes, the leftmost is reported: "4" comes before --frob, and
    // --foo before bar. The value 4:2:1 is one character away from 4:2:2, 4:2:0 and 4:1:1, and the
    // first of these in table order is the one suggested.
    const Case cases[] = {
        {{"compare", in, "--jsn"}, "unknown option --jsn of compare; did you mean --json?"},
        {{"compare", in, "-json"}, "unknown option -json of compare; did you mean --json?"},
        {{"comapre", in}, "unknown command \"comapre\"; did you mean compare?"},
        {{"sheet", in, "-o", out, "--ful-size"}, "unknown option --ful-size of sheet; did you mean --full-size?"},
        {{"compare", in, "--xyzzy"}, "unknown option --xyzzy of compare"},
        // The words left over, in the order given.
        {{"apply", in, "4", "--reconstructed", out, "--sampling", "4:2:0", "--frob"},
         "unexpected argument \"4\": apply takes one input and its options"},
        {{"planes", in, "--sampling", "4:2:0", "--out-dir", out, "--foo", "bar"}, "unknown option --foo of planes"},
        {{"compare", in, "--threads"}, "--threads needs a value"},
        {{"--threads", "2", "apply", in, "--sampling", "4:2:0", "--reconstructed", out}, "apply takes no --threads"},
        {{"apply", in, "--sampling", "4:2:0", "--component", "Cbb", "--compressed", out},
         "--component: expected one of Y, Cb, Cr, not \"Cbb\"; did you mean Cb?"},
        {{"apply", in, "--sampling", "4:2:1", "--reconstructed", out},
         "--sampling: expected one of 4:4:4, 4:4:0, 4:2:2, 4:2:0, 4:1:1, 4:1:0, not \"4:2:1\"; did you mean 4:2:2?"},
    };
    for (const Case& c : cases) {
        const cli::Outcome run = cli::RunCli(c.args);
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        EXPECT_EQ(run.exitCode, 2) << label;
        // The whole first line must match, so nothing may follow the message. For --xyzzy this
        // also proves that no suggestion is made when no option is close to what was typed.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "ortavel-cli: " + c.message) << label;
        EXPECT_NE(run.err.find("\nUsage: "), std::string::npos) << label << run.err;
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST(CliInfo, CommonOptionsComeAnywhereAndNamesInAnyCase)
{
    const fixture::TempDir dir;
    const fs::path in = WriteBmp(dir, "in.bmp", Pattern(8, 6));
    const std::string c = (dir.Path() / "c.bmp").string(), cb = (dir.Path() / "cb.bmp").string();

    // Before the command or after it, --quiet and --threads do the same.
    const cli::Outcome after = cli::RunCli({"compare", in.string(), "--json", "--quiet", "--threads", "1"});
    const cli::Outcome before = cli::RunCli({"--quiet", "--threads", "1", "compare", in.string(), "--json"});
    const cli::Outcome joined = cli::RunCli({"--threads=1", "compare", in.string(), "--json"});
    // The run with the options last is the reference for the other two. The joined form has no
    // --quiet, yet its standard error must be empty as well, since one thread is never above the
    // number of CPUs.
    for (const cli::Outcome* run : {&after, &before, &joined}) {
        EXPECT_EQ(run->exitCode, 0) << run->err;
        EXPECT_EQ(run->err, "");
        EXPECT_EQ(run->out, after.out);
    }

    // "cb" is Cb; --component is needed only for the compressed image.
    ASSERT_EQ(
        cli::RunCli({"apply", in.string(), "--sampling", "4:2:0", "--component", "Cb", "--compressed", c}).exitCode, 0);
    const cli::Outcome lower =
        cli::RunCli({"apply", in.string(), "--sampling", "4:2:0", "--component", "cb", "--compressed", cb});
    ASSERT_EQ(lower.exitCode, 0) << lower.err;
    // The comparison has to come before the next run, which reuses both files as outputs for the
    // reconstruction and the difference.
    EXPECT_EQ(cli::ReadAll(c), cli::ReadAll(cb));
    const cli::Outcome rebuilt =
        cli::RunCli({"apply", in.string(), "--sampling", "4:2:0", "--reconstructed", c, "--difference", cb});
    EXPECT_EQ(rebuilt.exitCode, 0) << rebuilt.err;

    // More threads than CPUs: capped, and said unless quiet.
    const cli::Outcome many = cli::RunCli({"compare", in.string(), "--json", "--threads", "1024"});
    EXPECT_EQ(many.exitCode, 0);
    EXPECT_EQ(many.out, after.out);
    // The number of CPUs depends on the machine, so it is matched as a group. The back reference
    // \1 then demands that the count the tool says it uses is the same number.
    EXPECT_TRUE(std::regex_match(many.err, std::regex("ortavel-cli: note: --threads 1024 is more than the ([0-9]+) "
                                                      "CPUs? this process may run on; using \\1\\.\n")))
        << many.err;
    EXPECT_EQ(cli::RunCli({"--quiet", "compare", in.string(), "--threads", "1024"}).err, "");
}

// Help and version that cannot be written (a full disk, a closed pipe) are a
// failure, not a success that printed nothing.
TEST(CliInfo, HelpAndVersionThatCannotBeWrittenExitOne)
{
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"--version"}, {"compare", "--help"}, {"apply", "-h"}}) {
        // The second argument is shell text run before the tool, here sending standard output to
        // /dev/full, where writes fail as on a full disk. With buffered output such an error may
        // appear only at the flush, so the tool has to flush and look at the result before it
        // chooses its exit status.
        const cli::Outcome run = cli::RunCli(args, "exec >/dev/full");
        EXPECT_EQ(run.exitCode, 1) << args.front();
        EXPECT_NE(run.err.find("ortavel-cli: cannot write the"), std::string::npos) << run.err;
    }
}

// Every command's help has the same sections, ending with the formats this
// build reads and writes (asked of Qt) and the exit statuses, and shows no
// parser jargon beside the options.
TEST(CliInfo, HelpOfEveryCommandHasTheSameSections)
{
    // What Qt reads in this build, as the tool asks it.
    std::vector<std::string> formats;
    // Builds the list the way the help must print it. Lower case comes first and sorting second,
    // because std::unique drops only neighbours: "PNG" and "png" would otherwise both stay.
    // Formats bmp and png alone would give "or one of bmp, png as Qt decodes it".
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        formats.push_back(format.toLower().toStdString());
    std::sort(formats.begin(), formats.end());
    formats.erase(std::unique(formats.begin(), formats.end()), formats.end());
    std::string readable = "or one of ";
    for (std::size_t i = 0; i < formats.size(); ++i) readable += (i ? ", " : "") + formats[i];
    readable += " as Qt decodes it";
    for (const char* command : {"apply", "compare", "sheet", "planes"}) {
        const cli::Outcome help = cli::RunCli({command, "--help"});
        ASSERT_EQ(help.exitCode, 0) << command;
        // Each search starts where the previous section was found, so the sections must come in
        // this order and not merely be present. If one is missing, the position stays where it was
        // and the later ones are still checked.
        std::size_t at = 0;
        for (const char* section : {"\nPositionals:\n", "\nOptions:\n", "\nPictures:\n", "\nExit status:\n"}) {
            const std::size_t next = help.out.find(section, at);
            EXPECT_NE(next, std::string::npos) << command << " lacks " << section << help.out;
            at = next == std::string::npos ? at : next;
        }
        EXPECT_NE(help.out.find("written: by the output's extension, one of .bmp, .png"), std::string::npos)
            << help.out;
        EXPECT_NE(help.out.find(readable), std::string::npos) << readable << "\n" << help.out;
        for (const char* jargon : {"TEXT:", "INT", "Needs:", "Excludes:", "=4", "[1 - "})
            EXPECT_EQ(help.out.find(jargon), std::string::npos) << command << " shows " << jargon << "\n" << help.out;
    }
    const cli::Outcome apply = cli::RunCli({"apply", "--help"});
    EXPECT_NE(apply.out.find("--gain N "), std::string::npos) << apply.out;
    EXPECT_NE(apply.out.find("1 to 255 (default 4); only with --difference"), std::string::npos) << apply.out;
}

// A picture narrower or shorter than one chroma block has empty subsampled
// planes: said before any work, with nothing written; a reconstruction alone
// is still made, with neutral chroma, and noted.
TEST(CliErrors, PictureSmallerThanAChromaBlockIsToldBeforeAnyWork)
{
    const fixture::TempDir dir;
    const std::string narrow = WriteBmp(dir, "narrow.bmp", Pattern(3, 8)).string();
    const std::string flat = WriteBmp(dir, "flat.bmp", Pattern(8, 1)).string();
    const fs::path out = dir.Path() / "planes";
    struct Case {
        std::string input, sampling, what;
    };
    // Integer division leaves no sample in one direction: 3 / 4 = 0 columns for 4:1:1, and 1 / 2 =
    // 0 rows for the two schemes with blocks two rows high. The text in what is shared by the
    // error of planes and the note of apply.
    const Case cases[] = {
        {narrow, "4:1:1", "(3 x 8 pixels) is narrower than one chroma block of 4:1:1 (4 x 1 pixels)"},
        {flat, "4:2:0", "(8 x 1 pixels) is shorter than one chroma block of 4:2:0 (2 x 2 pixels)"},
        {flat, "4:4:0", "(8 x 1 pixels) is shorter than one chroma block of 4:4:0 (1 x 2 pixels)"},
    };
    for (const Case& c : cases) {
        const cli::Outcome planes =
            cli::RunCli({"planes", c.input, "--sampling", c.sampling, "--out-dir", out.string()});
        EXPECT_EQ(planes.exitCode, 1) << c.sampling;
        // The full text is compared, so the error must appear once and without a usage line: the
        // command line was correct, and it is the picture that does not fit.
        EXPECT_EQ(planes.err, "ortavel-cli: cannot write the planes into " + out.string() + ": \"" + c.input + "\" " +
                                  c.what + ", so its subsampled chroma planes are empty.\n");
        EXPECT_FALSE(fs::exists(out));

        const fs::path r = dir.Path() / "r.bmp";
        // The same picture succeeds here because only a reconstruction is asked for. No image of
        // an empty plane has to be written, so the finding is demoted from an error to a note.
        const cli::Outcome apply = cli::RunCli(
            {"apply", c.input, "--component", "Y", "--sampling", c.sampling, "--reconstructed", r.string()});
        EXPECT_EQ(apply.exitCode, 0) << apply.err;
        EXPECT_EQ(apply.err,
                  "ortavel-cli: note: \"" + c.input + "\" " + c.what +
                      ", so its subsampled chroma planes are empty; the reconstruction has neutral chroma.\n");
        EXPECT_TRUE(fs::exists(r));
        // Removed so that the check for the file in the next case cannot be met by the output of
        // this one.
        fs::remove(r);
    }
    // 4:4:4 keeps every sample of any picture.
    EXPECT_EQ(cli::RunCli({"planes", narrow, "--sampling", "4:4:4", "--out-dir", out.string()}).exitCode, 0);
}

TEST(CliErrors, UnreadableInputsExitOneWithOneMessage)
{
    const fixture::TempDir dir;
    const fs::path text = dir.Write("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    // Five bytes are enough for the "BM" signature but far too few for the headers, which makes
    // the file go to the core reader and fail there.
    const fs::path shortBmp = dir.Write("short.bmp", Bytes{'B', 'M', 1, 2, 3});
    fixture::BmpHeaders compressed;
    compressed.compression = 1;
    const fs::path rle = dir.Write("rle.bmp", fixture::MakeBmp(compressed, Bytes(24, 0)));
    fixture::BmpHeaders oversized;
    // At three bytes per pixel this would be 30 GB. No pixels follow the headers, so the expected
    // message also shows that the size is judged before the tool looks for the missing data.
    oversized.width = oversized.height = 100000;
    const fs::path huge = dir.Write("huge.bmp", fixture::MakeBmp(oversized, {}));
    struct Case {
        fs::path input;
        std::string message;
    };
    const Case cases[] = {
        {dir.Path() / "missing.bmp",
         "ortavel-cli: cannot open \"" + (dir.Path() / "missing.bmp").string() + "\": no such file.\n"},
        {dir.Path(), "ortavel-cli: cannot read \"" + dir.Path().string() + "\": it is a folder.\n"},
        {text, "ortavel-cli: cannot read \"" + text.string() + "\": it is not a picture that this build can read.\n"},
        // Files that start with "BM" get the core reader's cause.
        {shortBmp, "ortavel-cli: cannot read \"" + shortBmp.string() + "\": the file ends before its header does.\n"},
        // The core's refusals in the tool's words: "cannot read", not the
        // dialog's "Cannot show".
        {rle, "ortavel-cli: cannot read \"" + rle.string() +
                  "\": it is compressed (compression 1); only uncompressed bitmaps can be shown.\n"},
        {huge, "ortavel-cli: cannot read \"" + huge.string() +
                   "\": its picture of 100000 x 100000 pixels is too large (2 GiB or more of pixels).\n"},
    };
    for (const Case& c : cases) {
        // Each bad input goes through four commands with the same expected text, so the reading
        // and its messages have to be the same whichever command asks. The output paths are valid,
        // which leaves the input as the only thing to complain about.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"compare", c.input.string()},
              {"apply", c.input.string(), "--component", "Y", "--sampling", "4:4:4", "--compressed",
               (dir.Path() / "out.bmp").string()},
              {"sheet", c.input.string(), "-o", (dir.Path() / "out.png").string()},
              {"planes", c.input.string(), "--sampling", "4:2:0", "--out-dir", (dir.Path() / "planes").string()}}) {
            const cli::Outcome run = cli::RunCli(args);
            EXPECT_EQ(run.exitCode, 1) << args[0] << " " << c.input;
            EXPECT_EQ(run.err, c.message) << args[0];  // exactly once
            EXPECT_EQ(run.out, "");
        }
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "out.bmp"));
    EXPECT_FALSE(fs::exists(dir.Path() / "out.png"));
    EXPECT_FALSE(fs::exists(dir.Path() / "planes"));
}

TEST(CliErrors, OutputThatCannotBeWrittenLeavesNothingBehind)
{
    const fixture::TempDir dir;
    const std::string in = WriteBmp(dir, "in.bmp", Pattern(5, 3)).string();
    // Must exist before the loop, and is therefore part of the expected folder listing after each
    // case.
    fs::create_directory(dir.Path() / "taken.bmp");  // a folder where the file should go

    struct Case {
        std::string output;
        std::string message;
    };
    const Case cases[] = {
        {(dir.Path() / "no such folder" / "out.bmp").string(),
         "ortavel-cli: cannot write " + (dir.Path() / "no such folder" / "out.bmp").string() + ": the folder " +
             (dir.Path() / "no such folder").string() + " does not exist.\n"},
        {(dir.Path() / "taken.bmp").string(),
         "ortavel-cli: cannot write " + (dir.Path() / "taken.bmp").string() + ": it is a folder.\n"},
    };
    for (const Case& c : cases) {
        // The compressed image could be written; it is not, since the
        // outputs of a command appear all or none.
        const cli::Outcome run = cli::RunCli({"apply", in, "--component", "Cb", "--sampling", "4:2:0", "--compressed",
                                              (dir.Path() / "c.bmp").string(), "--reconstructed", c.output});
        EXPECT_EQ(run.exitCode, 1) << c.output;
        EXPECT_EQ(run.err, c.message);
        // The complete listing is compared, so it catches c.bmp as well as a temporary file left
        // over under some other name.
        EXPECT_EQ(Files(dir.Path()), (std::vector<std::string>{"in.bmp", "taken.bmp"}));
    }
    // A subsampled plane of no samples cannot be shown: the run says so before
    // any work, and nothing is written, not even the outputs that could be.
    const std::string narrow = WriteBmp(dir, "narrow.bmp", Pattern(3, 2)).string();
    // The reconstruction is named first and could be made, but the compressed image of Cb would
    // have 3 / 4 = 0 columns. Since that image was asked for, the empty plane is an error here and
    // not a note.
    const cli::Outcome run =
        cli::RunCli({"apply", narrow, "--component", "Cb", "--sampling", "4:1:1", "--reconstructed",
                     (dir.Path() / "r.bmp").string(), "--compressed", (dir.Path() / "c.bmp").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "ortavel-cli: cannot write " + (dir.Path() / "c.bmp").string() + ": \"" + narrow +
                           "\" (3 x 2 pixels) is narrower than one chroma block of 4:1:1 (4 x 1 pixels), so its "
                           "subsampled chroma planes are empty.\n");
    EXPECT_EQ(Files(dir.Path()), (std::vector<std::string>{"in.bmp", "narrow.bmp", "taken.bmp"}));
}

TEST(CliErrors, OutOfMemoryEndsCleanlyWithoutOutput)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
    const fixture::TempDir dir;
    // The headers, then 402 MB of pixels as a sparse file: the picture can be
    // read, and the limit leaves too little for the planes.
    fixture::BmpHeaders big;
    big.width = 16384;
    big.height = 8192;
    const fs::path input = dir.Write("big.bmp", fixture::MakeBmp(big, {}));
    // 16384 x 8192 x 3 is 402,653,184 bytes. Rows of 49152 bytes divide by 4 and need no padding,
    // so this is exactly the pixel data the headers promise, and the file is not refused as cut
    // short.
    fs::resize_file(input, fs::file_size(input) + std::uintmax_t{16384} * 8192 * 3);
    const fs::path output = dir.Path() / "y.bmp";
    // The shell's ulimit -v counts in units of 1024 bytes, so the tool gets about 1 GB of address
    // space. The limit is set in the shell that starts the tool and does not touch the test
    // process.
    const cli::Outcome run = cli::RunCli(
        {"apply", input.string(), "--component", "Y", "--sampling", "4:2:0", "--compressed", output.string()},
        "ulimit -v 1000000");
    // Refused before it is read: what the command needs beside what the
    // address-space limit leaves.
    EXPECT_EQ(run.exitCode, 1);
    // The two amounts vary with the machine and the libraries loaded, so only their form is
    // matched. The words around them are fixed.
    EXPECT_TRUE(std::regex_match(run.err, std::regex("ortavel-cli: cannot read \"" + input.string() +
                                                     "\": its picture of 16384 x 8192 pixels needs [0-9.]+ GB, "
                                                     "[0-9.]+ MB available\\.\n")))
        << run.err;
    EXPECT_EQ(Files(dir.Path()), std::vector<std::string>{"big.bmp"});
}

TEST(CliCorpus, EveryFileIsMeasuredOrRefusedWithAMessage)
{
    const fs::path corpus = ORTAVEL_CORPUS_DIR;
    // The corpus is optional, but once its folder exists the three subfolders below must be there
    // too, since the directory iterator throws on a missing one.
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    int measured = 0, refused = 0;
    for (const char* folder : {"g", "q", "b"}) {
        for (const auto& entry : fs::directory_iterator(corpus / folder)) {
            const cli::Outcome run = cli::RunCli({"compare", entry.path().string(), "--threads", "2"});
            // Only two endings are accepted: success with a full table, or status 1 with a message
            // from the tool itself. A crash or another status fails the check in the other branch,
            // and the path is printed with it.
            if (run.exitCode == 0) {
                ++measured;
                // Eight lines are one with the name and size of the picture, one of column
                // headings and one for each of the six schemes.
                EXPECT_EQ(cli::Count(run.out, "\n"), 8) << entry.path();
            } else {
                ++refused;
                EXPECT_EQ(run.exitCode, 1) << entry.path() << "\n" << run.err;
                // Searching backwards from position 0 can match only at the very start, so this
                // means "begins with".
                EXPECT_EQ(run.err.rfind("ortavel-cli: ", 0), 0u) << entry.path() << "\n" << run.err;
            }
        }
    }
    // Qt reads the palette, 16-bit and RLE pictures the core refuses.
    EXPECT_GT(measured, 20);
    EXPECT_GT(refused, 0);
}

// The BMP is read by the core and the other two by Qt, yet each cut file must be an error. A
// decoder that fills the missing rows and reports success would otherwise lead to metrics of
// pixels that were never in the file.
TEST(CliInputs, PixelsCutShortAreRefusedWhicheverDecoderReadsThem)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(64, 48);
    const Bytes bmp = EncodeBmp24(source.pixels.data(), source.width, source.height).value();
    const Bytes png = Saved(AsQImage(source), "PNG");
    const Bytes jpeg = JpegOf(AsQImage(source));
    // Ensures that the 60 percent kept below is at least 600 bytes, so the cut is not made in a
    // file too small to be worth cutting.
    ASSERT_GT(jpeg.size(), 1000u);
    struct Case {
        std::string name;
        Bytes bytes;
        std::string cause;
    };
    // Rows of 192 bytes from byte 54: the cut leaves 20 rows and a part.
    const Case cases[] = {
        {"cut.bmp", Bytes(bmp.begin(), bmp.begin() + 54 + 192 * 20 + 7),
         "28 of its 48 rows are missing (the file ends inside its pixel data)."},
        {"cut.png", Bytes(png.begin(), png.begin() + std::ptrdiff_t(png.size() * 6 / 10)),
         "the file ends inside its pixel data."},
        {"cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() * 6 / 10)),
         "the file ends inside its pixel data."},
    };
    for (const Case& c : cases) {
        const fs::path input = dir.Write(c.name, c.bytes);
        const cli::Outcome run = cli::RunCli({"compare", input.string()});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.err, "ortavel-cli: cannot read \"" + input.string() + "\": " + c.cause + "\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST(CliInputs, NotesSayOnStandardErrorWhatWasDoneToThePicture)
{
    const fixture::TempDir dir;
    QImage image = AsQImage(Pattern(6, 4)).convertToFormat(QImage::Format_ARGB32);
    // One fully transparent pixel with a colour of its own is enough for the note. The conversion
    // above gave the other pixels full alpha, so a picture that merely has an alpha channel is not
    // what is tested here.
    image.setPixel(2, 1, qRgba(10, 20, 30, 0));
    const fs::path input = dir.Write("alpha.png", Saved(image, "PNG"));
    const cli::Outcome run = cli::RunCli({"compare", input.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err,
              "ortavel-cli: \"" + input.string() +
                  "\": alpha dropped (transparent pixels keep the colours they store; nothing is composited).\n");
    // The note goes to standard error alone: the table keeps its eight lines, as for a picture
    // without a note.
    EXPECT_EQ(cli::Count(run.out, "\n"), 8);
}

// --quiet on every command hides the notes (about the picture as read, and
// apply's picture smaller than one chroma block), never an error.
TEST(CliInputs, QuietHidesNotesButNotErrors)
{
    const fixture::TempDir dir;
    QImage image = AsQImage(Pattern(6, 4)).convertToFormat(QImage::Format_ARGB32);
    image.setPixel(2, 1, qRgba(10, 20, 30, 0));
    const std::string alpha = dir.Write("alpha.png", Saved(image, "PNG")).string();
    const std::string flat = WriteBmp(dir, "flat.bmp", Pattern(8, 1)).string();
    const std::string out = dir.Path().string();
    const std::vector<std::string> noted[] = {
        {"apply", alpha, "--component", "Y", "--sampling", "4:2:0", "--reconstructed", out + "/r.bmp"},
        {"apply", flat, "--component", "Y", "--sampling", "4:2:0", "--reconstructed", out + "/r.bmp"},
        {"sheet", alpha, "-o", out + "/s.png"},
        {"planes", alpha, "--sampling", "4:2:0", "--out-dir", out + "/planes"},
    };
    // Taken by value, because --quiet is appended for the second run. The loud run first proves
    // that there is a message to hide; without it an empty standard error in the quiet run would
    // show nothing.
    for (std::vector<std::string> args : noted) {
        const cli::Outcome loud = cli::RunCli(args);
        EXPECT_EQ(loud.exitCode, 0) << args[0] << ": " << loud.err;
        EXPECT_NE(loud.err.find("ortavel-cli: "), std::string::npos) << args[0] << " " << args[1];
        args.push_back("--quiet");
        const cli::Outcome quiet = cli::RunCli(args);
        EXPECT_EQ(quiet.exitCode, 0) << args[0] << ": " << quiet.err;
        EXPECT_EQ(quiet.err, "") << args[0] << " " << args[1];
    }
    // The same flat picture that only drew a note above now fails, because the image of its Cb
    // plane is asked for and has no rows. The message must appear in spite of --quiet.
    const cli::Outcome refused = cli::RunCli(
        {"apply", flat, "--component", "Cb", "--sampling", "4:2:0", "--compressed", out + "/c.bmp", "--quiet"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("ortavel-cli: cannot write " + out + "/c.bmp: "), std::string::npos) << refused.err;
    const cli::Outcome unreadable = cli::RunCli({"sheet", out + "/missing.bmp", "-o", out + "/m.png", "--quiet"});
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_EQ(cli::Count(unreadable.err, "ortavel-cli: "), 1) << unreadable.err;
}

}  // namespace

namespace {

TEST(CliCompareMany, EveryReadableInputIsMeasuredAsIfAloneAndAFailureOnlyTurnsTheStatus)
{
    const fixture::TempDir dir;
    const fs::path a = WriteBmp(dir, "a.bmp", Pattern(37, 21));
    const fs::path b = WriteBmp(dir, "b.bmp", RedBlueColumns(16, 12));
    const fs::path missing = dir.Path() / "missing.bmp";
    const std::string missingMessage = "ortavel-cli: cannot open \"" + missing.string() + "\": no such file.\n";

    // Quiet hides notes, such as a capped thread count, but not errors.
    const cli::Outcome table =
        cli::RunCli({"compare", a.string(), missing.string(), b.string(), "--threads", "3", "--quiet"});
    // One unreadable input turns the status to 1 although the other two are measured and printed,
    // so a script cannot read this status as "no results".
    EXPECT_EQ(table.exitCode, 1);
    EXPECT_EQ(table.err, missingMessage);  // once, and nothing else
    EXPECT_EQ(cli::Count(table.out, "scheme  bpp"), 2) << table.out;
    EXPECT_LT(table.out.find(a.string() + ": 37 x 21 pixels"), table.out.find(b.string() + ": 16 x 12 pixels"));

    const cli::Outcome lines = cli::RunCli({"compare", a.string(), missing.string(), b.string(), "--json"});
    EXPECT_EQ(lines.exitCode, 1);
    EXPECT_EQ(lines.err, missingMessage);
    // One record per input, in their order, the unreadable one with its error.
    const std::vector<std::string> objects = Lines(lines.out);
    ASSERT_EQ(objects.size(), 3u) << lines.out;
    // The record carries the same sentence as standard error, without the program name in front
    // and without the line end, so a reader of the JSON can tell which input failed and why.
    EXPECT_EQ(json::parse(objects[1]), (json{{"input", missing.string()},
                                             {"error", "cannot open \"" + missing.string() + "\": no such file."}}));
    const fs::path alone[] = {a, b};
    // Index i * 2 picks records 0 and 2, stepping over the record of the missing file between
    // them.
    for (std::size_t i = 0; i < 2; ++i) {
        const json object = json::parse(objects[i * 2]);
        EXPECT_EQ(object["input"], alone[i].string());
        EXPECT_EQ(object["notes"], json::array());
        // The whole record is compared with that of a run on this input alone with one thread, so
        // neither the neighbouring inputs nor the number of threads may leave a trace in it.
        EXPECT_EQ(object, CompareJson(alone[i], {"--threads", "1"}));
    }
}

TEST(CliCompareMany, CsvHasAHeaderAndOneRowPerInputAndChosenScheme)
{
    const fixture::TempDir dir;
    // The comma and the quotes in the name force the CSV field to be quoted; written bare, the
    // comma would shift the columns that follow.
    const fs::path a = WriteBmp(dir, "a,\"quoted\".bmp", Pattern(9, 6));
    const fs::path b = WriteBmp(dir, "b.bmp", Uniform(9, 6, 0, 0, 0));
    const cli::Outcome run =
        cli::RunCli({"compare", a.string(), b.string(), "--csv", "--sampling", "4:1:0", "--sampling", "4:2:2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> rows = Lines(run.out);
    // One header line and two schemes for each of two pictures make five lines.
    ASSERT_EQ(rows.size(), 5u) << run.out;
    EXPECT_EQ(rows[0].rfind("input,width,height,conversion,range,filter,siting,scheme,bits_per_pixel,psnr_r,", 0), 0u)
        << rows[0];
    // 22 commas separate 23 columns.
    EXPECT_EQ(cli::Count(rows[0], ","), 22);
    // Schemes in table order whatever the order asked for; the name quoted.
    std::string quoted = "\"";
    // Builds the expected field by the usual CSV rule: the whole path between quotes, with each
    // quote inside it doubled. The path of the second picture is expected without quotes.
    for (const char c : a.string()) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    EXPECT_EQ(rows[1].rfind(quoted + ",9,6,classic,,,,4:2:2,16,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind(quoted + ",9,6,classic,,,,4:1:0,10,", 0), 0u) << rows[2];
    // Black is exact, so the row has four PSNRs as "inf", four SSIMs of 1 and four zeros after
    // them. CSV can carry "inf" as text, where the JSON document has to use null.
    EXPECT_EQ(rows[3].rfind(b.string() + ",9,6,classic,,,,4:2:2,16,inf,inf,inf,inf,1,1,1,1,0,0,0,0,", 0), 0u)
        << rows[3];
    // The numbers are those of the JSON, row for row.
    const json document = CompareJson(a);
    // Index 5 is 4:1:0, the last scheme in table order. In the CSV, where only two schemes were
    // chosen, it is the second row of the first picture.
    const json& row = document["schemes"][5];
    EXPECT_NE(rows[2].find("," + std::to_string(row["max_error"]["r"].get<int>()) + ","), std::string::npos);

    // Both formats would go to standard output, so asking for the two together is a usage error
    // and nothing is printed there.
    const cli::Outcome both = cli::RunCli({"compare", a.string(), "--csv", "--json"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_EQ(both.out, "");
}

TEST(CliCompareMany, APictureSmallerThanAChromaBlockIsMeasuredWithNeutralChromaAndSaysSo)
{
    const fixture::TempDir dir;
    const fs::path tiny = WriteBmp(dir, "tiny.bmp", Pattern(3, 1));
    // 3 x 1 pixels: no chroma sample where a block is two rows high or four
    // columns wide.
    const std::vector<std::string> neutral = {"4:4:0", "4:2:0", "4:1:1", "4:1:0"};
    const cli::Outcome run = cli::RunCli({"compare", tiny.string(), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json object = json::parse(run.out);
    ASSERT_EQ(object["schemes"].size(), 6u);
    ASSERT_EQ(object["notes"].size(), neutral.size()) << object["notes"];
    for (std::size_t i = 0; i < neutral.size(); ++i) {
        const std::string note = object["notes"][i];
        EXPECT_EQ(note.rfind(neutral[i] + ": ", 0), 0u) << note;
        EXPECT_NE(note.find("neutral"), std::string::npos) << note;
        // The same note must stand in the document and on standard error, where it follows the
        // quoted path of the picture.
        EXPECT_NE(run.err.find(tiny.string() + "\": " + note), std::string::npos) << run.err;
    }
    EXPECT_EQ(cli::Count(run.err, "\n"), 4) << run.err;

    const cli::Outcome quiet = cli::RunCli({"compare", tiny.string(), "--csv", "--quiet"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    // --quiet silences standard error only: the note is still in the CSV row checked below, so the
    // data keeps its warning.
    EXPECT_EQ(quiet.err, "");
    const std::vector<std::string> rows = Lines(quiet.out);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1].back(), ',') << "4:4:4 has no note: " << rows[1];
    // Row 0 is the header, so row 4 is the fourth scheme, 4:2:0.
    EXPECT_NE(rows[4].find(",\"4:2:0: the picture is smaller than one chroma block"), std::string::npos) << rows[4];
}

}  // namespace

namespace {

TEST(CliCompareMany, ALargePictureIsMeasuredOnManyThreadsUnderATightMemoryLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
    // 18 MB of pixels: six whole reconstructions with their planes would
    // need far more than the limit leaves beside the program itself.
    const fixture::TempDir dir;
    const fs::path input = WriteBmp(dir, "large.bmp", Pattern(3000, 2000));
    // About 460 MB of address space, which must hold the libraries and the thread stacks as well
    // as the pictures. Only the exit status is checked and not standard error, because 16 threads
    // may be capped with a note.
    const cli::Outcome run = cli::RunCli({"compare", input.string(), "--json", "--threads", "16"}, "ulimit -v 450000");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(json::parse(run.out)["schemes"].size(), 6u);
}

// Many large inputs are decoded several at once, but only as many as the
// memory the process may take holds: eight PNGs of 6 million pixels, which
// decoded all at once would not fit beside the program in the limit, are all
// measured, each as if alone.
TEST(CliCompareMany, ManyLargeInputsAreDecodedTogetherOnlyAsFarAsMemoryAllows)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
    const fixture::TempDir dir;
    const Picture source = Pattern(3000, 2000);
    QImage image(source.width, source.height, QImage::Format_RGB888);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            // Turns the rows over and swaps blue and red, since the pattern is stored from the
            // bottom row in blue, green, red and QImage takes the top row first.
            const std::uint8_t* px = &source.pixels[(std::size_t(source.height - 1 - y) * source.width + x) * 3];
            image.setPixel(x, y, qRgb(px[2], px[1], px[0]));
        }
    const fs::path first = dir.Path() / "p0.png";
    // For PNG the quality sets only how hard the data is compressed, and a high value means little
    // effort. The pixels are stored without loss either way, and the large picture is written
    // faster.
    ASSERT_TRUE(image.save(QString::fromStdString(first.string()), "PNG", 90));
    // These four words come before the inputs, so input i is args[4 + i]. The check of the record
    // names below depends on that offset.
    std::vector<std::string> args{"compare", "--json", "--sampling", "4:2:0"};
    for (int i = 0; i < 8; ++i) {
        const fs::path copy = dir.Path() / ("p" + std::to_string(i) + ".png");
        // p0.png is the source of the copies and already in place; copying it onto itself would
        // throw.
        if (i > 0) fs::copy_file(first, copy);
        args.push_back(copy.string());
    }
    const cli::Outcome run = cli::RunCli(args, "ulimit -v 450000");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> records = Lines(run.out);
    ASSERT_EQ(records.size(), 8u);
    // The reference run has no memory limit, so the records made under the limit are compared with
    // results obtained without any pressure.
    const cli::Outcome alone = cli::RunCli({"compare", first.string(), "--json", "--sampling", "4:2:0"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    json expected = json::parse(alone.out);
    for (std::size_t i = 0; i < records.size(); ++i) {
        json record = json::parse(records[i]);
        EXPECT_EQ(record["input"], args[4 + i]);
        // The path is the one field in which copies of the same file may differ. It is checked
        // against the argument first, which also proves that the records keep the order of the
        // inputs, and then dropped. Erasing it again from the reference on later passes has no
        // effect.
        record.erase("input");
        expected.erase("input");
        EXPECT_EQ(record, expected) << i;
    }
}

}  // namespace
