/*
 * Maps a pane's device pixels to picture pixels through one offset and one scale; PixelAt and
 * PixelsInView both rest on Shown, so an empty view yields no pixel.
 */
#include "PaneView.h"

#include <algorithm>

QRect PaneView::Shown() const
{
    if (picture.isEmpty() || room.isEmpty() || scale < 1) return {};
    const QSize rest = (picture - QSize(offset.x(), offset.y())) * scale;
    return QRect(QPoint(0, 0), rest.boundedTo(room));
}

std::optional<QPoint> PaneView::PixelAt(QPoint device) const
{
    if (!Shown().contains(device)) return std::nullopt;
    return offset + QPoint(device.x() / scale, device.y() / scale);
}

QRect PaneView::PixelsInView() const
{
    const QRect shown = Shown();
    if (shown.isEmpty()) return {};
    return QRect(*PixelAt(shown.topLeft()), *PixelAt(shown.bottomRight()));
}

QPoint PaneView::Clamped(QPoint wanted) const
{
    const int s = std::max(1, scale);
    const int across = room.width() / s, down = room.height() / s;
    // A block cut off by the room's edge does not count: a room 100 wide at scale 3 holds 33
    // columns, so a picture of 50 moves at most 17.
    return QPoint(std::clamp(wanted.x(), 0, std::max(0, picture.width() - across)),
                  std::clamp(wanted.y(), 0, std::max(0, picture.height() - down)));
}
