/*
 * Turns packed bottom-up BGR pixels into the bytes of a picture file, and converts between such
 * buffers and Qt's top-down RGB images. The writable formats are a fixed list narrowed to what Qt
 * reports at run time, so they vary with the installed plugins, while BMP goes through EncodeBmp24
 * and is offered regardless. Other formats pass through BgrToQImage and are written into memory,
 * so an encoder's error comes back as a Failure with Qt's text. The two pixel conversions undo
 * each other's row flip and channel swap.
 */
#include "OutputFormats.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <array>

#include "BmpWriter.h"

namespace {

// Lossless formats of Qt that keep 8 bits per colour channel, when its
// plugins for them are installed.
constexpr std::array<std::string_view, 4> kLosslessQtFormats = {"png", "ppm", "tif", "tiff"};

// Lower-casing comes before the sort, so that "PNG" and "png" end up side by side and unique,
// which drops only neighbours, removes one. WritableFormats needs the sorted order for its binary
// search.
std::vector<std::string> Names(const QList<QByteArray>& formats)
{
    std::vector<std::string> names;
    for (const QByteArray& format : formats) names.push_back(format.toLower().toStdString());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace

std::vector<std::string> WritableFormats()
{
    std::vector<std::string> formats{"bmp"};
    const std::vector<std::string> qt = Names(QImageWriter::supportedImageFormats());
    // Walks the fixed list rather than Qt's, so the order after "bmp" does not depend on the
    // plugins.
    for (const std::string_view format : kLosslessQtFormats)
        if (std::binary_search(qt.begin(), qt.end(), format)) formats.emplace_back(format);
    return formats;
}

std::vector<std::string> QtReadableFormats()
{
    return Names(QImageReader::supportedImageFormats());
}

std::string FormatList(const std::vector<std::string>& formats, std::string_view prefix)
{
    std::string list;
    for (const std::string& format : formats) list += (list.empty() ? "" : ", ") + std::string(prefix) + format;
    return list;
}

Result<std::vector<std::uint8_t>> EncodeOutput(const std::uint8_t* bgrBottomUp, std::int32_t width, std::int32_t height,
                                               std::string_view format)
{
    if (format == "bmp") return EncodeBmp24(bgrBottomUp, width, height);
    const QImage image = BgrToQImage(bgrBottomUp, width, height);
    if (image.isNull()) return Failure("there is not enough memory to encode it");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is given by name because a buffer has no file extension to choose it by.
    QImageWriter writer(&buffer, QByteArray(format.data(), static_cast<qsizetype>(format.size())));
    if (!writer.write(image)) return Failure(writer.errorString().toStdString());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    return std::vector<std::uint8_t>(data, data + bytes.size());
}

QImage BgrToQImage(const std::uint8_t* bgrBottomUp, std::int32_t width, std::int32_t height)
{
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull()) return image;
    for (std::int32_t y = 0; y < height; ++y) {
        // With a height of 3, image row 0 reads buffer row 2. The factors are widened first, so
        // the offset is not computed in 32 bits.
        const std::uint8_t* source = bgrBottomUp + std::size_t(height - 1 - y) * std::size_t(width) * 3;
        // Qt pads its rows to a multiple of four bytes: a width of 3 takes 9 bytes in the buffer
        // but 12 in the image. Hence each row is asked for instead of copying the picture as one
        // block.
        uchar* target = image.scanLine(y);
        for (std::int32_t x = 0; x < width; ++x) {
            target[x * 3 + 0] = source[x * 3 + 2];
            target[x * 3 + 1] = source[x * 3 + 1];
            target[x * 3 + 2] = source[x * 3 + 0];
        }
    }
    return image;
}

std::vector<std::uint8_t> QImageToBgr(const QImage& image)
{
    // Alpha is dropped: the colour channels are kept as stored.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) return {};
    const std::int32_t width = rgb.width();
    const std::int32_t height = rgb.height();
    std::vector<std::uint8_t> bgr(std::size_t(width) * std::size_t(height) * 3);
    for (std::int32_t y = 0; y < height; ++y) {
        const uchar* source = rgb.constScanLine(height - 1 - y);  // bottom row first
        std::uint8_t* target = bgr.data() + std::size_t(y) * std::size_t(width) * 3;
        for (std::int32_t x = 0; x < width; ++x) {
            target[x * 3 + 0] = source[x * 3 + 2];
            target[x * 3 + 1] = source[x * 3 + 1];
            target[x * 3 + 2] = source[x * 3 + 0];
        }
    }
    return bgr;
}
