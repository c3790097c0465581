// ortavel-cli compare: the reconstruction under each sampling scheme against
// the original, for any number of pictures, as tables, JSON Lines or CSV.
#pragma once

#include <string>
#include <vector>

#include "ConversionOptions.h"

namespace CLI {
class App;
}

struct CompareOptions {
    std::vector<std::string> inputs;
    std::vector<std::string> samplings;   // empty: every scheme
    ConversionArgs conversion;            // as given
    std::vector<Conversion> conversions;  // what they name, at least one
    bool json = false;
    bool csv = false;
    bool quiet = false;
    unsigned threads = 1;
};

// Adds the command, its options and its help to the parser.
CLI::App* AddCompareCommand(CLI::App& app, CompareOptions& options);

// Gives the exit code: 0 when every input was measured, 1 when one could not
// be read (the others are measured all the same) or the output failed.
int RunCompare(const CompareOptions& options);
