// The Qt window of a dialog: turns Qt's events into the dialog's messages,
// with Qt's own handling as their default processing. Private to the layer.
#pragma once

#include <QDialog>
#include <QHash>
#include <QMenu>
#include <QPointer>

#include "Dialog.h"

class DialogWindow : public QDialog {
public:
    DialogWindow(CDialogEx& owner, QWidget* pParent);
    ~DialogWindow() override;

    // Every paint of a control that asks for static colours is preceded by
    // a colour request.
    void RequestColoursBeforePaint(QWidget* pWidget, CWnd* pWnd);

    void accept() override { m_owner.SendCommand(IDOK, BN_CLICKED); }
    void reject() override { m_owner.SendCommand(IDCANCEL, BN_CLICKED); }

    QPointer<QMenu> m_pOpenMenu;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    bool HasDefaultButton() const;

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
