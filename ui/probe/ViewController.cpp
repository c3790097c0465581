/*
 * Keeps a single view offset, in pixels of the source picture, and hands it to the panes, each
 * dividing it by its own steps. One event filter serves both inputs: keys arrive through the
 * panes, mouse events through the dialog window. Arrow keys and drags go to MoveView, which scales
 * a pane's own pixels up to source pixels; SetView then clamps the offset, and ApplyView passes it
 * to the panes and calls the change callback.
 */
#include "ViewController.h"

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <algorithm>

#include "Resource.h"
#include "pane/DevicePixels.h"
#include "pane/PicturePane.h"
#include "winsys/Dialog.h"

// The header spells the ids out as plain numbers; this stops the build if they drift from the
// resource ids.
static_assert(kPaneIds[0] == IDC_ORIGINAL_TOP && kPaneIds[1] == IDC_COMPRESSED && kPaneIds[2] == IDC_ORIGINAL_BOTTOM &&
              kPaneIds[3] == IDC_RECONSTRUCTED);

// The controls must exist by now, since panes are looked up only here. The window, as Qt parent,
// deletes this object.
ViewController::ViewController(CDialogEx& dialog, QWidget& window)
    : QObject(&window), m_dialog(dialog), m_window(window)
{
    for (int nId : kPaneIds) {
        PicturePane* pane = PaneOf(dialog.GetDlgItem(nId));
        if (!pane) continue;
        m_panes.push_back(PaneEntry{pane});
        pane->installEventFilter(this);
    }
    window.installEventFilter(this);
}

ViewController* ViewController::Attach(CDialogEx& dialog)
{
    QDialog* window = dialog.GetDialogWindow();
    if (!window) return nullptr;
    // A second controller would filter the same events and keep a view of its own, so an existing
    // one is handed back.
    if (ViewController* existing = Find(dialog)) return existing;
    return new ViewController(dialog, *window);
}

ViewController* ViewController::Find(const CDialogEx& dialog)
{
    QDialog* window = dialog.GetDialogWindow();
    if (!window) return nullptr;
    // The class has no Q_OBJECT macro, so dynamic_cast tells it from the other children, not
    // qobject_cast or findChild.
    for (QObject* child : window->children())
        if (auto* controller = dynamic_cast<ViewController*>(child)) return controller;
    return nullptr;
}

std::vector<PicturePane*> ViewController::Panes() const
{
    std::vector<PicturePane*> panes;
    for (const PaneEntry& entry : m_panes)
        if (entry.pPane) panes.push_back(entry.pPane);
    return panes;
}

QPoint ViewController::StepsOf(const PicturePane& pane) const
{
    for (const PaneEntry& entry : m_panes)
        if (entry.pPane == &pane) return entry.steps;
    return QPoint(1, 1);
}

void ViewController::SetSteps(const PicturePane& pane, QPoint steps)
{
    // The floor of 1 keeps ApplyView from dividing by zero.
    for (PaneEntry& entry : m_panes)
        if (entry.pPane == &pane) entry.steps = QPoint(std::max(1, steps.x()), std::max(1, steps.y()));
    ApplyView();
}

void ViewController::SetView(QPoint view)
{
    // The source panes show the whole picture's size: they bound the view.
    const PicturePane* source = PaneOf(m_dialog.GetDlgItem(IDC_ORIGINAL_TOP));
    // Without a source pane nothing bounds the view, so it falls back to the top left.
    m_view = source ? source->WindowPlacement().view.Clamped(view) : QPoint();
    ApplyView();
}

void ViewController::MoveView(const PicturePane& pane, QPoint by)
{
    const QPoint steps = StepsOf(pane);
    // With steps of 2, an arrow key's 16 pixels become 32 source pixels, which ApplyView divides
    // back to 16 for that pane.
    SetView(m_view + QPoint(by.x() * steps.x(), by.y() * steps.y()));
}

void ViewController::ApplyView()
{
    // Division drops the remainder: with a column step of 2, view column 5 gives sample 2, which
    // covers columns 4 and 5.
    for (const PaneEntry& entry : m_panes)
        if (entry.pPane) entry.pPane->SetViewOffset(QPoint(m_view.x() / entry.steps.x(), m_view.y() / entry.steps.y()));
    if (m_viewChanged) m_viewChanged();
}

// The panes join the keyboard's tab order after the template's controls.
// This waits until the dialog is first shown, so that the first focus still
// goes to the first control of the template.
void ViewController::TakeKeyboardFocus()
{
    // A window gets a Show event each time it reappears; the tab order is set up on the first one
    // only.
    if (m_bFocusTaken) return;
    m_bFocusTaken = true;
    CWnd* pLast = m_dialog.GetDlgItem(IDC_USED_SAMPLING);
    QWidget* previous = pLast ? pLast->GetWidget() : nullptr;
    for (PicturePane* pane : Panes()) {
        pane->setFocusPolicy(Qt::TabFocus);
        if (previous) QWidget::setTabOrder(previous, pane);
        previous = pane;
    }
}

bool ViewController::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == &m_window) {
        switch (pEvent->type()) {
            case QEvent::Show:
                TakeKeyboardFocus();
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
                return WindowMouse(*static_cast<QMouseEvent*>(pEvent));
            default:
                break;
        }
        return false;
    }
    auto* pane = dynamic_cast<PicturePane*>(pWatched);
    if (!pane) return false;
    if (pEvent->type() == QEvent::Resize) SetView(m_view);  // more room may show more
    if (pEvent->type() == QEvent::KeyPress) return PaneKey(*pane, *static_cast<QKeyEvent*>(pEvent));
    return false;
}

// The arrow keys move the view, with Shift by what the pane shows, and Home
// takes it back to the top left.
bool ViewController::PaneKey(PicturePane& pane, const QKeyEvent& key)
{
    // Arrow keys can carry the keypad modifier, so it is ignored along with Shift; with Ctrl, Alt
    // or another modifier the key is left to other handlers.
    const auto modifiers = key.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers != Qt::NoModifier) return false;
    const QRect shown = pane.PixelsInView();
    const bool page = key.modifiers() & Qt::ShiftModifier;
    // At least 1, so that a page step still moves when the pane shows no pixels.
    const int across = page ? std::max(1, shown.width()) : kArrowStep;
    const int down = page ? std::max(1, shown.height()) : kArrowStep;
    switch (key.key()) {
        case Qt::Key_Left:
            MoveView(pane, QPoint(-across, 0));
            return true;
        case Qt::Key_Right:
            MoveView(pane, QPoint(across, 0));
            return true;
        case Qt::Key_Up:
            MoveView(pane, QPoint(0, -down));
            return true;
        case Qt::Key_Down:
            MoveView(pane, QPoint(0, down));
            return true;
        case Qt::Key_Home:
            SetView(QPoint());
            return true;
        default:
            return false;
    }
}

void ViewController::EndDrag()
{
    if (m_drag) m_window.unsetCursor();
    m_drag.reset();
}

// Dragging with the left button in a pane moves the view with the pointer,
// by whole pixels of that pane's picture. Gives true while a drag uses the
// event.
bool ViewController::WindowMouse(const QMouseEvent& mouse)
{
    const QPoint device = DevicePixelAt(m_window, mouse.position());
    if (mouse.type() == QEvent::MouseButtonPress) {
        // A press of any button ends a running drag, including one whose release never arrived
        // here.
        EndDrag();
        if (mouse.button() != Qt::LeftButton) return false;
        for (PicturePane* pane : Panes())
            if (pane->isVisible() && QRectF(pane->geometry()).contains(mouse.position())) {
                m_drag = Drag{pane, device};
                break;  // panes do not overlap
            }
        // The press is not consumed, so the window still handles it and double-clicks keep
        // working.
        return false;
    }
    if (mouse.type() == QEvent::MouseButtonRelease) {
        if (mouse.button() == Qt::LeftButton) EndDrag();
        return false;
    }
    if (!m_drag || !m_drag->pPane || !(mouse.buttons() & Qt::LeftButton)) return false;
    PicturePane& pane = *m_drag->pPane;
    const int scale = PixelScale(pane);
    // Last minus current: pulling the picture left moves the view right.
    const QPoint dragged = m_drag->last - device;
    const QPoint moved(dragged.x() / scale, dragged.y() / scale);
    if (!moved.isNull()) {
        QToolTip::hideText();
        m_window.setCursor(Qt::ClosedHandCursor);  // the picture is held
        MoveView(pane, moved);
        // Only whole picture pixels are used up. At scale 3, going from 100 to 92 gives 8 device
        // pixels, so a move of 2, and `last` becomes 94; the 2 left over count towards the next
        // event. It advances even when the view was clamped, so turning back at an edge moves the
        // picture at once.
        m_drag->last -= moved * scale;
    }
    return true;
}
