/*
 * Listens to the events of the picture panes and of the whole application and turns them into a
 * pane's menu, copied pixel values or a saved picture file. Attach needs the dialog's PixelProbe
 * to be there already and makes one object per window, which the window owns. eventFilter settles
 * the copy keys first and menu requests after them. The menu's save entry leads through
 * SavePaneAs, which asks for a file name, to Save, which encodes on a worker and tells of a
 * failure once that has ended.
 */
#include "PaneCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <functional>
#include <memory>
#include <new>

#include "App.h"
#include "OrtavelDlg.h"
#include "Resource.h"
#include "SavePane.h"
#include "pane/PicturePane.h"
#include "probe/PixelProbe.h"
#include "probe/ViewController.h"
#include "probe/ViewStatus.h"

namespace {

// The modifiers must match exactly, apart from the keypad flag, which is masked off: Shift+F10
// counts, Ctrl+Shift+F10 does not.
bool IsMenuKey(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
           (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

// "The Lower Original Image pane was not saved: cannot write ...: No space
// left on device."
CString NotSavedMessage(const QString& paneTitle, const std::string& cause)
{
    // Both arguments go in with one call, so a "%1" or "%2" inside the title or a file name is
    // left as it is.
    QString text = QStringLiteral("The %1 pane was not saved: %2").arg(paneTitle, QString::fromStdString(cause));
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text.toStdWString();
}

}  // namespace

PaneCommands::PaneCommands(COrtavelDlg& dialog, QWidget& window, PixelProbe& probe)
    : QObject(&window), m_dialog(dialog), m_window(window), m_probe(probe)
{
    // An event for a pane comes through the application's filter first. Returning true there stops
    // it, so the pane's own filter does not handle it a second time.
    for (int nId : kPaneIds)
        if (PicturePane* pane = probe.Pane(nId)) pane->installEventFilter(this);
    // Ctrl+C goes to whichever control has the focus: it is heard before it.
    qApp->installEventFilter(this);
}

PaneCommands::~PaneCommands()
{
    // Taken off before the members that eventFilter uses are destroyed.
    qApp->removeEventFilter(this);
}

PaneCommands* PaneCommands::Attach(COrtavelDlg& dialog)
{
    QDialog* window = dialog.GetDialogWindow();
    PixelProbe* probe = PixelProbe::Find(dialog);
    if (!window || !probe) return nullptr;
    if (PaneCommands* existing = Find(dialog)) return existing;
    return new PaneCommands(dialog, *window, *probe);
}

PaneCommands* PaneCommands::Find(const COrtavelDlg& dialog)
{
    QDialog* window = dialog.GetDialogWindow();
    if (!window) return nullptr;
    // The constructor makes the window the parent, so looking through its direct children is
    // enough.
    for (QObject* child : window->children())
        if (auto* commands = dynamic_cast<PaneCommands*>(child)) return commands;
    return nullptr;
}

bool PaneCommands::CanSave(const PicturePane& pane) const
{
    const PaneMeaning* meaning = m_probe.MeaningOf(pane);
    if (pane.Picture().IsNull() || !meaning) return false;
    if (meaning->kind == PaneMeaning::Kind::Nothing || meaning->kind == PaneMeaning::Kind::Placeholder) return false;
    // While an Apply runs, the two result panes cannot be saved; the source panes still can.
    const bool result = &pane == m_probe.Pane(IDC_COMPRESSED) || &pane == m_probe.Pane(IDC_RECONSTRUCTED);
    return !(result && m_dialog.ApplyRunning());
}

QMenu* PaneCommands::OpenMenu(PicturePane& pane, QPoint globalPos)
{
    if (m_pMenu) m_pMenu->close();
    // What Copy Values copies: the tooltip's text where the menu was asked for.
    const QString pointed = m_probe.PointedText();
    const bool pointedHere = !pointed.isEmpty() && pane.rect().contains(pane.mapFromGlobal(globalPos));
    auto* menu = new QMenu(&m_window);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* save = menu->addAction(QStringLiteral("&Save Pane As..."));
    save->setEnabled(CanSave(pane) && !Saving());
    // The menu does not block, so the pane may be gone by the time the entry is chosen; the
    // guarded pointer is then null and nothing happens.
    QObject::connect(save, &QAction::triggered, this, [this, pPane = QPointer<PicturePane>(&pane)] {
        if (pPane) SavePaneAs(*pPane);
    });
    // The text after the tab is only shown, it registers no shortcut: the key itself is handled in
    // eventFilter.
    QAction* copy = menu->addAction(QStringLiteral("&Copy Values\tCtrl+C"));
    copy->setEnabled(pointedHere);
    // Copies the text captured when the menu opened, wherever the pointer has moved since.
    QObject::connect(copy, &QAction::triggered, this, [pointed] { QApplication::clipboard()->setText(pointed); });
    m_pMenu = menu;
    menu->popup(globalPos);
    return menu;
}

bool PaneCommands::CopyPointedValues()
{
    const QString text = m_probe.PointedText();
    if (text.isEmpty()) return false;
    QApplication::clipboard()->setText(text);
    return true;
}

// Ctrl+C anywhere in the dialog's window while the pointer rests on a
// picture pixel: the control with the focus, such as a combo box's text,
// does not copy then.
bool PaneCommands::IsCopy(QObject* pWatched, QEvent* pEvent) const
{
    // Accepting the ShortcutOverride makes Qt deliver the key as a plain KeyPress instead of
    // triggering a shortcut, so both events must be recognised.
    if (pEvent->type() != QEvent::ShortcutOverride && pEvent->type() != QEvent::KeyPress) return false;
    const auto* widget = qobject_cast<QWidget*>(pWatched);
    // The application's filter also hears other windows, such as message boxes; their Ctrl+C stays
    // their own.
    if (!widget || widget->window() != &m_window) return false;
    return static_cast<QKeyEvent*>(pEvent)->matches(QKeySequence::Copy) && !m_probe.PointedText().isEmpty();
}

bool PaneCommands::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (IsCopy(pWatched, pEvent)) {
        pEvent->accept();
        // Only the KeyPress copies, so that the override before it does not copy as well.
        if (pEvent->type() == QEvent::KeyPress) CopyPointedValues();
        return true;
    }
    auto* pane = dynamic_cast<PicturePane*>(pWatched);
    if (!pane) return false;
    switch (pEvent->type()) {
        case QEvent::ContextMenu: {
            const auto* context = static_cast<QContextMenuEvent*>(pEvent);
            // A menu asked for without the mouse opens at the pane's centre: for a pane of 300 by
            // 200 pixels, at (149, 99) within it.
            OpenMenu(*pane, context->reason() == QContextMenuEvent::Mouse ? context->globalPos()
                                                                          : pane->mapToGlobal(pane->rect().center()));
            return true;
        }
        // The pane's own menu, not the window menu, when the pane has the focus.
        case QEvent::ShortcutOverride:
            if (!IsMenuKey(*static_cast<QKeyEvent*>(pEvent))) return false;
            pEvent->accept();
            return true;
        case QEvent::KeyPress:
            if (!IsMenuKey(*static_cast<QKeyEvent*>(pEvent))) return false;
            OpenMenu(*pane, pane->mapToGlobal(pane->rect().center()));
            return true;
        default:
            return false;
    }
}

void PaneCommands::SavePaneAs(PicturePane& pane)
{
    const PaneMeaning* meaning = m_probe.MeaningOf(pane);
    // Asked again although the menu entry was enabled: an Apply or another save may have begun
    // while the menu stood open.
    if (!meaning || !CanSave(pane) || Saving()) return;
    const std::filesystem::path suggested = SuggestedPaneName(m_dialog.PicturePath(), *meaning);
    const std::filesystem::path chosen = ChooseSaveName(&m_window, QString::fromStdU16String(suggested.u16string()));
    if (chosen.empty()) return;
    const Result<std::filesystem::path> file = PaneFileFor(chosen);
    if (!file) {
        AfxMessageBox(NotSavedMessage(m_probe.PaneTitle(pane), file.error()));
        return;
    }
    Save(pane, *file);
}

// The picture is shared, never changed: the worker encodes it while the
// pane may already show another.
void PaneCommands::Save(PicturePane& pane, const std::filesystem::path& file)
{
    // Shared by both functions below: the work writes the outcome, and `finished` reads it
    // afterwards.
    auto result = std::make_shared<Result<void>>();
    std::function<void()> work = [picture = pane.Picture(), file, result] {
        try {
            *result = SavePanePicture(picture, file);
        } catch (const std::bad_alloc&) {
            *result = Failure("there is not enough memory to encode it");
        }
    };
    // The title is taken now, so that `finished` does not need the pane any more.
    std::function<void()> finished = [this, title = m_probe.PaneTitle(pane), result] {
        // Cleared before the message box, which would otherwise keep the "Saving" note standing
        // until it is closed.
        if (ViewStatus* status = ViewStatus::Find(m_dialog)) status->SetWork(ViewStatus::Work::Save, {});
        if (!*result) AfxMessageBox(NotSavedMessage(title, result->error()));
    };
    m_saver.Start(std::move(work), std::move(finished));
    // `finished` clears the note, so it is set only while the work still runs; set after that, it
    // would stay.
    if (ViewStatus* status = ViewStatus::Find(m_dialog); status && m_saver.Busy())
        status->SetWork(ViewStatus::Work::Save,
                        QStringLiteral("Saving %1").arg(QString::fromStdU16String(file.filename().u16string())));
}
