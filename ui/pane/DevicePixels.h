// Logical Qt coordinates, in which widgets are placed, and the device pixels
// of the screen, in which pictures are shown. At a display scale that is not
// whole (1.25, 1.5) a widget's edge can fall inside a device pixel; pictures
// are drawn only into the device pixels a widget covers in full, and the
// pointer is found in the same pixels, so that what is named under it is
// what is drawn there.
#pragma once

#include <QPoint>
#include <QRect>
#include <QTransform>

class QWidget;

// Lengths of one widget between logical and device pixels, rounded.
int ToLogical(const QWidget& widget, int nDevicePixels);
int ToDevice(const QWidget& widget, int nLogicalPixels);

// Device pixels a picture pixel takes each way in a widget: the whole part
// of its device pixel ratio, at least 1, so that pictures stay crisp at
// every display scale.
int PixelScale(const QWidget& widget);

// The device pixels of a paint device that a rectangle (logical coordinates
// that `toDevice` maps, a scale and a translation) covers in full.
QRect CoveredDevicePixels(const QTransform& toDevice, const QRectF& logical);

// From a widget's logical coordinates to the device pixels of its window, as
// the window paints it.
QTransform WindowDeviceTransform(const QWidget& widget);

// The device pixel of a window (or of a widget that starts at a whole device
// pixel of it) under a point of it: logical coordinates, with the fractions
// that pointer events carry at a display scale above 1.
QPoint DevicePixelAt(const QWidget& window, QPointF windowPos);
