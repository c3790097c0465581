/*
 * Reaches a window's widget through its handle to read or set its rectangle, and paints a static
 * control: the frame first, then inside it the icon or, without one, the text.
 */
#include "Wnd.h"

#include <QPainter>

void CWnd::GetWindowRect(CRect* pRect) const
{
    const QWidget* widget = GetWidget();
    // Without a widget the caller's rectangle keeps its old values.
    if (!widget) return;
    const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
    *pRect = CRect{topLeft.x(), topLeft.y(), topLeft.x() + widget->width(), topLeft.y() + widget->height()};
}

BOOL CWnd::SetWindowPos(const CWnd* /*pWndInsertAfter: always the top*/, int x, int y, int cx, int cy, UINT)
{
    QWidget* widget = GetWidget();
    if (!widget) return FALSE;
    widget->setGeometry(x, y, cx, cy);
    widget->raise();
    return TRUE;
}

CStaticWnd::CStaticWnd(QWidget* pParent, const QString& text, bool bClientEdge) : QFrame(pParent), m_text(text)
{
    if (bClientEdge) setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
}

void CStaticWnd::SetIcon(HICON hIcon)
{
    // A null handle clears the icon, so the next paint shows the text.
    m_icon = hIcon ? hIcon->icon : QIcon();
    update();
}

QSize CStaticWnd::sizeHint() const
{
    return m_icon.isNull() ? QFrame::sizeHint() : QSize(32, 32);
}

void CStaticWnd::paintEvent(QPaintEvent* pEvent)
{
    // This must come before the painter below, as a widget takes one active painter at a time.
    QFrame::paintEvent(pEvent);  // the edge
    QPainter painter(this);
    const QRect client = contentsRect();
    // Keeps an icon or text larger than the contents off the edge.
    painter.setClipRect(client);
    if (!m_icon.isNull()) {
        m_icon.paint(&painter, QRect(client.topLeft(), QSize(32, 32)));
        return;
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(client, kTextFlags, m_text);
}
