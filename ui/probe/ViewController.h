// The view the four panes share: the pixel of the source picture shown
// first (top left), moved by dragging in any pane or by the arrow keys of the
// focused pane. The "Compressed Image" pane shows the sample of its own plane
// that stands for that pixel.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

class CDialogEx;
class PicturePane;
class QKeyEvent;
class QMouseEvent;
class QWidget;

class ViewController : public QObject {
public:
    // Starts moving the views of a created dialog's panes; it lives as long
    // as the dialog's window.
    static ViewController* Attach(CDialogEx& dialog);
    static ViewController* Find(const CDialogEx& dialog);

    QPoint View() const { return m_view; }
    void SetView(QPoint view);  // as near as the picture allows
    // Moves the view by `by` pixels of a pane's own picture.
    void MoveView(const PicturePane& pane, QPoint by);
    // Source columns and rows that one pixel of a pane's picture stands for.
    void SetSteps(const PicturePane& pane, QPoint steps);

    // The panes, in the order they take the keyboard focus.
    std::vector<PicturePane*> Panes() const;

    // Called after the view has been set or moved.
    void OnViewChanged(std::function<void()> changed) { m_viewChanged = std::move(changed); }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    struct PaneEntry {
        QPointer<PicturePane> pPane;
        QPoint steps{1, 1};
    };
    // A drag that moves the view: the pane it started in and the device
    // pixel of the window the pointer was last on.
    struct Drag {
        QPointer<PicturePane> pPane;
        QPoint last;
    };

    ViewController(CDialogEx& dialog, QWidget& window);
    QPoint StepsOf(const PicturePane& pane) const;
    void ApplyView();
    void TakeKeyboardFocus();
    bool PaneKey(PicturePane& pane, const QKeyEvent& key);
    bool WindowMouse(const QMouseEvent& mouse);
    void EndDrag();

    CDialogEx& m_dialog;
    QWidget& m_window;
    std::vector<PaneEntry> m_panes;
    QPoint m_view;
    std::optional<Drag> m_drag;
    bool m_bFocusTaken = false;
    std::function<void()> m_viewChanged;
};

// The panes in the order their captions come in the template, which is also
// the order they take the keyboard focus in.
inline constexpr int kPaneIds[] = {1000, 1001, 1002, 1003};

// How far an arrow key moves the view, in pixels of the focused pane's picture.
inline constexpr int kArrowStep = 16;
