// The jpeg and jpeg-smooth conversions against TurboJPEG, byte for byte:
// the planes of tjEncodeYUVPlanes and the picture of tjDecodeYUVPlanes for
// jpeg; for jpeg-smooth, the upsampler run on the planes of a decoded JPEG
// against the picture TurboJPEG decodes from it. Every scheme TurboJPEG has
// (4:1:0 is checked by its relations in ConversionTest.cpp), on awkward
// sizes and on a picture of every colour; and a table of pictures whose block
// sums leave every remainder that a wrong rounding bias shows, on every
// kernel path.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "ColourTables.h"
#include "ConversionKernels.h"
#include "ConversionNames.h"
#include "ConversionPictures.h"
#include "FastKernels.h"
#include "OracleTools.h"
#include "YCbCrConverter.h"

namespace {

using conversion_kernels::ConversionGeometry;
using fast_kernels::Geometry;

Conversion Named(std::string_view name)
{
    return ParseConversion({.name = name}).value();
}

std::optional<int> TurboSubsampling(const SamplingScheme& scheme)
{
    if (scheme.name == kScheme444) return TJSAMP_444;
    if (scheme.name == kScheme422) return TJSAMP_422;
    if (scheme.name == kScheme420) return TJSAMP_420;
    if (scheme.name == kScheme440) return TJSAMP_440;
    if (scheme.name == kScheme411) return TJSAMP_411;
    return std::nullopt;
}

struct Handle {
    tjhandle h;
    explicit Handle(tjhandle handle) : h(handle) {}
    ~Handle() { tjDestroy(h); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// Three planes in TurboJPEG's layout: each as wide and high as
// tjPlaneWidth/Height give, rows top first.
struct TurboPlanes {
    std::array<Bytes, 3> plane;
    std::array<int, 3> width{}, height{};

    TurboPlanes(std::int32_t w, std::int32_t h, int subsampling)
    {
        for (int c = 0; c < 3; ++c) {
            width[c] = tjPlaneWidth(c, w, subsampling);
            height[c] = tjPlaneHeight(c, w == 0 ? 0 : h, subsampling);
            plane[c].assign(static_cast<std::size_t>(width[c]) * height[c], 0);
        }
    }
    std::array<unsigned char*, 3> Pointers() { return {plane[0].data(), plane[1].data(), plane[2].data()}; }
};

std::string Where(const TestPicture& p, const SamplingScheme& scheme)
{
    return p.name + " " + std::to_string(p.width) + "x" + std::to_string(p.height) + " " +
           std::string(scheme.name.begin(), scheme.name.end());
}

// The first of `count` bytes where two planes differ, or "".
std::string FirstDifference(const Bytes& ours, const Bytes& theirs, std::int32_t width, const char* what)
{
    if (ours.size() != theirs.size()) return std::string(what) + ": sizes differ";
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (ours[i] != theirs[i])
            return std::string(what) + " at column " + std::to_string(i % width) + " row " + std::to_string(i / width) +
                   ": ours " + std::to_string(ours[i]) + ", TurboJPEG's " + std::to_string(theirs[i]);
    return "";
}

// The top-left width x height of a plane `stride` bytes wide.
Bytes Crop(const Bytes& plane, int stride, std::int32_t width, std::int32_t height)
{
    Bytes out;
    for (std::int32_t t = 0; t < height; ++t)
        out.insert(out.end(), plane.begin() + t * stride, plane.begin() + t * stride + width);
    return out;
}

// jpeg through the converter against tjEncodeYUVPlanes + tjDecodeYUVPlanes.
void ExpectJpegMatchesTurbo(const TestPicture& p, const SamplingScheme& scheme)
{
    const int subsampling = *TurboSubsampling(scheme);
    const std::string where = Where(p, scheme);
    CYCbCrConverter c;
    ASSERT_TRUE(c.ConvertAndReconstruct(p.bgr.data(), p.width, p.height, std::wstring(scheme.name), Named("jpeg")));

    Handle encoder(tjInitCompress()), decoder(tjInitDecompress());
    TurboPlanes tj(p.width, p.height, subsampling);
    auto planes = tj.Pointers();
    ASSERT_EQ(tjEncodeYUVPlanes(encoder.h, p.bgr.data(), p.width, 0, p.height, TJPF_BGR, planes.data(), tj.width.data(),
                                subsampling, TJFLAG_BOTTOMUP),
              0)
        << tjGetErrorStr2(encoder.h);
    ASSERT_EQ(c.m_nSubWidth, tj.width[1]) << where;
    ASSERT_EQ(c.m_nSubHeight, tj.height[1]) << where;
    EXPECT_EQ(FirstDifference(TopFirst(c.m_pY.get(), p.width, p.height),
                              Crop(tj.plane[0], tj.width[0], p.width, p.height), p.width, "Y"),
              "")
        << where;
    EXPECT_EQ(
        FirstDifference(TopFirst(c.m_pCbSub.get(), c.m_nSubWidth, c.m_nSubHeight), tj.plane[1], c.m_nSubWidth, "Cb"),
        "")
        << where;
    EXPECT_EQ(
        FirstDifference(TopFirst(c.m_pCrSub.get(), c.m_nSubWidth, c.m_nSubHeight), tj.plane[2], c.m_nSubWidth, "Cr"),
        "")
        << where;

    Bytes rebuilt(p.bgr.size());
    const unsigned char* sources[3] = {tj.plane[0].data(), tj.plane[1].data(), tj.plane[2].data()};
    ASSERT_EQ(tjDecodeYUVPlanes(decoder.h, sources, tj.width.data(), subsampling, rebuilt.data(), p.width, 0, p.height,
                                TJPF_BGR, TJFLAG_BOTTOMUP),
              0)
        << tjGetErrorStr2(decoder.h);
    EXPECT_EQ(FirstDifference(Bytes(c.m_pRecon.get(), c.m_pRecon.get() + c.PlaneBytes()), rebuilt, 3 * p.width,
                              "rebuilt BGR"),
              "")
        << where;
}

// A picture of blocks of a scheme whose sums of Cb and of Cr leave every
// remainder but 0 modulo the block's pixel count, each at an even and at an
// odd sample column, in two sub-rows. A rounding bias is
// one of 0 .. count - 1 (for 2x1 and 2x2 blocks it alternates along the row);
// remainder r tells bias b from b + 1 wherever r = count - b - 1, so a bias
// that is wrong at either column parity changes a sample.
TestPicture BiasPicture(const SamplingScheme& scheme)
{
    const std::int32_t hstep = scheme.nHorzStep, vstep = scheme.nVertStep, count = hstep * vstep;
    const std::int32_t blocksAcross = 2 * (count - 1), subRows = 2;
    TestPicture p{"bias blocks", hstep * blocksAcross, vstep * subRows, {}};
    p.bgr.resize(3 * static_cast<std::size_t>(p.width) * p.height);
    std::mt19937 random(static_cast<unsigned>(count));
    for (std::int32_t s = 0; s < subRows; ++s)
        for (std::int32_t b = 0; b < blocksAcross; ++b) {
            // Blocks 2r - 2 and 2r - 1 of a sub-row leave remainder r.
            const std::int32_t remainder = b / 2 + 1;
            for (;;) {
                std::int32_t cb = 0, cr = 0;
                for (std::int32_t j = 0; j < vstep; ++j)
                    for (std::int32_t k = 0; k < hstep; ++k) {
                        std::uint8_t* q = p.Pixel(b * hstep + k, s * vstep + j);
                        for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(random());
                        const auto ycc = conversion_kernels::JpegForward(q[0], q[1], q[2]);
                        cb += ycc.cb;
                        cr += ycc.cr;
                    }
                if (cb % count == remainder && cr % count == remainder) break;
            }
        }
    return p;
}

// The subsampled planes of the bias pictures against TurboJPEG's, on every
// kernel path: a bias that is off anywhere, for any scheme, fails here.
TEST(JpegOracle, BlockSumsOfEveryRemainderRoundAsTurboJpegOnEveryPath)
{
    using fast_kernels::KernelPath;
    const KernelPath before = fast_kernels::ActivePath();
    for (const SamplingScheme& scheme : kSamplingSchemes) {
        const auto subsampling = TurboSubsampling(scheme);
        if (!subsampling || scheme.nHorzStep * scheme.nVertStep == 1) continue;
        const TestPicture p = BiasPicture(scheme);
        Handle encoder(tjInitCompress());
        TurboPlanes tj(p.width, p.height, *subsampling);
        auto planes = tj.Pointers();
        ASSERT_EQ(tjEncodeYUVPlanes(encoder.h, p.bgr.data(), p.width, 0, p.height, TJPF_BGR, planes.data(),
                                    tj.width.data(), *subsampling, TJFLAG_BOTTOMUP),
                  0)
            << tjGetErrorStr2(encoder.h);
        for (const KernelPath path :
             {KernelPath::Reference, KernelPath::Baseline, KernelPath::Avx2, KernelPath::Avx2Int}) {
            if (!fast_kernels::SelectPath(path)) continue;
            CYCbCrConverter c;
            ASSERT_TRUE(c.Convert(p.bgr.data(), p.width, p.height, std::wstring(scheme.name), Named("jpeg")));
            const std::string where = Where(p, scheme) + " on " + fast_kernels::PathName(path);
            EXPECT_EQ(FirstDifference(TopFirst(c.m_pCbSub.get(), c.m_nSubWidth, c.m_nSubHeight), tj.plane[1],
                                      c.m_nSubWidth, "Cb"),
                      "")
                << where;
            EXPECT_EQ(FirstDifference(TopFirst(c.m_pCrSub.get(), c.m_nSubWidth, c.m_nSubHeight), tj.plane[2],
                                      c.m_nSubWidth, "Cr"),
                      "")
                << where;
        }
    }
    fast_kernels::SelectPath(before);
}

// jpeg-smooth's upsampler on the planes of a JPEG of the picture, against
// TurboJPEG's own decoding of that JPEG (flags 0: its fancy upsampling).
void ExpectSmoothMatchesTurbo(const TestPicture& p, const SamplingScheme& scheme)
{
    const int subsampling = *TurboSubsampling(scheme);
    const std::string where = Where(p, scheme);
    Handle encoder(tjInitCompress()), decoder(tjInitDecompress());
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    ASSERT_EQ(tjCompress2(encoder.h, p.bgr.data(), p.width, 0, p.height, TJPF_BGR, &jpeg, &jpegSize, subsampling, 90,
                          TJFLAG_BOTTOMUP),
              0)
        << tjGetErrorStr2(encoder.h);
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(jpeg, tjFree);

    TurboPlanes tj(p.width, p.height, subsampling);
    auto planes = tj.Pointers();
    ASSERT_EQ(tjDecompressToYUVPlanes(decoder.h, jpeg, jpegSize, planes.data(), p.width, tj.width.data(), p.height, 0),
              0)
        << tjGetErrorStr2(decoder.h);
    Bytes decoded(p.bgr.size());
    ASSERT_EQ(tjDecompress2(decoder.h, jpeg, jpegSize, decoded.data(), p.width, 0, p.height, TJPF_BGR, TJFLAG_BOTTOMUP),
              0)
        << tjGetErrorStr2(decoder.h);

    const Conversion smooth = Named("jpeg-smooth");
    const Geometry g = ConversionGeometry(smooth, p.width, p.height, scheme);
    ASSERT_EQ(g.subWidth, tj.width[1]) << where;
    ASSERT_EQ(g.subHeight, tj.height[1]) << where;
    const Bytes y = GreyTriple(tj.plane[0].data(), p.width, p.height, tj.width[0]);
    const Bytes cb = GreyTriple(tj.plane[1].data(), g.subWidth, g.subHeight, tj.width[1]);
    const Bytes cr = GreyTriple(tj.plane[2].data(), g.subWidth, g.subHeight, tj.width[2]);
    Bytes rebuilt(p.bgr.size());
    conversion_kernels::RebuildRows(smooth, g, y.data(), cb.data(), cr.data(), 0, p.height, rebuilt.data());
    EXPECT_EQ(FirstDifference(rebuilt, decoded, 3 * p.width, "rebuilt BGR"), "") << where;
}

template <typename Check>
void ForEveryCase(Check check)
{
    for (const SamplingScheme& scheme : kSamplingSchemes) {
        if (!TurboSubsampling(scheme)) continue;
        for (const TestSize size : kOracleSizes)
            for (const PictureKind kind : {PictureKind::Noise, PictureKind::Gradients, PictureKind::Primaries})
                check(MakePicture(kind, size.width, size.height), scheme);
    }
}

TEST(JpegOracle, PlanesAndPictureEqualTurboJpegOnEverySchemeAndSize)
{
    ForEveryCase(ExpectJpegMatchesTurbo);
}

TEST(JpegOracle, PlanesAndPictureEqualTurboJpegOnEveryColour)
{
    ExpectJpegMatchesTurbo(EveryColourPicture(), *FindSamplingScheme(kScheme420));
}

TEST(JpegOracle, SmoothUpsamplingEqualsTurboJpegDecodingOnEverySchemeAndSize)
{
    ForEveryCase(ExpectSmoothMatchesTurbo);
}

TEST(JpegOracle, SmoothUpsamplingEqualsTurboJpegDecodingOnEveryColour)
{
    ExpectSmoothMatchesTurbo(EveryColourPicture(), *FindSamplingScheme(kScheme420));
}

}  // namespace
