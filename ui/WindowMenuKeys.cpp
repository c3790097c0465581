/*
 * Opens the dialog's window menu from a right-click on its background and from two keys, by an
 * event filter and by shortcuts that lead to the same TrackWindowMenu. Both belong to the dialog's
 * window and go with it; they hold the dialog itself by reference, so it must last as long.
 */
#include "WindowMenuKeys.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QShortcut>

#include "winsys/Dialog.h"

namespace {

// Right-clicks (and the context-menu key) on the dialog's background.
class BackgroundMenu : public QObject {
public:
    BackgroundMenu(CDialogEx& dialog, QDialog& window) : QObject(&window), m_dialog(dialog), m_window(window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pObject != &m_window || pEvent->type() != QEvent::ContextMenu) return false;
        const auto* context = static_cast<QContextMenuEvent*>(pEvent);
        // A menu asked for by key has no pointer position to go by and opens at the window's top
        // left corner.
        m_dialog.TrackWindowMenu(context->reason() == QContextMenuEvent::Mouse ? context->globalPos()
                                                                               : m_window.mapToGlobal(QPoint()));
        return true;
    }

private:
    CDialogEx& m_dialog;
    QDialog& m_window;
};

}  // namespace

void OfferWindowMenu(CDialogEx& dialog)
{
    QDialog* window = dialog.GetDialogWindow();
    if (!window) return;
    new BackgroundMenu(dialog, *window);
    for (const QKeySequence& keys : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
        auto* shortcut = new QShortcut(keys, window);
        QObject::connect(shortcut, &QShortcut::activated, window,
                         [&dialog, window] { dialog.TrackWindowMenu(window->mapToGlobal(QPoint(0, 0))); });
    }
}
