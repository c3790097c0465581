/*
 * Builds the option checks and help text for a CLI11 command line. Scheme and component names come
 * from shared tables and are converted to UTF-8, so the scheme help follows its table. The
 * validators return an empty string to accept a value and a message to refuse it, and leave the
 * text unchanged. The Add functions bind options to the caller's variables, which must outlive
 * parsing, as CLI11 writes to them then.
 */
#include "Options.h"

#include <charconv>

#include "ColourTables.h"
#include "Commands.h"
#include "Picture.h"
#include "Tasks.h"
#include "Text.h"

std::vector<std::string> SchemeNames()
{
    std::vector<std::string> names;
    for (const SamplingScheme& scheme : kSamplingSchemes) names.push_back(NarrowToUtf8(scheme.name));
    return names;
}

std::vector<std::string> ComponentNames()
{
    std::vector<std::string> names;
    for (const std::wstring_view name : {kComponentY, kComponentCb, kComponentCr}) names.push_back(NarrowToUtf8(name));
    return names;
}

std::string SchemeList()
{
    std::string list;
    for (const std::string& name : SchemeNames()) list += (list.empty() ? "" : ", ") + name;
    return list;
}

std::string SchemeHelp()
{
    return "sampling scheme, one of " + SchemeList();
}

CLI::Validator WholeNumber(std::int64_t least, std::int64_t most)
{
    // The bounds are captured by value because the check runs during parsing, after this function
    // has returned.
    return CLI::Validator(
        [least, most](std::string& text) -> std::string {
            std::int64_t value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            // from_chars stops at the first character that doesn't fit, so "12x" yields 12 with
            // end at the x and is refused; empty or overflowing text sets error.
            if (error == std::errc() && end == text.data() + text.size() && value >= least && value <= most) return {};
            return "expected a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
                   ", not \"" + text + "\"";
        },
        "");
}

CLI::Validator OutputName(bool standardOutput)
{
    return CLI::Validator(
        [standardOutput](std::string& text) -> std::string {
            // Tested before the prefix check below, which "-" would also match.
            if (text == "-")
                return standardOutput ? std::string() : "standard output (\"-\") cannot hold a folder of files";
            if (text.starts_with('-'))
                return "\"" + text + "\" looks like an option; for a file of that name write ./" + text;
            return {};
        },
        "");
}

std::string CommonFooter()
{
    return "Pictures:\n"
           "  read: 24-bit BMP as the dialog reads it, or one of " +
           FormatList(ReadableFormats(), "") +
           " as Qt decodes it\n"
           "  written: by the output's extension, one of " +
           FormatList(EncodableExtensions()) +
           "; \"-\" is standard output, in BMP (PNG for a sheet)\n"
           "Exit status:\n"
           "  0 done, 1 the input cannot be read or an output cannot be written, 2 usage error,\n"
           "  128 + N stopped by signal N (every output left as it was)\n";
}

void AddQuietFlag(CLI::App& command, bool& quiet)
{
    command.add_flag("--quiet", quiet, "show neither notes nor progress");
}

void AddThreadsOption(CLI::App& command, unsigned& threads, const std::string& help)
{
    // Assigned before parsing, so it stands when --threads is absent; the range check sees only
    // typed values.
    threads = AvailableCpus();
    command.add_option("--threads", threads, help)->type_name("N")->check(WholeNumber(1, 1024));
}
