#include "App.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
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

// Lets Qt wrap a run of letters without a blank (a path, a long typed text)
// too: a zero-width space after every 30 of its letters.
QString BreakableWords(const QString& text)
{
    constexpr int kRun = 30;
    QString broken;
    int run = 0;
    for (const QChar c : text) {
        broken += c;
        run = c.isSpace() ? 0 : run + 1;
        if (run == kRun) {
            broken += QChar(0x200B);
            run = 0;
        }
    }
    return broken;
}

// Qt wraps a message box's text at half the screen's width, 500 pixels at
// most. A short text still gets a box as wide as its title, so that a window
// manager need not squeeze the title.
void FitMessageBox(QMessageBox& box)
{
    box.setText(BreakableWords(box.text()));
    // The title bar's buttons and margins take about as much as a dozen
    // letters.
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    const int titleWidth = title.horizontalAdvance(box.windowTitle()) + 12 * title.averageCharWidth();
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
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

int AfxMessageBox(const CString& text)
{
    if (const MessageBoxHandler& handler = CurrentMessageBoxHandler()) return handler(text);
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), QString::fromStdWString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    FitMessageBox(box);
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
