#include "Wnd.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "BmpImage.h"
#include "Picture.h"
#include "Text.h"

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
    // A little slack, so that a ratio computed as 1.9999... counts as 2.
    return std::max(1, static_cast<int>(std::floor(widget.devicePixelRatioF() + 1e-6)));
}

void CWnd::GetWindowRect(CRect* pRect) const
{
    const QWidget* widget = GetWidget();
    if (!widget) return;
    const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
    *pRect = CRect{topLeft.x(), topLeft.y(), topLeft.x() + widget->width(), topLeft.y() + widget->height()};
}

BOOL CWnd::SetWindowPos(const CWnd* /*pWndInsertAfter: always the top*/, int x, int y, int cx, int cy, UINT)
{
    QWidget* widget = GetWidget();
    if (!widget) return FALSE;
    widget->setGeometry(x, y, cx, cy);
    widget->raise();
    return TRUE;
}

CStaticWnd::CStaticWnd(QWidget* pParent, const QString& text, bool bClientEdge) : QFrame(pParent), m_text(text)
{
    // The sunken edge of a client-edge control is two pixels on every side;
    // the client area lies inside it.
    if (bClientEdge) setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
}

void CStaticWnd::SetIcon(HICON hIcon)
{
    m_icon = hIcon ? hIcon->icon : QIcon();
    update();
}

QSize CStaticWnd::sizeHint() const
{
    return m_icon.isNull() ? QFrame::sizeHint() : QSize(32, 32);
}

void CStaticWnd::ShowPicture(const CBmpImage& image, int nLeft, int nTop, int nRegionWidth, int nRegionHeight)
{
    const int scale = PixelScale(*this);
    const QPoint origin(nLeft, nTop);
    const QRect region(origin, QSize(std::max(nRegionWidth, 0), std::max(nRegionHeight, 0)));
    const int w = image.HasPixels() ? image.m_infoHeader.biWidth : 0;
    const int h = image.HasPixels() ? image.m_infoHeader.biHeight : 0;
    // Rows are packed: exactly w x 3 bytes each, the bottom row first.
    const auto rowBytes = static_cast<std::size_t>(w) * 3;
    const std::uint8_t* pixels = image.m_pPixels.get();
    auto sourceRow = [&](int top) { return pixels + static_cast<std::size_t>(h - 1 - top) * rowBytes; };

    // The same picture again changes nothing. The dialog draws its source
    // before every paint of a static control, so the pixels are compared
    // only when they are not known to match already.
    const QImage& kept = m_picture.image;
    const std::uint64_t stamp = image.ContentStamp();
    bool same = m_picture.region == region && m_picture.origin == origin && m_picture.scale == scale &&
                kept.width() == w && kept.height() == h;
    if (same && m_picture.stamp != stamp)
        for (int y = 0; same && y < h; ++y) same = std::memcmp(kept.constScanLine(y), sourceRow(y), rowBytes) == 0;
    if (same) {
        m_picture.stamp = stamp;
        return;
    }

    QImage copy;
    if (w > 0 && h > 0) {
        copy = ToBgrQImage(pixels, w, h);
        if (copy.isNull()) throw std::bad_alloc();
    }
    Picture next{std::move(copy), region, origin, scale, {}, stamp};
    next.offset = next.ClampedOffset(m_picture.offset, ClientSize());
    m_picture = std::move(next);
    ++m_nPictureChanges;
    update();
    TellWatchers();
}

void CStaticWnd::RestorePicture(const Picture& picture)
{
    m_picture = picture;
    update();
    TellWatchers();
}

void CStaticWnd::SetViewOffset(QPoint offset)
{
    const QPoint clamped = m_picture.ClampedOffset(offset, ClientSize());
    if (clamped == m_picture.offset) return;
    m_picture.offset = clamped;
    update();
}

QSize CStaticWnd::ClientSize() const
{
    const QRect client = contentsRect();
    return QSize(ToDevice(*this, client.width()), ToDevice(*this, client.height()));
}

// Device pixels right of and below the origin to picture pixels. (QPoint's
// own division rounds.)
static QPoint PicturePixels(QPoint device, int scale)
{
    return QPoint(device.x() / scale, device.y() / scale);
}

QRect CStaticWnd::Picture::Shown(QSize clientSize) const
{
    const QRect whole(origin - offset * scale, image.size() * scale);
    return whole & region & QRect(QPoint(0, 0), clientSize);
}

std::optional<QPoint> CStaticWnd::Picture::PixelAt(QSize clientSize, QPoint clientPoint) const
{
    if (!Shown(clientSize).contains(clientPoint)) return std::nullopt;
    return offset + PicturePixels(clientPoint - origin, scale);
}

QRect CStaticWnd::Picture::PixelsInView(QSize clientSize) const
{
    const QRect shown = Shown(clientSize);
    if (shown.isEmpty()) return {};
    const QPoint first = offset + PicturePixels(shown.topLeft() - origin, scale);
    const QPoint last = offset + PicturePixels(shown.bottomRight() - origin, scale);
    return QRect(first, last);
}

QPoint CStaticWnd::Picture::ClampedOffset(QPoint wanted, QSize clientSize) const
{
    // As many whole picture pixels as the room holds; the last column and row
    // of the picture are then fully shown.
    const QRect room = region & QRect(QPoint(0, 0), clientSize);
    const int across = room.width() / scale, down = room.height() / scale;
    return QPoint(std::clamp(wanted.x(), 0, std::max(0, image.width() - across)),
                  std::clamp(wanted.y(), 0, std::max(0, image.height() - down)));
}

namespace {

// The shown part of a picture enlarged to whole device pixels, nearest
// neighbour, `scale` device pixels a picture pixel.
QImage EnlargedPart(const CStaticWnd::Picture& picture, QRect shown)
{
    const int scale = picture.scale;
    if (scale == 1) return picture.image.copy(shown.translated(picture.offset - picture.origin));
    QImage out(shown.size(), QImage::Format_BGR888);
    if (out.isNull()) return out;
    const int left = shown.left() - picture.origin.x();
    for (int y = 0; y < shown.height(); ++y) {
        const int row = picture.offset.y() + (shown.top() + y - picture.origin.y()) / scale;
        const uchar* source = picture.image.constScanLine(row);
        uchar* target = out.scanLine(y);
        for (int x = 0; x < shown.width(); ++x) {
            const int column = picture.offset.x() + (left + x) / scale;
            std::memcpy(target + 3 * x, source + 3 * column, 3);
        }
    }
    return out;
}

}  // namespace

void CStaticWnd::WatchPicture(QObject* pWatcher, std::function<void()> onChange)
{
    m_watchers.emplace_back(pWatcher, std::move(onChange));
}

void CStaticWnd::TellWatchers()
{
    // Allocates nothing, so that putting a picture back after a failed
    // allocation cannot fail in turn.
    std::erase_if(m_watchers, [](const auto& watcher) { return watcher.first.isNull(); });
    for (std::size_t i = 0; i < m_watchers.size(); ++i) {
        if (m_watchers[i].first.isNull()) continue;
        const std::function<void()> onChange = m_watchers[i].second;  // the call may add a watcher
        onChange();
    }
}

void CStaticWnd::paintEvent(QPaintEvent* pEvent)
{
    QFrame::paintEvent(pEvent);  // the edge
    QPainter painter(this);
    const QRect client = contentsRect();
    painter.setClipRect(client);
    if (!m_icon.isNull()) {
        m_icon.paint(&painter, QRect(client.topLeft(), QSize(32, 32)));
    } else {
        painter.setPen(palette().color(QPalette::WindowText));
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        painter.drawText(client, flags, m_text);
        // A pane with the keyboard focus marks its caption.
        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = painter.boundingRect(client, flags, m_text).adjusted(0, 0, 1, 0) & client;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }

    if (m_picture.image.isNull()) return;
    const QRect shown = m_picture.Shown(ClientSize());
    if (shown.isEmpty()) return;
    // Drawn in device pixels, so that no picture pixel is ever blurred or
    // split between screen pixels.
    QImage part = EnlargedPart(m_picture, shown);
    const qreal dpr = devicePixelRatioF();
    part.setDevicePixelRatio(dpr);
    painter.drawImage(QPointF(client.topLeft()) + QPointF(shown.topLeft()) / dpr, part);
}
