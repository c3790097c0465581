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
    const QRect region(nLeft, nTop, std::max(nRegionWidth, 0), std::max(nRegionHeight, 0));
    const QPoint origin(nLeft, nTop);
    const int w = image.HasPixels() ? image.m_infoHeader.biWidth : 0;
    const int h = image.HasPixels() ? image.m_infoHeader.biHeight : 0;
    // Rows are packed: exactly w x 3 bytes each, the bottom row first.
    const auto rowBytes = static_cast<std::size_t>(w) * 3;
    const std::uint8_t* pixels = image.m_pPixels.get();
    auto sourceRow = [&](int top) { return pixels + static_cast<std::size_t>(h - 1 - top) * rowBytes; };

    const QImage& kept = m_picture.image;
    bool same = m_picture.region == region && m_picture.origin == origin && kept.width() == w && kept.height() == h;
    for (int y = 0; same && y < h; ++y) same = std::memcmp(kept.constScanLine(y), sourceRow(y), rowBytes) == 0;
    if (same) return;

    QImage copy;
    if (w > 0 && h > 0) {
        copy = ToBgrQImage(pixels, w, h);
        if (copy.isNull()) throw std::bad_alloc();
    }
    m_picture = Picture{std::move(copy), region, origin};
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

    const QImage& image = m_picture.image;
    if (image.isNull()) return;
    // Device pixels to logical ones: one picture pixel covers one pixel of
    // the screen whatever the display scale.
    const qreal dpr = devicePixelRatioF();
    auto logical = [&](QRect r) {
        return QRectF(client.x() + r.x() / dpr, client.y() + r.y() / dpr, r.width() / dpr, r.height() / dpr);
    };
    painter.setClipRect(logical(m_picture.region).intersected(QRectF(client)));
    painter.drawImage(logical(QRect(m_picture.origin, image.size())), image);
}
