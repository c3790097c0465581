// --conversion NAME with --range, --filter and --siting, as apply, planes,
// sheet and compare take them: the names matched in any case, the choices
// checked where they apply, and the help that says what each conversion is.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "Conversion.h"
#include "Result.h"

struct ConversionArgs {
    std::vector<std::string> names;     // as the conversion list spells them
    std::string range, filter, siting;  // empty: not given
};

// Adds the options. Where `many` says what several mean, --conversion may be
// given more than once; where it is empty, once.
void AddConversionOptions(CLI::App& command, ConversionArgs& args, const std::string& many);

// The conversions asked for, in the order given and each once; the classic
// one when none is named. The options apply to every named conversion that
// takes them. A usage message when an option applies to none of them, or
// when the choices exclude each other (the box filter has no siting).
Result<std::vector<Conversion>> ChosenConversions(const ConversionArgs& args);

// The help's section on the conversions and their options, a sentence each.
std::string ConversionHelp();

// The words of a conversion for records: its name and, for those that take
// them, its range, filter and siting (empty where they do not apply).
struct ConversionFields {
    std::string name, range, filter, siting;
};
ConversionFields FieldsOf(const Conversion& conversion);
