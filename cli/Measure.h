// ortavel-cli measure: the metrics of compare between an original and any
// number of other pictures of its size, such as what an encoder gave back,
// as tables, JSON Lines or CSV.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

struct MeasureCommandOptions {
    std::string original;
    std::vector<std::string> others;
    bool json = false;
    bool csv = false;
    bool quiet = false;
    unsigned threads = 1;
};

// Adds the command, its options and its help to the parser.
CLI::App* AddMeasureCommand(CLI::App& app, MeasureCommandOptions& options);

// Gives the exit code: 0 when every other picture was measured, 2 when one
// has another size than the original, else 1 when one (or the original)
// could not be read or the output failed. The others are measured all the
// same, and every one gets its record.
int RunMeasure(const MeasureCommandOptions& options);
