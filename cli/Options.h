// What the commands' options have in common: the names they accept, the
// checks of their values and the sections their help ends with.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The scheme names of the core's table, in its order, and the component names.
std::vector<std::string> SchemeNames();
std::vector<std::string> ComponentNames();
// "4:4:4, 4:4:0, ..." and "sampling scheme, one of 4:4:4, ...".
std::string SchemeList();
std::string SchemeHelp();

// "; did you mean X?" when one of the choices is a near miss of the word
// (a letter or two wrong, missing, extra or swapped, in any case), else "".
std::string DidYouMean(std::string_view word, const std::vector<std::string>& choices);

// One of the names, matched without regard to case; the value becomes the
// name as written in the list, so that outputs show the canonical spelling.
CLI::Validator OneOf(std::vector<std::string> names);

// Whole numbers in a range, with a message that says so. Validators carry no
// description: the option's own name for its value ("N") is enough in the
// help.
CLI::Validator WholeNumber(std::int64_t least, std::int64_t most);

// CLI11 takes the next word as an option's value even when it is another
// option ("--compressed --help"); an output named like that is a mistake.
// "-" alone is standard output where the command can write there.
CLI::Validator OutputName(bool standardOutput);

// The sections every command's help ends with: the pictures this build reads
// and writes, and the exit status.
std::string CommonFooter();

// --quiet: neither notes nor progress on standard error; errors still show.
void AddQuietFlag(CLI::App& command, bool& quiet);

// --threads N, 1 to 1024, by default the CPUs this process may run on (its
// affinity mask), which it sets `threads` to.
void AddThreadsOption(CLI::App& command, unsigned& threads);

// The work is all computation: threads beyond the CPUs this process may run
// on would only add their buffers. Gives the number to use and, when the
// count asked for is more, a note that says so.
struct ThreadCount {
    unsigned threads;
    std::string note;  // empty when nothing was capped
};
ThreadCount CapThreads(unsigned asked);
