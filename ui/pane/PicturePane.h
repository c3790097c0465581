// A picture pane: a static control with a sunken edge and a caption that
// shows a picture in a region of its client area, each picture pixel as a
// block of whole device pixels, from a view offset that can move over a
// picture larger than the pane. Resizing the pane resizes the region with it.
#pragma once

#include <QFrame>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "PanePicture.h"
#include "PaneView.h"
#include "winsys/Wnd.h"

class CBmpImage;

class PicturePane : public QFrame {
public:
    PicturePane(QWidget* pParent, const QString& text);

    // The caption, at the top left of the client area, wrapped.
    const QString& Text() const { return m_text; }
    static constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

    // What the pane shows.
    struct Content {
        PanePicture picture;  // null: nothing
        QRect region;         // client area, logical pixels, for a pane of `paneSize`
        QSize paneSize;
        QPoint offset;  // the picture pixel shown first: how far the view has moved
    };

    // Where a picture painted for a pane of nPaneWidth x nPaneHeight pixels
    // may show: (width - 3) x (height + 3) pixels of the client area from its
    // picture top, 20 pixels down or below a larger caption. Like the pane
    // sizes, logical pixels: the region grows with the display scale.
    QRect RegionFor(int nPaneWidth, int nPaneHeight) const;
    // The region for the pane's own size.
    QRect Region() const { return RegionFor(width(), height()); }

    // Shows a record's picture in `region` (client coordinates, logical
    // pixels, its top left inside the client area), the first stored row at
    // the bottom. The same picture again changes nothing and schedules no
    // repaint; it is compared by its content stamp, and by its pixels when
    // the stamp is new. Throws std::bad_alloc when the copy cannot be had;
    // the pane then keeps what it showed.
    void ShowRecord(const CBmpImage& image, QRect region);
    // Shows a picture made elsewhere, such as the result of an Apply.
    void ShowPicture(PanePicture picture, QRect region);
    const PanePicture& Picture() const { return m_content.picture; }

    // What the pane shows, to be put back when a command fails half-way.
    const Content& Kept() const { return m_content; }
    void Restore(const Content& content);

    // The view keeps to the picture, as near to `offset` as it allows.
    QPoint ViewOffset() const { return m_content.offset; }
    void SetViewOffset(QPoint offset);

    // The view as the window shows it, in device pixels from `start`.
    struct Placement {
        QPoint start;  // the device pixel of the paint device where the view begins
        PaneView view;
    };
    Placement PlacementOn(const QTransform& toDevice) const;
    Placement WindowPlacement() const;

    // The picture pixel drawn at a point of the window (logical
    // coordinates), if any.
    std::optional<QPoint> PixelAt(QPointF windowPos) const;
    // The picture pixels of which some part is shown.
    QRect PixelsInView() const { return WindowPlacement().view.PixelsInView(); }
    // The part of the pane (its own logical coordinates) that shows pixels.
    QRectF ShownArea() const;

    // How often a changed picture arrived; tells tests what was drawn.
    int PictureChanges() const { return m_nPictureChanges; }

    // Calls onChange whenever the picture changes, for as long as the
    // watcher lives. The call comes in the middle of a draw, so a watcher
    // only schedules its own work.
    void WatchPicture(QObject* pWatcher, std::function<void()> onChange);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    QRect RegionNow(const Content& content) const;
    bool KeepsPixelsOf(const CBmpImage& image) const;
    void PaintFocus(QPainter& painter) const;
    void TellWatchers();

    QString m_text;
    Content m_content;
    std::uint64_t m_nMatchedStamp = 0;  // a record's stamp known to hold the picture's pixels
    int m_nPictureChanges = 0;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_watchers;
};

// The picture pane behind a control's window, or null.
PicturePane* PaneOf(const CWnd* pWnd);
