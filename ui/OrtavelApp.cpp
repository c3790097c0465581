#include "OrtavelApp.h"

#include <QApplication>

#include "Display.h"
#include "MessageBoxes.h"
#include "OrtavelDlg.h"
#include "Resource.h"

COrtavelApp::COrtavelApp() = default;

// Registering common controls, the control container and the shell manager
// have no counterpart in Qt: every control we use is always there.
BOOL COrtavelApp::InitInstance()
{
    DisplayOpened();  // Qt has started: its messages go where they went
    CWinApp::InitInstance();
    QApplication::setApplicationName(QStringLiteral("Ortavel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ortavel"));
    QApplication::setApplicationVersion(ToQString(ProgramVersion().productVersion));
    QApplication::setWindowIcon(LoadIconW(IDR_MAINFRAME) ? LoadIconW(IDR_MAINFRAME)->icon : QIcon());
    SetRegistryKey(L"Local AppWizard-Generated Applications");
    ReportThroughMessageBoxes();

    COrtavelDlg dlg;
    dlg.m_startPicture = m_startPicture;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // The dialog has closed: end the program instead of running a loop.
    return FALSE;
}
