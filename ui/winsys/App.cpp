#include "App.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <map>

#include "DialogTemplate.h"
#include "Report.h"
#include "WideText.h"
#include "Wnd.h"

namespace {

CWinApp* g_pApp = nullptr;

MessageBoxHandler& CurrentMessageBoxHandler()
{
    static MessageBoxHandler handler;
    return handler;
}

std::map<UINT, CString>& StringOverrides()
{
    static std::map<UINT, CString> overrides;
    return overrides;
}

}  // namespace

CWinApp::CWinApp()
{
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this) g_pApp = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

void CWinApp::SetRegistryKey(const wchar_t* lpszRegistryKey)
{
    QCoreApplication::setOrganizationName(QString::fromWCharArray(lpszRegistryKey));
}

CWinApp* CWinApp::GetApp()
{
    return g_pApp;
}

int AfxWinMain(int argc, char** argv)
{
    QApplication application(argc, argv);
    CWinApp* pApp = CWinApp::GetApp();
    if (!pApp) return 1;
    // FALSE: the program's work is done (its dialog ran inside InitInstance).
    if (!pApp->InitInstance()) return 0;
    return QApplication::exec();
}

int AfxMessageBox(const CString& text)
{
    if (const MessageBoxHandler& handler = CurrentMessageBoxHandler()) return handler(text);
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationDisplayName(), ToQString(text));
    return IDOK;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return std::exchange(CurrentMessageBoxHandler(), std::move(handler));
}

void ReportThroughMessageBoxes()
{
    SetReportHandler([](const std::wstring& message) { AfxMessageBox(message); });
}

HICON LoadIconW(UINT nId)
{
    static std::map<UINT, HICON__> icons;
    if (auto found = icons.find(nId); found != icons.end()) return &found->second;
    const IconGroup* group = FindIconGroup(nId);
    if (!group) return nullptr;
    QIcon icon;
    for (std::string_view file : group->files) {
        const QString name = QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size()));
        if (QFile::exists(name)) icon.addFile(name);
    }
    return &icons.emplace(nId, HICON__{icon}).first->second;
}

CString LoadStringW(UINT nId)
{
    if (auto found = StringOverrides().find(nId); found != StringOverrides().end()) return found->second;
    return LoadResourceString(nId);
}

void OverrideString(UINT nId, const CString* pText)
{
    if (pText)
        StringOverrides()[nId] = *pText;
    else
        StringOverrides().erase(nId);
}
