/*
 * Supplies the names, value checks and shared help text that commands build their options from.
 * The validators follow CLI11's convention: an empty string accepts the value, anything else is
 * the error shown, and the text is passed by reference so a check can rewrite it. Name checks
 * ignore case and, on failure, add a suggestion based on edit distance. The thread option accepts
 * its whole fixed range, and limiting the count to the available CPUs is a separate step after
 * parsing.
 */
#include "Options.h"

#include <algorithm>
#include <cctype>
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

namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII UTF-8 become where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Edits that turn one word into the other: letters changed, added, removed,
// or two neighbours swapped (the optimal string alignment distance).
std::size_t Edits(std::string_view a, std::string_view b)
{
    // d[i][j] is the distance between the first i letters of a and the first j of b, so row 0 and
    // column 0 are the cost of building a word from nothing.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // A swap of neighbours costs one edit instead of two: "jsno" against "json" gives
            // d[2][2] + 1 = 1. The tests on i and j keep the unsigned indices from wrapping below
            // zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

// A word of nothing but dashes becomes empty: find_first_not_of then returns npos, and the clamp
// to the size keeps substr from throwing.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& choices)
{
    // Leading dashes do not count: "-json" is as near "--json" as "--jsn".
    const auto bare = [](std::string_view w) { return Lower(w.substr(std::min(w.find_first_not_of('-'), w.size()))); };
    const std::string typed = bare(word);
    // Short words get one edit, since two would make nearly any of them match; from five letters
    // on, two are allowed.
    const std::size_t allowed = typed.size() <= 4 ? 1 : 2;
    const std::string* best = nullptr;
    // Starting one above the limit lets the single strict comparison reject distant choices and
    // keep the earliest of equally near ones.
    std::size_t bestEdits = allowed + 1;
    for (const std::string& choice : choices)
        if (const std::size_t edits = Edits(typed, bare(choice)); edits < bestEdits) {
            best = &choice;
            bestEdits = edits;
        }
    return best != nullptr ? "; did you mean " + *best + "?" : std::string();
}

CLI::Validator OneOf(std::vector<std::string> names)
{
    return CLI::Validator(
        [names = std::move(names)](std::string& text) -> std::string {
            for (const std::string& name : names)
                if (Lower(name) == Lower(text)) {
                    // Later code can compare the value exactly, because it now has the list's own
                    // spelling.
                    text = name;
                    return {};
                }
            std::string list;
            for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
            return "expected one of " + list + ", not \"" + text + "\"" + DidYouMean(text, names);
        },
        "");
}

CLI::Validator WholeNumber(std::int64_t least, std::int64_t most)
{
    return CLI::Validator(
        [least, most](std::string& text) -> std::string {
            std::int64_t value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The end test refuses trailing characters such as "12x"; overflow, empty text and a
            // leading plus sign or space already fail in from_chars.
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
            // Must come before the test for a leading dash, which "-" would also meet.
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

void AddThreadsOption(CLI::App& command, unsigned& threads)
{
    // Set before parsing, so the default stands when the option is not given. CLI11 keeps the
    // reference, so the variable must outlive the parse.
    threads = AvailableCpus();
    command
        .add_option("--threads", threads,
                    "threads to use, 1 to 1024, at most the CPUs this process may run on (the default)")
        ->type_name("N")
        ->check(WholeNumber(1, 1024));
}

// With 8 CPUs, 16 asked for gives 8 and a note, while 8 or fewer pass through with an empty note.
ThreadCount CapThreads(unsigned asked)
{
    const unsigned cpus = AvailableCpus();
    if (asked <= cpus) return {asked, {}};
    return {cpus, "note: --threads " + std::to_string(asked) + " is more than the " + std::to_string(cpus) +
                      (cpus == 1 ? " CPU" : " CPUs") + " this process may run on; using " + std::to_string(cpus) + "."};
}
