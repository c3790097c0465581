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
#include "Options.h"
#include "OutputFiles.h"
#include "Picture.h"
#include "Result.h"
#include "Text.h"
#include "Version.h"

namespace {

// The usage lines that follow a usage error. They are kept by hand, apart from the help CLI11
// builds, so a change to an option below has to be made here too.
const char* const kUsageApply =
    "ortavel-cli apply IN --component Y|Cb|Cr --sampling SCHEME [--compressed OUT] [--reconstructed OUT] "
    "[--difference OUT [--gain N]] [--quiet]";
const char* const kUsageCompare =
    "ortavel-cli compare IN... [--json | --csv] [--sampling SCHEME]... [--quiet] [--threads N]";
const char* const kUsageSheet =
    "ortavel-cli sheet IN -o OUT [--zoom X,Y,W,H[,FACTOR]] [--width N | --full-size] [--quiet] [--threads N]";
const char* const kUsagePlanes = "ortavel-cli planes IN --sampling SCHEME --out-dir DIR [--quiet]";
const char* const kUsageAny = "ortavel-cli apply|compare|sheet|planes IN ... (or --help, --version)";

// "X,Y,W,H" or "X,Y,W,H,FACTOR" with X, Y >= 0, W, H >= 1 and FACTOR 1 to 64,
// or what is wrong with the text.
Result<ZoomRegion> ParseZoom(const std::string& text)
{
    const std::string format = "expected X,Y,W,H[,FACTOR]";
    std::vector<std::int32_t> numbers;
    const char* p = text.data();
    const char* end = p + text.size();
    // Each turn takes one number and the comma after it. from_chars skips no blanks, takes no plus
    // sign and reports an error both for an empty field and for a number too large for 32 bits, so
    // "1,,2" and "1,2,3,4," are refused here and not by the count below.
    while (true) {
        std::int32_t value = 0;
        const auto [next, error] = std::from_chars(p, end, value);
        if (error != std::errc() || value < 0)
            return Failure(format + ", four or five whole numbers of at least 0 apart by commas, not \"" + text + "\"");
        numbers.push_back(value);
        if (next == end) break;
        if (*next != ',') return Failure(format + ", numbers apart by commas, not \"" + text + "\"");
        p = next + 1;
    }
    if (numbers.size() != 4 && numbers.size() != 5)
        return Failure(format + ", four or five numbers, not " + std::to_string(numbers.size()));
    // With "10,20,32,24" the factor stays what ZoomRegion sets by itself; a fifth number replaces
    // it. The range check below covers both cases.
    ZoomRegion zoom{numbers[0], numbers[1], numbers[2], numbers[3]};
    if (numbers.size() == 5) zoom.factor = numbers[4];
    if (zoom.width < 1 || zoom.height < 1)
        return Failure(format + " with W and H at least 1, not " + std::to_string(zoom.width) + " x " +
                       std::to_string(zoom.height));
    if (zoom.factor < 1 || zoom.factor > 64)
        return Failure(format + " with FACTOR from 1 to 64, not " + std::to_string(zoom.factor));
    return zoom;
}

// CLI11 keeps references to the fields of `apply` and fills them during the parse, so the
// structure has to outlive it. Each output is optional here; that at least one is given is a rule
// between options, which Run checks afterwards.
CLI::App* AddApplyCommand(CLI::App& app, ApplyOptions& apply)
{
    CLI::App* command =
        app.add_subcommand("apply",
                           "Writes the pictures the dialog shows for one choice: the compressed display image and the "
                           "reconstruction, and optionally the difference from the original.");
    command->add_option("IN", apply.input, "input picture")->required();
    command->add_option("--component", apply.component, "component to show: Y, Cb or Cr")
        ->required()
        ->type_name("C")
        ->check(CLI::IsMember(ComponentNames()).description(""));
    command->add_option("--sampling", apply.sampling, SchemeHelp())
        ->required()
        ->type_name("SCHEME")
        ->check(CLI::IsMember(SchemeNames()).description(""));
    command
        ->add_option("--compressed", apply.compressed,
                     "picture of the compressed display image: the full Y plane, or the subsampled Cb or Cr plane at "
                     "its own size")
        ->type_name("OUT")
        ->check(OutputName(true));
    command->add_option("--reconstructed", apply.reconstructed, "picture of the reconstruction")
        ->type_name("OUT")
        ->check(OutputName(true));
    command
        ->add_option("--difference", apply.difference,
                     "picture of |original - reconstruction| per channel, times the gain, at most 255")
        ->type_name("OUT")
        ->check(OutputName(true));
    // The default in the help is read from the field before parsing, so text and value cannot
    // drift apart.
    command
        ->add_option("--gain", apply.gain,
                     "gain of the difference picture, 1 to 255 (default " + std::to_string(apply.gain) +
                         "); only with --difference")
        ->type_name("N")
        ->check(WholeNumber(1, 255));
    AddQuietFlag(*command, apply.quiet);
    return command;
}

// The region stays text during the parse: the validator only checks it, and Run parses it again
// into sheet.zoom. `zoomText` therefore has to live as long as `sheet` does.
CLI::App* AddSheetCommand(CLI::App& app, SheetOptions& sheet, std::string& zoomText)
{
    CLI::App* command = app.add_subcommand(
        "sheet",
        "Writes a contact sheet: the original and the six reconstructions in a grid, each labelled with its scheme "
        "and overall PSNR.");
    command->add_option("IN", sheet.input, "input picture")->required();
    command->add_option("-o,--output", sheet.output, "picture to write (PNG, or by its extension)")
        ->required()
        ->type_name("OUT")
        ->check(OutputName(true));
    command
        ->add_option("--zoom", zoomText,
                     "show only the region X,Y,W,H (from the top left) in every tile, enlarged FACTOR times "
                     "(default 8, at most 64) without smoothing, so single-pixel colour bleeding is visible")
        ->type_name("X,Y,W,H[,FACTOR]")
        ->check(CLI::Validator(
            [](std::string& text) {
                // CLI11 takes an empty string from a validator as acceptance and other text as the
                // reason for refusal, so the wording of ParseZoom reaches the user.
                const Result<ZoomRegion> zoom = ParseZoom(text);
                return zoom ? std::string() : zoom.error();
            },
            ""));
    command
        ->add_option("--width", sheet.maxWidth,
                     "reduce the tiles so that the sheet is at most N pixels wide (default " +
                         std::to_string(kSheetDefaultMaxWidth) + ", at least " + std::to_string(kSheetMinWidth) + ")")
        ->type_name("N")
        ->check(WholeNumber(kSheetMinWidth, 1'000'000));
    // Full size is stored as a width of 0 in the field that --width fills. Given together, one
    // would silently overwrite the other, which is why Run refuses the pair.
    command->add_flag_callback(
        "--full-size", [&sheet] { sheet.maxWidth = 0; }, "show every tile at its full size, however wide the sheet");
    AddQuietFlag(*command, sheet.quiet);
    AddThreadsOption(*command, sheet.threads, "threads to use (default: the CPUs this process may run on)");
    return command;
}

CLI::App* AddPlanesCommand(CLI::App& app, PlanesOptions& planes)
{
    CLI::App* command = app.add_subcommand(
        "planes",
        "Writes the full Y, Cb and Cr planes and the subsampled Cb and Cr planes as 24-bit BMPs: Y.bmp, "
        "Cb.bmp, Cr.bmp, Cb-subsampled.bmp, Cr-subsampled.bmp.");
    command->add_option("IN", planes.input, "input picture")->required();
    command->add_option("--sampling", planes.sampling, SchemeHelp())
        ->required()
        ->type_name("SCHEME")
        ->check(CLI::IsMember(SchemeNames()).description(""));
    // A folder cannot be standard output, hence false here, unlike the picture outputs of apply
    // and sheet.
    command->add_option("--out-dir", planes.outDir, "folder to write into (made if missing)")
        ->required()
        ->type_name("DIR")
        ->check(OutputName(false));
    AddQuietFlag(*command, planes.quiet);
    return command;
}

// An option of one value given more than once (CLI11 would say "At Most 1
// required but received 2"); flags and lists may repeat.
std::string RepeatedOption(const CLI::App& command)
{
    // Flags have a type size of 0 and lists expect more than one value, so both drop out of the
    // test. count() still includes the values that TakeLast discards: "--gain 2 --gain 3" counts
    // 2.
    for (const CLI::Option* option : command.get_options())
        if (option->get_type_size() > 0 && option->get_expected_max() == 1 && option->count() > 1)
            return option->get_name() + " is given " + std::to_string(option->count()) + " times; give it once";
    return {};
}

// What running out of memory means for a command: whether it had written
// anything, and whether fewer threads would help.
std::string OutOfMemory(bool writesFiles, bool hasThreads)
{
    return std::string("there is not enough memory to finish") +
           (writesFiles ? "; no partial file was left behind" : "") +
           (hasThreads ? "; fewer threads (--threads) need less" : "") + ".";
}

// Runs one command; running out of memory ends it with that message.
template <class Command>
int Guarded(const Command& command, bool writesFiles, bool hasThreads)
{
    // By the time the handler runs, the command's locals have been destroyed and their memory
    // given back, which leaves room to build the message. Other exceptions pass on to main.
    try {
        return command();
    } catch (const std::bad_alloc&) {
        PrintError(OutOfMemory(writesFiles, hasThreads));
        return kExitFailure;
    }
}

// Goes from the cheapest check to the work: the command's name, CLI11's own checks, repeated
// options, rules between options, outputs, and then the command. Each stage returns its exit
// status at once, so a command starts only after the stages before it have passed.
int Run(int argc, char** argv)
{
    CLI::App app{"Shows what converting RGB to Y, Cb and Cr and thinning out the chroma does to a picture.",
                 "ortavel-cli"};
    // The version is joined to the name at compile time, so ORTAVEL_VERSION has to be a string
    // literal.
    app.set_version_flag("--version", "ortavel-cli " ORTAVEL_VERSION);
    app.require_subcommand(1);
    app.footer(CommonFooter());
    // A repeated option is told in our words below, not refused by CLI11.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    // Subcommands copy the footer and the option defaults from `app` when they are added, so both
    // are set before the Add functions run. The structures are locals of Run because the parse
    // writes into them and the commands read them later.
    ApplyOptions apply;
    CLI::App* applyCommand = AddApplyCommand(app, apply);
    CompareOptions compare;
    CLI::App* compareCommand = AddCompareCommand(app, compare);
    SheetOptions sheet;
    std::string zoomText;
    CLI::App* sheetCommand = AddSheetCommand(app, sheet, zoomText);
    PlanesOptions planes;
    CLI::App* planesCommand = AddPlanesCommand(app, planes);

    // CLI11 marks a command as parsed when it reaches its name, before its options are read. A
    // mistake in the options of sheet thus shows the usage of sheet, and one before any command
    // shows the general line.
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
    // An empty first argument or one with a dash is left to CLI11, which answers --help and
    // --version. The names repeat those of the subcommands: a new command missing here would be
    // refused as unknown.
    if (!first.empty() && first[0] != '-' && first != "apply" && first != "compare" && first != "sheet" &&
        first != "planes")
        return usageError("unknown command \"" + first + "\"");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Requests for help and version arrive as exceptions derived from ParseError, so their
        // handlers stand before the general one; after it, --help would end as a usage error. exit
        // prints the text and gives the status.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usageError(e.what());
    }
    for (const CLI::App* command : {applyCommand, compareCommand, sheetCommand, planesCommand}) {
        const std::string repeated = command->parsed() ? RepeatedOption(*command) : std::string();
        if (!repeated.empty()) return usageError(repeated);
    }

    // Outputs are checked before any work, so that a mistake costs nothing.
    const auto checked = [&](const std::expected<void, OutputRefusal>& outputs) {
        // 0 means that the work may go on, as the callers test the result as a condition; a
        // refusal therefore has to carry an exit code other than 0. Only usage mistakes are
        // followed by the usage line.
        if (outputs) return 0;
        if (outputs.error().exitCode == kExitUsage) return usageError(outputs.error().message);
        PrintError(outputs.error().message);
        return outputs.error().exitCode;
    };
    if (applyCommand->parsed()) {
        if (apply.compressed.empty() && apply.reconstructed.empty() && apply.difference.empty())
            return usageError("apply needs at least one of --compressed, --reconstructed and --difference");
        // count() tells a gain that was typed from the default already in the field, which the
        // value alone could not.
        if (applyCommand->count("--gain") > 0 && apply.difference.empty())
            return usageError("--gain requires --difference");
        if (const int refused = checked(CheckOutputs(apply))) return refused;
        // The two flags shape the out-of-memory message: apply writes files but has no --threads
        // to suggest.
        return Guarded([&] { return RunApply(apply); }, true, false);
    }
    if (compareCommand->parsed() && compare.json && compare.csv)
        return usageError("--json and --csv ask for two forms of output; give one of them");
    // compare names no output file, so it has no outputs to check first.
    if (compareCommand->parsed()) return Guarded([&] { return RunCompare(compare); }, false, true);
    if (sheetCommand->parsed()) {
        if (sheetCommand->count("--width") > 0 && sheetCommand->count("--full-size") > 0)
            return usageError("--width and --full-size exclude each other");
        // The text is empty when --zoom was not given, since ParseZoom refuses empty text.
        // Otherwise the validator has already accepted this same string, so the result holds a
        // value.
        if (!zoomText.empty()) sheet.zoom = ParseZoom(zoomText).value();
        if (const int refused = checked(CheckOutputs(sheet))) return refused;
        return Guarded([&] { return RunSheet(sheet); }, true, true);
    }
    // The parse succeeds only with exactly one subcommand, and the other three have returned
    // above, so this is planes.
    if (const int refused = checked(CheckOutputs(planes))) return refused;
    return Guarded([&] { return RunPlanes(planes); }, true, false);
}

// Qt's own notes (such as a missing runtime folder) are no concern of the
// user's; only its errors are shown.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // After a fatal message Qt ends the process once this handler returns, so the text has to be
    // printed here.
    if (type == QtCriticalMsg || type == QtFatalMsg) PrintError("Qt: " + message.toStdString());
}

}  // namespace

int main(int argc, char** argv)
{
    // Installed before Run, so that messages from the first use of Qt already pass through it.
    qInstallMessageHandler(QtMessages);
    // An interrupted run leaves every output as it was.
    RemoveStagedFilesOnInterrupt();
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Reached when memory runs out outside Guarded, for example while the options are set up,
        // so neither hint applies. bad_alloc derives from std::exception and has to be caught
        // first.
        PrintError(OutOfMemory(false, false));
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    // Both handlers fall through to here; a run that ends normally has returned its own status.
    return kExitFailure;
}
