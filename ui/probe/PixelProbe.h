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
#include <optional>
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
        Placeholder,     // the grey placeholder shown for an image type that names no component
    };
    Kind kind = Kind::Nothing;
    QString component;  // Plane: "Y", "Cb" or "Cr"
    int nHorzStep = 1;  // Plane: picture columns and rows one sample stands for
    int nVertStep = 1;
    QSize fullSize;     // Plane: size of the picture the plane was made from
    QString imageType;  // Placeholder: the text that named no component
    QImage original;    // Reconstruction: the source picture as seen on screen
};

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
    CStaticWnd* Pane(int nPaneId) const;

    // The tooltip for a point of the dialog window (logical coordinates):
    // empty where no picture pixel lies.
    QString ToolTipAt(QPointF windowPos) const;
    // One pixel of a pane, told in lines, without the zoom hint.
    QStringList Describe(const CStaticWnd& pane, QPoint pixel) const;
    // Opens a zoom window on a pane centred on a pixel (picture pixels).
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

    CDialogEx& m_dialog;
    QDialog& m_window;
    std::vector<PaneEntry> m_panes;
    bool m_bFocusTaken = false;
};

// After an Apply has shown its pictures: what the "Compressed Image" and
// "Re-Constructed Image" panes now stand for.
void NoteAppliedPictures(CDialogEx& dialog, std::wstring_view imageType, std::wstring_view scheme);
