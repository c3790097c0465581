/*
 * Settles Qt's scaling through the environment, then puts a message handler in place while the
 * application object starts. The handler stores the first platform complaint in g_reason and
 * prints it if a fatal message follows. ExitQuietlyWithoutDisplay must run before DisplayOpened,
 * which puts back the handler it saved.
 */
#include "Display.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace {

const char* g_programName = "";
QtMessageHandler g_previous = nullptr;
QString g_reason;  // the first thing Qt's platform said went wrong

void HoldPlatformMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool platform = context.category && QByteArray(context.category).startsWith("qt.qpa");
    if (type == QtFatalMsg) {
        const QString reason = g_reason.isEmpty() ? QStringLiteral("no platform plugin could start") : g_reason;
        std::fprintf(stderr,
                     "%s: cannot open a display (%s); start it on a desktop, or set DISPLAY or QT_QPA_PLATFORM\n",
                     g_programName, qPrintable(reason));
        // _Exit need not flush streams, and returning from a fatal message would let Qt abort.
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (platform) {
        // Later complaints are dropped, so the first one stays the reason.
        if (g_reason.isEmpty() && type != QtDebugMsg) g_reason = message.trimmed();
        return;
    }
    if (g_previous) g_previous(type, context, message);
}

}  // namespace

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

void ExitQuietlyWithoutDisplay(const char* programName)
{
    // Only the pointer is kept: the string must stay valid until DisplayOpened.
    g_programName = programName;
    g_previous = qInstallMessageHandler(HoldPlatformMessages);
}

void DisplayOpened()
{
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
}
