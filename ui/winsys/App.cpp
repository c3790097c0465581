#include "App.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <map>

#include "DialogTemplate.h"
#include "Report.h"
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

// Three bands for the three planes, Y, Cb and Cr, on a dark square.
QIcon DrawStandInIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        const qreal band = size / 3.0;
        const QColor colours[] = {QColor(200, 200, 200), QColor(40, 90, 230), QColor(230, 50, 50)};
        for (int i = 0; i < 3; ++i) painter.fillRect(QRectF(i * band, 0, band, size), colours[i]);
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

CWinApp::CWinApp(const wchar_t* lpszAppName)
{
    g_pApp = this;
    if (lpszAppName) QCoreApplication::setApplicationName(QString::fromWCharArray(lpszAppName));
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

void PreferDevicePixels()
{
    for (const char* name : {"QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"})
        if (qEnvironmentVariableIsSet(name)) return;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x11 =
        platform.startsWith("xcb") || (platform.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                                       !qEnvironmentVariableIsEmpty("DISPLAY"));
    if (x11) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

int AfxWinMain(int argc, char** argv)
{
    PreferDevicePixels();
    QApplication application(argc, argv);
    CWinApp* pApp = CWinApp::GetApp();
    if (!pApp) return 1;
    // FALSE: the program's work is done (its dialog ran inside InitInstance).
    if (!pApp->InitInstance()) return 0;
    return QApplication::exec();
}

int AfxMessageBox(const CString& text, UINT nType)
{
    if (const MessageBoxHandler& handler = CurrentMessageBoxHandler()) return handler(text, nType);
    const QMessageBox::Icon icon = (nType & MB_ICONEXCLAMATION) ? QMessageBox::Warning : QMessageBox::NoIcon;
    QMessageBox box(icon, QApplication::applicationDisplayName(), QString::fromStdWString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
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
    if (icon.isNull()) icon = DrawStandInIcon();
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
