// Painting a picture record into a pane of a dialog.
#include "BmpImage.h"
#include "winsys/Wnd.h"

namespace {

// The picture's top-left corner sits this far below the top of the pane's
// client area, so that the pane's caption stays visible. Like the pane sizes
// given to Draw, logical pixels: they grow with the layout at a display
// scale above 1.
constexpr int kPictureTop = 20;

}  // namespace

void CBmpImage::Draw(HWND hWnd, std::int32_t nPaneWidth, std::int32_t nPaneHeight)
{
    MakePlaceholderIfEmpty(nPaneWidth, nPaneHeight);
    auto* pane = hWnd ? dynamic_cast<CStaticWnd*>(hWnd->pWidget) : nullptr;
    if (!pane) return;
    // The pane keeps the picture and paints it at every repaint: the region
    // of (width - 3) x (height + 3) pixels from the picture's top-left corner.
    pane->ShowPicture(*this, 0, ToDevice(*pane, kPictureTop), ToDevice(*pane, nPaneWidth - 3),
                      ToDevice(*pane, nPaneHeight + 3));
}
