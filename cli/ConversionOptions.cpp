/*
 * Builds the conversion options and their help from the list of named conversions, and turns the
 * parsed words back into conversions. The parser fills a ConversionArgs; ChosenConversions then
 * settles duplicates, the default and which names the options reach, and leaves the check of each
 * combination to ParseConversion. FieldsOf goes the other way, from a conversion to the words for
 * a record.
 */
#include "ConversionOptions.h"

#include <algorithm>
#include <optional>

#include "ConversionNames.h"
#include "Options.h"

namespace {

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (const NamedConversion& n : ConversionNames()) names.emplace_back(n.name);
    return names;
}

std::vector<std::string> Words(ConversionOption option)
{
    std::vector<std::string> words;
    for (const OptionChoice& c : OptionChoices(option)) words.emplace_back(c.word);
    return words;
}

// The name must be in the list, since the search result is dereferenced as it is; the parser's
// OneOf check comes before ChosenConversions for this reason.
const NamedConversion& Named(const std::string& name)
{
    const auto names = ConversionNames();
    return *std::ranges::find(names, std::string_view(name), &NamedConversion::name);
}

// The default in the help text is the first choice of the list, but it is not stored: value stays
// empty when the option is absent.
void AddChoiceOption(CLI::App& command, ConversionOption option, std::string& value)
{
    const std::string name(OptionName(option));
    command
        .add_option("--" + name, value,
                    std::string(OptionDescription(option)) + ": " + OptionChoiceList(option) + " (default " +
                        std::string(OptionChoices(option).front().word) + "); only with bt601, bt709 and bt2020")
        ->type_name(name == "siting"  ? "S"
                    : name == "range" ? "R"
                                      : "F")
        ->transform(OneOf(Words(option)));
}

// The view points into word, so the string must outlive the result; ChosenConversions passes
// fields of its args, which last for the whole call.
std::optional<std::string_view> Given(const std::string& word)
{
    return word.empty() ? std::nullopt : std::optional<std::string_view>(word);
}

}  // namespace

void AddConversionOptions(CLI::App& command, ConversionArgs& args, const std::string& many)
{
    CLI::Option* option = command.add_option("--conversion", args.names,
                                             "the colour conversion, one of " + ConversionNameList() +
                                                 " (default classic)" + (many.empty() ? "" : "; ") + many);
    option->type_name("NAME")->transform(OneOf(Names()));
    // A vector option would otherwise go on taking the words after it as names, positional
    // pictures included; this way each --conversion takes one name and is repeated for more.
    if (!many.empty()) {
        option->allow_extra_args(false);
    } else {
        option->expected(1);
    }
    AddChoiceOption(command, ConversionOption::Range, args.range);
    AddChoiceOption(command, ConversionOption::Filter, args.filter);
    AddChoiceOption(command, ConversionOption::Siting, args.siting);
}

Result<std::vector<Conversion>> ChosenConversions(const ConversionArgs& args)
{
    // The first occurrence keeps its place: bt709, classic, bt709 becomes bt709, classic.
    std::vector<std::string> names;
    for (const std::string& name : args.names)
        if (std::ranges::find(names, name) == names.end()) names.push_back(name);
    if (names.empty()) names.emplace_back(ConversionNames().front().name);
    // An option is refused only where no conversion of the run takes it:
    // the first one named says why.
    const bool anyTakes = std::ranges::any_of(names, [](const std::string& n) { return Named(n).takesOptions; });
    std::vector<Conversion> conversions;
    for (const std::string& name : names) {
        // Given classic, bt709 and a range, classic gets no range and bt709 does. Given classic
        // alone, anyTakes is false, so the range is passed on all the same and ParseConversion can
        // refuse it.
        const bool takes = Named(name).takesOptions || !anyTakes;
        const ConversionChoice choice{name, takes ? Given(args.range) : std::nullopt,
                                      takes ? Given(args.filter) : std::nullopt,
                                      takes ? Given(args.siting) : std::nullopt};
        Result<Conversion> conversion = ParseConversion(choice);
        if (!conversion) return Failure(conversion.error());
        conversions.push_back(*conversion);
    }
    return conversions;
}

std::string ConversionHelp()
{
    std::string help = "Conversions:\n";
    for (const NamedConversion& n : ConversionNames())
        help += "  " + std::string(n.name) + ": " + std::string(n.description) + ".\n";
    for (const ConversionOption option : {ConversionOption::Range, ConversionOption::Filter, ConversionOption::Siting})
        for (const OptionChoice& c : OptionChoices(option))
            help += "  --" + std::string(OptionName(option)) + " " + std::string(c.word) + ": " +
                    std::string(c.description) + ".\n";
    return help;
}

ConversionFields FieldsOf(const Conversion& conversion)
{
    const std::optional<ConversionWords> words = WordsOf(conversion);
    // A conversion without words gives four empty fields.
    if (!words) return {};
    const auto text = [](const std::optional<std::string_view>& w) { return w ? std::string(*w) : std::string(); };
    return {std::string(words->name), text(words->range), text(words->filter), text(words->siting)};
}
