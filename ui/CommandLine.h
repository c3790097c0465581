// The arguments of the dialog program: an optional picture to open in place
// of "fenwo.bmp", --help and --version. Read before Qt starts, so that help,
// version and usage errors need no display.
#pragma once

#include <filesystem>
#include <optional>

struct StartRequest {
    std::optional<int> exitCode;    // set: the program ends at once with it
    std::filesystem::path picture;  // empty: "fenwo.bmp" in the current folder
};

// Answers --help and --version on standard output (exit code 0) and tells a
// usage error on standard error (exit code 2).
StartRequest ReadCommandLine(int argc, char** argv);
