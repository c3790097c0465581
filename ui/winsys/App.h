// The application object, message boxes, icons and strings of the layer.
#pragma once

#include <QCoreApplication>
#include <functional>

#include "WinTypes.h"

class CWnd;

// The one application object of a program. Its constructor registers it;
// AfxWinMain starts Qt, calls InitInstance once and ends the program when
// that gives FALSE.
class CWinApp {
public:
    CWinApp() { s_pApp = this; }
    virtual ~CWinApp()
    {
        if (s_pApp == this) s_pApp = nullptr;
    }
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    // The organisation name under which settings would be kept; the program
    // reads and writes nothing there.
    void SetRegistryKey(const wchar_t* lpszRegistryKey)
    {
        QCoreApplication::setOrganizationName(ToQString(lpszRegistryKey));
    }

    CWnd* m_pMainWnd = nullptr;

    static CWinApp* GetApp() { return s_pApp; }

private:
    inline static CWinApp* s_pApp = nullptr;
};

int AfxWinMain(int argc, char** argv);

// A modal box with the text and an OK button, over the active window.
int AfxMessageBox(const CString& text);
// Shows message boxes in place of the plain one (a program's own box, or a
// test's recorder); an empty handler restores the plain one.
using MessageBoxHandler = std::function<int(const CString& text)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The icon group of the resources, from the pictures it names. The handle
// lives as long as the program.
HICON LoadIconW(UINT nId);

// A string of the string table; empty when it is missing.
CString LoadStringW(UINT nId);
// Replaces a string of the table (an empty text included) until reset with
// nullptr; for tests of what the program does with its strings.
void OverrideString(UINT nId, const CString* pText);
