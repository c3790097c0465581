// The program's entry: the one application object and the start-up routine.
#include "CommandLine.h"
#include "Display.h"
#include "FreedMemory.h"
#include "MessageBoxes.h"
#include "OrtavelApp.h"
#include "Version.h"

COrtavelApp theApp;

int main(int argc, char** argv)
{
    KeepFreedMemory();
    const StartRequest request = ReadCommandLine(argc, argv);
    if (request.exitCode) return *request.exitCode;
    theApp.m_startPicture = request.picture;
    // The arguments are ours alone: Qt is given only the program's name, so
    // that a picture's name is never taken for one of Qt's options.
    PreferDevicePixels();
    ExitQuietlyWithoutDisplay(ORTAVEL_PROGRAM_NAME);
    UseFittedMessageBoxes();
    return AfxWinMain(1, argv);
}
