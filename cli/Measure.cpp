/*
 * Measures any number of pictures against one original and prints a table, a JSON object or a CSV
 * row for each. RunMeasure reads the original once and hands InBatches three steps, which meet in
 * a vector with one slot per picture: the measuring step fills the slot, the reporting step
 * empties it into the Printer. What goes wrong with one picture travels as text in its Measured,
 * so the others still get their turn. The exit code is settled only after the last record.
 */
#include "Measure.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <new>
#include <utility>

#include "Batches.h"
#include "BmpImage.h"
#include "Commands.h"
#include "Metrics.h"
#include "Options.h"
#include "Picture.h"
#include "Progress.h"
#include "Records.h"
#include "Tasks.h"

namespace {

// What came of one other picture.
struct Measured {
    std::string problem;  // why it could not be measured; empty when it was
    bool otherSize = false;
    std::int32_t width = 0, height = 0;
    // Holds results only when problem is empty; the printing code tests problem before it reads
    // them.
    PictureMetrics metrics;
    std::vector<std::string> notes;  // about the picture as read
};

std::int32_t Width(const CBmpImage& picture)
{
    return picture.m_infoHeader.biWidth;
}
std::int32_t Height(const CBmpImage& picture)
{
    return picture.m_infoHeader.biHeight;
}

// The metrics of one picture against the original, tile by tile on the
// caller's scheduler, each tile told to the progress counters.
PictureMetrics MeasureAgainst(const CBmpImage& original, const CBmpImage& other, MeasureProgress& progress)
{
    // Both pictures must have the same width and height, which MeasureOther checks first: one
    // offset and one stride, taken from the original, address the pixels of both.
    TiledMeasure measure(Width(original), Height(original), 1, {});
    progress.total = measure.Tiles();
    // Rows are packed, three bytes a pixel without padding. At a width of 100 the stride is 300,
    // and an area that starts at row 2, column 10 begins at byte 2 x 300 + 30 = 630.
    const std::size_t stride = 3 * static_cast<std::size_t>(Width(original));
    ParallelFor(measure.Tiles(), [&](std::size_t tile) {
        const TiledMeasure::Area a = measure.Reads(tile);
        const std::size_t offset = static_cast<std::size_t>(a.row) * stride + 3 * static_cast<std::size_t>(a.column);
        const PixelRows view[] = {{other.m_pPixels.get() + offset, stride}};
        measure.Measure(tile, {original.m_pPixels.get() + offset, stride}, view);
        // Relaxed order is enough, because the counter only feeds the progress display and no
        // other data is read on the strength of it.
        progress.done.fetch_add(1, std::memory_order_relaxed);
    });
    return measure.Results().front();
}

// Reads and measures one picture, telling the progress line each step.
Measured MeasureOther(const std::string& path, Result<PictureInput>& opened, const std::string& originalPath,
                      const CBmpImage& original, ProgressLine& line, std::size_t index)
{
    // Memory can run out while reading as well as while measuring, so both stand inside the try;
    // the exception then costs this picture its metrics and not the whole run.
    Measured result;
    try {
        Result<PictureFile> input = ReadBatchInput(opened, line, index);
        if (!input) {
            result.problem = input.error();
            return result;
        }
        result.notes = std::move(input->notes);
        const CBmpImage& other = input->image;
        result.width = Width(other);
        result.height = Height(other);
        if (result.width != Width(original) || result.height != Height(original)) {
            result.problem = "cannot measure \"" + path + "\" against \"" + originalPath + "\": it is " +
                             std::to_string(result.width) + " x " + std::to_string(result.height) +
                             " pixels and the original " + std::to_string(Width(original)) + " x " +
                             std::to_string(Height(original)) + "; measure needs pictures of the same size.";
            // Kept apart from the text because a wrong size leads to another exit code than a
            // picture that cannot be read.
            result.otherSize = true;
            return result;
        }
        result.metrics = MeasureAgainst(original, other, line.Next(index, "measuring"));
    } catch (const std::bad_alloc&) {
        // Notes and size may be filled in already; starting afresh leaves a record that holds the
        // problem alone.
        result = {};
        result.problem = NoMemoryToMeasure(path);
    }
    return result;
}

// The notes of a record: the original's, marked so, then the picture's own.
std::vector<std::string> RecordNotes(const std::vector<std::string>& originalNotes, const Measured& m)
{
    std::vector<std::string> notes;
    for (const std::string& note : originalNotes) notes.push_back("original: " + note);
    notes.insert(notes.end(), m.notes.begin(), m.notes.end());
    return notes;
}

// Writes the records in the one form the options ask for. It keeps a reference to the options,
// which must outlive it, and its own copy of the original's notes, which go into each successful
// JSON or CSV record.
class Printer {
public:
    Printer(const MeasureCommandOptions& options, std::vector<std::string> originalNotes)
        : m_options(options), m_originalNotes(std::move(originalNotes))
    {
        // Printed on construction, so the header comes before any row and appears even when the
        // original cannot be read. Its columns must stay in step with those Csv writes.
        if (m_options.csv)
            std::printf("original,input,width,height,%s,notes,error\n", std::string(kMetricsCsvHeader).c_str());
    }

    void Print(const std::string& input, const Measured& m)
    {
        if (m_options.json) return Json(input, m);
        if (m_options.csv) return Csv(input, m);
        // A table has no place for an error, which RunMeasure reports by PrintError. Returning
        // before m_first is touched keeps a blank line from leading the output when the first
        // picture fails.
        if (!m.problem.empty()) return;
        if (!m_first) std::printf("\n");
        m_first = false;
        std::printf("%s against %s: %d x %d pixels\n%s\n%s\n", input.c_str(), m_options.original.c_str(), m.width,
                    m.height, MetricsTableHeader().c_str(), MetricsTableRow(m.metrics).c_str());
    }

private:
    // Inside the class this method's name hides the type of the same name, hence ::Json in the
    // body.
    void Json(const std::string& input, const Measured& m) const
    {
        ::Json record = {{"original", RecordText(m_options.original)}, {"input", RecordText(input)}};
        if (!m.problem.empty()) {
            record["error"] = RecordText(m.problem);
        } else {
            record["width"] = m.width;
            record["height"] = m.height;
            record.update(MetricsJson(m.metrics));
            ::Json notes = ::Json::array();
            for (const std::string& note : RecordNotes(m_originalNotes, m)) notes.push_back(RecordText(note));
            record["notes"] = std::move(notes);
        }
        PrintRecord(record);
    }

    void Csv(const std::string& input, const Measured& m) const
    {
        std::string row = CsvField(RecordText(m_options.original)) + "," + CsvField(RecordText(input)) + ",";
        if (!m.problem.empty()) {
            // The row already ends in a comma after the input, so these commas leave width, height
            // and notes empty and put the reason in the last column: a.bmp,b.bmp,,, then the empty
            // metrics, then ,, and the reason.
            row += ",," + EmptyMetricsCsv() + ",," + CsvField(RecordText(m.problem));
        } else {
            std::string notes;
            for (const std::string& note : RecordNotes(m_originalNotes, m)) notes += (notes.empty() ? "" : "; ") + note;
            // The comma at the end leaves the error column empty, so that both kinds of row have
            // the same number of fields.
            row += std::to_string(m.width) + "," + std::to_string(m.height) + "," + MetricsCsv(m.metrics) + "," +
                   CsvField(RecordText(notes)) + ",";
        }
        std::printf("%s\n", row.c_str());
    }

    const MeasureCommandOptions& m_options;
    const std::vector<std::string> m_originalNotes;
    bool m_first = true;
};

std::string FieldsHelp()
{
    return "Fields:\n"
           "  JSON Lines, one object per picture: original, input, width, height, psnr {r, g, b, all}, ssim {r, g, "
           "b, all}, max_error {r, g, b}, changed, notes (a list of texts); a picture that cannot be measured has "
           "original, input and error only.\n"
           "  CSV, after a header row one row per picture: original, input, width, height, " +
           std::string(kMetricsCsvHeader) +
           ", notes, error; a picture that cannot be measured has original, input and error only.\n" + RecordsHelp();
}

}  // namespace

// The parser keeps references to the fields of options and writes them when it parses, so options
// must still exist then.
CLI::App* AddMeasureCommand(CLI::App& app, MeasureCommandOptions& options)
{
    CLI::App* command = app.add_subcommand(
        "measure",
        "Measures other pictures against an original of the same size, such as what an encoder gave back: the "
        "metrics of compare, one row per picture.");
    command->footer(FieldsHelp() + CommonFooter());
    command->add_option("ORIGINAL", options.original, "the original picture")->required();
    command->add_option("OTHER", options.others, "pictures to measure against it, of its size")->required();
    command->add_flag("--json", options.json, "print one JSON object per picture and line");
    command->add_flag("--csv", options.csv, "print one CSV row per picture, after a header row (not with --json)");
    AddQuietFlag(*command, options.quiet);
    AddThreadsOption(*command, options.threads);
    return command;
}

int RunMeasure(const MeasureCommandOptions& options)
{
    Result<PictureFile> original = ReadPicture(options.original, CutShort::Refuse);
    if (!original) {
        PrintError(original.error());
        // The other pictures are not opened here, yet each gets a record with the reason, so a
        // reader of JSON or CSV still finds one for every input.
        Printer printer(options, {});
        Measured unread;
        unread.problem = "the original cannot be read: " + original.error();
        for (const std::string& other : options.others) printer.Print(other, unread);
        FinishRecords();
        return kExitFailure;
    }
    if (!options.quiet)
        for (const std::string& note : original->notes) PrintError(NoteText(options.original, note));

    int status = 0;
    bool otherSize = false;
    {
        Printer printer(options, original->notes);
        ProgressLine progress(ShowsProgress(options.quiet), options.others);
        // Sized before the work starts, so that each picture's result goes to its own element and
        // the vector never grows meanwhile.
        std::vector<Measured> measured(options.others.size());
        const auto opening = [&](std::size_t i) { progress.Next(i, "reading"); };
        const auto measure = [&](std::size_t i, Result<PictureInput>& input) {
            measured[i] = MeasureOther(options.others[i], input, options.original, original->image, progress, i);
            progress.Finish(i);
        };
        const auto report = [&](std::size_t i) {
            // Takes the result out of its slot, so that its texts are released after the report
            // and do not pile up over a long run.
            const Measured m = std::exchange(measured[i], {});
            // Held to the end of the step, so that the messages and the record are written while
            // the progress line is cleared.
            const auto lock = progress.Clear();
            if (!m.problem.empty()) {
                PrintError(m.problem);
                status = kExitFailure;
                otherSize = otherSize || m.otherSize;
            } else if (!options.quiet) {
                for (const std::string& note : m.notes) PrintError(NoteText(options.others[i], note));
            }
            printer.Print(options.others[i], m);
            // Lets a program reading through a pipe have each record as it is finished, not when
            // the buffer fills.
            std::fflush(stdout);
        };
        // MeasureAgainst names no thread count of its own; its tiles run on the scheduler set up
        // here.
        RunWithThreads(options.threads, [&] { InBatches(options.others, options.threads, opening, measure, report); });
    }
    // Comes first, so failed output gives kExitFailure even where a size differed.
    if (!FinishRecords()) return kExitFailure;
    // A wrong size outranks other failures in whatever order they came: one unreadable picture and
    // one of another size give kExitUsage.
    return otherSize ? kExitUsage : status;
}
