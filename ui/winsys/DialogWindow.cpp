#include "DialogWindow.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>

DialogWindow::DialogWindow(CDialogEx& owner, QWidget* pParent) : QDialog(pParent), m_owner(owner)
{
    // The window menu from the keyboard, wherever the focus is.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu), QKeySequence(Qt::ALT | Qt::Key_Space)}) {
        auto* shortcut = new QShortcut(keys, this);
        QObject::connect(shortcut, &QShortcut::activated, this,
                         [this] { m_owner.TrackWindowMenu(mapToGlobal(QPoint(0, 0))); });
    }
    // F1 is the platform's Help command.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    QObject::connect(help, &QShortcut::activated, this, [this] { m_owner.SendCommand(ID_HELP, 0); });
}

DialogWindow::~DialogWindow()
{
    m_owner.m_controls.clear();
}

void DialogWindow::RequestColoursBeforePaint(QWidget* pWidget, CWnd* pWnd)
{
    m_colourRequests.insert(pWidget, pWnd);
    pWidget->installEventFilter(this);
}

bool DialogWindow::eventFilter(QObject* pObject, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::Paint) {
        const auto found = m_colourRequests.constFind(pObject);
        if (found != m_colourRequests.constEnd()) {
            Message msg(WM_CTLCOLOR, CTLCOLOR_STATIC);
            msg.pWnd = *found;
            m_owner.SendMessage(msg);
        }
    }
    return QDialog::eventFilter(pObject, pEvent);
}

void DialogWindow::showEvent(QShowEvent* pEvent)
{
    Send(Message(WM_SHOWWINDOW, static_cast<WPARAM>(TRUE)), [&] { QDialog::showEvent(pEvent); });
}

void DialogWindow::hideEvent(QHideEvent* pEvent)
{
    Send(Message(WM_SHOWWINDOW, static_cast<WPARAM>(FALSE)), [&] { QDialog::hideEvent(pEvent); });
}

void DialogWindow::resizeEvent(QResizeEvent* pEvent)
{
    Message msg(WM_SIZE, isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED);
    msg.lParam = static_cast<LPARAM>((static_cast<unsigned>(height()) & 0xFFFF) << 16 | (width() & 0xFFFF));
    Send(msg, [&] { QDialog::resizeEvent(pEvent); });
}

void DialogWindow::paintEvent(QPaintEvent* pEvent)
{
    Send(Message(WM_PAINT), [&] { QDialog::paintEvent(pEvent); });
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* pEvent)
{
    const QPoint at = pEvent->reason() == QContextMenuEvent::Mouse ? pEvent->globalPos() : mapToGlobal(QPoint());
    m_owner.TrackWindowMenu(at);
    pEvent->accept();
}

void DialogWindow::keyPressEvent(QKeyEvent* pEvent)
{
    // Qt presses the default button on Enter and cancels on Escape. A dialog
    // without a default button gets the OK command.
    const bool enter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
    if (enter && (pEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !HasDefaultButton()) {
        m_owner.SendCommand(IDOK, BN_CLICKED);
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

bool DialogWindow::HasDefaultButton() const
{
    const auto buttons = findChildren<QPushButton*>();
    return std::ranges::any_of(buttons, [](const QPushButton* button) { return button->isDefault(); });
}
