/*
 * Turns the program's arguments into a StartRequest, with CLI11 doing the parsing. Help, version
 * and usage errors leave the parser as exceptions, and each handler turns its own into an exit
 * code. A parse that throws nothing leaves the code unset and passes on the picture's path.
 */
#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "Version.h"

namespace {

constexpr int kExitUsage = 2;
const char* const kUsage = "ortavel [PICTURE]  (or --help, --version)";

}  // namespace

StartRequest ReadCommandLine(int argc, char** argv)
{
    CLI::App app{"Shows what converting RGB to Y, Cb and Cr and thinning out the chroma does to a picture.",
                 ORTAVEL_PROGRAM_NAME};
    app.set_version_flag("--version", ORTAVEL_PROGRAM_NAME " " ORTAVEL_VERSION);
    std::string picture;
    app.add_option("PICTURE", picture,
                   "picture to open instead of fenwo.bmp in the current folder: a 24-bit BMP, or any PNG, JPEG or "
                   "other bitmap that Qt reads")
        ->type_name("FILE");
    app.footer(
        "In the window, drop a picture file onto it or choose Open Picture (Ctrl+O) in its window menu "
        "(right-click the background) to open another.\n"
        "Qt's display settings come from its environment (QT_QPA_PLATFORM, QT_SCALE_FACTOR, ...).\n"
        "Exit status: 0, or 2 for a usage error.\n");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp and CallForVersion derive from ParseError, so their handlers must stay ahead
        // of the general one, which would return 2 for them.
        return {app.exit(e), {}};
    } catch (const CLI::CallForVersion& e) {
        return {app.exit(e), {}};
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, ORTAVEL_PROGRAM_NAME ": %s\nUsage: %s\n", e.what(), kUsage);
        // app.exit would return CLI11's own number for the error, not the 2 that the help text
        // promises.
        return {kExitUsage, {}};
    }
    return {std::nullopt, std::filesystem::path(picture)};
}
