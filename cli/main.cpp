// ortavel-cli: the imaging core of Ortavel on the command line. It writes the
// pictures the dialog shows, compares the six sampling schemes with numbers,
// draws contact sheets and writes the planes.
#include <CLI/CLI.hpp>
#include <QtGlobal>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "ColourTables.h"
#include "Commands.h"
#include "Compare.h"
#include "ConversionOptions.h"
#include "Measure.h"
#include "Options.h"
#include "OutputFiles.h"
#include "Picture.h"
#include "PlaneFormats.h"
#include "Result.h"
#include "Text.h"
#include "Version.h"

namespace {

// The usage texts are written by hand and printed by usageError in Run, so an option added to a
// command below has to be added here too.
const char* const kUsageApply =
    "ortavel-cli apply IN --sampling SCHEME [--component Y|Cb|Cr --compressed OUT] [--reconstructed OUT] "
    "[--difference OUT [--gain N]] [--conversion NAME [--range R] [--filter F] [--siting S]] [--quiet]";
const char* const kUsageCompare =
    "ortavel-cli compare IN... [--json | --csv] [--sampling SCHEME]... [--conversion NAME]... [--range R] "
    "[--filter F] [--siting S] [--quiet] [--threads N]";
const char* const kUsageMeasure = "ortavel-cli measure ORIGINAL OTHER... [--json | --csv] [--quiet] [--threads N]";
const char* const kUsageSheet =
    "ortavel-cli sheet IN -o OUT [--sampling SCHEME] [--conversion NAME]... [--range R] [--filter F] [--siting S] "
    "[--zoom X,Y,W,H[,FACTOR]] [--width N | --full-size] [--quiet] [--threads N]";
const char* const kUsagePlanes =
    "ortavel-cli planes IN --sampling SCHEME --out-dir DIR [--format bmp|pgm|yuv|y4m] "
    "[--conversion NAME [--range R] [--filter F] [--siting S]] [--quiet]";
// Shown while no command has been parsed, such as after a mistyped command word.
const char* const kUsageAny = "ortavel-cli apply|compare|measure|sheet|planes IN ... (or --help, --version)";

// "X,Y,W,H" or "X,Y,W,H,FACTOR" with X, Y >= 0, W, H >= 1 and FACTOR 1 to 64,
// or what is wrong with the text.
Result<ZoomRegion> ParseZoom(const std::string& text)
{
    // Each refusal below starts with this text, so the user sees the expected form whatever was
    // wrong.
    const std::string format = "expected X,Y,W,H[,FACTOR]";
    std::vector<std::int32_t> numbers;
    const char* p = text.data();
    const char* end = p + text.size();
    // Each round reads one number and then needs either the end of the text or a comma. After a
    // trailing comma, as in "1,2,3,4,", the next round finds no digits and refuses the text; an
    // empty text fails the same way in the first round.
    while (true) {
        std::int32_t value = 0;
        const auto [next, error] = std::from_chars(p, end, value);
        // from_chars reports numbers too large for 32 bits as errors but accepts a minus sign,
        // hence the test for negative values. It skips no blanks, so "10, 20,5,5" is refused as
        // well.
        if (error != std::errc() || value < 0)
            return Failure(format + ", four or five whole numbers of at least 0 apart by commas, not \"" + text + "\"");
        numbers.push_back(value);
        if (next == end) break;
        if (*next != ',') return Failure(format + ", numbers apart by commas, not \"" + text + "\"");
        p = next + 1;
    }
    // Counted only after the loop, so "1,2,3" is told that it has 3 numbers rather than that its
    // form is wrong.
    if (numbers.size() != 4 && numbers.size() != 5)
        return Failure(format + ", four or five numbers, not " + std::to_string(numbers.size()));
    ZoomRegion zoom{numbers[0], numbers[1], numbers[2], numbers[3]};
    // With four numbers the factor stays at the default that ZoomRegion gives it.
    if (numbers.size() == 5) zoom.factor = numbers[4];
    // Only the numbers themselves are judged here; whether the region lies inside the picture
    // cannot be told before the picture is read.
    if (zoom.width < 1 || zoom.height < 1)
        return Failure(format + " with W and H at least 1, not " + std::to_string(zoom.width) + " x " +
                       std::to_string(zoom.height));
    if (zoom.factor < 1 || zoom.factor > 64)
        return Failure(format + " with FACTOR from 1 to 64, not " + std::to_string(zoom.factor));
    return zoom;
}

// The options write straight into `apply` while the parser runs, so it must outlive the parse.
// CLI11 owns the returned command; Run keeps the pointer to ask whether the command was parsed.
// Rules that span several options, such as --compressed needing --component, are not expressed
// here but tested in Run.
CLI::App* AddApplyCommand(CLI::App& app, ApplyOptions& apply)
{
    CLI::App* command =
        app.add_subcommand("apply",
                           "Writes the pictures the dialog shows for one choice: the compressed display image and the "
                           "reconstruction, and optionally the difference from the original.");
    command->add_option("IN", apply.input, "input picture")->required();
    command
        ->add_option("--component", apply.component,
                     "component of the compressed display image: Y, Cb or Cr (any case); only with --compressed")
        ->type_name("C")
        ->transform(OneOf(ComponentNames()));
    // `transform` lets the validator replace the user's text, where `check` could only accept or
    // refuse it, so the code that runs the command reads what the validator left in the field.
    command->add_option("--sampling", apply.sampling, SchemeHelp())
        ->required()
        ->type_name("SCHEME")
        ->transform(OneOf(SchemeNames()));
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
    // The default in the help is read from the options struct, so the two cannot disagree. Run
    // looks at whether the option was given, not at its value.
    command
        ->add_option("--gain", apply.gain,
                     "gain of the difference picture, 1 to 255 (default " + std::to_string(apply.gain) +
                         "); only with --difference")
        ->type_name("N")
        ->check(WholeNumber(1, 255));
    // The last argument is empty here and for planes, as both work with a single conversion; sheet
    // passes a text about repeating the option.
    AddConversionOptions(*command, apply.conversionArgs, "");
    command->footer(ConversionHelp() + CommonFooter());
    AddQuietFlag(*command, apply.quiet);
    return command;
}

// The zoom region is bound as text, because the parser has no type for it: the validator below
// tests it during the parse, and Run turns it into numbers afterwards. Both `sheet` and `zoomText`
// must therefore outlive the parse.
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
                // CLI11 takes an empty string from a validator as acceptance and anything else as
                // the message to show. The parsed region is dropped here.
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
    // A width of 0 stands for no limit. This flag and --width write the same field, which is why
    // Run refuses them together.
    command->add_flag_callback(
        "--full-size", [&sheet] { sheet.maxWidth = 0; }, "show every tile at its full size, however wide the sheet");
    // Not marked as required, since a sheet of one conversion can do without it; Run asks for it
    // once there are several.
    command
        ->add_option("--sampling", sheet.sampling,
                     "show only this scheme (needed with several conversions), one of " + SchemeList())
        ->type_name("SCHEME")
        ->transform(OneOf(SchemeNames()));
    AddConversionOptions(*command, sheet.conversionArgs, "more than once for one tile each, under one scheme");
    command->footer(ConversionHelp() + CommonFooter());
    AddQuietFlag(*command, sheet.quiet);
    AddThreadsOption(*command, sheet.threads);
    return command;
}

// Unlike apply, this command names a folder instead of single files, and its scheme is required.
// Which formats suit the scheme depends on two options together, so Run tests that after the
// parse.
CLI::App* AddPlanesCommand(CLI::App& app, PlanesOptions& planes)
{
    CLI::App* command = app.add_subcommand(
        "planes",
        "Writes the planes of one scheme for other programs: as grey 24-bit BMPs or PGMs, the full Y, Cb and Cr "
        "planes and the subsampled Cb and Cr planes (Y, Cb, Cr, Cb-subsampled, Cr-subsampled); as raw YUV or Y4M, "
        "the Y plane and the subsampled planes in one file (planes.yuv, planes.y4m).");
    command->footer(
        "Formats:\n"
        "  bmp: what the dialog shows, three equal bytes a sample, rows as BMP stores them (bottom row first).\n"
        "  pgm: binary PGM (P5, maxval 255), one sample a byte, top row first.\n"
        "  yuv: raw planar samples, top row first: Y (width x height), then Cb, then Cr (each at the size of the "
        "subsampled planes, width and height divided by the block's and rounded down), nothing between them.\n"
        "  y4m: one YUV4MPEG2 frame with its colour space: C444, C422, C420mpeg2 (4:2:0 samples lie between their "
        "two rows at the left column), C411; 4:4:0 and 4:1:0 have none in Y4M. Where the width or height is no "
        "multiple of the block, Y4M takes chroma planes rounded up: the last column or the bottom row is "
        "repeated, and a note says so; the other conversions round their planes up and need none. The range of the "
        "codes is in the header (XCOLORRANGE) for every conversion but the classic one, whose codes wrap around.\n" +
        ConversionHelp() + CommonFooter());
    command->add_option("IN", planes.input, "input picture")->required();
    command->add_option("--sampling", planes.sampling, SchemeHelp())
        ->required()
        ->type_name("SCHEME")
        ->transform(OneOf(SchemeNames()));
    command->add_option("--out-dir", planes.outDir, "folder to write into (made if missing)")
        ->required()
        ->type_name("DIR")
        ->check(OutputName(false));
    // The list of forms and the default both come from the code that uses them, PlaneFormatNames
    // and the options struct, so the help follows a change there.
    command
        ->add_option("--format", planes.format,
                     "form of the files: " + FormatList(PlaneFormatNames(), "") + " (default " + planes.format + ")")
        ->type_name("F")
        ->transform(OneOf(PlaneFormatNames()));
    AddConversionOptions(*command, planes.conversionArgs, "");
    AddQuietFlag(*command, planes.quiet);
    return command;
}

// An option of one value given more than once (CLI11 would say "At Most 1
// required but received 2"); flags and lists may repeat.
std::string RepeatedOption(const CLI::App& command)
{
    // Flags have a type size of 0 and lists expect more than one value, so neither is reported.
    // The TakeLast policy set in Run lets repeats get this far: "--width 800 --width 900" parses,
    // and is then told as given 2 times.
    for (const CLI::Option* option : command.get_options())
        if (option->get_type_size() > 0 && option->get_expected_max() == 1 && option->count() > 1)
            return option->get_name() + " is given " + std::to_string(option->count()) + " times; give it once";
    return {};
}

// The option names a command takes, for suggestions.
std::vector<std::string> OptionNames(const CLI::App& command)
{
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        // A positional input has neither long nor short names, so IN adds nothing to the
        // suggestions.
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// What the parser left over, in the order of the command line, told in
// plain words: the first word that no option or input of the command took.
// `all` is every option of every command.
std::string LeftOver(const CLI::App& app, const CLI::App& command, const std::vector<std::string>& words,
                     const std::vector<std::string>& all)
{
    // Words may be left over at the program's level or at the command's, so both lists are joined.
    std::vector<std::string> left = app.remaining();
    const std::vector<std::string> mine = command.remaining();
    left.insert(left.end(), mine.begin(), mine.end());
    // Walking the words as typed finds the earliest one, which the joined list could not tell.
    // Words are matched by their text, so a leftover that equals a word taken elsewhere still
    // gives the same message.
    for (const std::string& word : words) {
        if (std::ranges::find(left, word) == left.end()) continue;
        // A lone "-" is treated as an argument, not as an option.
        if (word.size() > 1 && word.starts_with('-')) {
            // Cuts off an attached value: "--gian=4" is looked up as "--gian". Without an equals
            // sign the whole word stays.
            const std::string name = word.substr(0, word.find('='));
            // An option that another command has is not a typing mistake, so "measure takes no
            // --zoom" is said instead of suggesting a similar name.
            if (std::ranges::find(all, name) != all.end()) return command.get_name() + " takes no " + name;
            return "unknown option " + name + " of " + command.get_name() + DidYouMean(name, OptionNames(command));
        }
        return "unexpected argument \"" + word + "\": " + command.get_name() + " takes one input and its options";
    }
    return {};
}

// What the parser took in a way it does not refuse but the user should hear
// of: a word no option or input of the command took, an option of one value
// given more than once. Empty when there is nothing.
std::string WordsNotTaken(const CLI::App& app, const std::vector<CLI::App*>& commands,
                          const std::vector<std::string>& words)
{
    // Gathered from every command, not just the parsed one, because LeftOver has to tell an option
    // of another command from an unknown one.
    std::vector<std::string> allOptions;
    for (const CLI::App* command : commands)
        for (std::string& name : OptionNames(*command)) allOptions.push_back(std::move(name));
    for (const CLI::App* command : commands) {
        if (!command->parsed()) continue;
        // A leftover word is told before a repeated option; only the first problem found is
        // reported.
        if (std::string left = LeftOver(app, *command, words, allOptions); !left.empty()) return left;
        if (std::string repeated = RepeatedOption(*command); !repeated.empty()) return repeated;
    }
    return {};
}

// The parser's message for an option whose value is missing ("--threads: 1
// required N missing") in plain words; others as they are.
std::string MismatchText(const std::string& what)
{
    // "--threads: 1 required N missing" becomes "--threads needs a value". A message that does not
    // begin with a dash, such as one about a positional input, passes unchanged.
    const std::size_t colon = what.find(':');
    if (what.starts_with('-') && colon != std::string::npos && what.ends_with(" missing"))
        return what.substr(0, colon) + " needs a value";
    return what;
}

// Options common to the commands may also come before the command word
// ("--quiet compare ...", "--threads 4 sheet ..."): they are moved behind
// it, where the command's parser takes them.
std::vector<std::string> CommonOptionsAfterCommand(const std::vector<std::string>& words)
{
    // Example: "--quiet --threads 4 sheet IN" puts --quiet, --threads and 4 in `common` and
    // becomes "sheet --quiet --threads 4 IN". A command that has no such option leaves it over,
    // and WordsNotTaken then tells the user.
    std::vector<std::string> leading, common;
    std::size_t i = 0;
    // The first word without a dash is taken as the command, so the value of a separate --threads
    // has to be consumed together with it.
    for (; i < words.size() && words[i].starts_with('-'); ++i) {
        const std::string& word = words[i];
        if (word == "--quiet" || word.starts_with("--threads=")) {
            common.push_back(word);
        } else if (word == "--threads" && i + 1 < words.size()) {
            common.push_back(word);
            // Advances past the value; otherwise the 4 of "--threads 4" would end the loop and
            // pass for the command.
            common.push_back(words[++i]);
        } else {
            // Options such as --help and --version keep their place before the command, where the
            // program's own parser handles them.
            leading.push_back(word);
        }
    }
    if (i == words.size()) return words;  // no command: left for the parser to tell
    std::vector<std::string> reordered = leading;
    reordered.push_back(words[i]);
    reordered.insert(reordered.end(), common.begin(), common.end());
    // Starts one past the command word, which has been added already. The moved options come
    // before the command's own words, whose order does not change.
    reordered.insert(reordered.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
    return reordered;
}

// Help and version go to standard output; when it cannot take them (a full
// disk, a closed pipe), the run fails.
int PrintedInfo(const CLI::App& app, const CLI::Error& e)
{
    // Prints the text and gives the status that CLI11 has for this kind of exit.
    const int status = app.exit(e);
    // Output may still sit in the buffer, so a full disk or closed pipe shows in the stream's
    // state only after flushing.
    std::cout.flush();
    if (std::cout) return status;
    PrintError(std::string("cannot write the ") + (e.get_name() == "CallForVersion" ? "version" : "help") +
               " to standard output.");
    return kExitFailure;
}

// The thread count a command runs with, told when it was capped.
template <class Options>
void CapThreadsOf(Options& options)
{
    // The capped count replaces the requested one before the command runs. --quiet hides the note
    // but does not change the cap.
    const ThreadCount capped = CapThreads(options.threads);
    options.threads = capped.threads;
    if (!capped.note.empty() && !options.quiet) PrintError(capped.note);
}

// What running out of memory means for a command: whether it had written
// anything, and whether fewer threads would help (they do where each thread
// holds buffers of its own).
std::string OutOfMemory(bool writesFiles, bool hasThreads)
{
    // For a sheet, which writes files and has threads, this gives "there is not enough memory to
    // finish; no partial file was left behind; fewer threads (--threads) need less."
    return std::string("there is not enough memory to finish") +
           (writesFiles ? "; no partial file was left behind" : "") +
           (hasThreads ? "; fewer threads (--threads) need less" : "") + ".";
}

// Runs one command; running out of memory ends it with that message.
template <class Command>
int Guarded(const Command& command, bool writesFiles, bool hasThreads)
{
    // Only bad_alloc is handled here, where it is known what the command writes and whether it has
    // threads. Other exceptions go on to main. Otherwise the command's own result becomes the exit
    // status.
    try {
        return command();
    } catch (const std::bad_alloc&) {
        PrintError(OutOfMemory(writesFiles, hasThreads));
        return kExitFailure;
    }
}

// Goes from the words of the command line to one command's exit status. The options are
// registered, the words reordered and parsed, and leftovers and repeats refused; then the parsed
// command's branch tests the rules between its options, resolves its conversions and runs it. A
// usage error prints the command's usage line and gives kExitUsage before any picture is worked
// on.
int Run(int argc, char** argv)
{
    CLI::App app{"Shows what converting RGB to Y, Cb and Cr and thinning out the chroma does to a picture.",
                 "ortavel-cli"};
    app.set_version_flag("--version", "ortavel-cli " ORTAVEL_VERSION);
    app.require_subcommand(1);
    app.footer(CommonFooter());
    // A repeated option is told in our words below, not refused by CLI11, and
    // so are the words no option takes.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // CLI11 copies this setting and the option defaults into a subcommand when it is created, so
    // both have to be set before the Add...Command calls below.
    app.allow_extras();

    ApplyOptions apply;
    CLI::App* applyCommand = AddApplyCommand(app, apply);
    CompareOptions compare;
    CLI::App* compareCommand = AddCompareCommand(app, compare);
    MeasureCommandOptions measure;
    CLI::App* measureCommand = AddMeasureCommand(app, measure);
    SheetOptions sheet;
    std::string zoomText;
    CLI::App* sheetCommand = AddSheetCommand(app, sheet, zoomText);
    PlanesOptions planes;
    CLI::App* planesCommand = AddPlanesCommand(app, planes);
    const std::vector<CLI::App*> commands{applyCommand, compareCommand, measureCommand, sheetCommand, planesCommand};

    // Returns the exit status so that a caller can print and leave in one statement. Before the
    // parse no command counts as parsed, so the general usage line is printed.
    auto usageError = [&](const std::string& message) {
        const char* usage = applyCommand->parsed()     ? kUsageApply
                            : compareCommand->parsed() ? kUsageCompare
                            : measureCommand->parsed() ? kUsageMeasure
                            : sheetCommand->parsed()   ? kUsageSheet
                            : planesCommand->parsed()  ? kUsagePlanes
                                                       : kUsageAny;
        std::fprintf(stderr, "ortavel-cli: %s\nUsage: %s\n", message.c_str(), usage);
        return kExitUsage;
    };
    const std::vector<std::string> words = CommonOptionsAfterCommand({argv + 1, argv + argc});
    std::vector<std::string> names;
    for (const CLI::App* command : commands) names.push_back(command->get_name());
    // Without this, a mistyped command would only be told "a command is required".
    if (!words.empty() && !words[0].starts_with('-') && std::ranges::find(names, words[0]) == names.end())
        return usageError("unknown command \"" + words[0] + "\"" + DidYouMean(words[0], names));
    // The pointers refer to the strings in `words`, which must stay alive and unchanged until the
    // parse is over.
    std::vector<const char*> reordered{argv[0]};
    for (const std::string& word : words) reordered.push_back(word.c_str());
    // The exceptions below all derive from ParseError, so its handler has to come last, or help
    // and version requests would end as usage errors.
    try {
        app.parse(static_cast<int>(reordered.size()), reordered.data());
    } catch (const CLI::CallForHelp& e) {
        return PrintedInfo(app, e);
    } catch (const CLI::CallForAllHelp& e) {
        return PrintedInfo(app, e);
    } catch (const CLI::CallForVersion& e) {
        return PrintedInfo(app, e);
    } catch (const CLI::RequiredError& e) {
        // The same exception type reports a missing command and a missing option or input of a
        // command. With no subcommand parsed it is the first case; "apply" without IN is the
        // second.
        if (app.get_subcommands().empty())
            return usageError("a command is required, one of " + FormatList(names, "") + "; --help tells more");
        return usageError(e.what());
    } catch (const CLI::ArgumentMismatch& e) {
        return usageError(MismatchText(e.what()));
    } catch (const CLI::ParseError& e) {
        return usageError(e.what());
    }
    // The parser accepts leftovers and repeats by the settings above, so a successful parse is not
    // yet a correct command line.
    if (const std::string problem = WordsNotTaken(app, commands, words); !problem.empty()) return usageError(problem);

    // Outputs are checked before any work, so that a mistake costs nothing.
    const auto checked = [&](const std::expected<void, OutputRefusal>& outputs) {
        // Gives 0 when the outputs can be used, so each caller's `if` leaves only on a refusal. A
        // refusal that is the user's mistake in the command line adds the usage line, others print
        // just their message.
        if (outputs) return 0;
        if (outputs.error().exitCode == kExitUsage) return usageError(outputs.error().message);
        PrintError(outputs.error().message);
        return outputs.error().exitCode;
    };
    // The conversions a command names, or the usage error why not.
    const auto conversionsOf = [&](const ConversionArgs& args) -> std::optional<std::vector<Conversion>> {
        // The message is printed here, so a caller that gets nullopt only has to return
        // kExitUsage.
        Result<std::vector<Conversion>> conversions = ChosenConversions(args);
        if (!conversions) {
            usageError(conversions.error());
            return std::nullopt;
        }
        return std::move(*conversions);
    };
    if (applyCommand->parsed()) {
        const auto conversions = conversionsOf(apply.conversionArgs);
        if (!conversions) return kExitUsage;
        // One conversion is used, the first; this relies on ChosenConversions not giving an empty
        // list.
        apply.conversion = conversions->front();
        if (apply.compressed.empty() && apply.reconstructed.empty() && apply.difference.empty())
            return usageError("apply needs at least one of --compressed, --reconstructed and --difference");
        if (!apply.compressed.empty() && apply.component.empty())
            return usageError("--compressed needs --component: the plane to show, one of " +
                              FormatList(ComponentNames(), ""));
        // Asks whether the option was given, not for its value, so a gain equal to the default is
        // refused too.
        if (applyCommand->count("--gain") > 0 && apply.difference.empty())
            return usageError("--gain requires --difference");
        // Comes after the rules between options, so the output names are examined only for a
        // request that makes sense.
        if (const int refused = checked(CheckOutputs(apply))) return refused;
        return Guarded([&] { return RunApply(apply); }, true, false);
    }
    if (compareCommand->parsed()) {
        // Two flags of the same command cannot refuse each other while being parsed into separate
        // fields, so the clash is caught here.
        if (compare.json && compare.csv)
            return usageError("--json and --csv ask for two forms of output; give one of them");
        auto conversions = conversionsOf(compare.conversion);
        if (!conversions) return kExitUsage;
        compare.conversions = std::move(*conversions);
        // Runs after the usage tests, so that a refused command line prints no note about threads.
        CapThreadsOf(compare);
        // The two flags shape the out-of-memory message: compare writes no files but has threads.
        // The same holds for measure, and neither calls CheckOutputs.
        return Guarded([&] { return RunCompare(compare); }, false, true);
    }
    if (measureCommand->parsed()) {
        if (measure.json && measure.csv)
            return usageError("--json and --csv ask for two forms of output; give one of them");
        CapThreadsOf(measure);
        return Guarded([&] { return RunMeasure(measure); }, false, true);
    }
    if (sheetCommand->parsed()) {
        // Both write sheet.maxWidth, so without this test one of them would be dropped silently.
        if (sheetCommand->count("--width") > 0 && sheetCommand->count("--full-size") > 0)
            return usageError("--width and --full-size exclude each other");
        auto conversions = conversionsOf(sheet.conversionArgs);
        if (!conversions) return kExitUsage;
        sheet.conversions = std::move(*conversions);
        // With several conversions each tile is one conversion, so the scheme they share has to be
        // named.
        if (sheet.conversions.size() > 1 && sheet.sampling.empty())
            return usageError("a sheet of several conversions shows one scheme under each; give it with --sampling");
        // The text passed ParseZoom in the option's validator, so `value` finds a result here.
        // Without --zoom the field stays as it was.
        if (!zoomText.empty()) sheet.zoom = ParseZoom(zoomText).value();
        if (const int refused = checked(CheckOutputs(sheet))) return refused;
        CapThreadsOf(sheet);
        return Guarded([&] { return RunSheet(sheet); }, true, true);
    }
    // Reached when none of the other four commands was parsed; the parser requires one command, so
    // it is planes.
    const auto planesConversions = conversionsOf(planes.conversionArgs);
    if (!planesConversions) return kExitUsage;
    planes.conversion = planesConversions->front();
    // The lookup's result is used directly, which relies on --sampling being required and limited
    // to SchemeNames(). For 4:4:0 or 4:1:0 there is no tag, and the user is pointed to yuv or pgm
    // before a file is written.
    if (planes.format == "y4m" && !Y4mColourSpace(*FindSamplingScheme(WidenUtf8(planes.sampling)), planes.conversion))
        return usageError("Y4M has no colour space for " + planes.sampling + "; --format y4m takes " + Y4mSchemes() +
                          ", and --format yuv or pgm any scheme");
    if (const int refused = checked(CheckOutputs(planes))) return refused;
    // Writes files but offers no --threads, so the out-of-memory message does not suggest fewer.
    return Guarded([&] { return RunPlanes(planes); }, true, false);
}

// Qt's own notes (such as a missing runtime folder) are no concern of the
// user's; only its errors are shown.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug, information and warning messages are dropped here without a trace, which matters when
    // looking for a problem inside Qt.
    if (type == QtCriticalMsg || type == QtFatalMsg) PrintError("Qt: " + message.toStdString());
}

}  // namespace

int main(int argc, char** argv)
{
    // Installed before Run, so that messages Qt gives while a command works already pass through
    // the filter.
    qInstallMessageHandler(QtMessages);
    // An interrupted run leaves every output as it was.
    RemoveStagedFilesOnInterrupt();
    try {
        // Memory can also run out outside Guarded, such as during the parse; the message then says
        // nothing about files or threads. The handlers go from the special to the general, as
        // std::exception would also catch the other two. Each ends in kExitFailure.
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        PrintError(OutOfMemory(false, false));
    } catch (const std::system_error& e) {
        // Chiefly a thread that could not be started.
        PrintError("cannot go on: " + DescribeSystemError(e.code().value()));
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    return kExitFailure;
}
