// The four commands of ortavel-cli. Each gives the process exit code: 0 when
// done, 1 when the input cannot be read or an output cannot be written (the
// reason is on standard error). Arguments arrive checked by the parser.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ContactSheet.h"
#include "ConversionOptions.h"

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
    ConversionArgs conversionArgs;  // as given
    Conversion conversion;          // what they name
    bool quiet = false;             // no notes, no progress
};
int RunApply(const ApplyOptions& options);

struct SheetOptions {
    std::string input;
    std::string output;
    std::optional<ZoomRegion> zoom;
    std::int64_t maxWidth = kSheetDefaultMaxWidth;  // 0: no limit
    std::string sampling;                           // empty: every scheme
    ConversionArgs conversionArgs;                  // as given
    std::vector<Conversion> conversions;            // what they name; several need one scheme
    unsigned threads = 1;
    bool quiet = false;
};
int RunSheet(const SheetOptions& options);

struct PlanesOptions {
    std::string input;
    std::string sampling;
    std::string outDir;
    std::string format = "bmp";  // one of PlaneFormatNames()
    ConversionArgs conversionArgs;
    Conversion conversion;
    bool quiet = false;
};
// The forms `planes` writes: "bmp", "pgm", "yuv", "y4m".
std::vector<std::string> PlaneFormatNames();
int RunPlanes(const PlanesOptions& options);
// Output names are checked before any work: a picture for a terminal, two
// outputs naming the same file, an output naming the input, or an extension
// of no format this build writes are usage errors (kExitUsage); a folder where
// a file should go ends the command (kExitFailure). Names without an
// extension that are not regular files (standard output, /dev/null) take the
// command's own format: BMP, PNG for the sheet.
struct OutputRefusal {
    int exitCode;
    std::string message;
};
std::expected<void, OutputRefusal> CheckOutputs(const ApplyOptions& options);
std::expected<void, OutputRefusal> CheckOutputs(const SheetOptions& options);
std::expected<void, OutputRefusal> CheckOutputs(const PlanesOptions& options);

// Prints "ortavel-cli: " and the message to standard error.
void PrintError(const std::string& message);

// Formats for messages and help: ".bmp, .png, .ppm" (or without the dots).
std::string FormatList(const std::vector<std::string>& formats, std::string_view prefix = ".");
