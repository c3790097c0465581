// The application object, message boxes, icons and strings of the layer.
#pragma once

#include <functional>

#include "WinTypes.h"

class CWnd;

// The one application object of a program. Its constructor registers it;
// AfxWinMain starts Qt, calls InitInstance once and ends the program when
// that gives FALSE.
class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    // The organisation name under which settings would be kept; the program
    // reads and writes nothing there.
    void SetRegistryKey(const wchar_t* lpszRegistryKey);

    CWnd* m_pMainWnd = nullptr;

    static CWinApp* GetApp();
};

int AfxWinMain(int argc, char** argv);

// On X11, Qt's own display scaling is switched off unless the user asked for
// a scale, so that one picture pixel is one pixel of the screen. Must run
// before the application object of Qt exists.
void PreferDevicePixels();

// A modal box with the text and an OK button, over the active window. Its
// text wraps at a readable width; the box is wide enough for its title.
int AfxMessageBox(const CString& text);
// Tests record messages instead of showing them.
using MessageBoxHandler = std::function<int(const CString& text)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
// Routes the messages of the imaging core to AfxMessageBox.
void ReportThroughMessageBoxes();

// The icon group of the resources; a drawn stand-in while its pictures are
// missing. The handle lives as long as the program.
HICON LoadIconW(UINT nId);

// A string of the string table; empty when it is missing.
CString LoadStringW(UINT nId);
// Replaces a string of the table (an empty text included) until reset with
// nullptr; for tests of what the program does with its strings.
void OverrideString(UINT nId, const CString* pText);
