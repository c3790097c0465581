/*
 * Decides from environment variables alone whether to turn Qt's scaling off for this process.
 */
#include "DisplayScale.h"

#include <QByteArray>
#include <QtGlobal>

void PreferDevicePixels()
{
    for (const char* name : {"QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"})
        if (qEnvironmentVariableIsSet(name)) return;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // With DISPLAY and WAYLAND_DISPLAY both filled and no platform named, this is false.
    const bool x11 =
        platform.startsWith("xcb") || (platform.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                                       !qEnvironmentVariableIsEmpty("DISPLAY"));
    if (x11) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}
