// The conversions by name, as the command line, the dialog and the web page
// offer them, with the options some of them take (range, filter, siting), a
// sentence on each for the help, and the parsing of a user's choice into a
// Conversion, with messages that list the choices.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Conversion.h"
#include "Result.h"

// The options a conversion may take.
enum class ConversionOption { Range, Filter, Siting };

// One word a user may give for an option, and what it means.
struct OptionChoice {
    std::string_view word;
    std::string_view description;
};

// One named conversion: its name, a sentence for --help and the man page,
// the options it takes and what it is with none of them given.
struct NamedConversion {
    std::string_view name;
    std::string_view description;
    bool takesOptions;  // range, filter and siting (siting with the triangle filter only)
    Conversion conversion;
};

// The named conversions, the default (classic) first.
std::span<const NamedConversion> ConversionNames();

// The option's name as users see it ("range", "filter", "siting"), its
// choices (the default first) and a sentence on what it chooses.
std::string_view OptionName(ConversionOption option);
std::span<const OptionChoice> OptionChoices(ConversionOption option);
std::string_view OptionDescription(ConversionOption option);

// "classic, jpeg, jpeg-smooth, bt601, bt709 or bt2020", for messages and help.
std::string ConversionNameList();
std::string OptionChoiceList(ConversionOption option);

// What a user chose, as the words given; an option not given is empty.
struct ConversionChoice {
    std::string_view name = "classic";
    std::optional<std::string_view> range = std::nullopt;
    std::optional<std::string_view> filter = std::nullopt;
    std::optional<std::string_view> siting = std::nullopt;
};

// The conversion a choice names, or why there is none: an unknown name or
// option word (the message lists the choices), or an option given to a
// conversion it does not apply to (the message says which it applies to).
Result<Conversion> ParseConversion(const ConversionChoice& choice);

// The words that name a conversion: its name and, for those that take them,
// every option's word (given or not). Gives nothing for a conversion that no
// name and options make.
struct ConversionWords {
    std::string_view name;
    std::optional<std::string_view> range, filter, siting;
};
std::optional<ConversionWords> WordsOf(const Conversion& conversion);

// "classic", "jpeg", "bt709 (limited range, triangle filter, left siting)",
// "bt709 (full range, box filter)": for captions, tables and tooltips.
std::string DescribeConversion(const Conversion& conversion);
