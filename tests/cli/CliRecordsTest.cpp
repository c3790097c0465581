// ortavel-cli measure, and the records that compare and measure write for
// scripts: every field of JSON Lines and CSV, a record for every input, file
// names that come back byte for byte, and tables that never round a share to
// 100 % or 0 % that is neither.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "ApplySteps.h"
#include "CliPictures.h"
#include "CliProcess.h"
#include "Metrics.h"
#include "Text.h"
#include "YCbCrConverter.h"

namespace {

using namespace cli;
using nlohmann::json;

// The fields of one CSV record: separated by commas, quoted fields with
// doubled quotes inside.
std::vector<std::string> CsvFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// A CSV table as one map per row, by the names of the header row.
std::vector<std::map<std::string, std::string>> CsvRows(const std::string& text)
{
    const std::vector<std::string> lines = Lines(text);
    std::vector<std::map<std::string, std::string>> rows;
    if (lines.empty()) return rows;
    const std::vector<std::string> header = CsvFields(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = CsvFields(lines[i]);
        EXPECT_EQ(fields.size(), header.size()) << lines[i];
        std::map<std::string, std::string>& row = rows.emplace_back();
        for (std::size_t f = 0; f < std::min(fields.size(), header.size()); ++f) row[header[f]] = fields[f];
    }
    return rows;
}

// The bytes of a text as the records write it: "\\" is a backslash and
// "\xHH" the byte HH.
std::string Unescaped(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

double SixDecimals(double v)
{
    return std::round(v * 1e6) / 1e6;
}

// The metrics as the records must show them.
json ExpectedMetrics(const PictureMetrics& m)
{
    const auto psnr = [](double v) { return std::isinf(v) ? json(nullptr) : json(v); };
    return {
        {"psnr", {{"r", psnr(m.psnr[0])}, {"g", psnr(m.psnr[1])}, {"b", psnr(m.psnr[2])}, {"all", psnr(m.psnrAll)}}},
        {"ssim",
         {{"r", SixDecimals(m.ssim[0])},
          {"g", SixDecimals(m.ssim[1])},
          {"b", SixDecimals(m.ssim[2])},
          {"all", SixDecimals(m.ssimAll)}}},
        {"max_error", {{"r", m.maxError[0]}, {"g", m.maxError[1]}, {"b", m.maxError[2]}}},
        {"changed", m.changed},
    };
}

// The same metrics read back from a CSV row.
json MetricsOfCsvRow(const std::map<std::string, std::string>& row)
{
    const auto number = [&](const std::string& field) {
        const std::string& text = row.at(field);
        return text == "inf" ? json(nullptr) : json(std::stod(text));
    };
    json m;
    for (const char* channel : {"r", "g", "b", "all"}) {
        m["psnr"][channel] = number(std::string("psnr_") + channel);
        m["ssim"][channel] = number(std::string("ssim_") + channel);
    }
    for (const char* channel : {"r", "g", "b"})
        m["max_error"][channel] = std::stoi(row.at(std::string("max_error_") + channel));
    m["changed"] = std::stod(row.at("changed"));
    return m;
}

const std::vector<std::string> kMetricFields = {
    "psnr_r", "psnr_g",   "psnr_b",      "psnr_all",    "ssim_r",      "ssim_g",
    "ssim_b", "ssim_all", "max_error_r", "max_error_g", "max_error_b", "changed",
};

Picture Changed(Picture p, std::size_t pixel, int channel, int by)
{
    p.pixels[pixel * 3 + std::size_t(channel)] = std::uint8_t(p.pixels[pixel * 3 + std::size_t(channel)] + by);
    return p;
}

// ---------------------------------------------------------------------------

// One original against pictures with known differences: identical, one
// sample changed, all but one pixel changed, another size, cut short.
TEST(CliMeasure, KnownDifferencesGiveTheirExactFiguresInEveryForm)
{
    const fixture::TempDir dir;
    const std::int32_t w = 200, h = 120;
    const double pixels = w * h;
    const Picture original = Uniform(w, h, 60, 90, 120);
    const fs::path in = WriteBmp(dir, "original.bmp", original);
    Picture allButOne = Uniform(w, h, 61, 90, 120);
    allButOne.pixels[0] = 60;
    const Bytes whole = EncodeBmp24(original.pixels.data(), w, h).value();
    const fs::path cut = dir.Write("cut.bmp", Bytes(whole.begin(), whole.begin() + 54 + 600 * 100));

    struct Case {
        std::string name;
        fs::path file;
        json expected;      // the metrics, or null where an error is
        std::string error;  // the message, where there is one
        std::string tableRow;
    };
    const double d = 37;  // green of one pixel
    const double psnrG = 10 * std::log10(255.0 * 255 * pixels / (d * d));
    const double psnrAll = 10 * std::log10(255.0 * 255 * 3 * pixels / (d * d));
    const Case cases[] = {
        {"same",
         in,
         {{"psnr", {{"r", nullptr}, {"g", nullptr}, {"b", nullptr}, {"all", nullptr}}},
          {"ssim", {{"r", 1.0}, {"g", 1.0}, {"b", 1.0}, {"all", 1.0}}},
          {"max_error", {{"r", 0}, {"g", 0}, {"b", 0}}},
          {"changed", 0.0}},
         "",
         "     inf      inf      inf      inf  1.0000     0     0     0    0.00%"},
        {"one sample",
         WriteBmp(dir, "one.bmp", Changed(original, 4321, 1, 37)),
         {{"psnr", {{"r", nullptr}, {"g", psnrG}, {"b", nullptr}, {"all", psnrAll}}},
          {"ssim", nullptr},  // checked below
          {"max_error", {{"r", 0}, {"g", 37}, {"b", 0}}},
          {"changed", 1 / pixels}},
         "",
         "<0.01%"},
        {"all but one", WriteBmp(dir, "all but one.bmp", allButOne), nullptr, "", ">99.99%"},
        {"another size", WriteBmp(dir, "small.bmp", Uniform(w, h - 1, 60, 90, 120)), nullptr,
         "cannot measure \"" + (dir.Path() / "small.bmp").string() + "\" against \"" + in.string() +
             "\": it is 200 x 119 pixels and the original 200 x 120; measure needs pictures of the same size.",
         ""},
        {"cut short", cut, nullptr,
         "cannot read \"" + cut.string() + "\": 20 of its 120 rows are missing (the file ends inside its pixel data).",
         ""},
    };
    std::vector<std::string> args{"measure", in.string()};
    for (const Case& c : cases) args.push_back(c.file.string());

    const cli::Outcome table = cli::RunCli(args);
    args.push_back("--json");
    const cli::Outcome lines = cli::RunCli(args);
    args.back() = "--csv";
    const cli::Outcome csv = cli::RunCli(args);
    std::string errors;
    for (const Case& c : cases)
        if (!c.error.empty()) errors += "ortavel-cli: " + c.error + "\n";
    for (const cli::Outcome* run : {&table, &lines, &csv}) {
        EXPECT_EQ(run->exitCode, 2);  // a picture of another size is a usage error
        EXPECT_EQ(run->err, errors);
    }

    const std::vector<std::string> objects = Lines(lines.out);
    const auto rows = CsvRows(csv.out);
    ASSERT_EQ(objects.size(), std::size(cases)) << lines.out;
    ASSERT_EQ(rows.size(), std::size(cases)) << csv.out;
    EXPECT_EQ(CsvFields(Lines(csv.out)[0]).size(), 4 + kMetricFields.size() + 2);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        json record = json::parse(objects[i]);
        const auto& row = rows[i];
        EXPECT_EQ(record["original"], in.string());
        EXPECT_EQ(record["input"], c.file.string());
        EXPECT_EQ(row.at("original"), in.string());
        EXPECT_EQ(row.at("input"), c.file.string());
        if (!c.error.empty()) {
            EXPECT_EQ(record, (json{{"original", in.string()}, {"input", c.file.string()}, {"error", c.error}}));
            EXPECT_EQ(row.at("error"), c.error);
            for (const std::string& field : kMetricFields) EXPECT_EQ(row.at(field), "") << field;
            EXPECT_EQ(table.out.find(c.file.string() + " against"), std::string::npos);
            continue;
        }
        EXPECT_EQ(record["width"], w);
        EXPECT_EQ(record["height"], h);
        EXPECT_EQ(record["notes"], json::array());
        EXPECT_EQ(row.at("width"), std::to_string(w));
        EXPECT_EQ(row.at("error"), "");
        EXPECT_EQ(row.at("notes"), "");
        json metrics = record;
        for (const char* key : {"original", "input", "width", "height", "notes"}) metrics.erase(key);
        EXPECT_EQ(MetricsOfCsvRow(row), metrics);
        if (!c.expected.is_null()) {
            json expected = c.expected;
            if (expected["ssim"].is_null()) {
                // Only green differs: red and blue are 1, all their mean.
                const double g = record["ssim"]["g"];
                EXPECT_LT(g, 1.0);
                EXPECT_GT(g, 0.99);
                expected["ssim"] = {{"r", 1.0}, {"g", g}, {"b", 1.0}, {"all", SixDecimals((2 + g) / 3)}};
            }
            EXPECT_EQ(metrics, expected);
        }
        // The table: "OTHER against ORIGINAL: W x H pixels", the header, the row.
        const std::string heading = c.file.string() + " against " + in.string() + ": 200 x 120 pixels\n";
        const std::size_t at = table.out.find(heading);
        ASSERT_NE(at, std::string::npos) << table.out;
        const std::vector<std::string> block = Lines(table.out.substr(at + heading.size()));
        ASSERT_GE(block.size(), 2u);
        EXPECT_EQ(block[0], "  PSNR R   PSNR G   PSNR B     PSNR    SSIM max R max G max B  changed");
        EXPECT_NE(block[1].find(c.tableRow), std::string::npos) << block[1];
    }
}

// The other picture may come through a pipe, as from a decoder: it is
// measured as its file is.
TEST(CliMeasure, APictureThroughAPipeIsMeasuredAsItsFileIs)
{
    const fixture::TempDir dir;
    const fs::path in = WriteBmp(dir, "original.bmp", Pattern(40, 30));
    const fs::path file = WriteBmp(dir, "other.bmp", Changed(Pattern(40, 30), 77, 2, 9));
    const fs::path pipe = dir.Path() / "decoded";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string bytes = ReadAll(file);
    std::thread writer([&] { std::ofstream(pipe, std::ios::binary) << bytes; });
    const Outcome piped = RunCli({"measure", in.string(), pipe.string(), "--json"});
    // Should the run never have opened the pipe, the writer still waits for a
    // reader: one that takes nothing lets it go.
    if (const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK); reader >= 0) ::close(reader);
    writer.join();
    const Outcome plain = RunCli({"measure", in.string(), file.string(), "--json"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    json a = json::parse(piped.out), b = json::parse(plain.out);
    EXPECT_EQ(a["input"], pipe.string());
    a.erase("input"), b.erase("input");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a["max_error"]["r"], 9);  // byte 2 of a pixel is red
}

// A record for every input, in the order given, whatever became of it; the
// names of the files come back byte for byte however they are spelled.
TEST(CliRecords, EveryInputHasItsRecordAndEveryNameComesBack)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(21, 13);
    // Not UTF-8 (a lone continuation byte, an overlong form, a surrogate, a
    // code point past U+10FFFF, a cut sequence), a backslash, and letters
    // that are UTF-8.
    const std::vector<std::string> names = {
        "plain.bmp",    "a\\b.bmp",         "gr\xC3\xBCn.bmp",      "x\x80y.bmp",
        "\xC0\xAF.bmp", "\xED\xA0\x80.bmp", "\xF4\x90\x80\x80.bmp", "cut\xE2\x82.bmp",
    };
    const std::vector<std::string> escaped = {
        "plain.bmp",      "a\\\\b.bmp",          "gr\xC3\xBCn.bmp",          "x\\x80y.bmp",
        "\\xC0\\xAF.bmp", "\\xED\\xA0\\x80.bmp", "\\xF4\\x90\\x80\\x80.bmp", "cut\\xE2\\x82.bmp",
    };
    std::vector<std::string> args{"compare", "--sampling", "4:2:0", "--sampling", "4:1:1"};
    for (const std::string& name : names) args.push_back(WriteBmp(dir, name, source).string());
    const fs::path text = dir.Write("notes.txt", Bytes{'h', 'i', '\n'});
    const fs::path missing = dir.Path() / "missing.bmp";
    args.insert(args.begin() + 3, missing.string());  // among the options: order of inputs is what counts
    args.push_back(text.string());

    args.push_back("--json");
    const cli::Outcome lines = cli::RunCli(args);
    args.back() = "--csv";
    const cli::Outcome csv = cli::RunCli(args);
    EXPECT_EQ(lines.exitCode, 1);
    EXPECT_EQ(csv.exitCode, 1);

    // The reference: what the dialog's reconstructions measure.
    json schemes = json::array();
    for (const char* scheme : {"4:2:0", "4:1:1"}) {
        CYCbCrConverter converter;
        ASSERT_TRUE(converter.Convert(source.pixels.data(), source.width, source.height, WidenUtf8(scheme)));
        CBmpImage reconstructed;
        ShowReconstruction(converter, reconstructed);
        json row = {{"conversion", "classic"}, {"range", nullptr}, {"filter", nullptr},
                    {"siting", nullptr},       {"scheme", scheme}, {"bits_per_pixel", 12}};
        row.update(ExpectedMetrics(
            MeasurePicture(source.pixels.data(), reconstructed.m_pPixels.get(), source.width, source.height)));
        schemes.push_back(row);
    }

    const std::vector<std::string> objects = Lines(lines.out);
    const auto rows = CsvRows(csv.out);
    ASSERT_EQ(objects.size(), names.size() + 2) << lines.out;
    ASSERT_EQ(rows.size(), 2 * names.size() + 2) << csv.out;
    const std::vector<std::string> header = CsvFields(Lines(csv.out)[0]);
    std::vector<std::string> fields{"input",  "width",  "height", "conversion",    "range",
                                    "filter", "siting", "scheme", "bits_per_pixel"};
    fields.insert(fields.end(), kMetricFields.begin(), kMetricFields.end());
    fields.insert(fields.end(), {"notes", "error"});
    EXPECT_EQ(header, fields);

    // First the missing file, where it was given.
    const std::string missingError = "cannot open \"" + missing.string() + "\": no such file.";
    EXPECT_EQ(json::parse(objects[0]), (json{{"input", missing.string()}, {"error", missingError}}));
    EXPECT_EQ(rows[0].at("input"), missing.string());
    EXPECT_EQ(rows[0].at("error"), missingError);
    EXPECT_EQ(rows[0].at("scheme"), "");
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(escaped[i]);
        const std::string path = (dir.Path() / names[i]).string();
        const std::string written = Unescaped(json::parse(objects[i + 1])["input"].get<std::string>());
        const json record = json::parse(objects[i + 1]);
        EXPECT_EQ(record["input"], dir.Path().string() + "/" + escaped[i]);
        EXPECT_EQ(written, path);
        EXPECT_EQ(record["width"], 21);
        EXPECT_EQ(record["height"], 13);
        EXPECT_EQ(record["schemes"], schemes);
        EXPECT_EQ(record["notes"], json::array());
        for (std::size_t s = 0; s < 2; ++s) {
            const auto& row = rows[1 + 2 * i + s];
            EXPECT_EQ(Unescaped(row.at("input")), path);
            EXPECT_EQ(row.at("width"), "21");
            EXPECT_EQ(row.at("height"), "13");
            EXPECT_EQ(row.at("conversion"), "classic");
            for (const char* none : {"range", "filter", "siting"}) EXPECT_EQ(row.at(none), "");
            EXPECT_EQ(row.at("scheme"), schemes[s]["scheme"]);
            EXPECT_EQ(row.at("bits_per_pixel"), "12");
            json metrics = schemes[s];
            for (const char* key : {"conversion", "range", "filter", "siting", "scheme", "bits_per_pixel"})
                metrics.erase(key);
            EXPECT_EQ(MetricsOfCsvRow(row), metrics);
            EXPECT_EQ(row.at("notes"), "");
            EXPECT_EQ(row.at("error"), "");
        }
    }
    // Last the file that is no picture, with the message told on standard error.
    const json last = json::parse(objects.back());
    EXPECT_EQ(last["input"], text.string());
    EXPECT_NE(lines.err.find("ortavel-cli: " + last["error"].get<std::string>() + "\n"), std::string::npos)
        << lines.err;
    EXPECT_EQ(rows.back().at("error"), last["error"]);
}

}  // namespace
