// What a pane shows, kept so that a command that fails half-way can put it
// back.
#pragma once

#include "pane/PicturePane.h"

class PaneSnapshot {
public:
    explicit PaneSnapshot(const CWnd* pWnd) : m_pPane(PaneOf(pWnd))
    {
        if (m_pPane) m_content = m_pPane->Kept();
    }
    void Restore() const
    {
        if (m_pPane) m_pPane->Restore(m_content);
    }

private:
    PicturePane* m_pPane;
    PicturePane::Content m_content;
};
