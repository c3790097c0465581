// The bt601, bt709 and bt2020 conversions against FFmpeg's zscale (zimg),
// which computes in single precision: equal, except where our exact value
// lies within 2e-5 of a .5 tie, where the two may differ by one. Both ways
// are checked apart, each on its own input:
// - down: the converter's Y plane and subsampled planes against zscale's
//   conversion of the same picture. zscale wants sizes that the scheme
//   divides, so it is given the picture mirrored out to such a size (k
//   times as wide and high, mirrored as our filters mirror at the edges),
//   and its first samples are compared;
// - up: our rebuild of random planes against zscale's rebuild of the same
//   planes (with the Y plane padded to a size the scheme divides).
// Every matrix, range, siting and scheme but 4:1:0 (which FFmpeg has in
// another shape), on awkward sizes, and each matrix once on every colour.
//
// The box filter (with replication on the way back) against swscale, both
// ways, within one everywhere (swscale rounds its sums to 15 bits).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ColourTables.h"
#include "ConversionKernels.h"
#include "ConversionNames.h"
#include "ConversionPictures.h"
#include "OracleTools.h"
#include "YCbCrConverter.h"

namespace {

using conversion_kernels::ConversionGeometry;
using fast_kernels::Geometry;

// Our value may differ from the single-precision peer's by one where the
// exact value is this close to a tie: zimg works on values scaled to 0..1,
// where one unit in the last place of a float is 255 x 2^-23, about 3e-5
// of a code, and a few of those add up (2.5e-5 has been seen).
constexpr double kTieBand = 1e-4;

struct VideoCase {
    std::string_view name;  // bt601, bt709, bt2020
    std::string_view range, siting;
    const SamplingScheme* scheme;

    Conversion conversion() const { return ParseConversion({name, range, "triangle", siting}).value(); }
    std::string Zimg(bool in) const
    {
        const std::string matrix = name == "bt601" ? "470bg" : name == "bt709" ? "709" : "2020_ncl";
        const std::string location = siting == "centre" ? "center" : siting == "top-left" ? "topleft" : "left";
        const std::string suffix = in ? "in" : "";
        return "zscale=matrix" + suffix + "=" + matrix + ":range" + suffix + "=" + std::string(range) + ":chromal" +
               suffix + "=" + location + ":filter=bilinear";
    }
    std::string Label() const
    {
        return std::string(name) + " " + std::string(range) + " " + std::string(siting) + " " +
               std::string(scheme->name.begin(), scheme->name.end());
    }
};

std::string PixelFormat(const SamplingScheme& s)
{
    if (s.name == kScheme444) return "yuv444p";
    if (s.name == kScheme422) return "yuv422p";
    if (s.name == kScheme420) return "yuv420p";
    if (s.name == kScheme440) return "yuv440p";
    return "yuv411p";
}

// Every case of the table: matrices x ranges x sitings x schemes.
std::vector<VideoCase> AllCases()
{
    std::vector<VideoCase> cases;
    for (const std::string_view name : {"bt601", "bt709", "bt2020"})
        for (const std::string_view range : {"limited", "full"})
            for (const std::string_view siting : {"left", "centre", "top-left"})
                for (const SamplingScheme& s : kSamplingSchemes)
                    if (s.name != kScheme410) cases.push_back({name, range, siting, &s});
    return cases;
}

// Whether ours may stand for theirs: equal, or one apart where the exact
// value (worked out only then) is near a tie.
template <typename Exact>
bool Agrees(int ours, int theirs, const Exact& exactValue)
{
    if (ours == theirs) return true;
    const double exact = exactValue();
    const double fraction = exact - std::floor(exact);
    return std::abs(ours - theirs) == 1 && std::abs(fraction - 0.5) < kTieBand;
}

// Counts the samples where ours and theirs disagree, and says where the
// first was.
struct Tally {
    std::size_t compared = 0, failed = 0;
    std::string first;
    template <typename Where>
    void Add(bool ok, const Where& where)
    {
        ++compared;
        if (ok) return;
        if (failed++ == 0) first = where();
    }
};

// The picture extended out to width x height, rows top first (as FFmpeg
// reads them): a column or row p of the extension is picture column or row
// index(p, side) (top first).
template <typename Index>
Bytes ExtendedTopFirst(const TestPicture& p, std::int32_t width, std::int32_t height, const Index& index)
{
    Bytes out;
    out.reserve(3 * static_cast<std::size_t>(width) * height);
    for (std::int32_t t = 0; t < height; ++t) {
        const std::int32_t row = p.height - 1 - index(t, p.height);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* q = p.bgr.data() + 3 * (static_cast<std::size_t>(row) * p.width + index(x, p.width));
            out.insert(out.end(), q, q + 3);
        }
    }
    return out;
}

// Mirrored, as the filters mirror the picture at its edges.
Bytes MirroredTopFirst(const TestPicture& p, std::int32_t width, std::int32_t height)
{
    return ExtendedTopFirst(p, width, height, conversion_kernels::Mirror);
}

// A multiple of n that a mirror image of a `side`-long axis ends on.
std::int32_t MirroredSide(std::int32_t side, std::int32_t n)
{
    return side * (n / std::gcd(side, n));
}

std::filesystem::path Folder(const std::string& name)
{
    return std::filesystem::path(testing::TempDir()) / ("ortavel-" + name + "-" + std::to_string(::getpid()));
}

// The converter's planes of each picture, each case, against zscale's.
void CheckDown(const std::vector<TestPicture>& pictures, const std::vector<VideoCase>& cases, Tally& tally)
{
    const std::int32_t w = pictures.front().width, h = pictures.front().height;
    const std::int32_t wide = MirroredSide(w, 4), high = MirroredSide(h, 2);
    Bytes frames;
    for (const TestPicture& p : pictures) {
        const Bytes f = MirroredTopFirst(p, wide, high);
        frames.insert(frames.end(), f.begin(), f.end());
    }
    FfmpegRun run(Folder("down"));
    const std::size_t input = run.AddInput(frames, "bgr24", wide, high);
    std::vector<std::size_t> chains;
    for (const VideoCase& c : cases)
        chains.push_back(
            run.AddChain(input, c.Zimg(false) + ":matrixin=gbr:rangein=full,format=" + PixelFormat(*c.scheme)));
    ASSERT_EQ(run.Run(), 0);

    for (std::size_t k = 0; k < cases.size(); ++k) {
        const VideoCase& vc = cases[k];
        const Conversion conversion = vc.conversion();
        const conversion_kernels::VideoMatrix m = conversion_kernels::MatrixFor(conversion);
        const Geometry g = ConversionGeometry(conversion, w, h, *vc.scheme);
        const std::int32_t cw = wide / vc.scheme->nHorzStep, ch = high / vc.scheme->nVertStep;
        const std::size_t frameBytes = static_cast<std::size_t>(wide) * high + 2 * static_cast<std::size_t>(cw) * ch;
        const Bytes out = run.Output(chains[k]);
        ASSERT_EQ(out.size(), frameBytes * pictures.size()) << vc.Label();
        for (std::size_t f = 0; f < pictures.size(); ++f) {
            const TestPicture& p = pictures[f];
            CYCbCrConverter converter;
            ASSERT_TRUE(converter.Convert(p.bgr.data(), w, h, std::wstring(vc.scheme->name), conversion));
            const std::uint8_t* theirs = out.data() + f * frameBytes;
            const Bytes y = TopFirst(converter.m_pY.get(), w, h);
            const auto pixel = [&](std::int32_t x, std::int32_t top) {
                return p.bgr.data() + 3 * (static_cast<std::size_t>(h - 1 - top) * w + x);
            };
            const std::string where = vc.Label() + " " + p.name + " " + std::to_string(w) + "x" + std::to_string(h);
            for (std::int32_t t = 0; t < h; ++t)
                for (std::int32_t x = 0; x < w; ++x) {
                    const auto exact = [&] {
                        const std::uint8_t* q = pixel(x, t);
                        return conversion_kernels::VideoForward(m, q[0], q[1], q[2]).y;
                    };
                    const int ours = y[static_cast<std::size_t>(t) * w + x], zimg = theirs[t * wide + x];
                    tally.Add(Agrees(ours, zimg, exact), [&] {
                        return where + ": Y at " + std::to_string(x) + "," + std::to_string(t) + " ours " +
                               std::to_string(ours) + " zscale's " + std::to_string(zimg);
                    });
                }
            for (int plane = 0; plane < 2; ++plane) {
                const Bytes sub =
                    TopFirst((plane == 0 ? converter.m_pCbSub : converter.m_pCrSub).get(), g.subWidth, g.subHeight);
                const std::uint8_t* zimgPlane =
                    theirs + static_cast<std::size_t>(wide) * high + static_cast<std::size_t>(plane) * cw * ch;
                const auto chroma = [&](std::int32_t x, std::int32_t top) {
                    const std::uint8_t* q = pixel(x, top);
                    const auto e = conversion_kernels::VideoForward(m, q[0], q[1], q[2]);
                    return plane == 0 ? e.cb : e.cr;
                };
                for (std::int32_t t = 0; t < g.subHeight; ++t)
                    for (std::int32_t x = 0; x < g.subWidth; ++x) {
                        const auto exact = [&] { return conversion_kernels::VideoSample(conversion, g, chroma, x, t); };
                        const int ours = sub[static_cast<std::size_t>(t) * g.subWidth + x],
                                  zimg = zimgPlane[t * cw + x];
                        tally.Add(Agrees(ours, zimg, exact), [&] {
                            return where + (plane == 0 ? ": Cb" : ": Cr") + " sample " + std::to_string(x) + "," +
                                   std::to_string(t) + " ours " + std::to_string(ours) + " zscale's " +
                                   std::to_string(zimg) + " exact " + std::to_string(exact());
                        });
                    }
            }
        }
    }
}

// Random planes of a scheme at a size, in the codes of a range.
struct RandomPlanes {
    std::int32_t yWidth, yHeight, cw, ch;
    Bytes frame;  // Y, Cb, Cr, top rows first
};
RandomPlanes MakePlanes(const Geometry& g, bool limited, unsigned seed)
{
    RandomPlanes r{g.subWidth * g.hstep, g.subHeight * g.vstep, g.subWidth, g.subHeight, {}};
    std::minstd_rand random(seed);
    const auto code = [&](int low, int high) { return static_cast<std::uint8_t>(low + random() % (high - low + 1)); };
    for (std::int32_t i = 0; i < r.yWidth * r.yHeight; ++i) r.frame.push_back(limited ? code(16, 235) : code(0, 255));
    for (std::int32_t i = 0; i < 2 * r.cw * r.ch; ++i) r.frame.push_back(limited ? code(16, 240) : code(0, 255));
    return r;
}

// Our rebuild of random planes, each case, against zscale's.
void CheckUp(std::int32_t w, std::int32_t h, const std::vector<VideoCase>& cases, int frames, Tally& tally)
{
    FfmpegRun run(Folder("up"));
    struct Job {
        const VideoCase* vc;
        std::vector<RandomPlanes> planes;
        std::size_t chain;
    };
    std::vector<Job> jobs;
    for (const VideoCase& vc : cases) {
        const Geometry g = ConversionGeometry(vc.conversion(), w, h, *vc.scheme);
        Job job{&vc, {}, 0};
        Bytes stream;
        for (int f = 0; f < frames; ++f) {
            job.planes.push_back(MakePlanes(g, vc.range == "limited", static_cast<unsigned>(jobs.size() * 7 + f)));
            stream.insert(stream.end(), job.planes.back().frame.begin(), job.planes.back().frame.end());
        }
        const std::size_t input =
            run.AddInput(stream, PixelFormat(*vc.scheme), job.planes.front().yWidth, job.planes.front().yHeight);
        job.chain = run.AddChain(input, vc.Zimg(true) + ":matrix=gbr:range=full,format=gbrp");
        jobs.push_back(std::move(job));
    }
    ASSERT_EQ(run.Run(), 0);

    for (const Job& job : jobs) {
        const Conversion conversion = job.vc->conversion();
        const conversion_kernels::VideoMatrix m = conversion_kernels::MatrixFor(conversion);
        const Geometry g = ConversionGeometry(conversion, w, h, *job.vc->scheme);
        const Bytes out = run.Output(job.chain);
        const std::size_t frameBytes = 3 * static_cast<std::size_t>(job.planes[0].yWidth) * job.planes[0].yHeight;
        ASSERT_EQ(out.size(), frameBytes * frames) << job.vc->Label();
        for (int f = 0; f < frames; ++f) {
            const RandomPlanes& r = job.planes[static_cast<std::size_t>(f)];
            const std::uint8_t* yTop = r.frame.data();
            const std::uint8_t* cbTop = yTop + static_cast<std::size_t>(r.yWidth) * r.yHeight;
            const std::uint8_t* crTop = cbTop + static_cast<std::size_t>(r.cw) * r.ch;
            const Bytes y = GreyTriple(yTop, w, h, r.yWidth);
            const Bytes cb = GreyTriple(cbTop, r.cw, r.ch, r.cw), cr = GreyTriple(crTop, r.cw, r.ch, r.cw);
            Bytes rebuilt(3 * static_cast<std::size_t>(w) * h);
            conversion_kernels::RebuildRows(conversion, g, y.data(), cb.data(), cr.data(), 0, h, rebuilt.data());
            const std::string where = job.vc->Label() + " " + std::to_string(w) + "x" + std::to_string(h);
            for (std::int32_t t = 0; t < h; ++t)
                for (std::int32_t x = 0; x < w; ++x) {
                    // Pixel (x, t) before rounding, channel k (B, G, R).
                    const auto exact = [&](int k) {
                        const auto sample = [&](const std::uint8_t* plane) {
                            return [plane, &r](std::int32_t gx, std::int32_t gy) {
                                return std::int32_t{plane[static_cast<std::size_t>(gy) * r.cw + gx]};
                            };
                        };
                        const auto ucb = conversion_kernels::UpsampledChroma(conversion, g, sample(cbTop), x, t);
                        const auto ucr = conversion_kernels::UpsampledChroma(conversion, g, sample(crTop), x, t);
                        const auto e =
                            conversion_kernels::VideoInverse(m, yTop[static_cast<std::size_t>(t) * r.yWidth + x],
                                                             double(ucb.sum) / ucb.total, double(ucr.sum) / ucr.total);
                        return k == 0 ? e.b : k == 1 ? e.g : e.r;
                    };
                    for (int k = 0; k < 3; ++k) {
                        const int ours = rebuilt[3 * (static_cast<std::size_t>(h - 1 - t) * w + x) + k];
                        // Planes G, B, R, one after another.
                        const std::size_t planeBytes = frameBytes / 3, plane = k == 0 ? 1 : k == 1 ? 0 : 2;
                        const int zimg =
                            out[f * frameBytes + plane * planeBytes + static_cast<std::size_t>(t) * r.yWidth + x];
                        tally.Add(Agrees(ours, zimg, [&] { return exact(k); }), [&] {
                            return where + " pixel " + std::to_string(x) + "," + std::to_string(t) + " channel " +
                                   "BGR"[k] + " ours " + std::to_string(ours) + " zscale's " + std::to_string(zimg) +
                                   " exact " + std::to_string(exact(k));
                        });
                    }
                }
        }
    }
}

// The default options of each matrix at 4:2:0.
std::vector<VideoCase> DefaultCases()
{
    const SamplingScheme* s420 = &*std::find_if(kSamplingSchemes.begin(), kSamplingSchemes.end(),
                                                [](const SamplingScheme& s) { return s.name == kScheme420; });
    return {
        {"bt601", "limited", "left", s420}, {"bt709", "limited", "left", s420}, {"bt2020", "limited", "left", s420}};
}

class VideoOracle : public testing::TestWithParam<TestSize> {};

TEST_P(VideoOracle, DownsamplingEqualsZscale)
{
    const TestSize size = GetParam();
    std::vector<TestPicture> pictures;
    for (const PictureKind kind : {PictureKind::Noise, PictureKind::Gradients, PictureKind::Primaries})
        pictures.push_back(MakePicture(kind, size.width, size.height));
    Tally tally;
    CheckDown(pictures, AllCases(), tally);
    EXPECT_EQ(tally.failed, 0u) << "of " << tally.compared << "; first: " << tally.first;
}

TEST_P(VideoOracle, UpsamplingEqualsZscale)
{
    Tally tally;
    CheckUp(GetParam().width, GetParam().height, AllCases(), 3, tally);
    EXPECT_EQ(tally.failed, 0u) << "of " << tally.compared << "; first: " << tally.first;
}

INSTANTIATE_TEST_SUITE_P(Sizes, VideoOracle, testing::ValuesIn(kOracleSizes), [](const auto& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

TEST(VideoOracleEveryColour, DownsamplingEqualsZscale)
{
    Tally tally;
    CheckDown({EveryColourPicture()}, DefaultCases(), tally);
    EXPECT_EQ(tally.failed, 0u) << "of " << tally.compared << "; first: " << tally.first;
}

TEST(VideoOracleEveryColour, UpsamplingEqualsZscale)
{
    const std::int32_t side = EveryColourPicture().width;
    Tally tally;
    CheckUp(side, side, DefaultCases(), 1, tally);
    EXPECT_EQ(tally.failed, 0u) << "of " << tally.compared << "; first: " << tally.first;
}

// --- the box filter against swscale -----------------------------------------

struct BoxCase {
    std::string_view name, range;
    const SamplingScheme* scheme;

    Conversion conversion() const { return ParseConversion({name, range, "box", std::nullopt}).value(); }
    // The scale filter's options for this matrix and range, "in" or "out".
    std::string Swscale(const std::string& flags, const std::string& side) const
    {
        return "scale=flags=" + flags + "+accurate_rnd+bitexact:" + side + "_color_matrix=" + std::string(name) + ":" +
               side + "_range=" + std::string(range);
    }
    std::string Label() const
    {
        return std::string(name) + " " + std::string(range) + " box " +
               std::string(scheme->name.begin(), scheme->name.end());
    }
};

std::vector<BoxCase> BoxCases()
{
    std::vector<BoxCase> cases;
    for (const std::string_view name : {"bt601", "bt709", "bt2020"})
        for (const std::string_view range : {"limited", "full"})
            for (const SamplingScheme& s : kSamplingSchemes)
                if (s.name != kScheme410) cases.push_back({name, range, &s});
    return cases;
}

// With its last column and row repeated.
Bytes RepeatedTopFirst(const TestPicture& p, std::int32_t width, std::int32_t height)
{
    return ExtendedTopFirst(p, width, height, [](std::int32_t i, std::int32_t n) { return std::min(i, n - 1); });
}

// Down: each size's pictures, their last column and row repeated out to a
// size every scheme divides, of at least 8 x 4 (swscale's area filter goes
// wrong on a chroma plane one sample high), converted by swscale
// (full_chroma_inp: from full-size chroma); compared are Y and the samples
// of blocks that the repetition leaves with the same mean: whole ones and
// those of one pixel across (4:1:1's last block of two or three is not).
TEST(BoxOracle, DownsamplingEqualsSwscaleWithinOne)
{
    FfmpegRun run(Folder("box-down"));
    struct Job {
        std::vector<TestPicture> pictures;
        std::int32_t wide, high;
        std::vector<std::size_t> chains;
    };
    const std::vector<BoxCase> cases = BoxCases();
    std::vector<Job> jobs;
    for (const TestSize size : kOracleSizes) {
        Job job{{}, std::max((size.width + 3) / 4 * 4, 8), std::max((size.height + 1) / 2 * 2, 4), {}};
        Bytes frames;
        for (const PictureKind kind : {PictureKind::Noise, PictureKind::Gradients, PictureKind::Primaries}) {
            job.pictures.push_back(MakePicture(kind, size.width, size.height));
            const Bytes f = RepeatedTopFirst(job.pictures.back(), job.wide, job.high);
            frames.insert(frames.end(), f.begin(), f.end());
        }
        const std::size_t input = run.AddInput(frames, "bgr24", job.wide, job.high);
        for (const BoxCase& c : cases)
            job.chains.push_back(
                run.AddChain(input, c.Swscale("area+full_chroma_inp", "out") + ",format=" + PixelFormat(*c.scheme)));
        jobs.push_back(std::move(job));
    }
    ASSERT_EQ(run.Run(), 0);

    Tally tally;
    for (const Job& job : jobs)
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const BoxCase& bc = cases[k];
            const std::int32_t w = job.pictures.front().width, h = job.pictures.front().height;
            const std::int32_t hstep = bc.scheme->nHorzStep, vstep = bc.scheme->nVertStep;
            const std::int32_t cw = job.wide / hstep, ch = job.high / vstep;
            const std::size_t lumaBytes = static_cast<std::size_t>(job.wide) * job.high;
            const std::size_t frameBytes = lumaBytes + 2 * static_cast<std::size_t>(cw) * ch;
            const Bytes out = run.Output(job.chains[k]);
            ASSERT_EQ(out.size(), frameBytes * job.pictures.size()) << bc.Label();
            for (std::size_t f = 0; f < job.pictures.size(); ++f) {
                const TestPicture& p = job.pictures[f];
                CYCbCrConverter converter;
                ASSERT_TRUE(converter.Convert(p.bgr.data(), w, h, std::wstring(bc.scheme->name), bc.conversion()));
                const std::uint8_t* theirs = out.data() + f * frameBytes;
                const std::string where = bc.Label() + " " + p.name + " " + std::to_string(w) + "x" + std::to_string(h);
                const auto compare = [&](const char* what, int ours, int swscale, std::int32_t x, std::int32_t t) {
                    tally.Add(std::abs(ours - swscale) <= 1, [&] {
                        return where + ": " + what + " at " + std::to_string(x) + "," + std::to_string(t) + " ours " +
                               std::to_string(ours) + " swscale's " + std::to_string(swscale);
                    });
                };
                const Bytes y = TopFirst(converter.m_pY.get(), w, h);
                for (std::int32_t t = 0; t < h; ++t)
                    for (std::int32_t x = 0; x < w; ++x)
                        compare("Y", y[static_cast<std::size_t>(t) * w + x], theirs[t * job.wide + x], x, t);
                const std::int32_t sw = converter.m_nSubWidth, sh = converter.m_nSubHeight;
                for (int plane = 0; plane < 2; ++plane) {
                    const Bytes sub = TopFirst((plane == 0 ? converter.m_pCbSub : converter.m_pCrSub).get(), sw, sh);
                    const std::uint8_t* swscalePlane = theirs + lumaBytes + static_cast<std::size_t>(plane) * cw * ch;
                    for (std::int32_t t = 0; t < sh; ++t)
                        for (std::int32_t x = 0; x < sw; ++x) {
                            const std::int32_t across = std::min(hstep, w - x * hstep);
                            if (across != hstep && across != 1) continue;
                            compare(plane == 0 ? "Cb" : "Cr", sub[static_cast<std::size_t>(t) * sw + x],
                                    swscalePlane[t * cw + x], x, t);
                        }
                }
            }
        }
    EXPECT_EQ(tally.failed, 0u) << "of " << tally.compared << "; first: " << tally.first;
}

// Up: random planes of legal codes (swscale decodes limited-range Y above
// 235 with Cb above 243 wrongly) of a size the scheme divides, rebuilt by
// replication, against swscale's nearest-sample scaling of the chroma
// (full_chroma_int: the chroma brought to full size before the matrix).
TEST(BoxOracle, UpsamplingEqualsSwscaleWithinOne)
{
    FfmpegRun run(Folder("box-up"));
    struct Job {
        const BoxCase* bc;
        std::int32_t w, h;
        RandomPlanes planes;
        std::size_t chain;
    };
    const std::vector<BoxCase> cases = BoxCases();
    std::vector<Job> jobs;
    for (const TestSize size : kOracleSizes)
        for (const BoxCase& bc : cases) {
            const Geometry g = ConversionGeometry(bc.conversion(), size.width, size.height, *bc.scheme);
            Job job{&bc, size.width, size.height,
                    MakePlanes(g, bc.range == "limited", static_cast<unsigned>(jobs.size())), 0};
            const std::size_t input =
                run.AddInput(job.planes.frame, PixelFormat(*bc.scheme), job.planes.yWidth, job.planes.yHeight);
            job.chain = run.AddChain(input, bc.Swscale("neighbor+full_chroma_int", "in") + ",format=bgr24");
            jobs.push_back(std::move(job));
        }
    ASSERT_EQ(run.Run(), 0);

    Tally tally;
    for (const Job& job : jobs) {
        const Conversion conversion = job.bc->conversion();
        const Geometry g = ConversionGeometry(conversion, job.w, job.h, *job.bc->scheme);
        const RandomPlanes& r = job.planes;
        const std::uint8_t* yTop = r.frame.data();
        const std::uint8_t* cbTop = yTop + static_cast<std::size_t>(r.yWidth) * r.yHeight;
        const std::uint8_t* crTop = cbTop + static_cast<std::size_t>(r.cw) * r.ch;
        const Bytes y = GreyTriple(yTop, job.w, job.h, r.yWidth);
        const Bytes cb = GreyTriple(cbTop, r.cw, r.ch, r.cw), cr = GreyTriple(crTop, r.cw, r.ch, r.cw);
        Bytes rebuilt(3 * static_cast<std::size_t>(job.w) * job.h);
        conversion_kernels::RebuildRows(conversion, g, y.data(), cb.data(), cr.data(), 0, job.h, rebuilt.data());
        const Bytes out = run.Output(job.chain);
        ASSERT_EQ(out.size(), 3 * static_cast<std::size_t>(r.yWidth) * r.yHeight) << job.bc->Label();
        const std::string where = job.bc->Label() + " " + std::to_string(job.w) + "x" + std::to_string(job.h);
        for (std::int32_t t = 0; t < job.h; ++t)
            for (std::int32_t x = 0; x < job.w; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int ours = rebuilt[3 * (static_cast<std::size_t>(job.h - 1 - t) * job.w + x) + k];
                    const int swscale = out[3 * (static_cast<std::size_t>(t) * r.yWidth + x) + k];
                    tally.Add(std::abs(ours - swscale) <= 1, [&] {
                        return where + " pixel " + std::to_string(x) + "," + std::to_string(t) + " channel " +
                               "BGR"[k] + " ours " + std::to_string(ours) + " swscale's " + std::to_string(swscale);
                    });
                }
    }
    EXPECT_EQ(tally.failed, 0u) << "of " << tally.compared << "; first: " << tally.first;
}

}  // namespace
