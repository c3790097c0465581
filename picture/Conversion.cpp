// Between the core's packed bottom-up BGR buffers and QImage.
#include <algorithm>
#include <cstring>
#include <new>

#include "Picture.h"

namespace {

std::size_t RowBytes(std::int32_t width)
{
    return static_cast<std::size_t>(width) * 3;
}

// The image of the buffer's size, its rows in top-down order; each row is
// handed to `copyRow` with its source row in the buffer.
template <class CopyRow>
QImage FlippedRows(const std::uint8_t* bgrBottomUp, std::int32_t width, std::int32_t height, QImage::Format format,
                   CopyRow copyRow)
{
    if (width <= 0 || height <= 0) return {};
    QImage image(width, height, format);
    if (image.isNull()) return image;
    for (std::int32_t y = 0; y < height; ++y)
        copyRow(image.scanLine(y), bgrBottomUp + static_cast<std::size_t>(height - 1 - y) * RowBytes(width));
    return image;
}

// Qt converts an image of 2^17 pixels or more on threads of its own pool
// and waits for them; where no thread can be started (too little memory) it
// would wait for ever. Bands of fewer pixels are converted on the calling
// thread. Calls band(top, rows) for bands that cover the image in order
// while it gives true.
template <class Band>
void ForEachBand(const QImage& image, Band band)
{
    constexpr std::int32_t kBandPixels = 1 << 16;
    const std::int32_t rowsPerBand = std::max(1, kBandPixels / std::max(image.width(), 1));
    for (std::int32_t top = 0; top < image.height(); top += rowsPerBand)
        if (!band(top, std::min(rowsPerBand, image.height() - top))) return;
}

}  // namespace

QImage ToQImage(const std::uint8_t* bgrBottomUp, std::int32_t width, std::int32_t height)
{
    return FlippedRows(bgrBottomUp, width, height, QImage::Format_RGB888, [width](uchar* target, const uchar* source) {
        for (std::int32_t x = 0; x < width; ++x) {
            target[x * 3 + 0] = source[x * 3 + 2];
            target[x * 3 + 1] = source[x * 3 + 1];
            target[x * 3 + 2] = source[x * 3 + 0];
        }
    });
}

QImage ToBgrQImage(const std::uint8_t* bgrBottomUp, std::int32_t width, std::int32_t height)
{
    return FlippedRows(bgrBottomUp, width, height, QImage::Format_BGR888,
                       [width](uchar* target, const uchar* source) { std::memcpy(target, source, RowBytes(width)); });
}

void WriteBgrRows(const QImage& image, std::uint8_t* bgrBottomUp)
{
    const std::int32_t width = image.width();
    const std::int32_t height = image.height();
    // An image with alpha is first made straight (not premultiplied):
    // dropping alpha then keeps the colours as stored.
    const bool asStored = image.format() == QImage::Format_BGR888;
    ForEachBand(image, [&](std::int32_t top, std::int32_t rows) {
        QImage band = asStored ? image : image.copy(0, top, width, rows);
        if (band.hasAlphaChannel()) band = band.convertToFormat(QImage::Format_ARGB32);
        band = band.convertToFormat(QImage::Format_BGR888);
        if (band.isNull()) throw std::bad_alloc();
        const std::int32_t first = asStored ? top : 0;  // in the whole image, or in its band
        for (std::int32_t y = 0; y < rows; ++y)
            std::memcpy(bgrBottomUp + static_cast<std::size_t>(height - 1 - top - y) * RowBytes(width),
                        band.constScanLine(first + y), RowBytes(width));
        return true;
    });
}

bool HasTransparency(const QImage& image)
{
    if (!image.hasAlphaChannel()) return false;
    bool transparent = false;
    ForEachBand(image, [&](std::int32_t top, std::int32_t rows) {
        const QImage alpha = image.copy(0, top, image.width(), rows).convertToFormat(QImage::Format_Alpha8);
        if (alpha.isNull()) throw std::bad_alloc();
        for (int y = 0; y < alpha.height() && !transparent; ++y)
            transparent = !std::all_of(alpha.constScanLine(y), alpha.constScanLine(y) + alpha.width(),
                                       [](uchar a) { return a == 255; });
        return !transparent;
    });
    return transparent;
}

std::vector<std::uint8_t> BgrFromQImage(const QImage& image)
{
    if (image.isNull()) return {};
    std::vector<std::uint8_t> pixels(RowBytes(image.width()) * static_cast<std::size_t>(image.height()));
    WriteBgrRows(image, pixels.data());
    return pixels;
}
