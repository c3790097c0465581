// The application: runs the main dialog modally, then ends the program.
#pragma once

#include "winsys/App.h"

class COrtavelApp : public CWinApp {
public:
    COrtavelApp();
    BOOL InitInstance() override;
};
