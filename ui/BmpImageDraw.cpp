// Painting a picture record into a pane of a dialog.
#include <QFontMetrics>
#include <algorithm>

#include "BmpImage.h"
#include "pane/PicturePane.h"

namespace {

// The picture's top-left corner sits this far below the top of the pane's
// client area, so that the pane's caption stays visible; a larger caption
// font moves it further down. Like the pane sizes given to Draw, logical
// pixels: they grow with the layout at a display scale above 1.
constexpr int kPictureTop = 20;

int PictureTop(const QWidget& pane)
{
    return std::max(kPictureTop, pane.fontMetrics().height() + kPictureTop - 13);
}

}  // namespace

void CBmpImage::Draw(HWND hWnd, std::int32_t nPaneWidth, std::int32_t nPaneHeight)
{
    MakePlaceholderIfEmpty(nPaneWidth, nPaneHeight);
    PicturePane* pane = hWnd ? dynamic_cast<PicturePane*>(hWnd->pWidget) : nullptr;
    if (!pane) return;
    // The region of (width - 3) x (height + 3) pixels from the picture's
    // top-left corner; the pane clips it to its client area.
    pane->ShowRecord(*this, QRect(0, PictureTop(*pane), nPaneWidth - 3, nPaneHeight + 3));
}
