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
    // Converted a band of rows at a time, so that no second picture of the
    // full size is ever made. An image with alpha is first made straight
    // (not premultiplied): dropping alpha then keeps the colours as stored.
    // A band stays within 64 KiB (or is one row): Qt hands larger
    // conversions to its own pool of threads and waits for them, which
    // waits for ever where those threads cannot be started (an address-space
    // limit), and would only compete with the caller's threads anyway.
    constexpr qsizetype kQtSegmentBytes = 64 * 1024;
    const auto kBandRows = static_cast<std::int32_t>(std::max<qsizetype>(1, kQtSegmentBytes / image.bytesPerLine()));
    const bool asStored = image.format() == QImage::Format_BGR888;
    for (std::int32_t top = 0; top < height; top += kBandRows) {
        const std::int32_t rows = std::min(kBandRows, height - top);
        QImage band = asStored ? image : image.copy(0, top, width, rows);
        if (band.hasAlphaChannel()) band = band.convertToFormat(QImage::Format_ARGB32);
        band = band.convertToFormat(QImage::Format_BGR888);
        if (band.isNull()) throw std::bad_alloc();
        const std::int32_t first = asStored ? top : 0;  // in the whole image, or in its band
        for (std::int32_t y = 0; y < rows; ++y)
            std::memcpy(bgrBottomUp + static_cast<std::size_t>(height - 1 - top - y) * RowBytes(width),
                        band.constScanLine(first + y), RowBytes(width));
    }
}

std::vector<std::uint8_t> BgrFromQImage(const QImage& image)
{
    if (image.isNull()) return {};
    std::vector<std::uint8_t> pixels(RowBytes(image.width()) * static_cast<std::size_t>(image.height()));
    WriteBgrRows(image, pixels.data());
    return pixels;
}
