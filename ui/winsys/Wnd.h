// CWnd, the handle-holding face of a window that the dialog code works with.
#pragma once

#include <QIcon>
#include <QWidget>

#include "WinTypes.h"

class CWnd {
public:
    HWND m_hWnd = nullptr;

    QWidget* GetWidget() const { return m_hWnd ? m_hWnd->pWidget : nullptr; }

    // The outer rectangle in screen coordinates (logical pixels).
    void GetWindowRect(CRect* pRect) const
    {
        if (const QWidget* widget = GetWidget()) {
            const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
            *pRect = CRect{topLeft.x(), topLeft.y(), topLeft.x() + widget->width(), topLeft.y() + widget->height()};
        }
    }
    // Moves and sizes a child in its parent's client coordinates (logical
    // pixels, as the template's) and puts it on top of its siblings, after
    // whatever window is named: the dialog uses no flags.
    BOOL SetWindowPos(const CWnd* /*pWndInsertAfter*/, int x, int y, int cx, int cy, UINT /*nFlags*/)
    {
        QWidget* widget = GetWidget();
        if (!widget) return FALSE;
        widget->setGeometry(x, y, cx, cy);
        widget->raise();
        return TRUE;
    }
};

struct HICON__ {
    QIcon icon;
};
