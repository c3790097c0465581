// Picture files made in the test: bitmaps, PNG and JPEG from Qt's writers,
// a GIF and an EXIF block written byte by byte (Qt writes neither).
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <cstdint>
#include <string>
#include <vector>

#include "BmpFixture.h"

namespace fixture {

// Packed BGR rows, bottom row first, with every pixel different.
struct Bgr {
    Bytes pixels;
    std::int32_t width = 0, height = 0;
};

inline Bgr PatternBgr(std::int32_t width, std::int32_t height, unsigned seed = 3)
{
    return {Pattern(std::size_t(width) * std::size_t(height) * 3, seed), width, height};
}

// The pixel at (x, y), y from the top, of a bottom-up buffer, as red, green, blue.
inline QRgb SeenAt(const std::uint8_t* bgrBottomUp, std::int32_t width, std::int32_t height, int x, int y)
{
    const std::uint8_t* p = bgrBottomUp + (std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(x)) * 3;
    return qRgb(p[2], p[1], p[0]);
}

inline Bytes Encoded(const QImage& image, const char* format, int quality = -1, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) return {};
    return Bytes(bytes.begin(), bytes.end());
}

// A smooth picture that JPEG keeps close: a gradient, red at the left and
// blue at the right.
inline QImage Gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int t = x * 255 / std::max(width - 1, 1);
            image.setPixel(x, y, qRgb(255 - t, y * 255 / std::max(height - 1, 1) / 2, t));
        }
    return image;
}

inline Bytes Cut(const Bytes& bytes, std::size_t size)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())));
}

// Inserts a segment right after a JPEG's start-of-image marker.
inline Bytes WithSegment(const Bytes& jpeg, std::uint8_t marker, const Bytes& payload)
{
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    const std::size_t length = payload.size() + 2;
    out.insert(out.end(), {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length & 0xFF)});
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// An EXIF block (big-endian TIFF) holding only the orientation tag.
inline Bytes WithExifOrientation(const Bytes& jpeg, std::uint16_t orientation)
{
    const Bytes exif = {'E', 'x', 'i', 'f', 0, 0,
                        // TIFF header: big-endian, the first directory at 8
                        'M', 'M', 0, 42, 0, 0, 0, 8,
                        // one entry: tag 0x0112 (orientation), SHORT, count 1
                        0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, std::uint8_t(orientation >> 8),
                        std::uint8_t(orientation & 0xFF), 0, 0,
                        // no next directory
                        0, 0, 0, 0};
    return WithSegment(jpeg, 0xE1, exif);
}

// A GIF of frames of palette indices (0 to 3), each w x h, top row first.
// Every index is coded as a clear code and the index, so the codes stay
// three bits wide and no dictionary entry is ever used.
inline Bytes MakeGif(int width, int height, const std::vector<Bytes>& frames, const std::vector<QRgb>& palette)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, std::uint32_t(width));
    Put16(out, std::uint32_t(height));
    out.insert(out.end(), {0x81, 0, 0});  // a global table of 4 colours
    for (int i = 0; i < 4; ++i) {
        const QRgb c = i < int(palette.size()) ? palette[std::size_t(i)] : 0;
        out.insert(out.end(), {std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))});
    }
    for (const Bytes& frame : frames) {
        out.insert(out.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});  // 0.1 s a frame
        out.push_back(0x2C);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, std::uint32_t(width));
        Put16(out, std::uint32_t(height));
        out.push_back(0);
        out.push_back(2);  // minimum code size: clear is 4, end is 5
        Bytes codes;
        std::uint32_t bits = 0, count = 0;
        auto put = [&](std::uint32_t code) {
            bits |= code << count;
            count += 3;
            while (count >= 8) {
                codes.push_back(std::uint8_t(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        for (const std::uint8_t index : frame) {
            put(4);
            put(index);
        }
        put(5);
        if (count > 0) codes.push_back(std::uint8_t(bits & 0xFF));
        for (std::size_t at = 0; at < codes.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
            out.push_back(std::uint8_t(n));
            out.insert(out.end(), codes.begin() + std::ptrdiff_t(at), codes.begin() + std::ptrdiff_t(at + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

}  // namespace fixture
