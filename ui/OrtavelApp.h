// The application: runs the main dialog modally, then ends the program.
#pragma once

#include <filesystem>

#include "winsys/App.h"

class COrtavelApp : public CWinApp {
public:
    COrtavelApp();
    BOOL InitInstance() override;

    std::filesystem::path m_startPicture;  // from the command line; empty: "fenwo.bmp"
};
