// What a pane shows, kept so that a command that fails half-way can put it
// back.
#pragma once

#include "winsys/Wnd.h"

class PaneSnapshot {
public:
    explicit PaneSnapshot(CWnd* pWnd) : m_pPane(pWnd ? dynamic_cast<CStaticWnd*>(pWnd->GetWidget()) : nullptr)
    {
        if (m_pPane) m_picture = m_pPane->KeptPicture();
    }
    void Restore() const
    {
        if (m_pPane) m_pPane->RestorePicture(m_picture);
    }

private:
    CStaticWnd* m_pPane;
    CStaticWnd::Picture m_picture;
};
