#include "Compare.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <utility>

#include "Batches.h"
#include "BmpImage.h"
#include "ColourTables.h"
#include "Commands.h"
#include "Options.h"
#include "Picture.h"
#include "Progress.h"
#include "Records.h"
#include "RegionRebuild.h"
#include "SchemeMeasure.h"
#include "Tasks.h"
#include "Text.h"

namespace {

// What came of one input.
struct Measured {
    std::string problem;  // why it could not be measured; empty when it was
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<PictureMetrics> metrics;   // one per scheme
    std::vector<std::string> notes;        // about the picture as read
    std::vector<std::string> schemeNotes;  // one per scheme, empty when none
};

// Chroma samples kept per pixel, as bits: 8 for Y and 16 x the share of the
// two chroma planes kept.
int BitsPerPixel(const SamplingScheme& scheme)
{
    return 8 + scheme.nVertKeep * scheme.nHorzKeep;
}

std::string Name(const SamplingScheme& scheme)
{
    return NarrowToUtf8(scheme.name);
}

std::vector<SamplingScheme> ChosenSchemes(const std::vector<std::string>& names)
{
    std::vector<SamplingScheme> chosen;
    for (const SamplingScheme& scheme : kSamplingSchemes)
        if (names.empty() || std::find(names.begin(), names.end(), Name(scheme)) != names.end())
            chosen.push_back(scheme);
    return chosen;
}

// A picture smaller than one chroma block has no subsampled samples under
// the scheme, and its reconstruction takes neutral chroma.
std::string SchemeNote(const SamplingScheme& scheme, std::int32_t width, std::int32_t height)
{
    const auto g = fast_kernels::SchemeGeometry(width, height, scheme);
    if (g.subWidth > 0 && g.subHeight > 0) return {};
    return Name(scheme) + ": the picture is smaller than one chroma block (" + std::to_string(g.hstep) + " x " +
           std::to_string(g.vstep) + " pixels), so its chroma is neutral";
}

Measured MeasureInput(const std::string& path, const std::vector<SamplingScheme>& schemes, MeasureProgress& progress)
{
    Measured result;
    try {
        Result<PictureFile> input = ReadPicture(path, CutShort::Refuse);
        if (!input) {
            result.problem = input.error();
            return result;
        }
        result.notes = std::move(input->notes);
        const CBmpImage& picture = input->image;
        result.width = picture.m_infoHeader.biWidth;
        result.height = picture.m_infoHeader.biHeight;
        for (const SamplingScheme& scheme : schemes)
            result.schemeNotes.push_back(SchemeNote(scheme, result.width, result.height));
        result.metrics = MeasureSchemes(picture.m_pPixels.get(), result.width, result.height, schemes, &progress);
    } catch (const std::bad_alloc&) {
        result = {};
        result.problem = "cannot measure \"" + path + "\": there is not enough memory (fewer --threads need less).";
    }
    return result;
}

// Every note of an input: the picture's, then the schemes'.
std::vector<std::string> AllNotes(const Measured& m)
{
    std::vector<std::string> notes = m.notes;
    for (const std::string& n : m.schemeNotes)
        if (!n.empty()) notes.push_back(n);
    return notes;
}

void PrintTable(const std::string& input, const Measured& m, const std::vector<SamplingScheme>& schemes)
{
    std::printf("%s: %d x %d pixels\n", input.c_str(), m.width, m.height);
    std::printf("%-6s %4s %s\n", "scheme", "bpp", MetricsTableHeader().c_str());
    for (std::size_t i = 0; i < schemes.size(); ++i)
        std::printf("%-6s %4d %s\n", Name(schemes[i]).c_str(), BitsPerPixel(schemes[i]),
                    MetricsTableRow(m.metrics[i]).c_str());
}

void PrintJsonLine(const Json& document)
{
    std::printf("%s\n", document.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
}

// One JSON object on one line (JSON Lines): the input's metrics, or why it
// has none.
void PrintJson(const std::string& input, const Measured& m, const std::vector<SamplingScheme>& schemes)
{
    if (!m.problem.empty()) return PrintJsonLine({{"input", RecordText(input)}, {"error", RecordText(m.problem)}});
    Json rows = Json::array();
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        Json row = {{"scheme", Name(schemes[i])}, {"bits_per_pixel", BitsPerPixel(schemes[i])}};
        row.update(MetricsJson(m.metrics[i]));
        rows.push_back(std::move(row));
    }
    Json notes = Json::array();
    for (const std::string& note : AllNotes(m)) notes.push_back(RecordText(note));
    PrintJsonLine({
        {"input", RecordText(input)},
        {"width", m.width},
        {"height", m.height},
        {"schemes", std::move(rows)},
        {"notes", std::move(notes)},
    });
}

const std::string kCsvHeader =
    "input,width,height,scheme,bits_per_pixel," + std::string(kMetricsCsvHeader) + ",notes,error\n";

// One row per scheme, or one row with only the input and the error.
void PrintCsv(const std::string& input, const Measured& m, const std::vector<SamplingScheme>& schemes)
{
    const std::string name = CsvField(RecordText(input));
    if (!m.problem.empty()) {
        std::printf("%s,,,,,%s,,%s\n", name.c_str(), EmptyMetricsCsv().c_str(),
                    CsvField(RecordText(m.problem)).c_str());
        return;
    }
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        std::string notes;
        for (const std::string& n : m.notes) notes += (notes.empty() ? "" : "; ") + n;
        if (!m.schemeNotes[i].empty()) notes += (notes.empty() ? "" : "; ") + m.schemeNotes[i];
        const std::string row = name + "," + std::to_string(m.width) + "," + std::to_string(m.height) + "," +
                                Name(schemes[i]) + "," + std::to_string(BitsPerPixel(schemes[i])) + "," +
                                MetricsCsv(m.metrics[i]) + "," + CsvField(RecordText(notes)) + ",\n";
        std::fputs(row.c_str(), stdout);
    }
}

bool FinishOutput()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    PrintError("cannot write to standard output.");
    return false;
}

}  // namespace

CLI::App* AddCompareCommand(CLI::App& app, CompareOptions& options)
{
    CLI::App* command = app.add_subcommand(
        "compare", "Compares the reconstruction under each of the six schemes with the original, for each input.");
    command->footer(
        "Columns:\n"
        "  One row per scheme: bits per pixel kept (8 + 16 x the share of chroma samples kept), PSNR in dB for R, G, "
        "B and all channels (\"inf\" for identical pictures; null in JSON), SSIM (11 x 11 Gaussian window, sigma 1.5, "
        "per channel, averaged), the largest absolute error per channel and the share of pixels that changed.\n"
        "  The 4:4:4 row keeps every chroma sample, so it shows what the colour conversion alone loses; the other "
        "rows add what thinning out the chroma loses.\n"
        "Several inputs:\n"
        "  One table each (one JSON object per line with --json, rows of one CSV table with --csv); an input that "
        "cannot be read gets its message and the others are measured all the same, with exit status 1. Notes (such "
        "as a picture smaller than one chroma block, whose chroma is then neutral) go to standard error and into the "
        "JSON and CSV.\n"
        "Fields:\n"
        "  JSON Lines, one object per input: input, width, height, schemes (one object per scheme: scheme, "
        "bits_per_pixel, psnr {r, g, b, all}, ssim {r, g, b, all}, max_error {r, g, b}, changed), notes (a list of "
        "texts); an input that cannot be measured has input and error only.\n"
        "  CSV, after a header row one row per input and scheme: input, width, height, scheme, bits_per_pixel, " +
        std::string(kMetricsCsvHeader) +
        ", notes, error; an input that cannot be measured has one row with input and error only.\n" + RecordsHelp() +
        CommonFooter());
    command->add_option("IN", options.inputs, "input pictures")->required();
    command->add_flag("--json", options.json, "print one JSON object per input and line");
    command->add_flag("--csv", options.csv,
                      "print one CSV row per input and scheme, after a header row (not with --json)");
    command
        ->add_option("--sampling", options.samplings, "measure only this scheme (repeatable), one of " + SchemeList())
        ->type_name("SCHEME")
        ->allow_extra_args(false)
        ->transform(OneOf(SchemeNames()));
    AddQuietFlag(*command, options.quiet);
    AddThreadsOption(*command, options.threads);
    return command;
}

int RunCompare(const CompareOptions& options)
{
    const std::vector<SamplingScheme> schemes = ChosenSchemes(options.samplings);
    std::string schemeList;
    for (const SamplingScheme& s : schemes) schemeList += (schemeList.empty() ? "" : " ") + Name(s);
    const std::vector<std::string>& inputs = options.inputs;
    const unsigned threads = options.threads;
    int status = 0;
    if (options.csv) std::fputs(kCsvHeader.c_str(), stdout);
    {
        ProgressLine progress(ShowsProgress(options.quiet), inputs);
        std::vector<Measured> measured(inputs.size());
        bool first = true;
        const auto measure = [&](std::size_t i) {
            MeasureProgress& slot = progress.Start(i, schemeList);
            measured[i] = MeasureInput(inputs[i], schemes, slot);
            progress.Finish(i);
        };
        const auto report = [&](std::size_t i) {
            const Measured m = std::exchange(measured[i], {});
            const auto lock = progress.Clear();
            if (!m.problem.empty()) {
                PrintError(m.problem);
                status = kExitFailure;
            } else if (!options.quiet) {
                for (const std::string& note : AllNotes(m)) PrintError(NoteText(inputs[i], note));
            }
            if (options.json) {
                PrintJson(inputs[i], m, schemes);
            } else if (options.csv) {
                PrintCsv(inputs[i], m, schemes);
            } else if (m.problem.empty()) {
                if (!first) std::printf("\n");
                PrintTable(inputs[i], m, schemes);
                first = false;
            }
            std::fflush(stdout);
        };
        RunWithThreads(threads, [&] { InBatches(inputs, threads, 0, measure, report); });
    }
    return FinishOutput() ? status : kExitFailure;
}
