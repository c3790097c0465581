// ortavel-cli: the imaging core of Ortavel on the command line. It writes the
// pictures the dialog shows, compares the six sampling schemes with numbers,
// draws contact sheets and writes the planes.
#include <CLI/CLI.hpp>
#include <QtGlobal>
#include <charconv>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "ColourTables.h"
#include "Commands.h"
#include "Compare.h"
#include "Report.h"
#include "Tasks.h"
#include "Text.h"
#include "Version.h"

namespace {

const char* const kUsageApply =
    "ortavel-cli apply IN --component Y|Cb|Cr --sampling SCHEME [--compressed OUT.bmp] [--reconstructed OUT.bmp] "
    "[--difference OUT.bmp [--gain N]]";
const char* const kUsageCompare =
    "ortavel-cli compare IN... [--json | --csv] [--sampling SCHEME]... [--quiet] [--threads N]";
const char* const kUsageSheet = "ortavel-cli sheet IN -o OUT.png [--zoom X,Y,W,H[,FACTOR]] [--threads N]";
const char* const kUsagePlanes = "ortavel-cli planes IN --sampling SCHEME --out-dir DIR";
const char* const kUsageAny = "ortavel-cli apply|compare|sheet|planes IN ... (or --help, --version)";

std::vector<std::string> SchemeNames()
{
    std::vector<std::string> names;
    for (const SamplingScheme& scheme : kSamplingSchemes) names.push_back(NarrowToUtf8(scheme.name));
    return names;
}

// "X,Y,W,H" or "X,Y,W,H,FACTOR" with X, Y >= 0, W, H >= 1 and FACTOR 1 to 64.
std::optional<ZoomRegion> ParseZoom(const std::string& text)
{
    std::vector<std::int32_t> numbers;
    const char* p = text.data();
    const char* end = p + text.size();
    while (true) {
        std::int32_t value = 0;
        const auto [next, error] = std::from_chars(p, end, value);
        if (error != std::errc() || value < 0) return std::nullopt;
        numbers.push_back(value);
        if (next == end) break;
        if (*next != ',') return std::nullopt;
        p = next + 1;
    }
    if (numbers.size() != 4 && numbers.size() != 5) return std::nullopt;
    ZoomRegion zoom{numbers[0], numbers[1], numbers[2], numbers[3]};
    if (numbers.size() == 5) zoom.factor = numbers[4];
    if (zoom.width < 1 || zoom.height < 1 || zoom.factor < 1 || zoom.factor > 64) return std::nullopt;
    return zoom;
}

// Qt's own notes (such as a missing runtime folder) are no concern of the
// user's; only its errors are shown.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) PrintError("Qt: " + message.toStdString());
}

int Run(int argc, char** argv)
{
    CLI::App app{"Shows what converting RGB to Y, Cb and Cr and thinning out the chroma does to a picture.",
                 "ortavel-cli"};
    app.set_version_flag("--version", "ortavel-cli " ORTAVEL_VERSION);
    app.require_subcommand(1);
    app.footer(
        "Pictures: 24-bit BMP as the dialog reads it, or any PNG, JPEG or BMP that Qt decodes.\n"
        "Exit status: 0 done, 1 the input cannot be read or an output cannot be written, 2 usage error.\n");
    const std::vector<std::string> schemes = SchemeNames();
    const std::string schemeList = "one of 4:4:4, 4:4:0, 4:2:2, 4:2:0, 4:1:1, 4:1:0";

    // CLI11 takes the next word as an option's value even when it is another
    // option ("--compressed --help"); an output named like that is a mistake.
    const CLI::Validator outputPath(
        [](std::string& text) {
            return text.starts_with('-') ? "\"" + text + "\" looks like an option; for a file of that name write ./" + text
                                         : std::string();
        },
        "PATH", "output path");

    ApplyOptions apply;
    CLI::App* applyCommand =
        app.add_subcommand("apply",
                           "Writes the pictures the dialog shows for one choice: the compressed display image and the "
                           "reconstruction, and optionally the difference from the original.");
    applyCommand->add_option("IN", apply.input, "input picture")->required();
    applyCommand->add_option("--component", apply.component, "component to show: Y, Cb or Cr")
        ->required()
        ->check(CLI::IsMember({"Y", "Cb", "Cr"}));
    applyCommand->add_option("--sampling", apply.sampling, "sampling scheme, " + schemeList)
        ->required()
        ->check(CLI::IsMember(schemes));
    applyCommand->add_option("--compressed", apply.compressed,
                             "BMP of the compressed display image: the full Y plane, or the subsampled Cb or Cr plane "
                             "at its own size")
        ->check(outputPath);
    applyCommand->add_option("--reconstructed", apply.reconstructed, "BMP of the reconstructed picture")
        ->check(outputPath);
    CLI::Option* difference =
        applyCommand->add_option("--difference", apply.difference,
                                 "BMP of |original - reconstruction| per channel, times the gain, at most 255")
            ->check(outputPath);
    applyCommand->add_option("--gain", apply.gain, "gain of the difference picture (1 to 255)")
        ->capture_default_str()
        ->check(CLI::Range(1, 255))
        ->needs(difference);

    CompareOptions compare;
    CLI::App* compareCommand = AddCompareCommand(app, compare);

    SheetOptions sheet;
    sheet.threads = AvailableCpus();
    std::string zoomText;
    CLI::App* sheetCommand = app.add_subcommand(
        "sheet",
        "Writes a PNG contact sheet: the original and the six reconstructions in a grid, each labelled "
        "with its scheme and overall PSNR.");
    sheetCommand->add_option("IN", sheet.input, "input picture")->required();
    sheetCommand->add_option("-o,--output", sheet.output, "PNG file to write")->required()->check(outputPath);
    sheetCommand
        ->add_option("--zoom", zoomText,
                     "show only the region X,Y,W,H (from the top left) in every tile, enlarged FACTOR times "
                     "(default 8, at most 64) without smoothing, so single-pixel colour bleeding is visible")
        ->check(CLI::Validator(
            [](std::string& text) { return ParseZoom(text) ? std::string() : "expected X,Y,W,H[,FACTOR]"; },
            "X,Y,W,H[,FACTOR]", "zoom"));
    sheetCommand->add_option("--threads", sheet.threads, "threads to use (default: the CPUs this process may run on)")
        ->check(CLI::Range(1u, 1024u));

    PlanesOptions planes;
    CLI::App* planesCommand = app.add_subcommand(
        "planes",
        "Writes the full Y, Cb and Cr planes and the subsampled Cb and Cr planes as 24-bit BMPs: Y.bmp, "
        "Cb.bmp, Cr.bmp, Cb-subsampled.bmp, Cr-subsampled.bmp.");
    planesCommand->add_option("IN", planes.input, "input picture")->required();
    planesCommand->add_option("--sampling", planes.sampling, "sampling scheme, " + schemeList)
        ->required()
        ->check(CLI::IsMember(schemes));
    planesCommand->add_option("--out-dir", planes.outDir, "folder to write into (made if missing)")
        ->required()
        ->check(outputPath);

    auto usageError = [&](const std::string& message) {
        const char* usage = applyCommand->parsed()     ? kUsageApply
                            : compareCommand->parsed() ? kUsageCompare
                            : sheetCommand->parsed()   ? kUsageSheet
                            : planesCommand->parsed()  ? kUsagePlanes
                                                       : kUsageAny;
        std::fprintf(stderr, "ortavel-cli: %s\nUsage: %s\n", message.c_str(), usage);
        return kExitUsage;
    };
    // Without this, a mistyped command would only be told "a subcommand is required".
    const std::string first = argc > 1 ? argv[1] : "";
    if (!first.empty() && first[0] != '-' && first != "apply" && first != "compare" && first != "sheet" &&
        first != "planes")
        return usageError("unknown command \"" + first + "\"");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usageError(e.what());
    }

    if (applyCommand->parsed()) {
        if (apply.compressed.empty() && apply.reconstructed.empty() && apply.difference.empty())
            return usageError("apply needs at least one of --compressed, --reconstructed and --difference");
        return RunApply(apply);
    }
    if (compareCommand->parsed()) return RunCompare(compare);
    if (sheetCommand->parsed()) {
        if (!zoomText.empty()) sheet.zoom = ParseZoom(zoomText);
        return RunSheet(sheet);
    }
    return RunPlanes(planes);
}

}  // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(QtMessages);
    // Anything else the core has to say goes to standard error, marked as ours.
    SetReportHandler([](const std::wstring& message) { PrintError(NarrowToUtf8(message)); });
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        PrintError("there is not enough memory to finish; no partial file was left behind.");
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    return kExitFailure;
}
