/*
 * Keeps a picture's bytes behind a shared pointer to const, so that handing a picture on costs a
 * reference and not a copy. CopyOf duplicates a record's pixels or finds the last duplicate again
 * by its stamp, while Adopt takes over a finished buffer. Readers count rows from the top, and
 * SeenRow turns that into the stored order.
 */
#include "PanePicture.h"

#include <cstring>
#include <new>

#include "BmpImage.h"

namespace {

std::size_t Bytes(int width, int height)
{
    // Widened before multiplying: 30000 x 30000 x 3 is 2.7 billion, more than a 32-bit int holds.
    return 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

PanePicture PanePicture::CopyOf(const CBmpImage& image)
{
    if (!image.HasPixels()) return {};
    // The last copy, for as long as some pane holds it: both source panes
    // show the same record, and share one copy of it.
    static PanePicture::Weak last;
    if (PanePicture shared = last.Lock(); !shared.IsNull() && shared.m_nStamp == image.ContentStamp()) return shared;
    const int w = image.m_infoHeader.biWidth, h = image.m_infoHeader.biHeight;
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[Bytes(w, h)]);
    std::memcpy(copy.get(), image.m_pPixels.get(), Bytes(w, h));
    PanePicture picture = Adopt(std::move(copy), w, h);
    picture.m_nStamp = image.ContentStamp();
    // Held weakly, so the buffer goes with its last holder and the next call then copies afresh.
    last = Weak{picture.m_pixels, w, h, picture.m_nStamp};
    return picture;
}

PanePicture PanePicture::Weak::Lock() const
{
    PanePicture picture;
    picture.m_pixels = pixels.lock();
    if (!picture.m_pixels) return {};
    picture.m_nWidth = width;
    picture.m_nHeight = height;
    picture.m_nStamp = stamp;
    return picture;
}

PanePicture PanePicture::Adopt(std::unique_ptr<std::uint8_t[]> pixels, std::int32_t width, std::int32_t height)
{
    PanePicture picture;
    if (!pixels || width <= 0 || height <= 0) return picture;
    picture.m_pixels = std::shared_ptr<const std::uint8_t[]>(std::move(pixels));
    picture.m_nWidth = width;
    picture.m_nHeight = height;
    return picture;
}

const std::uint8_t* PanePicture::SeenRow(int y) const
{
    // With 10 rows, seen row 0 is stored row 9, and seen row 9 starts the buffer.
    return m_pixels.get() + Bytes(m_nWidth, m_nHeight - 1 - y);
}

QImage PanePicture::Part(QRect part) const
{
    // The image has the size of the clipped part, which may be smaller than what was asked for.
    part &= Rect();
    if (part.isEmpty()) return {};
    QImage image(part.size(), QImage::Format_RGB32);
    if (image.isNull()) return image;
    for (int y = 0; y < part.height(); ++y) {
        const std::uint8_t* source = At(QPoint(part.left(), part.top() + y));
        auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < part.width(); ++x, source += 3) target[x] = qRgb(source[2], source[1], source[0]);
    }
    return image;
}

bool PanePicture::SamePixelsAs(const std::uint8_t* pPixels) const
{
    if (!m_pixels || !pPixels) return false;
    return pPixels == m_pixels.get() || std::memcmp(m_pixels.get(), pPixels, Bytes(m_nWidth, m_nHeight)) == 0;
}
