// One conversion's values worked out from the source picture alone, one
// pixel or one sample at a time, with the arithmetic of the plain kernels:
// for the values of a tooltip and for the rebuild of a region. Not for the
// classic conversion, whose kernels are those of Kernels.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Conversion.h"
#include "ConversionKernels.h"

namespace conversion_kernels {

// Rows count from the picture's top.
class ConversionSource {
public:
    ConversionSource(const Conversion& c, const Geometry& g, const std::uint8_t* bgr)
        : m_c(c), m_g(g), m_bgr(bgr), m_m(MatrixFor(c))
    {
    }

    const VideoMatrix& Matrix() const { return m_m; }

    const std::uint8_t* Pixel(std::int32_t x, std::int32_t top) const
    {
        return m_bgr + 3 * (static_cast<std::size_t>(m_g.width) * static_cast<std::size_t>(m_g.height - 1 - top) +
                            static_cast<std::size_t>(x));
    }

    // The pixel's Y, Cb and Cr before they are made bytes.
    struct Values {
        std::int32_t y, cb, cr;
    };
    Values Full(std::int32_t x, std::int32_t top) const
    {
        const std::uint8_t* p = Pixel(x, top);
        if (m_c.arithmetic == Arithmetic::Libjpeg) {
            const Ycc s = JpegForward(p[0], p[1], p[2]);
            return {s.y, s.cb, s.cr};
        }
        const Exact e = VideoForward(m_m, p[0], p[1], p[2]);
        return {RoundHalfUp(e.y), RoundHalfUp(e.cb), RoundHalfUp(e.cr)};
    }

    // Sample (gx, gy) before it is made a byte.
    std::int32_t Sample(std::int32_t gx, std::int32_t gy, bool red) const
    {
        const auto columns = DownsampleColumnTaps(m_c, m_g, gx);
        const auto rows = DownsampleRowTaps(m_c, m_g, gy);
        if (m_c.downsampler == Downsampler::Libjpeg) {
            const auto plane = [this, red](std::int32_t x, std::int32_t top) {
                const std::uint8_t* p = Pixel(x, top);
                const Ycc s = JpegForward(p[0], p[1], p[2]);
                return std::int32_t{red ? s.cr : s.cb};
            };
            return JpegSample(m_g, plane, columns, rows, gx);
        }
        const auto chroma = [this, red](std::int32_t x, std::int32_t top) {
            const std::uint8_t* p = Pixel(x, top);
            const Exact e = VideoForward(m_m, p[0], p[1], p[2]);
            return red ? e.cr : e.cb;
        };
        return RoundHalfUp(VideoSample(chroma, columns, rows));
    }

    // The chroma that pixel (x, top) takes, from the stored samples.
    double Taken(std::int32_t x, std::int32_t top, bool red) const
    {
        const auto stored = [this, red](std::int32_t gx, std::int32_t gy) {
            return std::int32_t{ClampByte(Sample(gx, gy, red))};
        };
        return Chroma(UpsampledChroma(m_c, m_g, stored, x, top), x, top);
    }

    // The chroma that the upsampler's sum gives pixel (x, top).
    double Chroma(Upsampled u, std::int32_t x, std::int32_t top) const
    {
        if (m_c.arithmetic == Arithmetic::Libjpeg) return JpegChroma(m_c, m_g, u, x, top);
        return static_cast<double>(u.sum) / u.total;
    }

    // Pixel (x, top) rebuilt from the chroma it takes, before clamping.
    Rgb Rebuilt(std::int32_t x, std::int32_t top, double cb, double cr) const
    {
        const std::uint8_t y = ClampByte(Full(x, top).y);
        if (m_c.arithmetic == Arithmetic::Libjpeg)
            return JpegInverse(y, static_cast<std::int32_t>(cb), static_cast<std::int32_t>(cr));
        const ExactRgb p = VideoInverse(m_m, y, cb, cr);
        return {RoundHalfUp(p.r), RoundHalfUp(p.g), RoundHalfUp(p.b)};
    }

private:
    const Conversion& m_c;
    const Geometry& m_g;
    const std::uint8_t* m_bgr;
    VideoMatrix m_m;
};

}  // namespace conversion_kernels
