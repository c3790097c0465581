// Windows of the layer: CWnd, the handle-holding face of a control that the
// dialog code works with, and the widgets that stand for the template's
// controls where Qt has no exact counterpart.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "WinTypes.h"

class CBmpImage;

// Logical Qt coordinates from device pixels and back, for one widget.
int ToLogical(const QWidget& widget, int nDevicePixels);
int ToDevice(const QWidget& widget, int nLogicalPixels);

// Device pixels a picture pixel takes each way in a widget: the whole part
// of its device pixel ratio, at least 1, so pictures stay crisp at every
// display scale.
int PixelScale(const QWidget& widget);

class CWnd {
public:
    HWND m_hWnd = nullptr;

    QWidget* GetWidget() const { return m_hWnd ? m_hWnd->pWidget : nullptr; }

    // The outer rectangle in screen coordinates (logical pixels).
    void GetWindowRect(CRect* pRect) const;
    // Moves and sizes a child in its parent's client coordinates (logical
    // pixels, as the template's) and puts it on top of its siblings; the
    // dialog uses no flags.
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
};

struct HICON__ {
    QIcon icon;
};

// A static control: its text at the top left of its client area, or an icon;
// with WS_EX_CLIENTEDGE a sunken edge. It keeps the last picture drawn into
// it and paints it on every repaint, so covering or re-showing the window
// never blanks it.
class CStaticWnd : public QFrame {
public:
    CStaticWnd(QWidget* pParent, const QString& text, bool bClientEdge);

    void SetIcon(HICON hIcon);
    const QIcon& Icon() const { return m_icon; }
    const QString& Text() const { return m_text; }

    // Takes a copy of the record's picture, to be shown with its top-left
    // corner at (nLeft, nTop) of the client area (device pixels), the first
    // stored row at the bottom, each picture pixel PixelScale() device pixels
    // across, clipped to a region of nRegionWidth x nRegionHeight device
    // pixels. The view keeps its offset, as far as the new picture allows. A
    // repaint is scheduled only when something changed. Throws
    // std::bad_alloc when the copy cannot be had; the pane then keeps what it
    // showed.
    void ShowPicture(const CBmpImage& image, int nLeft, int nTop, int nRegionWidth, int nRegionHeight);

    // What the pane shows, to be put back when a command fails half-way.
    // Client points and rectangles are in device pixels; `clientSize` is the
    // client area's size in device pixels.
    struct Picture {
        QImage image;   // empty: nothing
        QRect region;   // device pixels, in the client area: where the picture may show
        QPoint origin;  // device pixels: where the top-left pixel in view lands
        int scale = 1;  // device pixels a picture pixel takes each way
        QPoint offset;  // the picture pixel at `origin`: how far the view has moved
        // The content stamp of the record that `image` was last found to copy.
        std::uint64_t stamp = 0;

        // The device pixels of the client area that show picture pixels.
        QRect Shown(QSize clientSize) const;
        // The picture pixel (column and row as seen on screen) under a
        // client point, if one is shown there.
        std::optional<QPoint> PixelAt(QSize clientSize, QPoint clientPoint) const;
        // The picture pixels of which some part is shown.
        QRect PixelsInView(QSize clientSize) const;
        // The nearest offset to `wanted` that keeps the view on the picture.
        QPoint ClampedOffset(QPoint wanted, QSize clientSize) const;
    };
    const Picture& KeptPicture() const { return m_picture; }
    void RestorePicture(const Picture& picture);

    // Moves the view so that picture pixel `offset` (as near as the picture
    // allows) is the first one shown; repaints when it moved.
    void SetViewOffset(QPoint offset);
    // The client area's size in device pixels.
    QSize ClientSize() const;

    // How often a changed picture arrived; tells tests what was drawn.
    int PictureChanges() const { return m_nPictureChanges; }

    // Calls onChange whenever the kept picture changes, for as long as the
    // watcher lives. The call comes in the middle of a draw, so a watcher
    // only schedules its own work.
    void WatchPicture(QObject* pWatcher, std::function<void()> onChange);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    QSize sizeHint() const override;

private:
    void TellWatchers();

    QString m_text;
    QIcon m_icon;
    Picture m_picture;
    int m_nPictureChanges = 0;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_watchers;
};
