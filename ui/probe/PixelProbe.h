// The pixel inspector of the main dialog: tooltips that tell the position and
// values of the pixel under the pointer in any picture pane, and zoom windows
// opened on a pane by a double-click or a key.
//
// A pane keeps only its picture; what that picture stands for (the source, a
// Y/Cb/Cr plane at the scheme's resolution, a reconstruction) is told to the
// inspector by the dialog after each Apply.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "PixelText.h"

class CDialogEx;
class PicturePane;
class QWidget;
class ViewController;
class ZoomWindow;

// The key that opens a zoom window on the focused pane.
inline constexpr int kZoomKey = Qt::Key_Z;

class PixelProbe : public QObject {
public:
    // Starts inspecting the four picture panes of a created dialog, and moving
    // their shared view; the inspector lives as long as the dialog's window.
    static PixelProbe* Attach(CDialogEx& dialog);
    static PixelProbe* Find(const CDialogEx& dialog);

    void SetMeaning(int nPaneId, PaneMeaning meaning);
    const PaneMeaning* Meaning(int nPaneId) const;
    const PaneMeaning* MeaningOf(const PicturePane& pane) const;
    PicturePane* Pane(int nPaneId) const;
    ViewController& Views() const { return m_views; }

    // The zoom window open on a pane, if any, and its title's first part.
    ZoomWindow* ZoomOf(const PicturePane& pane) const;
    QString PaneTitle(const PicturePane& pane) const;

    // The tooltip for a point of the dialog window (logical coordinates,
    // with the fractions pointer events carry): empty where no picture pixel
    // lies.
    QString ToolTipAt(QPointF windowPos) const;
    // What the tooltip tells where the pointer rests, without the hint on
    // zooming: empty where it is over no picture pixel.
    QString PointedText() const;
    // One pixel of a pane, told in lines, without the zoom hint.
    QStringList Describe(const PicturePane& pane, QPoint pixel) const;
    // Opens a zoom window on a pane centred on a pixel (picture pixels); a
    // pane has one at most, which is moved there and raised instead.
    ZoomWindow* OpenZoom(PicturePane& pane, QPoint centre);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    struct PaneEntry {
        int nId;
        QPointer<PicturePane> pPane;
        PaneMeaning meaning;
    };

    PixelProbe(CDialogEx& dialog, QWidget& window, ViewController& views);
    const PaneEntry* EntryOf(const PicturePane& pane) const;
    // The pane and the pixel under a point of the dialog window.
    std::optional<std::pair<PicturePane*, QPoint>> HitTest(QPointF windowPos) const;
    QStringList TipLines(QPointF windowPos) const;
    bool ShowToolTip(QPointF windowPos, QPoint globalPos) const;
    bool WindowEvent(QEvent* pEvent);
    // Where the pointer is, to the fraction of a logical pixel: tooltip
    // events carry it rounded to whole logical pixels only.
    QPointF PointerAt(QPoint rounded) const;

    QWidget& m_window;
    ViewController& m_views;
    std::vector<PaneEntry> m_panes;
    std::optional<QPointF> m_pointer;  // the last position a pointer event gave
};

// After the source picture was set: whether it is a picture at all or the
// grey placeholder that stands in for one. Moves the view back to the top
// left.
void NoteSourcePicture(CDialogEx& dialog, bool bHasPicture);

// After an Apply has shown its pictures: what the "Compressed Image" and
// "Re-Constructed Image" panes now stand for.
void NoteAppliedPictures(CDialogEx& dialog, std::wstring_view imageType, const SamplingScheme& scheme,
                         const Conversion& conversion);
