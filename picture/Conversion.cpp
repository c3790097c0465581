// Between the core's packed bottom-up BGR buffers and QImage.
#include <cstring>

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

std::vector<std::uint8_t> BgrFromQImage(const QImage& image)
{
    if (image.isNull()) return {};
    // Converting to a format without alpha keeps the colour channels of a
    // straight (not premultiplied) image as they are.
    const QImage bgr = image.format() == QImage::Format_BGR888
                           ? image
                           : image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : image.format())
                                 .convertToFormat(QImage::Format_BGR888);
    if (bgr.isNull()) throw std::bad_alloc();
    const std::int32_t width = bgr.width();
    const std::int32_t height = bgr.height();
    std::vector<std::uint8_t> pixels(RowBytes(width) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(height - 1 - y) * RowBytes(width), bgr.constScanLine(y),
                    RowBytes(width));
    return pixels;
}
