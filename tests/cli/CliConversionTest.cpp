// The conversions on the command line: every command that converts takes
// --conversion with its options and gives the core's bytes under it; compare
// gives one row per conversion and scheme, sheet one tile per conversion;
// Y4M tells the conversion's siting and range; options where they do not
// apply are usage errors that list the choices.
#include <gtest/gtest.h>

#include <QImage>
#include <nlohmann/json.hpp>

#include "ApplySteps.h"
#include "CliPictures.h"
#include "CliProcess.h"
#include "ConversionNames.h"
#include "Metrics.h"
#include "Text.h"
#include "YCbCrConverter.h"

namespace {

using namespace cli;
using nlohmann::json;

// A conversion as the command line names it, and as the core makes it.
struct Named {
    // Appended unchanged to the arguments of each command under test.
    std::vector<std::string> args;
    // Must describe the same conversion as args; nothing but the tests' comparisons ties the two
    // together.
    ConversionChoice choice;
};

// The choice lists name, range, filter and siting in that order, and std::nullopt leaves an option
// to the conversion's default. Mixed case in the arguments (JPEG-Smooth, Top-Left) against lower
// case in the choice checks that the command line ignores case.
const Named kConversions[] = {
    {{"--conversion", "jpeg"}, {"jpeg"}},
    {{"--conversion", "JPEG-Smooth"}, {"jpeg-smooth"}},
    {{"--conversion", "bt709"}, {"bt709"}},
    {{"--conversion", "bt601", "--range", "full", "--filter", "box"}, {"bt601", "full", "box"}},
    {{"--conversion", "bt2020", "--siting", "Top-Left"}, {"bt2020", std::nullopt, std::nullopt, "top-left"}},
};

// The choice must be one the parser accepts, since the result is unwrapped without a look at any
// error.
Conversion Made(const ConversionChoice& choice)
{
    return ParseConversion(choice).value();
}

// Each argument is followed by a space, so a scheme can be added directly: "--conversion jpeg
// 4:2:0".
std::string Label(const std::vector<std::string>& args)
{
    std::string label;
    for (const std::string& a : args) label += a + " ";
    return label;
}

// Takes args by value and extends that copy, so a list shared by several runs stays as it was.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Turns a bottom-up plane, stored as three bytes a pixel without row padding, into one byte a
// sample with the top row first, as the planar files hold it. For a 2 by 2 plane the bytes at
// offsets 6, 9, 0 and 3 are taken in turn.
Bytes TopDown(const std::uint8_t* triples, std::int32_t w, std::int32_t h)
{
    Bytes samples;
    // The row must be signed: the loop ends when it reaches -1.
    for (std::int32_t row = h - 1; row >= 0; --row)
        for (std::int32_t x = 0; x < w; ++x) samples.push_back(triples[3 * (std::size_t(row) * w + x)]);
    return samples;
}

Bytes PixelsOf(const CBmpImage& image)
{
    return Bytes(image.m_pPixels.get(), image.m_pPixels.get() + image.PixelBytes());
}

// ---------------------------------------------------------------------------

// apply, planes and compare under each conversion give what the core gives:
// the compressed plane, the reconstruction, the planes, the metrics.
TEST(CliConversions, EveryCommandGivesTheCoresBytesUnderTheConversion)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(37, 23);  // odd sizes: partial blocks, rounded-up planes
    const fs::path in = WriteBmp(dir, "in.bmp", source);
    const std::string c = (dir.Path() / "c.bmp").string(), r = (dir.Path() / "r.bmp").string();
    // The output paths are the same in every pass, so each run has to overwrite what the one
    // before it left.
    for (const Named& named : kConversions) {
        for (const std::string scheme : {"4:2:0", "4:1:1"}) {
            SCOPED_TRACE(Label(named.args) + scheme);
            const Conversion conversion = Made(named.choice);
            CYCbCrConverter converter;
            ASSERT_TRUE(
                converter.Convert(source.pixels.data(), source.width, source.height, WidenUtf8(scheme), conversion));
            CBmpImage compressed, reconstructed;
            ASSERT_TRUE(ShowComponent(converter, L"Cb", compressed));
            std::int32_t w = 0, h = 0;
            // Fills in w and h, which the lambda below uses for both chroma planes and the width
            // check uses again. It has to come before them.
            converter.SubsampleCr(&w, &h);
            // Y, then Cb, then Cr, each top row first. For 4:2:0 that is 37 x 23 = 851 bytes of Y
            // and twice 19 x 12 = 228 of chroma, 1307 in all.
            const Bytes planes = [&] {
                Bytes all = TopDown(converter.m_pY.get(), source.width, source.height);
                for (const std::uint8_t* plane : {converter.m_pCbSub.get(), converter.m_pCrSub.get()}) {
                    const Bytes samples = TopDown(plane, w, h);
                    all.insert(all.end(), samples.begin(), samples.end());
                }
                return all;
            }();
            ShowReconstruction(converter, reconstructed);

            const Outcome apply = RunCli(With({"apply", in.string(), "--sampling", scheme, "--component", "Cb",
                                               "--compressed", c, "--reconstructed", r},
                                              named.args));
            ASSERT_EQ(apply.exitCode, 0) << apply.err;
            EXPECT_EQ(apply.err, "");
            // Compares the pixels only, not the file headers, with the image the core made in
            // memory.
            EXPECT_EQ(ReadBmp(c).pixels, PixelsOf(compressed));
            EXPECT_EQ(ReadBmp(c).width, w);
            EXPECT_EQ(ReadBmp(r).pixels, PixelsOf(reconstructed));

            const fs::path out = dir.Path() / "planes";
            const Outcome yuv =
                RunCli(With({"planes", in.string(), "--sampling", scheme, "--out-dir", out.string(), "--format", "yuv"},
                            named.args));
            ASSERT_EQ(yuv.exitCode, 0) << yuv.err;
            // The file is read as text characters, so it is copied into bytes before it is
            // compared.
            const std::string written = ReadAll(out / "planes.yuv");
            EXPECT_EQ(Bytes(written.begin(), written.end()), planes);

            const Outcome compare = RunCli(With({"compare", in.string(), "--json", "--sampling", scheme}, named.args));
            ASSERT_EQ(compare.exitCode, 0) << compare.err;
            // One conversion and one scheme are asked for, so the first row is the one to look at.
            const json row = json::parse(compare.out)["schemes"][0];
            const PictureMetrics m =
                MeasurePicture(source.pixels.data(), reconstructed.m_pPixels.get(), source.width, source.height);
            // An exact comparison of floating-point values: the JSON has to carry enough digits to
            // read back as the same number.
            EXPECT_EQ(row["psnr"]["all"], m.psnrAll);
            EXPECT_EQ(row["max_error"], (json{{"r", m.maxError[0]}, {"g", m.maxError[1]}, {"b", m.maxError[2]}}));
            EXPECT_EQ(row["changed"], m.changed);
            const ConversionWords words = *WordsOf(conversion);
            EXPECT_EQ(row["conversion"], words.name);
            // An option the conversion does not take must be present as null, not left out or
            // given as an empty string; the same goes for filter and siting.
            EXPECT_EQ(row["range"], words.range ? json(*words.range) : json(nullptr));
            EXPECT_EQ(row["filter"], words.filter ? json(*words.filter) : json(nullptr));
            EXPECT_EQ(row["siting"], words.siting ? json(*words.siting) : json(nullptr));
        }
    }
}

// compare with several conversions: one row per conversion, in the order
// given, and within each per scheme, in table order; the options apply to
// the conversions that take them.
TEST(CliConversions, CompareGivesOneRowPerConversionAndScheme)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(20, 12);
    const fs::path in = WriteBmp(dir, "in.bmp", source);
    // Three distinct conversions by two schemes make six rows. The options are interleaved on
    // purpose: 4:2:0 is given before 4:4:4 but listed after it, and the range reaches bt709 alone.
    const std::vector<std::string> args{
        "compare",    in.string(), "--conversion", "jpeg",  "--conversion", "classic",
        "--sampling", "4:2:0",     "--conversion", "bt709", "--sampling",   "4:4:4",
        "--range",    "full",      "--conversion", "jpeg"};  // a conversion named twice counts once
    const Outcome lines = RunCli(With(args, {"--json"}));
    const Outcome csv = RunCli(With(args, {"--csv"}));
    const Outcome table = RunCli(args);
    for (const Outcome* run : {&lines, &csv, &table}) {
        ASSERT_EQ(run->exitCode, 0) << run->err;
        EXPECT_EQ(run->err, "");
    }
    struct Row {
        std::string conversion, range, filter, siting, scheme;
    };
    // An empty text stands for an option the conversion does not take. Triangle and left are not
    // on the command line, so they are the defaults of bt709.
    const Row expected[] = {
        {"jpeg", "", "", "", "4:4:4"},
        {"jpeg", "", "", "", "4:2:0"},
        {"classic", "", "", "", "4:4:4"},
        {"classic", "", "", "", "4:2:0"},
        {"bt709", "full", "triangle", "left", "4:4:4"},
        {"bt709", "full", "triangle", "left", "4:2:0"},
    };
    const json document = json::parse(lines.out);
    ASSERT_EQ(document["schemes"].size(), std::size(expected));
    const std::vector<std::string> rows = Lines(csv.out);
    // One line more than the rows, for the heading; row i is therefore line i + 1 below.
    ASSERT_EQ(rows.size(), std::size(expected) + 1) << csv.out;
    const auto optional = [](const std::string& w) { return w.empty() ? json(nullptr) : json(w); };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Row& e = expected[i];
        const json& row = document["schemes"][i];
        EXPECT_EQ(row["conversion"], e.conversion) << i;
        EXPECT_EQ(row["range"], optional(e.range)) << i;
        EXPECT_EQ(row["filter"], optional(e.filter)) << i;
        EXPECT_EQ(row["siting"], optional(e.siting)) << i;
        EXPECT_EQ(row["scheme"], e.scheme) << i;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Options that do not apply leave their fields empty: after the size a jpeg row goes
        // on with "jpeg,,,,4:4:4,".
        EXPECT_EQ(rows[i + 1].rfind(in.string() + ",20,12," + e.conversion + "," + e.range + "," + e.filter + "," +
                                        e.siting + "," + e.scheme + ",",
                                    0),
                  0u)
            << rows[i + 1];
        // The same metrics in every form.
        EXPECT_NE(rows[i + 1].find("," + std::to_string(row["max_error"]["g"].get<int>()) + ","), std::string::npos);
    }
    // The classic rows are those of a run without conversions.
    const json plain =
        json::parse(RunCli({"compare", in.string(), "--json", "--sampling", "4:4:4", "--sampling", "4:2:0"}).out);
    // Whole rows are compared, so a run without --conversion must also name its conversion
    // classic. Rows 2 and 3 are the classic ones because jpeg, given first, takes rows 0 and 1.
    EXPECT_EQ(document["schemes"][2], plain["schemes"][0]);
    EXPECT_EQ(document["schemes"][3], plain["schemes"][1]);

    // The table names each row's conversion, and the options under the heading.
    const std::vector<std::string> text = Lines(table.out);
    // Three lines come before the rows, nine in all. Only bt709 has options to tell, so they take
    // a single line.
    ASSERT_EQ(text.size(), 3 + std::size(expected)) << table.out;
    EXPECT_EQ(text[1], "bt709 (full range, triangle filter, left siting)");
    EXPECT_EQ(text[2].rfind("conversion  scheme  bpp   PSNR R", 0), 0u) << text[2];
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // The first column is 12 wide, the ten letters of its heading and two spaces; a shorter
        // name is padded to that, "jpeg" with eight spaces.
        std::string start = expected[i].conversion;
        start.resize(12, ' ');
        EXPECT_EQ(text[3 + i].rfind(start + expected[i].scheme + " ", 0), 0u) << text[3 + i];
    }
}

// A sheet of one scheme under several conversions: the original, then one
// tile each, in the order given, with the pixels of the core's
// reconstruction.
TEST(CliConversions, SheetShowsOneSchemeUnderEachConversion)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(200, 30);
    const fs::path in = WriteBmp(dir, "in.bmp", source);
    const fs::path out = dir.Path() / "sheet.png";
    const Outcome run = RunCli({"sheet", in.string(), "-o", out.string(), "--sampling", "4:2:0", "--conversion",
                                "classic", "--conversion", "jpeg", "--conversion", "bt709"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QImage sheet(QString::fromStdString(out.string()), "PNG");
    ASSERT_FALSE(sheet.isNull());
    // The cell is as wide as the picture, so sheet pixels can be compared one to one with the
    // reconstruction, without scaling.
    const int margin = 8, cell = 200;
    const char* const names[] = {"classic", "jpeg", "bt709"};
    // Tile 0 is the original. The others start at 8 + tile * 208, that is at 216, 424 and 632.
    for (std::size_t tile = 1; tile <= 3; ++tile) {
        SCOPED_TRACE(names[tile - 1]);
        CYCbCrConverter converter;
        ASSERT_TRUE(converter.ConvertAndReconstruct(source.pixels.data(), source.width, source.height, L"4:2:0",
                                                    Made({names[tile - 1]})));
        // The top left and bottom right corners would show a shift or a flip; two points inside
        // add to them.
        for (const auto& [x, y] : {std::pair{0, 0}, {199, 29}, {57, 13}, {120, 2}}) {
            // The reconstruction is stored bottom row first, so the sheet's y is turned round: y =
            // 0 reads row 29, at byte 29 * 200 * 3 = 17400. The bytes of a pixel are blue, green,
            // red, hence the reversed order in qRgb.
            const std::uint8_t* px = &converter.m_pRecon[(std::size_t(source.height - 1 - y) * source.width + x) * 3];
            EXPECT_EQ(sheet.pixel(margin + int(tile) * (cell + margin) + x, margin + y), qRgb(px[2], px[1], px[0]))
                << x << "," << y;
        }
    }
}

// Y4M tells where the chroma samples sit and the range of the codes; the
// other conversions round their planes up, so nothing is repeated.
TEST(CliConversions, Y4mTellsTheConversionsSitingAndRange)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(37, 23);
    const fs::path in = WriteBmp(dir, "in.bmp", source);
    struct Case {
        std::vector<std::string> args;
        std::string probed;  // pix_fmt, color_range, chroma_location
    };
    // The first case has no --conversion and must leave the range untold. The box filter takes no
    // siting of its own and is tagged as centred, while the triangle filter is tagged with the
    // siting given or its default, left.
    const Case cases[] = {
        {{}, "yuv420p,unknown,left"},
        {{"--conversion", "jpeg"}, "yuv420p,pc,center"},
        {{"--conversion", "bt709"}, "yuv420p,tv,left"},
        {{"--conversion", "bt709", "--siting", "centre", "--range", "full"}, "yuv420p,pc,center"},
        {{"--conversion", "bt2020", "--siting", "top-left"}, "yuv420p,tv,topleft"},
        {{"--conversion", "bt601", "--filter", "box"}, "yuv420p,tv,center"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Label(c.args));
        const fs::path out = dir.Path() / "y4m";
        const Outcome run = RunCli(
            With({"planes", in.string(), "--sampling", "4:2:0", "--out-dir", out.string(), "--format", "y4m"}, c.args));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const fs::path file = out / "planes.y4m";
        const Outcome probe =
            RunProgram(ORTAVEL_FFPROBE, {"-v", "error", "-show_entries", "stream=pix_fmt,color_range,chroma_location",
                                         "-of", "csv=p=0", file.string()});
        // Only the first line of the probe's answer is compared, without its line end.
        EXPECT_EQ(probe.out.substr(0, probe.out.find('\n')), c.probed);
        if (c.args.empty()) continue;  // the classic planes are padded: see CliPlanesTest
        EXPECT_EQ(run.err, "");
        CYCbCrConverter converter;
        // Every case that gets here starts with --conversion and its name; the empty one has been
        // skipped above, so index 1 exists.
        std::string name = c.args[1];
        ConversionChoice choice{name};
        // Rebuilds the core's choice from the remaining option and value pairs. For the centre
        // siting case i = 2 reads the siting and i = 4 the range.
        for (std::size_t i = 2; i + 1 < c.args.size(); i += 2) {
            if (c.args[i] == "--range") choice.range = c.args[i + 1];
            if (c.args[i] == "--siting") choice.siting = c.args[i + 1];
            if (c.args[i] == "--filter") choice.filter = c.args[i + 1];
        }
        ASSERT_TRUE(converter.Convert(source.pixels.data(), 37, 23, L"4:2:0", Made(choice)));
        std::int32_t w = 0, h = 0;
        converter.SubsampleCb(&w, &h);
        converter.SubsampleCr(&w, &h);
        // Half of 37 and of 23, rounded up: 19 and 12.
        EXPECT_EQ(w, 19);
        EXPECT_EQ(h, 12);
        Bytes expected = TopDown(converter.m_pY.get(), 37, 23);
        for (const std::uint8_t* plane : {converter.m_pCbSub.get(), converter.m_pCrSub.get()}) {
            const Bytes samples = TopDown(plane, w, h);
            expected.insert(expected.end(), samples.begin(), samples.end());
        }
        // The decoder is given no pixel format, so it writes the planes in the file's own, which
        // must be the same 1307 bytes the core made. A file it could not read would give no output
        // and fail here too.
        const Outcome decoded = RunProgram(ORTAVEL_FFMPEG, {"-v", "error", "-i", file.string(), "-f", "rawvideo", "-"});
        EXPECT_EQ(Bytes(decoded.out.begin(), decoded.out.end()), expected);
    }
}

// Names and options that do not fit are usage errors that say which would.
TEST(CliConversions, OptionsThatDoNotApplyAreUsageErrorsListingTheChoices)
{
    const fixture::TempDir dir;
    const std::string in = WriteBmp(dir, "in.bmp", Pattern(8, 8)).string();
    const std::string out = (dir.Path() / "out.png").string();
    const std::string planes = (dir.Path() / "planes").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The message is the first line of standard error without the program's name. Suggestions are
    // part of it: "center" is refused but close enough to bring up centre, while "studio" brings
    // up nothing.
    const Case cases[] = {
        {{"compare", in, "--conversion", "bt2100"},
         "--conversion: expected one of classic, jpeg, jpeg-smooth, bt601, bt709, bt2020, not \"bt2100\"; did you "
         "mean bt2020?"},
        {{"compare", in, "--conversion", "jpeg", "--range", "full"},
         "the jpeg conversion takes no range: only bt601, bt709 and bt2020 do."},
        {{"apply", in, "--sampling", "4:2:0", "--reconstructed", out, "--filter", "box"},
         "the classic conversion takes no filter: only bt601, bt709 and bt2020 do."},
        {{"planes", in, "--sampling", "4:2:0", "--out-dir", planes, "--conversion", "bt709", "--filter", "box",
          "--siting", "left"},
         "the box filter takes no siting: only the triangle filter does."},
        {{"sheet", in, "-o", out, "--conversion", "bt709", "--range", "studio"},
         "--range: expected one of limited, full, not \"studio\""},
        {{"sheet", in, "-o", out, "--conversion", "bt709", "--siting", "center"},
         "--siting: expected one of left, centre, top-left, not \"center\"; did you mean centre?"},
        {{"sheet", in, "-o", out, "--conversion", "jpeg", "--conversion", "bt709"},
         "a sheet of several conversions shows one scheme under each; give it with --sampling"},
        {{"apply", in, "--sampling", "4:2:0", "--reconstructed", out, "--conversion", "jpeg", "--conversion", "bt709"},
         "--conversion is given 2 times; give it once"},
        {{"measure", in, in, "--conversion", "jpeg"}, "measure takes no --conversion"},
    };
    for (const Case& c : cases) {
        const Outcome run = RunCli(c.args);
        // A usage error exits with 2, apart from the 1 of an input that cannot be read.
        EXPECT_EQ(run.exitCode, 2) << Label(c.args);
        // Further lines may follow the message; they are not compared.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "ortavel-cli: " + c.message) << Label(c.args);
        EXPECT_EQ(run.out, "");
    }
    // The refused apply, sheet and planes runs all name these paths, so one look after the loop
    // shows that none of them had begun to write.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(planes));
}

}  // namespace
