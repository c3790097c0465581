// The About box: icon, name and version, and an OK button.
#pragma once

#include "winsys/Dialog.h"

class CAboutDlg : public CDialogEx {
public:
    CAboutDlg();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
