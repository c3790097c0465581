/*
 * Answers what lies under the pointer in a dialog's picture panes, as tooltip text or by opening a
 * zoom window. The probe filters the events of the dialog's window and of each pane it knows:
 * mouse events reach it through the window and go through HitTest to a pane and a picture pixel,
 * while key presses come from the pane itself. The text depends on the meaning stored for the
 * pane. NoteSourcePicture and NoteAppliedPictures replace those meanings as pictures change, and
 * do nothing when the dialog has no probe.
 */
#include "PixelProbe.h"

#include <QDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <new>

#include "ColourTables.h"
#include "Resource.h"
#include "ViewController.h"
#include "ZoomWindow.h"
#include "pane/PicturePane.h"
#include "winsys/Dialog.h"

namespace {

const QString kZoomHint = QStringLiteral("Double-click, or press Z when the pane has the focus, to zoom");

// Source columns and rows that one pixel of a pane's picture stands for.
QPoint StepsOf(const PaneMeaning& meaning)
{
    // Outside the plane kind the steps are not read: one pane pixel counts as one source pixel
    // each way.
    if (meaning.kind != PaneMeaning::Kind::Plane) return QPoint(1, 1);
    return QPoint(meaning.nHorzStep, meaning.nVertStep);
}

}  // namespace

// The window becomes the parent, so it deletes the probe with itself, and Find can look for the
// probe among its children.
PixelProbe::PixelProbe(CDialogEx& dialog, QWidget& window, ViewController& views)
    : QObject(&window), m_window(window), m_views(views)
{
    for (int nId : kPaneIds) {
        PicturePane* pane = PaneOf(dialog.GetDlgItem(nId));
        // A control that is missing or is no picture pane gets no entry, so lookups by its id
        // later return null.
        if (!pane) continue;
        PaneMeaning meaning;
        // Only the two source panes have a meaning from the start; the others keep the default one
        // until SetMeaning is called for them.
        if (nId == IDC_ORIGINAL_TOP || nId == IDC_ORIGINAL_BOTTOM) meaning.kind = PaneMeaning::Kind::Picture;
        m_panes.push_back(PaneEntry{nId, pane, std::move(meaning)});
        pane->setAccessibleName(pane->Text());
        pane->setAccessibleDescription(kZoomHint);
        pane->installEventFilter(this);
    }
    // The panes let the mouse through to the dialog, so the dialog's window
    // sees the pointer over them.
    window.setMouseTracking(true);
    window.installEventFilter(this);
}

PixelProbe* PixelProbe::Attach(CDialogEx& dialog)
{
    QDialog* window = dialog.GetDialogWindow();
    if (!window) return nullptr;
    // Looked up before anything is made, so a window gets one probe and a repeated call returns it
    // with its meanings intact.
    if (PixelProbe* existing = Find(dialog)) return existing;
    ViewController* views = ViewController::Attach(dialog);
    return views ? new PixelProbe(dialog, *window, *views) : nullptr;
}

PixelProbe* PixelProbe::Find(const CDialogEx& dialog)
{
    QDialog* window = dialog.GetDialogWindow();
    if (!window) return nullptr;
    for (QObject* child : window->children())
        if (auto* inspector = dynamic_cast<PixelProbe*>(child)) return inspector;
    return nullptr;
}

void PixelProbe::SetMeaning(int nPaneId, PaneMeaning meaning)
{
    for (PaneEntry& entry : m_panes) {
        if (entry.nId != nPaneId) continue;
        entry.meaning = std::move(meaning);
        // The view controller holds steps of its own, so they must be passed on whenever a meaning
        // is replaced, or the two would disagree.
        if (entry.pPane) m_views.SetSteps(*entry.pPane, StepsOf(entry.meaning));  // a plane's steps may have changed
        return;
    }
}

const PaneMeaning* PixelProbe::Meaning(int nPaneId) const
{
    for (const PaneEntry& entry : m_panes)
        if (entry.nId == nPaneId) return &entry.meaning;
    return nullptr;
}

const PaneMeaning* PixelProbe::MeaningOf(const PicturePane& pane) const
{
    const PaneEntry* entry = EntryOf(pane);
    return entry ? &entry->meaning : nullptr;
}

PicturePane* PixelProbe::Pane(int nPaneId) const
{
    for (const PaneEntry& entry : m_panes)
        if (entry.nId == nPaneId) return entry.pPane;
    return nullptr;
}

const PixelProbe::PaneEntry* PixelProbe::EntryOf(const PicturePane& pane) const
{
    for (const PaneEntry& entry : m_panes)
        if (entry.pPane == &pane) return &entry;
    return nullptr;
}

QStringList PixelProbe::Describe(const PicturePane& pane, QPoint pixel) const
{
    // A pane without an entry gives an empty list, which TipLines takes as nothing to show.
    const PaneEntry* entry = EntryOf(pane);
    return entry ? DescribePixel(pane.Picture(), entry->meaning, pixel) : QStringList();
}

std::optional<std::pair<PicturePane*, QPoint>> PixelProbe::HitTest(QPointF windowPos) const
{
    for (const PaneEntry& entry : m_panes) {
        PicturePane* pane = entry.pPane;
        // geometry() is in the coordinates of the pane's parent, so comparing it with a window
        // position relies on the panes being direct children of the window.
        if (!pane || !pane->isVisible() || !QRectF(pane->geometry()).contains(windowPos)) continue;
        // A point on the pane's edge or caption, or beyond the picture, lies in the geometry but
        // has no pixel, and so counts as no hit.
        if (const auto pixel = pane->PixelAt(windowPos)) return std::make_pair(pane, *pixel);
        return std::nullopt;  // panes do not overlap
    }
    return std::nullopt;
}

// The pixel's lines and the part in view; over the placeholder, only what
// it is.
QStringList PixelProbe::TipLines(QPointF windowPos) const
{
    const auto hit = HitTest(windowPos);
    if (!hit) return {};
    const PicturePane& pane = *hit->first;
    QStringList lines = Describe(pane, hit->second);
    if (lines.isEmpty()) return {};
    const PaneEntry* entry = EntryOf(pane);
    if (entry && entry->meaning.kind == PaneMeaning::Kind::Placeholder) return lines;
    if (const QString inView = InViewText(pane.PixelsInView(), pane.Picture().Size()); !inView.isEmpty())
        lines << inView;
    return lines;
}

QString PixelProbe::ToolTipAt(QPointF windowPos) const
{
    QStringList lines = TipLines(windowPos);
    if (lines.isEmpty()) return {};
    // TipLines returned lines, so this same position has a hit and the result can be dereferenced
    // without a check.
    const auto hit = HitTest(windowPos);
    const PaneEntry* entry = EntryOf(*hit->first);
    if (!entry || entry->meaning.kind != PaneMeaning::Kind::Placeholder) lines << kZoomHint;
    return lines.join(QLatin1Char('\n'));
}

QString PixelProbe::PointedText() const
{
    return m_pointer ? TipLines(*m_pointer).join(QLatin1Char('\n')) : QString();
}

bool PixelProbe::ShowToolTip(QPointF windowPos, QPoint globalPos) const
{
    const QString text = ToolTipAt(windowPos);
    if (text.isEmpty()) {
        QToolTip::hideText();
        return false;
    }
    // The tip goes away by itself once the pointer leaves the picture.
    const PicturePane& pane = *HitTest(windowPos)->first;
    // ShownArea is in the pane's coordinates, while showText wants the rectangle in those of the
    // widget it is given, hence the shift by the pane's place in the window. toAlignedRect grows a
    // fractional area outwards, so that no shown pixel falls outside it.
    const QRect shown = pane.ShownArea().toAlignedRect().translated(pane.mapTo(&m_window, QPoint(0, 0)));
    QToolTip::showText(globalPos, text, &m_window, shown);
    return true;
}

// Help events carry whole logical pixels, which can name the neighbouring picture pixel at a
// fractional scale. With the pointer last at (10.6, 20.4) and a rounded (11, 20), the distance is
// 0.4 + 0.4 = 0.8, so the exact position is used; at a ratio of 1.5 that is device column 15,
// where 11 would give 16. A remembered position more than 1 away is taken as out of date.
QPointF PixelProbe::PointerAt(QPoint rounded) const
{
    if (m_pointer && (*m_pointer - QPointF(rounded)).manhattanLength() <= 1.0) return *m_pointer;
    return QPointF(rounded);
}

ZoomWindow* PixelProbe::ZoomOf(const PicturePane& pane) const
{
    for (QObject* child : m_window.children())
        if (auto* zoom = dynamic_cast<ZoomWindow*>(child); zoom && zoom->Pane() == &pane) return zoom;
    return nullptr;
}

// The distinguishing part first, so that a shortened title still tells the
// two "Original Image" panes apart.
QString PixelProbe::PaneTitle(const PicturePane& pane) const
{
    const PaneEntry* entry = EntryOf(pane);
    if (entry && entry->nId == IDC_ORIGINAL_TOP) return QStringLiteral("Upper ") + pane.Text();
    if (entry && entry->nId == IDC_ORIGINAL_BOTTOM) return QStringLiteral("Lower ") + pane.Text();
    return pane.Text();
}

// A pane has one zoom window at a time: a second request moves the open one to the new centre and
// brings it to the front.
ZoomWindow* PixelProbe::OpenZoom(PicturePane& pane, QPoint centre)
{
    ZoomWindow* zoom = ZoomOf(pane);
    if (zoom)
        zoom->SetCentre(centre);
    else
        zoom = new ZoomWindow(pane, *this, centre, &m_window);
    zoom->show();
    zoom->raise();
    zoom->activateWindow();
    return zoom;
}

bool PixelProbe::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == &m_window) return WindowEvent(pEvent);
    // Z on the focused pane zooms on what it shows.
    auto* pane = dynamic_cast<PicturePane*>(pWatched);
    if (!pane || pEvent->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(pEvent);
    // The keypad flag is ignored, but Z with Shift, Ctrl or Alt is left for others to handle.
    if (key->key() != kZoomKey || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // With nothing in view no window opens, yet the key still counts as handled. The centre rounds
    // down: columns 0 to 9 give column 4.
    if (const QRect shown = pane->PixelsInView(); !shown.isEmpty()) OpenZoom(*pane, shown.center());
    return true;
}

// Returning true keeps the event from the window. Pointer moves and leaving are only noted and
// passed on, while a tooltip request or a double-click is consumed once it has been answered here.
bool PixelProbe::WindowEvent(QEvent* pEvent)
{
    switch (pEvent->type()) {
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(pEvent);
            const QPointF at = PointerAt(help->pos());
            // A visible tip brings this branch into play even without a hit: ShowToolTip then
            // finds no text and hides the old tip.
            if (HitTest(at) || QToolTip::isVisible()) {
                ShowToolTip(at, help->globalPos());
                return true;
            }
            // The window's own tooltip belongs to its background: over a
            // control that has none of its own, nothing shows.
            if (m_window.childAt(help->pos())) {
                QToolTip::hideText();
                return true;
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(pEvent);
            // Stored before the tip is considered, with its fractions, because PointerAt and
            // PointedText read it later.
            m_pointer = mouse->position();
            // A tip already showing follows the pointer from pixel to pixel.
            if (QToolTip::isVisible() && mouse->buttons() == Qt::NoButton)
                ShowToolTip(mouse->position(), mouse->globalPosition().toPoint());
            return false;
        }
        case QEvent::Leave:
            // From here PointedText is empty, and PointerAt falls back on the rounded position.
            m_pointer.reset();
            return false;
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(pEvent);
            if (mouse->button() != Qt::LeftButton) return false;
            const auto hit = HitTest(mouse->position());
            if (!hit) return false;
            QToolTip::hideText();
            OpenZoom(*hit->first, hit->second);
            return true;
        }
        default:
            return false;
    }
}

void NoteSourcePicture(CDialogEx& dialog, bool bHasPicture)
{
    PixelProbe* inspector = PixelProbe::Find(dialog);
    if (!inspector) return;
    PaneMeaning source;
    source.kind = PaneMeaning::Kind::Picture;
    if (!bHasPicture) {
        source.kind = PaneMeaning::Kind::Placeholder;
        source.note = QStringLiteral("the picture could not be read, so a grey placeholder stands in for it");
    }
    // Both source panes get the same meaning, so that either one describes the picture alike.
    for (int nId : {IDC_ORIGINAL_TOP, IDC_ORIGINAL_BOTTOM}) inspector->SetMeaning(nId, source);
    inspector->Views().SetView(QPoint());
}

void NoteAppliedPictures(CDialogEx& dialog, std::wstring_view imageType, const SamplingScheme& scheme,
                         const Conversion& conversion)
{
    PixelProbe* inspector = PixelProbe::Find(dialog);
    if (!inspector) return;
    try {
        // Both source panes show the source picture; the panes' pictures were made from it.
        const PicturePane* source = inspector->Pane(IDC_ORIGINAL_TOP);
        // Copying shares the pixels and allocates nothing. Without the pane, the meanings are made
        // from a null picture.
        const PanePicture original = source ? source->Picture() : PanePicture();
        inspector->SetMeaning(IDC_COMPRESSED, ComponentMeaning(imageType, scheme, conversion, original));
        inspector->SetMeaning(IDC_RECONSTRUCTED, ReconstructionMeaning(scheme, conversion, original));
    } catch (const std::bad_alloc&) {
        // The Apply has succeeded: rather no tooltips than wrong ones.
        inspector->SetMeaning(IDC_COMPRESSED, PaneMeaning{});
        // Both are reset even if only the second meaning failed, since the first may already have
        // been replaced, and one pane would then describe this Apply while the other still
        // described the last.
        inspector->SetMeaning(IDC_RECONSTRUCTED, PaneMeaning{});
    }
}
