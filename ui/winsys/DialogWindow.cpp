// The Qt window of a dialog: turns Qt's events into the dialog's messages,
// with Qt's own handling as their default processing.
#include <QDialog>
#include <QHash>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>

#include "Dialog.h"

class DialogWindow : public QDialog {
public:
    DialogWindow(CDialogEx& owner, QWidget* pParent) : QDialog(pParent), m_owner(owner)
    {
        // F1 is the platform's Help command; Alt+Space opens the window menu.
        auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
        QObject::connect(help, &QShortcut::activated, this, [this] { m_owner.SendCommand(ID_HELP, 0); });
        auto* menu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
        QObject::connect(menu, &QShortcut::activated, this,
                         [this] { m_owner.TrackWindowMenu(mapToGlobal(QPoint(0, 0))); });
    }
    ~DialogWindow() override { m_owner.m_controls.clear(); }

    // Every paint of a control that asks for static colours is preceded by
    // a colour request.
    void RequestColoursBeforePaint(QWidget* pWidget, CWnd* pWnd)
    {
        m_colourRequests.insert(pWidget, pWnd);
        pWidget->installEventFilter(this);
    }

    void accept() override { m_owner.SendCommand(IDOK, BN_CLICKED); }
    void reject() override { m_owner.SendCommand(IDCANCEL, BN_CLICKED); }

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint && m_colourRequests.contains(pObject)) {
            Message msg(WM_CTLCOLOR, CTLCOLOR_STATIC);
            msg.pWnd = m_colourRequests.value(pObject);
            m_owner.SendMessage(msg);
        }
        return QDialog::eventFilter(pObject, pEvent);
    }
    void showEvent(QShowEvent* pEvent) override
    {
        Send(Message(WM_SHOWWINDOW, WPARAM{TRUE}), [&] { QDialog::showEvent(pEvent); });
    }
    void hideEvent(QHideEvent* pEvent) override
    {
        Send(Message(WM_SHOWWINDOW, WPARAM{FALSE}), [&] { QDialog::hideEvent(pEvent); });
    }
    void resizeEvent(QResizeEvent* pEvent) override
    {
        Message msg(WM_SIZE, isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED);
        msg.lParam = LPARAM{height() & 0xFFFF} << 16 | LPARAM{width() & 0xFFFF};
        Send(msg, [&] { QDialog::resizeEvent(pEvent); });
    }
    void paintEvent(QPaintEvent* pEvent) override
    {
        Send(Message(WM_PAINT), [&] { QDialog::paintEvent(pEvent); });
    }
    // Qt presses the default button on Enter and cancels on Escape. A dialog
    // without a default button gets the OK command.
    void keyPressEvent(QKeyEvent* pEvent) override
    {
        const bool enter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
        const auto buttons = findChildren<QPushButton*>();
        const bool hasDefault = std::ranges::any_of(buttons, [](const QPushButton* b) { return b->isDefault(); });
        if (enter && (pEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !hasDefault)
            m_owner.SendCommand(IDOK, BN_CLICKED);
        else
            QDialog::keyPressEvent(pEvent);
    }

private:
    // Sends a message for a Qt event to the dialog; its default processing
    // is Qt's own handling of that event.
    template <class QtDefault>
    void Send(Message msg, QtDefault qtDefault)
    {
        msg.defaultAction = [&] { qtDefault(); };
        m_owner.SendMessage(msg);
    }

    CDialogEx& m_owner;
    QHash<QObject*, CWnd*> m_colourRequests;
};

std::unique_ptr<QDialog> CDialogEx::MakeWindow(QWidget* pParent)
{
    return std::make_unique<DialogWindow>(*this, pParent);
}

void CDialogEx::RequestColoursBeforePaint(QDialog& window, QWidget* pWidget, CWnd* pWnd)
{
    if (auto* dialogWindow = dynamic_cast<DialogWindow*>(&window))
        dialogWindow->RequestColoursBeforePaint(pWidget, pWnd);
}
