// Windows of the layer: CWnd, the handle-holding face of a control that the
// dialog code works with, and the widgets that stand for the template's
// controls where Qt has no exact counterpart.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <functional>
#include <utility>
#include <vector>

#include "WinTypes.h"

class CBmpImage;

// Logical Qt coordinates from device pixels and back, for one widget.
int ToLogical(const QWidget& widget, int nDevicePixels);
int ToDevice(const QWidget& widget, int nLogicalPixels);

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

    // Takes a copy of the record's picture, to be shown unscaled with its
    // top-left corner at (nLeft, nTop) of the client area, the first stored
    // row at the bottom, clipped to a region of nRegionWidth x nRegionHeight
    // (all device pixels). A repaint is scheduled only when something
    // changed. Throws std::bad_alloc when the copy cannot be had; the pane
    // then keeps what it showed.
    void ShowPicture(const CBmpImage& image, int nLeft, int nTop, int nRegionWidth, int nRegionHeight);

    // What the pane shows, to be put back when a command fails half-way.
    struct Picture {
        QImage image;  // empty: nothing
        QRect region;  // device pixels, in the client area
        QPoint origin;
    };
    const Picture& KeptPicture() const { return m_picture; }
    void RestorePicture(const Picture& picture);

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
