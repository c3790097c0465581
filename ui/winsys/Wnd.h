// Windows of the layer: CWnd, the handle-holding face of a control that the
// dialog code works with, and the static control, for which Qt has no exact
// counterpart.
#pragma once

#include <QFrame>
#include <QIcon>

#include "WinTypes.h"

class CWnd {
public:
    HWND m_hWnd = nullptr;

    QWidget* GetWidget() const { return m_hWnd ? m_hWnd->pWidget : nullptr; }

    // The outer rectangle in screen coordinates (logical pixels).
    void GetWindowRect(CRect* pRect) const;
    // Moves and sizes a child in its parent's client coordinates (logical
    // pixels, as the template's) and puts it on top of its siblings; the
    // dialog uses no flags.
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
};

struct HICON__ {
    QIcon icon;
};

// A static control: its text at the top left of its client area, or an icon;
// with WS_EX_CLIENTEDGE a sunken edge of two pixels on every side, the client
// area inside it.
class CStaticWnd : public QFrame {
public:
    CStaticWnd(QWidget* pParent, const QString& text, bool bClientEdge);

    void SetIcon(HICON hIcon);
    const QIcon& Icon() const { return m_icon; }
    const QString& Text() const { return m_text; }

    // How the text is laid out in the client area.
    static constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    QSize sizeHint() const override;

private:
    QString m_text;
    QIcon m_icon;
};
