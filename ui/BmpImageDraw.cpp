// Painting a picture record into a pane of a dialog.
#include "BmpImage.h"
#include "pane/PicturePane.h"

void CBmpImage::Draw(HWND hWnd, std::int32_t nPaneWidth, std::int32_t nPaneHeight)
{
    MakePlaceholderIfEmpty(nPaneWidth, nPaneHeight);
    PicturePane* pane = hWnd ? dynamic_cast<PicturePane*>(hWnd->pWidget) : nullptr;
    if (!pane) return;
    // The pane keeps the picture and clips the region to its client area.
    pane->ShowRecord(*this, pane->RegionFor(nPaneWidth, nPaneHeight));
}
