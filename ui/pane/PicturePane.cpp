#include "PicturePane.h"

#include <QPainter>
#include <algorithm>

#include "BmpImage.h"
#include "DevicePixels.h"
#include "Enlarge.h"

namespace {

// The picture's top-left corner sits this far below the top of the client
// area at the template's font, so that the caption stays visible; a larger
// caption font moves it further down.
constexpr int kPictureTop = 20;
constexpr int kCaptionHeight = 13;

}  // namespace

PicturePane::PicturePane(QWidget* pParent, const QString& text) : QFrame(pParent), m_text(text)
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);  // the client edge: two pixels on every side
}

QRect PicturePane::RegionFor(int nPaneWidth, int nPaneHeight) const
{
    const int top = std::max(kPictureTop, fontMetrics().height() + kPictureTop - kCaptionHeight);
    return QRect(0, top, nPaneWidth - 3, nPaneHeight + 3);
}

PicturePane* PaneOf(const CWnd* pWnd)
{
    return pWnd ? dynamic_cast<PicturePane*>(pWnd->GetWidget()) : nullptr;
}

QRect PicturePane::RegionNow(const Content& content) const
{
    return QRect(content.region.topLeft(), content.region.size() + (size() - content.paneSize));
}

void PicturePane::ShowRecord(const CBmpImage& image, QRect region)
{
    PanePicture next;
    if (image.HasPixels()) next = KeepsPixelsOf(image) ? m_content.picture : PanePicture::CopyOf(image);
    ShowPicture(std::move(next), region);
    if (image.HasPixels()) m_nMatchedStamp = image.ContentStamp();
}

bool PicturePane::KeepsPixelsOf(const CBmpImage& image) const
{
    const PanePicture& kept = m_content.picture;
    if (kept.IsNull() || kept.Size() != QSize(image.m_infoHeader.biWidth, image.m_infoHeader.biHeight)) return false;
    return m_nMatchedStamp == image.ContentStamp() || kept.SamePixelsAs(image.m_pPixels.get());
}

void PicturePane::ShowPicture(PanePicture picture, QRect region)
{
    // Pixels equal to those shown are no new picture; the comparison ends at
    // the first byte that differs.
    const PanePicture& kept = m_content.picture;
    if (!picture.SharesPixelsWith(kept) && !kept.IsNull() && picture.Size() == kept.Size() &&
        kept.SamePixelsAs(picture.Pixels()))
        picture = kept;
    region.setLeft(std::max(0, region.left()));
    region.setTop(std::max(0, region.top()));
    Content next{std::move(picture), region, size(), m_content.offset};
    if (next.picture.SharesPixelsWith(m_content.picture) && RegionNow(next) == RegionNow(m_content)) return;
    m_content = std::move(next);
    m_content.offset = WindowPlacement().view.Clamped(m_content.offset);
    m_nMatchedStamp = m_content.picture.SourceStamp();
    ++m_nPictureChanges;
    update();
    TellWatchers();
}

void PicturePane::Restore(const Content& content)
{
    m_content = content;
    m_nMatchedStamp = m_content.picture.SourceStamp();
    update();
    TellWatchers();
}

void PicturePane::SetViewOffset(QPoint offset)
{
    const QPoint clamped = WindowPlacement().view.Clamped(offset);
    if (clamped == m_content.offset) return;
    m_content.offset = clamped;
    update();
}

PicturePane::Placement PicturePane::PlacementOn(const QTransform& toDevice) const
{
    const QRect client = contentsRect();
    const QRect region = RegionNow(m_content).translated(client.topLeft());
    const QRect area = CoveredDevicePixels(toDevice, client) & CoveredDevicePixels(toDevice, region);
    return {area.topLeft(), PaneView{m_content.picture.Size(), area.size(), PixelScale(*this), m_content.offset}};
}

PicturePane::Placement PicturePane::WindowPlacement() const
{
    return PlacementOn(WindowDeviceTransform(*this));
}

std::optional<QPoint> PicturePane::PixelAt(QPointF windowPos) const
{
    const Placement at = WindowPlacement();
    return at.view.PixelAt(DevicePixelAt(*window(), windowPos) - at.start);
}

QRectF PicturePane::ShownArea() const
{
    const Placement at = WindowPlacement();
    const QRect shown = at.view.Shown().translated(at.start);
    if (shown.isEmpty()) return {};
    // Whole device pixels of the window back to the pane's coordinates.
    const QTransform toPane = WindowDeviceTransform(*this).inverted();
    return toPane.mapRect(QRectF(shown.topLeft(), QSizeF(shown.size())));
}

void PicturePane::WatchPicture(QObject* pWatcher, std::function<void()> onChange)
{
    m_watchers.emplace_back(pWatcher, std::move(onChange));
}

void PicturePane::TellWatchers()
{
    // Allocates nothing, so that putting a picture back after a failed
    // allocation cannot fail in turn.
    std::erase_if(m_watchers, [](const auto& watcher) { return watcher.first.isNull(); });
    for (std::size_t i = 0; i < m_watchers.size(); ++i) {
        if (m_watchers[i].first.isNull()) continue;
        const std::function<void()> onChange = m_watchers[i].second;  // the call may add a watcher
        onChange();
    }
}

void PicturePane::resizeEvent(QResizeEvent* pEvent)
{
    QFrame::resizeEvent(pEvent);
    m_content.offset = WindowPlacement().view.Clamped(m_content.offset);
}

// The keyboard's pane, plainly: its edge and its caption in the colours of
// a selection.
void PicturePane::PaintFocus(QPainter& painter) const
{
    const QColor highlight = palette().color(QPalette::Highlight);
    const int edge = frameWidth();
    const QRect outer = rect();
    painter.fillRect(QRect(outer.topLeft(), QSize(outer.width(), edge)), highlight);
    painter.fillRect(QRect(QPoint(outer.left(), outer.bottom() - edge + 1), QSize(outer.width(), edge)), highlight);
    painter.fillRect(QRect(outer.topLeft(), QSize(edge, outer.height())), highlight);
    painter.fillRect(QRect(QPoint(outer.right() - edge + 1, outer.top()), QSize(edge, outer.height())), highlight);
    const QRect client = contentsRect();
    const QRect caption = painter.boundingRect(client, kTextFlags, Text()).adjusted(0, 0, 2, 0) & client;
    painter.fillRect(caption, highlight);
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.drawText(client, kTextFlags, Text());
}

void PicturePane::paintEvent(QPaintEvent* pEvent)
{
    QFrame::paintEvent(pEvent);  // the edge
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), kTextFlags, m_text);
    if (hasFocus()) PaintFocus(painter);
    const QTransform toDevice = painter.deviceTransform();
    const Placement at = PlacementOn(toDevice);
    const QRect shown = at.view.Shown();
    if (shown.isEmpty()) return;
    // The pixels in view, enlarged to whole device pixels and drawn one to
    // one into the device pixels the view covers.
    const QRect pixels = at.view.PixelsInView();
    QImage part = EnlargedNearest(m_content.picture.Part(pixels), QRect(QPoint(0, 0), pixels.size()),
                                  pixels.size() * at.view.scale);
    if (part.isNull()) return;  // no memory for this paint; the next one tries again
    part.setDevicePixelRatio(toDevice.m11());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(toDevice.inverted().map(QPointF(at.start)), part, QRectF(QPointF(0, 0), QSizeF(shown.size())));
}
