#include "Compare.h"

#include <CLI/CLI.hpp>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>

#include "BmpImage.h"
#include "ColourTables.h"
#include "Commands.h"
#include "Options.h"
#include "Picture.h"
#include "Progress.h"
#include "RegionRebuild.h"
#include "SchemeMeasure.h"
#include "Tasks.h"
#include "Text.h"

namespace {

// Pictures measured at once take together at most about this much memory
// (a larger one is measured alone), however many threads there are; each
// one's own work needs only a few small buffers per thread.
constexpr std::int64_t kBatchBytes = std::int64_t{256} << 20;
// Inputs per batch, per thread: enough for many small pictures to keep every
// thread busy, few enough that results appear as the run goes on.
constexpr std::size_t kBatchInputsPerThread = 4;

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

// The memory one input takes while it is read and measured, guessed from its
// header: the packed picture, and for pictures that Qt decodes the copies of
// the decoding. Unknown sizes count as a whole batch.
std::int64_t EstimatedBytes(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    const QSize size = reader.size();
    if (!size.isValid()) return kBatchBytes;
    char signature[2] = {};
    std::ifstream(path, std::ios::binary).read(signature, 2);
    const bool bitmap = signature[0] == 'B' && signature[1] == 'M';
    return std::int64_t{size.width()} * size.height() * 3 * (bitmap ? 1 : 4);
}

// The end of the batch that starts at `begin`.
std::size_t BatchEnd(const std::vector<std::string>& inputs, std::size_t begin, std::size_t maxInputs)
{
    std::int64_t bytes = 0;
    std::size_t end = begin;
    while (end < inputs.size() && end - begin < maxInputs) {
        const std::int64_t next = EstimatedBytes(inputs[end]);
        if (end > begin && bytes + next > kBatchBytes) break;
        bytes += next;
        ++end;
    }
    return end;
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

// Two decimals, as printed; null for identical pictures.
nlohmann::ordered_json DecibelsJson(double psnr)
{
    if (std::isinf(psnr)) return nullptr;
    return std::round(psnr * 100) / 100;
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
    std::printf("%-6s %4s %8s %8s %8s %8s %7s %5s %5s %5s %8s\n", "scheme", "bpp", "PSNR R", "PSNR G", "PSNR B", "PSNR",
                "SSIM", "max R", "max G", "max B", "changed");
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        const PictureMetrics& r = m.metrics[i];
        std::printf("%-6s %4d %8s %8s %8s %8s %7.4f %5d %5d %5d %7.2f%%\n", Name(schemes[i]).c_str(),
                    BitsPerPixel(schemes[i]), Decibels(r.psnr[0]).c_str(), Decibels(r.psnr[1]).c_str(),
                    Decibels(r.psnr[2]).c_str(), Decibels(r.psnrAll).c_str(), r.ssimAll, r.maxError[0], r.maxError[1],
                    r.maxError[2], r.changed * 100);
    }
}

// One JSON object on one line (JSON Lines).
void PrintJson(const std::string& input, const Measured& m, const std::vector<SamplingScheme>& schemes)
{
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        const PictureMetrics& r = m.metrics[i];
        rows.push_back({
            {"scheme", Name(schemes[i])},
            {"bits_per_pixel", BitsPerPixel(schemes[i])},
            {"psnr",
             {{"r", DecibelsJson(r.psnr[0])},
              {"g", DecibelsJson(r.psnr[1])},
              {"b", DecibelsJson(r.psnr[2])},
              {"all", DecibelsJson(r.psnrAll)}}},
            {"ssim", {{"r", r.ssim[0]}, {"g", r.ssim[1]}, {"b", r.ssim[2]}, {"all", r.ssimAll}}},
            {"max_error", {{"r", r.maxError[0]}, {"g", r.maxError[1]}, {"b", r.maxError[2]}}},
            {"changed", r.changed},
        });
    }
    const nlohmann::ordered_json document = {
        {"input", input}, {"width", m.width}, {"height", m.height}, {"schemes", rows}, {"notes", AllNotes(m)},
    };
    // File names need not be UTF-8; such bytes become U+FFFD in the document.
    std::printf("%s\n", document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The shortest text that reads back as the same double, as in the JSON.
std::string Number(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

const char* const kCsvHeader =
    "input,width,height,scheme,bits_per_pixel,psnr_r,psnr_g,psnr_b,psnr_all,ssim_r,ssim_g,ssim_b,ssim_all,"
    "max_error_r,max_error_g,max_error_b,changed,notes\n";

void PrintCsv(const std::string& input, const Measured& m, const std::vector<SamplingScheme>& schemes)
{
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        const PictureMetrics& r = m.metrics[i];
        std::string notes;
        for (const std::string& n : m.notes) notes += (notes.empty() ? "" : "; ") + n;
        if (!m.schemeNotes[i].empty()) notes += (notes.empty() ? "" : "; ") + m.schemeNotes[i];
        std::string row = CsvField(input) + "," + std::to_string(m.width) + "," + std::to_string(m.height) + "," +
                          Name(schemes[i]) + "," + std::to_string(BitsPerPixel(schemes[i]));
        for (const double psnr : {r.psnr[0], r.psnr[1], r.psnr[2], r.psnrAll}) row += "," + Decibels(psnr);
        for (const double ssim : {r.ssim[0], r.ssim[1], r.ssim[2], r.ssimAll}) row += "," + Number(ssim);
        for (const int e : r.maxError) row += "," + std::to_string(e);
        row += "," + Number(r.changed) + "," + CsvField(notes) + "\n";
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
        "JSON and CSV.\n" +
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
    if (options.csv) std::fputs(kCsvHeader, stdout);
    {
        ProgressLine progress(ShowsProgress(options.quiet), inputs);
        RunWithThreads(threads, [&] {
            const std::size_t maxInputs = kBatchInputsPerThread * threads;
            bool first = true;
            for (std::size_t begin = 0; begin < inputs.size();) {
                const std::size_t end = BatchEnd(inputs, begin, maxInputs);
                std::vector<Measured> batch(end - begin);
                ParallelFor(batch.size(), [&](std::size_t i) {
                    MeasureProgress& slot = progress.Start(begin + i, schemeList);
                    batch[i] = MeasureInput(inputs[begin + i], schemes, slot);
                    progress.Finish(begin + i);
                });
                const auto lock = progress.Clear();
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    const std::string& input = inputs[begin + i];
                    const Measured& m = batch[i];
                    if (!m.problem.empty()) {
                        PrintError(m.problem);
                        status = kExitFailure;
                        continue;
                    }
                    if (!options.quiet)
                        for (const std::string& note : AllNotes(m)) PrintError(NoteText(input, note));
                    if (options.json) {
                        PrintJson(input, m, schemes);
                    } else if (options.csv) {
                        PrintCsv(input, m, schemes);
                    } else {
                        if (!first) std::printf("\n");
                        PrintTable(input, m, schemes);
                    }
                    first = false;
                }
                std::fflush(stdout);
                begin = end;
            }
        });
    }
    return FinishOutput() ? status : kExitFailure;
}
