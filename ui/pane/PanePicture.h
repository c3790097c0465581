// A picture as panes, tooltips, zoom windows and a running Apply share it:
// packed rows of blue, green, red, the bottom row first, as the core keeps
// them. It never changes once made, so any thread may read it while another
// holds it too; copies share the pixels.
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <memory>

class CBmpImage;

class PanePicture {
public:
    PanePicture() = default;

    // A copy of a record's pixels, which knows the record's content stamp;
    // copies of the same content share one buffer while any of them lives.
    // Throws std::bad_alloc when the copy cannot be had. The interface's
    // thread only.
    static PanePicture CopyOf(const CBmpImage& image);
    // Takes over a buffer of width x height pixels laid out as a record's.
    static PanePicture Adopt(std::unique_ptr<std::uint8_t[]> pixels, std::int32_t width, std::int32_t height);

    bool IsNull() const { return !m_pixels; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    QSize Size() const { return {m_nWidth, m_nHeight}; }
    QRect Rect() const { return {0, 0, m_nWidth, m_nHeight}; }

    // The pixels as a record holds them, the bottom row first.
    const std::uint8_t* Pixels() const { return m_pixels.get(); }
    // Row y as seen on screen (the top row is 0), and one pixel of it: blue,
    // green, red. The pixel must lie in Rect().
    const std::uint8_t* SeenRow(int y) const;
    const std::uint8_t* At(QPoint pixel) const { return SeenRow(pixel.y()) + 3 * static_cast<std::size_t>(pixel.x()); }

    // The pixels of a part of Rect() as an image; null when it cannot be had.
    QImage Part(QRect part) const;

    // The record's content stamp for a copy, 0 for a taken buffer.
    std::uint64_t SourceStamp() const { return m_nStamp; }
    // Both hold the very same pixels.
    bool SharesPixelsWith(const PanePicture& other) const { return m_pixels == other.m_pixels; }
    // Whether the pixels equal a buffer laid out as a record's, of this size.
    bool SamePixelsAs(const std::uint8_t* pPixels) const;

private:
    // A picture held without keeping its pixels alive.
    struct Weak {
        std::weak_ptr<const std::uint8_t[]> pixels;
        int width = 0, height = 0;
        std::uint64_t stamp = 0;
        PanePicture Lock() const;
    };

    std::shared_ptr<const std::uint8_t[]> m_pixels;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::uint64_t m_nStamp = 0;
};
