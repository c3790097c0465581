// The four commands of ortavel-cli. Each gives the process exit code: 0 when
// done, 1 when the input cannot be read or an output cannot be written (the
// reason is on standard error). Arguments arrive checked by the parser.
#pragma once

#include <optional>
#include <string>

#include "ContactSheet.h"

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct ApplyOptions {
    std::string input;
    std::string component;
    std::string sampling;
    std::string compressed;  // empty: not wanted
    std::string reconstructed;
    std::string difference;
    int gain = 4;
};
int RunApply(const ApplyOptions& options);

struct SheetOptions {
    std::string input;
    std::string output;
    std::optional<ZoomRegion> zoom;
    unsigned threads = 1;
};
int RunSheet(const SheetOptions& options);

struct PlanesOptions {
    std::string input;
    std::string sampling;
    std::string outDir;
};
int RunPlanes(const PlanesOptions& options);

// A PSNR in dB with two decimals, "inf" for identical pictures.
std::string Decibels(double psnr);

// Prints "ortavel-cli: " and the message to standard error.
void PrintError(const std::string& message);
