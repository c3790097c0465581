// What a user can do with a pane's picture besides looking at it: its own
// context menu (a right-click on the pane, or Shift+F10 and the Menu key
// when it has the focus) with Save Pane As... and Copy Values, and Ctrl+C
// over a pane, which copies what the tooltip there tells.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <filesystem>

#include "WorkerThread.h"

class COrtavelDlg;
class PicturePane;
class PixelProbe;
class QWidget;

class PaneCommands : public QObject {
public:
    // Offers the commands on the panes of a created dialog; they live as
    // long as the dialog's window.
    static PaneCommands* Attach(COrtavelDlg& dialog);
    static PaneCommands* Find(const COrtavelDlg& dialog);
    ~PaneCommands() override;

    // Opens a pane's menu at a point of the screen, without waiting for it.
    QMenu* OpenMenu(PicturePane& pane, QPoint globalPos);
    // The menu that is open, if any.
    QMenu* OpenedMenu() const { return m_pMenu; }

    // Copies what the tooltip tells at the pointer (without the hint on
    // zooming) to the clipboard; false where it points at no pixel.
    bool CopyPointedValues();

    // Asks for a file and saves the pane's picture there, the work on a
    // thread of its own; the status line says so meanwhile, and a failure
    // gets a message. One save at a time.
    void SavePaneAs(PicturePane& pane);
    bool Saving() const { return m_saver.Busy(); }
    // Whether a pane shows a picture that can be saved: not nothing, not
    // the grey placeholder, not a result while an Apply works on it.
    bool CanSave(const PicturePane& pane) const;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    PaneCommands(COrtavelDlg& dialog, QWidget& window, PixelProbe& probe);
    bool IsCopy(QObject* pWatched, QEvent* pEvent) const;
    void Save(PicturePane& pane, const std::filesystem::path& file);

    COrtavelDlg& m_dialog;
    QWidget& m_window;
    PixelProbe& m_probe;
    QPointer<QMenu> m_pMenu;
    WorkerThread m_saver;  // last, so that a save under way ends before the rest
};
