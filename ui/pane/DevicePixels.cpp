/*
 * Converts between the logical coordinates of Qt widgets and whole device pixels, rounding areas
 * inwards and points down, with one shared slack for both.
 */
#include "DevicePixels.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Positions within this much of a device pixel's edge count as on it: the
// ratio of 1.5 makes 355 x 1.5 = 532.49999... out of 532.5.
constexpr qreal kSlack = 1e-6;

// A value up to kSlack above a whole number rounds to that number: 10.0000005 gives 10, where
// std::ceil alone gives 11 and would lose a covered column.
int Ceil(qreal value)
{
    return static_cast<int>(std::ceil(value - kSlack));
}

int Floor(qreal value)
{
    return static_cast<int>(std::floor(value + kSlack));
}

}  // namespace

int ToLogical(const QWidget& widget, int nDevicePixels)
{
    return static_cast<int>(std::lround(nDevicePixels / widget.devicePixelRatioF()));
}

int ToDevice(const QWidget& widget, int nLogicalPixels)
{
    return static_cast<int>(std::lround(nLogicalPixels * widget.devicePixelRatioF()));
}

int PixelScale(const QWidget& widget)
{
    return std::max(1, Floor(widget.devicePixelRatioF()));
}

QRect CoveredDevicePixels(const QTransform& toDevice, const QRectF& logical)
{
    const QRectF device = toDevice.mapRect(logical);
    const QPoint topLeft(Ceil(device.left()), Ceil(device.top()));
    const QPoint end(Floor(device.right()), Floor(device.bottom()));
    // A sliver from 10.2 to 10.9 has a start of 11 and an end of 10, so it covers no whole pixel.
    if (end.x() <= topLeft.x() || end.y() <= topLeft.y()) return {};
    return QRect(topLeft, end - QPoint(1, 1));
}

QTransform WindowDeviceTransform(const QWidget& widget)
{
    const QPoint offset = widget.mapTo(widget.window(), QPoint(0, 0));
    const qreal dpr = widget.devicePixelRatioF();
    // The left factor applies first: at a ratio of 1.5, point 2 of a widget at offset 10 becomes
    // (2 + 10) x 1.5 = 18.
    return QTransform::fromTranslate(offset.x(), offset.y()) * QTransform::fromScale(dpr, dpr);
}

QPoint DevicePixelAt(const QWidget& window, QPointF windowPos)
{
    const QPointF device = windowPos * window.devicePixelRatioF();
    return QPoint(Floor(device.x()), Floor(device.y()));
}
