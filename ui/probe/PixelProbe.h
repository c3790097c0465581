// The pixel inspector of the main dialog: tooltips that tell the position and
// values of the pixel under the pointer in any picture pane, and zoom windows
// opened on a pane by a double-click or a key.
//
// A pane keeps only its picture; what that picture stands for (the source, a
// Y/Cb/Cr plane at the scheme's resolution, a reconstruction) is told to the
// inspector by the dialog after each Apply.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/Wnd.h"

class CDialogEx;
class QDialog;
class ZoomWindow;

// What a pane's picture stands for, so that its pixels can be told in words.
struct PaneMeaning {
    enum class Kind {
        Nothing,         // nothing to explain
        Picture,         // a B, G, R picture: the source
        Reconstruction,  // a rebuilt B, G, R picture, compared with `original`
        Plane,           // one component as grey samples
        Placeholder,     // a grey placeholder: there is no picture
    };
    Kind kind = Kind::Nothing;
    QString component;  // Plane: "Y", "Cb" or "Cr"
    int nHorzStep = 1;  // Plane, Reconstruction: picture columns and rows one chroma sample stands for
    int nVertStep = 1;
    QSize fullSize;       // Plane: size of the picture the plane was made from
    QString note;         // Placeholder: why there is no picture
    std::wstring scheme;  // Plane, Reconstruction: the sampling scheme applied
    QImage original;      // Plane, Reconstruction: the source picture as seen on screen
};

// A sample or a colour byte before it was stored modulo 256: the matrix
// result truncated toward zero, as the converter computes it.
struct ExactSamples {
    int y, cb, cr;
};
ExactSamples ExactForward(std::uint8_t b, std::uint8_t g, std::uint8_t r);
struct ExactBgr {
    int b, g, r;
};
ExactBgr ExactInverse(std::uint8_t y, std::uint8_t cb, std::uint8_t cr);

// The key that opens a zoom window on the focused pane.
inline constexpr int kZoomKey = Qt::Key_Z;

// The pixel of a kept picture (column and row as seen on screen, the top row
// 0) under a point of the pane's client area, both in device pixels. None
// over the caption, the pane's background or a part clipped away.
std::optional<QPoint> PixelAt(const CStaticWnd::Picture& picture, QSize clientSize, QPoint clientPoint);

// A pane's client area in device pixels.
QSize PaneClientSize(const CStaticWnd& pane);

// The part of a kept picture that the pane shows, in picture pixels.
QRect VisiblePixels(const CStaticWnd::Picture& picture, QSize clientSize);

// The line of a tooltip that says which part of a picture is in view, or
// nothing when all of it is.
QString InViewText(QRect inView, QSize pictureSize);

// Lines that tell one pixel's position and values; the pixel lies in `image`
// (the kept picture, rows as seen on screen).
QStringList DescribePixel(const QImage& image, const PaneMeaning& meaning, QPoint pixel);

// What the "Compressed Image" pane shows after an Apply with these choices,
// for a source picture of `fullSize`.
PaneMeaning ComponentMeaning(std::wstring_view imageType, std::wstring_view scheme, QSize fullSize);

class PixelProbe : public QObject {
public:
    // Starts inspecting the four picture panes of a created dialog; the
    // inspector lives as long as the dialog's window.
    static PixelProbe* Attach(CDialogEx& dialog);
    static PixelProbe* Find(const CDialogEx& dialog);

    void SetMeaning(int nPaneId, PaneMeaning meaning);
    const PaneMeaning* Meaning(int nPaneId) const;
    CStaticWnd* Pane(int nPaneId) const;

    // The view that all four panes share: the pixel of the source picture
    // shown first (top left). The "Compressed Image" pane shows the sample
    // of its own plane that stands for it.
    QPoint View() const { return m_view; }
    void SetView(QPoint view);  // as near as the picture allows
    // Moves the view by `by` pixels of a pane's own picture.
    void MoveView(const CStaticWnd& pane, QPoint by);

    // The zoom window open on a pane, if any, and its title's first part.
    ZoomWindow* ZoomOf(const CStaticWnd& pane) const;
    QString PaneTitle(const CStaticWnd& pane) const;

    // The tooltip for a point of the dialog window (logical coordinates):
    // empty where no picture pixel lies.
    QString ToolTipAt(QPointF windowPos) const;
    // One pixel of a pane, told in lines, without the zoom hint.
    QStringList Describe(const CStaticWnd& pane, QPoint pixel) const;
    // Opens a zoom window on a pane centred on a pixel (picture pixels); a
    // pane has one at most, which is moved there and raised instead.
    ZoomWindow* OpenZoom(CStaticWnd& pane, QPoint centre);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    struct PaneEntry {
        int nId;
        QPointer<CStaticWnd> pPane;
        PaneMeaning meaning;
    };

    PixelProbe(CDialogEx& dialog, QDialog& window);
    const PaneEntry* EntryOf(const CStaticWnd& pane) const;
    // The pane and the pixel under a point of the dialog window.
    std::optional<std::pair<CStaticWnd*, QPoint>> HitTest(QPointF windowPos) const;
    bool ShowToolTip(QPointF windowPos, QPoint globalPos) const;
    void TakeKeyboardFocus();
    // Picture columns and rows of a pane that one pixel of the view stands for.
    QPoint StepsOf(const CStaticWnd& pane) const;
    void ApplyView();
    bool PaneKey(CStaticWnd& pane, const QKeyEvent& key);
    bool WindowMouse(QEvent* pEvent);
    void EndDrag();

    // A drag that moves the view: the pane it started in and where the
    // pointer was last (device pixels of that pane's client area).
    struct Drag {
        QPointer<CStaticWnd> pPane;
        QPoint last;
    };

    CDialogEx& m_dialog;
    QDialog& m_window;
    std::vector<PaneEntry> m_panes;
    QPoint m_view;
    std::optional<Drag> m_drag;
    bool m_bFocusTaken = false;
};

// After the source picture was set: whether it is a picture at all or the
// grey placeholder that stands in for one. Moves the view back to the top
// left.
void NoteSourcePicture(CDialogEx& dialog, bool bHasPicture);

// After an Apply has shown its pictures: what the "Compressed Image" and
// "Re-Constructed Image" panes now stand for.
void NoteAppliedPictures(CDialogEx& dialog, std::wstring_view imageType, std::wstring_view scheme);
