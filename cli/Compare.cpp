/*
 * Measures how close a picture's reconstruction comes to the original under the chosen conversions
 * and chroma schemes, and prints the figures as tables, JSON Lines or CSV. The parser fills the
 * options; RunCompare then has a Printer fix the list of rows once and hands that list to the
 * measuring step for each input. Results, notes and printed lines are matched to the rows by
 * index, so all of them must keep that order. Each input gets its own result slot, which the
 * report step empties and prints. An input that fails carries a problem text instead of metrics
 * and does not stop the others.
 */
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
#include "ConversionKernels.h"
#include "ConversionNames.h"
#include "ConversionOptions.h"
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
    // Width and height stay 0 when the input could not be measured, so the printers look at the
    // problem text before they use either.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<PictureMetrics> metrics;   // one per row: conversion and scheme
    std::vector<std::string> notes;        // about the picture as read
    std::vector<std::string> schemeNotes;  // one per row, empty when none
};

// Chroma samples kept per pixel, as bits: 8 for Y and 16 x the share of the
// two chroma planes kept.
int BitsPerPixel(const SamplingScheme& scheme)
{
    // The product of the two keep counts is the chroma part in bits, 16 when nothing is dropped:
    // keeping 4 by 4 gives 8 + 16 = 24, keeping 2 by 2 gives 8 + 4 = 12.
    return 8 + scheme.nVertKeep * scheme.nHorzKeep;
}

std::string Name(const SamplingScheme& scheme)
{
    return NarrowToUtf8(scheme.name);
}

// The rows of each input: every conversion asked for, in the order given,
// and within it every scheme asked for, in table order.
std::vector<SchemeUnder> ChosenRows(const CompareOptions& options)
{
    // An empty list of samplings selects every scheme. Looping over the table rather than the
    // request means a scheme asked for twice still gives one row per conversion. Names are
    // compared as exact text, so one spelt differently from the table would drop out without a
    // message. With two conversions and two schemes there are four rows, and index 2 is the second
    // conversion's first scheme.
    std::vector<SchemeUnder> rows;
    for (const Conversion& conversion : options.conversions)
        for (const SamplingScheme& scheme : kSamplingSchemes)
            if (options.samplings.empty() ||
                std::ranges::find(options.samplings, Name(scheme)) != options.samplings.end())
                rows.push_back({scheme, conversion});
    return rows;
}

// A picture smaller than one chroma block has no subsampled samples under
// the classic conversion's rounded-down sizes, and its reconstruction takes
// neutral chroma.
std::string SchemeNote(const SchemeUnder& row, std::int32_t width, std::int32_t height)
{
    // The block and subsampled sizes come from the same geometry the conversion kernels define,
    // not from a second calculation here, so the note follows the conversion's own rounding. One
    // dimension at zero is enough to leave no chroma samples.
    const auto g = conversion_kernels::ConversionGeometry(row.conversion, width, height, row.scheme);
    if (g.subWidth > 0 && g.subHeight > 0) return {};
    return Name(row.scheme) + ": the picture is smaller than one chroma block (" + std::to_string(g.hstep) + " x " +
           std::to_string(g.vstep) + " pixels), so its chroma is neutral";
}

// Reads and measures the input, telling the progress line each step.
Measured MeasureInput(const std::string& path, Result<PictureInput>& opened, const std::vector<SchemeUnder>& rows,
                      ProgressLine& line, std::size_t index, const std::string& what)
{
    // A failure to read comes back as a value and a failed allocation as an exception; both end up
    // in the problem text, so the caller has one thing to test. Other exceptions pass through.
    Measured result;
    try {
        Result<PictureFile> input = ReadBatchInput(opened, line, index);
        if (!input) {
            result.problem = input.error();
            return result;
        }
        // Only the notes are moved out. The image stays inside the local input, which must live
        // until the measuring below is done because the pixels are passed as a bare pointer.
        result.notes = std::move(input->notes);
        const CBmpImage& picture = input->image;
        result.width = picture.m_infoHeader.biWidth;
        result.height = picture.m_infoHeader.biHeight;
        for (const SchemeUnder& row : rows) result.schemeNotes.push_back(SchemeNote(row, result.width, result.height));
        result.metrics =
            MeasureSchemes(picture.m_pPixels.get(), result.width, result.height, rows, &line.Next(index, what));
    } catch (const std::bad_alloc&) {
        // Memory may run out after the notes and sizes were stored. Clearing everything first
        // keeps the rule that a result with a problem holds nothing else.
        result = {};
        result.problem = NoMemoryToMeasure(path);
    }
    return result;
}

// Every note of an input: the picture's, then the rows', each once.
std::vector<std::string> AllNotes(const Measured& m)
{
    std::vector<std::string> notes = m.notes;
    // A scheme's note names the scheme but not the conversion, so the same scheme under two
    // conversions can give the same text twice; the search keeps the first.
    for (const std::string& n : m.schemeNotes)
        if (!n.empty() && std::ranges::find(notes, n) == notes.end()) notes.push_back(n);
    return notes;
}

// Turns results into the chosen output form. It keeps a reference to the options, which must
// outlive it, and owns the row list that the measuring step has to use as well.
class Printer {
public:
    explicit Printer(const CompareOptions& options) : m_options(options), m_rows(ChosenRows(options))
    {
        // Printing the header on construction puts it ahead of every row and gives it exactly
        // once, even when no input can be measured.
        if (m_options.csv)
            std::printf("input,width,height,conversion,range,filter,siting,scheme,bits_per_pixel,%s,notes,error\n",
                        std::string(kMetricsCsvHeader).c_str());
    }

    const std::vector<SchemeUnder>& Rows() const { return m_rows; }

    void Print(const std::string& input, const Measured& m)
    {
        if (m_options.json) return Json(input, m);
        if (m_options.csv) return Csv(input, m);
        // In table form a failed input prints nothing here, since its message goes to standard
        // error from RunCompare. Returning before the first-table flag changes means the blank
        // line separates real tables only: if the first of three inputs fails, the second still
        // starts without one.
        if (!m.problem.empty()) return;
        if (!m_first) std::printf("\n");
        m_first = false;
        Table(input, m);
    }

private:
    // With conversions asked for, a column names each row's, and a line
    // under the heading tells the options of those that take them.
    void Table(const std::string& input, const Measured& m) const
    {
        // Tests the names as given on the command line, not the resolved conversions, so a run
        // without any named keeps the narrower table.
        const bool named = !m_options.conversion.names.empty();
        std::printf("%s: %d x %d pixels\n", input.c_str(), m.width, m.height);
        if (named) {
            std::string described;
            // An empty range marks a conversion that takes no options, which is left out of the
            // line.
            for (const Conversion& c : m_options.conversions)
                if (!FieldsOf(c).range.empty()) described += (described.empty() ? "" : "; ") + DescribeConversion(c);
            if (!described.empty()) std::printf("%s\n", described.c_str());
        }
        // "jpeg-smooth", the longest name, fits the column.
        const auto column = [named](const std::string& text) {
            // Without named conversions the cell stays empty and the column vanishes from heading
            // and rows alike. Otherwise the width of 11 and the space after it must stay the same
            // for both, or they no longer line up.
            char cell[32] = "";
            if (named) std::snprintf(cell, sizeof cell, "%-11s ", text.c_str());
            return std::string(cell);
        };
        std::printf("%s%-6s %4s %s\n", column("conversion").c_str(), "scheme", "bpp", MetricsTableHeader().c_str());
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            std::printf("%s%-6s %4d %s\n", column(FieldsOf(m_rows[i].conversion).name).c_str(),
                        Name(m_rows[i].scheme).c_str(), BitsPerPixel(m_rows[i].scheme),
                        MetricsTableRow(m.metrics[i]).c_str());
    }

    // One JSON object on one line (JSON Lines): the input's metrics, or why
    // it has none.
    void Json(const std::string& input, const Measured& m) const
    {
        if (!m.problem.empty()) return PrintRecord({{"input", RecordText(input)}, {"error", RecordText(m.problem)}});
        ::Json rows = ::Json::array();
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const ConversionFields c = FieldsOf(m_rows[i].conversion);
            // A conversion without such an option gives null here, where the CSV leaves the cell
            // empty. The type is written ::Json because inside this class the plain name means the
            // method.
            const auto optional = [](const std::string& word) { return word.empty() ? ::Json(nullptr) : ::Json(word); };
            ::Json row = {{"conversion", c.name},
                          {"range", optional(c.range)},
                          {"filter", optional(c.filter)},
                          {"siting", optional(c.siting)},
                          {"scheme", Name(m_rows[i].scheme)},
                          {"bits_per_pixel", BitsPerPixel(m_rows[i].scheme)}};
            // Merges the metric keys into the row object itself, so they sit beside the scheme and
            // not in a nested object.
            row.update(MetricsJson(m.metrics[i]));
            rows.push_back(std::move(row));
        }
        ::Json notes = ::Json::array();
        for (const std::string& note : AllNotes(m)) notes.push_back(RecordText(note));
        PrintRecord({
            {"input", RecordText(input)},
            {"width", m.width},
            {"height", m.height},
            {"schemes", std::move(rows)},
            {"notes", std::move(notes)},
        });
    }

    // One row per conversion and scheme, or one row with only the input and
    // the error.
    void Csv(const std::string& input, const Measured& m) const
    {
        const std::string name = CsvField(RecordText(input));
        if (!m.problem.empty()) {
            // The run of commas leaves width to bits_per_pixel empty, the empty metrics fill their
            // own columns, and the two commas after them skip the notes. The error thus lands
            // under its heading; a new column in the header needs a change here and in the row
            // below.
            std::printf("%s,,,,,,,,,%s,,%s\n", name.c_str(), EmptyMetricsCsv().c_str(),
                        CsvField(RecordText(m.problem)).c_str());
            return;
        }
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            std::string notes;
            // The picture's notes are repeated on each row, followed by that row's own scheme note
            // only, so a CSV row can be read without its neighbours.
            for (const std::string& n : m.notes) notes += (notes.empty() ? "" : "; ") + n;
            if (!m.schemeNotes[i].empty()) notes += (notes.empty() ? "" : "; ") + m.schemeNotes[i];
            const ConversionFields c = FieldsOf(m_rows[i].conversion);
            const std::string row = name + "," + std::to_string(m.width) + "," + std::to_string(m.height) + "," +
                                    c.name + "," + c.range + "," + c.filter + "," + c.siting + "," +
                                    Name(m_rows[i].scheme) + "," + std::to_string(BitsPerPixel(m_rows[i].scheme)) +
                                    "," + MetricsCsv(m.metrics[i]) + "," + CsvField(RecordText(notes)) + ",\n";
            std::fputs(row.c_str(), stdout);
        }
    }

    const CompareOptions& m_options;
    const std::vector<SchemeUnder> m_rows;
    bool m_first = true;
};

}  // namespace

// The options are bound by reference and filled when the command line is parsed, so they must
// outlive the app's parsing. This stores the conversions as given; the resolved list that the rows
// are built from has to be set before RunCompare, as an empty one gives no rows.
CLI::App* AddCompareCommand(CLI::App& app, CompareOptions& options)
{
    CLI::App* command = app.add_subcommand(
        "compare", "Compares the reconstruction under each of the six schemes with the original, for each input.");
    // The metric columns come from the same constant as the CSV header. The other column and key
    // names are written out by hand and must follow the Printer's.
    command->footer(
        "Columns:\n"
        "  One row per scheme (and conversion, where --conversion names them; a column then says which): bits per "
        "pixel kept (8 + 16 x the share of chroma samples kept), PSNR in dB for R, G, B and all channels (\"inf\" for "
        "identical pictures; null in JSON), SSIM (11 x 11 Gaussian window, sigma 1.5, per channel, averaged), the "
        "largest absolute error per channel and the share of pixels that changed.\n"
        "  The 4:4:4 row keeps every chroma sample, so it shows what the colour conversion alone loses; the other "
        "rows add what thinning out the chroma loses.\n"
        "Several inputs:\n"
        "  One table each (one JSON object per line with --json, rows of one CSV table with --csv); an input that "
        "cannot be read gets its message and the others are measured all the same, with exit status 1. Notes (such "
        "as a picture smaller than one chroma block, whose chroma is then neutral) go to standard error and into the "
        "JSON and CSV.\n"
        "Fields:\n"
        "  JSON Lines, one object per input: input, width, height, schemes (one object per conversion and scheme: "
        "conversion, range, filter, siting (null where the conversion takes none), scheme, bits_per_pixel, psnr {r, "
        "g, b, all}, ssim {r, g, b, all}, max_error {r, g, b}, changed), notes (a list of texts); an input that "
        "cannot be measured has input and error only.\n"
        "  CSV, after a header row one row per input, conversion and scheme: input, width, height, conversion, range, "
        "filter, siting, scheme, bits_per_pixel, " +
        std::string(kMetricsCsvHeader) +
        ", notes, error; an input that cannot be measured has one row with input and error only.\n" + RecordsHelp() +
        ConversionHelp() + CommonFooter());
    command->add_option("IN", options.inputs, "input pictures")->required();
    command->add_flag("--json", options.json, "print one JSON object per input and line");
    command->add_flag("--csv", options.csv,
                      "print one CSV row per input and scheme, after a header row (not with --json)");
    // An option bound to a list would otherwise go on taking the words after it, so an input
    // picture following the scheme would be read as another scheme. Each use takes one value, and
    // repeating the option adds more.
    command
        ->add_option("--sampling", options.samplings, "measure only this scheme (repeatable), one of " + SchemeList())
        ->type_name("SCHEME")
        ->allow_extra_args(false)
        ->transform(OneOf(SchemeNames()));
    AddConversionOptions(*command, options.conversion, "more than once for one row per conversion and scheme");
    AddQuietFlag(*command, options.quiet);
    AddThreadsOption(*command, options.threads);
    return command;
}

int RunCompare(const CompareOptions& options)
{
    Printer printer(options);
    const std::vector<SchemeUnder>& rows = printer.Rows();
    std::string what;
    // The rows repeat each scheme once per conversion, so a name is added only when first met.
    // With 4:4:4 alone under two conversions the progress text becomes "4:4:4 under 2
    // conversions".
    for (const SchemeUnder& row : rows)
        if (what.find(Name(row.scheme)) == std::string::npos) what += (what.empty() ? "" : " ") + Name(row.scheme);
    if (options.conversions.size() > 1) what += " under " + std::to_string(options.conversions.size()) + " conversions";
    const std::vector<std::string>& inputs = options.inputs;
    int status = 0;
    {
        ProgressLine progress(ShowsProgress(options.quiet), inputs);
        // Sized in full beforehand and never grown, so each callback can write its own element
        // without disturbing the others.
        std::vector<Measured> measured(inputs.size());
        const auto opening = [&](std::size_t i) { progress.Next(i, "reading"); };
        const auto measure = [&](std::size_t i, Result<PictureInput>& input) {
            measured[i] = MeasureInput(inputs[i], input, rows, progress, i, what);
            progress.Finish(i);
        };
        const auto report = [&](std::size_t i) {
            // Takes the result out and leaves an empty one, so an input's metrics and notes are
            // freed once it has been reported instead of piling up over a long list. The input
            // must have been measured by then.
            const Measured m = std::exchange(measured[i], {});
            // The lock needs a name to last to the end of the callback, so it covers the messages,
            // the status and the printed rows together.
            const auto lock = progress.Clear();
            if (!m.problem.empty()) {
                PrintError(m.problem);
                // The failure is remembered and the run goes on. Errors are printed even when
                // quiet; only the notes are held back, and they still appear in the JSON and CSV.
                status = kExitFailure;
            } else if (!options.quiet) {
                for (const std::string& note : AllNotes(m)) PrintError(NoteText(inputs[i], note));
            }
            printer.Print(inputs[i], m);
            // Sends each input's output on as soon as it is complete, so a reader of a pipe need
            // not wait for the whole run.
            std::fflush(stdout);
        };
        RunWithThreads(options.threads, [&] { InBatches(inputs, options.threads, opening, measure, report); });
    }
    // Asked after the last row is printed and the progress line's scope has ended. If it reports
    // failure the exit code is 1 even though every input was measured.
    return FinishRecords() ? status : kExitFailure;
}
