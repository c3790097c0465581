// Which pixels of a picture a pane shows where: the view of one pane, in
// device pixels counted from the first one that may show the picture.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

struct PaneView {
    QSize picture;  // the picture's size, picture pixels
    QSize room;     // device pixels that may show it, from the first one
    int scale = 1;  // device pixels a picture pixel takes each way
    QPoint offset;  // the picture pixel shown first, at device pixel (0, 0)

    // The device pixels that show picture pixels.
    QRect Shown() const;
    // The picture pixel (column and row as seen on screen) drawn at a device
    // pixel, if one is drawn there.
    std::optional<QPoint> PixelAt(QPoint device) const;
    // The picture pixels of which some part is shown.
    QRect PixelsInView() const;
    // The nearest offset to `wanted` that keeps the view on the picture: as
    // many whole picture pixels as the room holds, so that the last column
    // and row of the picture are then shown in full.
    QPoint Clamped(QPoint wanted) const;
};
