#include "WindowPlacement.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// The frame a window manager will put around the window. Before it has
// framed the window Qt knows no margins: a title bar and thin borders are
// assumed then.
QMargins FrameMargins(const QWidget& window)
{
    if (const QWindow* handle = window.windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    if (window.frameGeometry() != window.geometry())
        return QMargins(window.geometry().left() - window.frameGeometry().left(),
                        window.geometry().top() - window.frameGeometry().top(),
                        window.frameGeometry().right() - window.geometry().right(),
                        window.frameGeometry().bottom() - window.geometry().bottom());
    const int border = 4;
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window) + border;
    return QMargins(border, title, border, border);
}

// Where a length starts inside the area: a larger one starts at its start.
int Inside(int at, int length, int areaStart, int areaLength)
{
    return length >= areaLength ? areaStart : std::clamp(at, areaStart, areaStart + areaLength - length);
}

}  // namespace

QSize FittedSize(QSize wanted, QSize least, QSize room)
{
    return wanted.boundedTo(room).expandedTo(least);
}

void FitOnScreen(QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen || !window.isWindow()) return;
    const QRect area = screen->availableGeometry();
    const QMargins margins = FrameMargins(window);
    const QSize room = area.size().shrunkBy(margins);
    const QSize size = FittedSize(window.size(), window.minimumSize(), room);
    if (size != window.size()) window.resize(size);
    const QSize frame = size.grownBy(margins);
    const QPoint at(Inside(window.frameGeometry().x(), frame.width(), area.x(), area.width()),
                    Inside(window.frameGeometry().y(), frame.height(), area.y(), area.height()));
    // The position is asked for as the frame's, so that the title bar lands
    // there and not above it.
    if (QWindow* handle = window.windowHandle())
        handle->setFramePosition(at);
    else
        window.move(at);
}
