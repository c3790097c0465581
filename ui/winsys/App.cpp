#include "App.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <map>

#include "DialogTemplate.h"
#include "Wnd.h"

namespace {

MessageBoxHandler g_messageBoxHandler;
std::map<UINT, CString> g_stringOverrides;

}  // namespace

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
    if (const MessageBoxHandler& handler = g_messageBoxHandler) return handler(text);
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationDisplayName(), ToQString(text));
    return IDOK;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return std::exchange(g_messageBoxHandler, std::move(handler));
}

HICON LoadIconW(UINT nId)
{
    static std::map<UINT, HICON__> icons;
    if (auto found = icons.find(nId); found != icons.end()) return &found->second;
    const IconGroup* group = FindIconGroup(nId);
    if (!group) return nullptr;
    QIcon icon;
    for (std::string_view file : group->files)
        if (const QString name = QString::fromUtf8(file.data(), qsizetype(file.size())); QFile::exists(name))
            icon.addFile(name);
    return &icons.emplace(nId, HICON__{icon}).first->second;
}

CString LoadStringW(UINT nId)
{
    if (auto found = g_stringOverrides.find(nId); found != g_stringOverrides.end()) return found->second;
    return LoadResourceString(nId);
}

void OverrideString(UINT nId, const CString* pText)
{
    if (pText)
        g_stringOverrides[nId] = *pText;
    else
        g_stringOverrides.erase(nId);
}
