// The fast kernels against the reference ones, byte for byte: the forward
// transform on every colour, the inverse on every (Y, Cb, Cr), and every
// buffer of the converter for every scheme, on awkward sizes and on a picture
// holding every colour once, one thread and several.
//
// Each fast path (baseline, and AVX2 where the processor has it) is chosen
// explicitly. In an unoptimised or sanitizer build the exhaustive loops would
// take minutes, so there they walk a strided subset of the inputs instead.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ColourTables.h"
#include "ConverterFixture.h"
#include "FastKernels.h"
#include "Kernels.h"
#include "Parallel.h"
#include "Tasks.h"
#include "YCbCrConverter.h"

namespace {

using fast_kernels::KernelPath;

#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr bool kSlowBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif
#else
constexpr bool kSlowBuild = false;
#endif

// Every kStride-th value of the outermost input in a slow build, all of them
// otherwise.
constexpr int kStride = kSlowBuild ? 17 : 1;

using Bytes = std::vector<std::uint8_t>;

Bytes Copy(const std::uint8_t* p, std::size_t n)
{
    return p == nullptr ? Bytes{} : Bytes(p, p + n);
}

// Everything a converter exposes.
struct State {
    Bytes y, cb, cr, cbSub, crSub, recon;
    std::int32_t width, height, subWidth, subHeight, vertKeep, horzKeep;
    bool operator==(const State&) const = default;
};

State StateOf(const CYCbCrConverter& c)
{
    const std::size_t plane = c.PlaneBytes(), sub = c.SubPlaneBytes();
    return {Copy(c.m_pY.get(), plane),
            Copy(c.m_pCb.get(), plane),
            Copy(c.m_pCr.get(), plane),
            Copy(c.m_pCbSub.get(), sub),
            Copy(c.m_pCrSub.get(), sub),
            Copy(c.m_pRecon.get(), plane),
            c.m_nWidth,
            c.m_nHeight,
            c.m_nSubWidth,
            c.m_nSubHeight,
            c.m_nVertKeep,
            c.m_nHorzKeep};
}

// Where two states first differ, for a readable failure.
std::string FirstDifference(const State& a, const State& b)
{
    const auto bytes = [](const char* name, const Bytes& x, const Bytes& y) -> std::string {
        if (x.size() != y.size()) return std::string(name) + " sizes differ";
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i] != y[i])
                return std::string(name) + " byte " + std::to_string(i) + ": " + std::to_string(x[i]) + " vs " +
                       std::to_string(y[i]);
        return {};
    };
    for (const auto& d :
         {bytes("Y", a.y, b.y), bytes("Cb", a.cb, b.cb), bytes("Cr", a.cr, b.cr), bytes("CbSub", a.cbSub, b.cbSub),
          bytes("CrSub", a.crSub, b.crSub), bytes("Recon", a.recon, b.recon)})
        if (!d.empty()) return d;
    return a == b ? "" : "sizes or keep counts differ";
}

// Runs `body` with the converter on the given kernel path.
template <typename Body>
void OnPath(KernelPath path, Body body)
{
    const KernelPath before = fast_kernels::ActivePath();
    ASSERT_TRUE(fast_kernels::SelectPath(path));
    body();
    fast_kernels::SelectPath(before);
}

// Bands for a thread count: all rows on the calling thread for one, else that
// many bands as tasks of the scheduler.
BandRunner BandsFor(unsigned threads)
{
    return threads <= 1 ? BandRunner(RunOnCallingThread) : EvenBands(threads);
}

// Convert, then Reconstruct, on one path.
State Pipeline(KernelPath path, const Bytes& picture, std::int32_t w, std::int32_t h, std::wstring_view scheme,
               unsigned threads = 1)
{
    CYCbCrConverter c;
    OnPath(path, [&] {
        EXPECT_TRUE(c.Convert(picture.data(), w, h, std::wstring(scheme), BandsFor(threads)));
        c.Reconstruct(BandsFor(threads));
    });
    return StateOf(c);
}

// ConvertAndReconstruct on one path.
State Fused(KernelPath path, const Bytes& picture, std::int32_t w, std::int32_t h, std::wstring_view scheme,
            unsigned threads = 1)
{
    CYCbCrConverter c;
    OnPath(path, [&] {
        EXPECT_TRUE(c.ConvertAndReconstruct(picture.data(), w, h, std::wstring(scheme), BandsFor(threads)));
    });
    return StateOf(c);
}

// A picture of 4096 x 4096 pixels that holds every colour once (in a slow
// build, 256 x 256 pixels of strided colours).
Bytes EveryColour(std::int32_t& side)
{
    side = kSlowBuild ? 256 : 4096;
    Bytes out(3 * static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    const std::uint32_t step = kSlowBuild ? 257 : 1;
    for (std::size_t p = 0; p < out.size() / 3; ++p) {
        const std::uint32_t colour = static_cast<std::uint32_t>(p) * step;
        out[3 * p] = static_cast<std::uint8_t>(colour);
        out[3 * p + 1] = static_cast<std::uint8_t>(colour >> 8);
        out[3 * p + 2] = static_cast<std::uint8_t>(colour >> 16);
    }
    return out;
}

// The fast paths this processor can run.
std::vector<KernelPath> SupportedFastPaths()
{
    std::vector<KernelPath> paths;
    for (const KernelPath path : {KernelPath::Baseline, KernelPath::Avx2, KernelPath::Avx2Int, KernelPath::Simd128})
        if (fast_kernels::IsSupported(path)) paths.push_back(path);
    return paths;
}

// Runs check(begin, end) over [0, count) on every processor thread and gives
// the first failure message of any band, or "" when all pass.
std::string CheckInBands(std::int32_t count, const std::function<std::string(std::int32_t, std::int32_t)>& check)
{
    std::vector<std::string> failures(static_cast<std::size_t>(count));
    SchedulerBands()(count, [&](std::int32_t begin, std::int32_t end) {
        failures[static_cast<std::size_t>(begin)] = check(begin, end);
    });
    for (const std::string& f : failures)
        if (!f.empty()) return f;
    return "";
}

std::string Triple(int a, int b, int c)
{
    return std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c);
}

TEST(FastKernels, ForwardTransformMatchesTheReferenceOnEveryColour)
{
    const std::vector<KernelPath> paths = SupportedFastPaths();
    // One red value per run: all 65536 (G, B) pairs, the reference computed
    // once and compared with each fast path.
    const std::string failure = CheckInBands(256 / kStride, [&](std::int32_t begin, std::int32_t end) -> std::string {
        Bytes bgr(3 << 16), want(9 << 16), got(9 << 16);
        for (std::int32_t run = begin; run < end; ++run) {
            const int r = run * kStride;
            for (std::size_t p = 0; p < (1u << 16); ++p) {
                bgr[3 * p] = static_cast<std::uint8_t>(p);
                bgr[3 * p + 1] = static_cast<std::uint8_t>(p >> 8);
                bgr[3 * p + 2] = static_cast<std::uint8_t>(r);
            }
            kernels::ConvertRows(bgr.data(), 1 << 16, 0, 1, want.data(), want.data() + (3 << 16),
                                 want.data() + (6 << 16));
            for (const KernelPath path : paths) {
                fast_kernels::KernelsFor(path).convert(bgr.data(), 1u << 16, got.data(), got.data() + (3 << 16),
                                                       got.data() + (6 << 16));
                if (got == want) continue;
                for (std::size_t i = 0; i < (3u << 16); ++i) {
                    const auto plane = [&](const Bytes& v, std::size_t k) { return int(v[(k << 16) * 3 + i]); };
                    if (plane(got, 0) != plane(want, 0) || plane(got, 1) != plane(want, 1) ||
                        plane(got, 2) != plane(want, 2))
                        return std::string(fast_kernels::PathName(path)) +
                               ": B, G, R = " + Triple(bgr[i / 3 * 3], bgr[i / 3 * 3 + 1], r) + " gives " +
                               Triple(plane(got, 0), plane(got, 1), plane(got, 2)) + " instead of " +
                               Triple(plane(want, 0), plane(want, 1), plane(want, 2));
                }
            }
        }
        return "";
    });
    EXPECT_EQ(failure, "");
}

TEST(FastKernels, InverseTransformMatchesTheReferenceOnEverySampleTriple)
{
    const std::vector<KernelPath> paths = SupportedFastPaths();
    // One Cb value per run: all 65536 (Y, Cr) pairs, one chroma sample per
    // pixel (hstep 1); the pipeline tests below cover hstep 2 and 4.
    const std::string failure = CheckInBands(256 / kStride, [&](std::int32_t begin, std::int32_t end) -> std::string {
        Bytes yPlane(3 << 16), cbSub(3 << 16), crSub(3 << 16), want(3 << 16), got(3 << 16);
        for (std::int32_t run = begin; run < end; ++run) {
            const int cb = run * kStride;
            for (std::size_t i = 0; i < (3u << 16); ++i) {
                yPlane[i] = static_cast<std::uint8_t>(i / 3);
                cbSub[i] = static_cast<std::uint8_t>(cb);
                crSub[i] = static_cast<std::uint8_t>(i / 3 >> 8);
            }
            kernels::ReconstructRows(yPlane.data(), cbSub.data(), crSub.data(), 1 << 16, 1 << 16, 1, 1, 1, 0, 1,
                                     want.data());
            for (const KernelPath path : paths) {
                fast_kernels::KernelsFor(path).reconstruct(yPlane.data(), nullptr, cbSub.data(), crSub.data(), 1,
                                                           1u << 16, got.data(), nullptr);
                if (got == want) continue;
                for (std::size_t i = 0; i < (3u << 16); i += 3)
                    if (got[i] != want[i] || got[i + 1] != want[i + 1] || got[i + 2] != want[i + 2])
                        return std::string(fast_kernels::PathName(path)) +
                               ": Y, Cb, Cr = " + Triple(yPlane[i], cb, crSub[i]) + " gives " +
                               Triple(got[i], got[i + 1], got[i + 2]) + " instead of " +
                               Triple(want[i], want[i + 1], want[i + 2]);
            }
        }
        return "";
    });
    EXPECT_EQ(failure, "");
}

TEST(FastKernels, EveryBufferMatchesTheReferenceOnEveryColour)
{
    // The band functions over all rows with buffers made once: the same
    // passes as the converter's, without allocating six large buffers per
    // run. The reference is built once per scheme for every fast path.
    std::int32_t side = 0;
    const Bytes picture = EveryColour(side);
    const std::size_t bytes = picture.size();
    // Left uninitialised: every byte compared below is written first.
    struct Buffers {
        std::unique_ptr<std::uint8_t[]> y, cb, cr, cbSub, crSub, recon;
    };
    const auto make = [&] {
        const auto one = [&] { return std::make_unique_for_overwrite<std::uint8_t[]>(bytes); };
        return Buffers{one(), one(), one(), one(), one(), one()};
    };
    const auto same = [](const auto& a, const auto& b, std::size_t n) { return std::memcmp(a.get(), b.get(), n) == 0; };
    Buffers want = make(), got = make();
    const BandRunner bands = SchedulerBands();
    bands(side, [&](std::int32_t begin, std::int32_t end) {
        kernels::ConvertRows(picture.data(), side, begin, end, want.y.get(), want.cb.get(), want.cr.get());
    });
    for (const SamplingScheme& scheme : kSamplingSchemes) {
        SCOPED_TRACE(std::string(scheme.name.begin(), scheme.name.end()));
        const fast_kernels::Geometry g{side,
                                       side,
                                       side / (4 / scheme.nHorzKeep),
                                       side / (4 / scheme.nVertKeep),
                                       4 / scheme.nHorzKeep,
                                       4 / scheme.nVertKeep};
        const std::size_t subBytes = 3 * static_cast<std::size_t>(g.subWidth) * static_cast<std::size_t>(g.subHeight);
        bands(g.subHeight, [&](std::int32_t begin, std::int32_t end) {
            kernels::SubsampleRows(want.cb.get(), side, g.subWidth, g.hstep, g.vstep, begin, end, want.cbSub.get());
            kernels::SubsampleRows(want.cr.get(), side, g.subWidth, g.hstep, g.vstep, begin, end, want.crSub.get());
        });
        bands(side, [&](std::int32_t begin, std::int32_t end) {
            kernels::ReconstructRows(want.y.get(), want.cbSub.get(), want.crSub.get(), side, g.subWidth, g.subHeight,
                                     g.hstep, g.vstep, begin, end, want.recon.get());
        });
        for (const KernelPath path : SupportedFastPaths()) {
            SCOPED_TRACE(fast_kernels::PathName(path));
            const auto& k = fast_kernels::KernelsFor(path);
            bands(fast_kernels::BandUnits(g), [&](std::int32_t begin, std::int32_t end) {
                fast_kernels::PipelineBand(k, g, picture.data(), begin, end, got.y.get(), got.cb.get(), got.cr.get(),
                                           got.cbSub.get(), got.crSub.get(), got.recon.get());
            });
            // The full-size planes do not depend on the scheme.
            if (&scheme == &kSamplingSchemes.front()) {
                EXPECT_TRUE(same(got.y, want.y, bytes) && same(got.cb, want.cb, bytes) && same(got.cr, want.cr, bytes))
                    << "full-size planes";
            }
            EXPECT_TRUE(same(got.cbSub, want.cbSub, subBytes)) << "Cb subsampled";
            EXPECT_TRUE(same(got.crSub, want.crSub, subBytes)) << "Cr subsampled";
            EXPECT_TRUE(same(got.recon, want.recon, bytes)) << "rebuilt picture";
        }
    }
}

class FastPath : public testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override
    {
        if (!fast_kernels::IsSupported(GetParam())) GTEST_SKIP() << "this processor lacks the kernels' instructions";
    }
};

TEST_P(FastPath, EveryBufferMatchesTheReferenceOnAwkwardSizes)
{
    struct Size {
        std::int32_t w, h;
    };
    // Rows a multiple of 4 KiB apart (4096 and 8192 pixels wide) take another
    // route through the pipeline kernel.
    std::vector<Size> sizes{{0, 0},  {1, 1},  {0, 5},   {5, 0},    {17, 1},  {1, 17},
                            {33, 3}, {67, 5}, {350, 7}, {4096, 3}, {8192, 2}};
    for (std::int32_t w = 1; w <= 9; ++w)
        for (const std::int32_t h : {1, 2, 3, 4, 5, 7}) sizes.push_back({w, h});
    for (const Size s : sizes) {
        Bytes picture = fixture::NoisePicture(s.w, s.h, static_cast<std::uint32_t>(s.w * 31 + s.h));
        picture.push_back(0);  // an empty picture still needs a source
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            SCOPED_TRACE(testing::Message()
                         << s.w << "x" << s.h << " " << std::string(scheme.name.begin(), scheme.name.end()));
            const State reference = Pipeline(KernelPath::Reference, picture, s.w, s.h, scheme.name);
            EXPECT_EQ(FirstDifference(Pipeline(GetParam(), picture, s.w, s.h, scheme.name), reference), "");
            EXPECT_EQ(FirstDifference(Fused(GetParam(), picture, s.w, s.h, scheme.name), reference), "");
            EXPECT_EQ(FirstDifference(Fused(GetParam(), picture, s.w, s.h, scheme.name, 4), reference), "");
        }
    }
}

TEST_P(FastPath, OperationsReadOnlyTheFirstByteOfEachTriple)
{
    // Planes changed from outside may hold unequal triples; the fast kernels
    // must take the first byte as the reference does, in every operation.
    const std::int32_t w = 37, h = 11;
    const Bytes picture = fixture::NoisePicture(w, h, 5);
    const Bytes scribble = fixture::NoisePicture(w, h, 6);
    for (const SamplingScheme& scheme : kSamplingSchemes) {
        SCOPED_TRACE(std::string(scheme.name.begin(), scheme.name.end()));
        const auto run = [&](KernelPath path) {
            CYCbCrConverter c;
            OnPath(path, [&] {
                EXPECT_TRUE(c.Convert(picture.data(), w, h, std::wstring(scheme.name)));
                for (std::size_t i = 0; i < c.PlaneBytes(); ++i)
                    if (i % 3 != 0) c.m_pY[i] = c.m_pCb[i] = c.m_pCr[i] = scribble[i];
                std::int32_t sw = 0, sh = 0;
                const Bytes cbSub = Copy(c.SubsampleCb(&sw, &sh), c.SubPlaneBytes());
                const Bytes crSub = Copy(c.SubsampleCr(&sw, &sh), c.SubPlaneBytes());
                c.Reconstruct();
                EXPECT_EQ(cbSub, Copy(c.m_pCbSub.get(), c.SubPlaneBytes()));
                EXPECT_EQ(crSub, Copy(c.m_pCrSub.get(), c.SubPlaneBytes()));
            });
            return StateOf(c);
        };
        EXPECT_EQ(FirstDifference(run(GetParam()), run(KernelPath::Reference)), "");
    }
}

// Convert + Reconstruct and ConvertAndReconstruct on several threads against
// Convert + Reconstruct on one, all on one path.
void ExpectBandsGiveTheBytesOfOneThread(KernelPath path)
{
    // Heights with rows below the last whole pair, and more threads than
    // units of work.
    struct Case {
        std::int32_t w, h;
        unsigned threads;
    };
    const Case cases[] = {{101, 67, 2}, {101, 67, 3}, {64, 9, 8}, {13, 3, 16}, {8, 1, 4}, {1, 5, 3}, {255, 255, 7}};
    for (const Case& c : cases) {
        const Bytes picture = fixture::NoisePicture(c.w, c.h, 9);
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " threads " << c.threads << " "
                                            << std::string(scheme.name.begin(), scheme.name.end()));
            const State single = Pipeline(path, picture, c.w, c.h, scheme.name);
            EXPECT_EQ(FirstDifference(Pipeline(path, picture, c.w, c.h, scheme.name, c.threads), single), "");
            EXPECT_EQ(FirstDifference(Fused(path, picture, c.w, c.h, scheme.name, c.threads), single), "");
        }
    }
}

TEST_P(FastPath, BandsOnSeveralThreadsGiveTheBytesOfOneThread)
{
    ExpectBandsGiveTheBytesOfOneThread(GetParam());
}

TEST(ReferencePath, BandsOnSeveralThreadsGiveTheBytesOfOneThread)
{
    ExpectBandsGiveTheBytesOfOneThread(KernelPath::Reference);
}

// Colours (R, G, B) whose double results are not the exact quotients: the
// integer kernels must hand their vectors to the double kernels. Each case
// puts its colours among noise at the edges and inside of 16-pixel vectors
// and in the pixels after the last whole vector of a row.
struct Rgb {
    std::uint8_t r, g, b;
};

struct ColourCase {
    const char* name;
    std::vector<Rgb> colours;
};

std::vector<Rgb> Greys()
{
    std::vector<Rgb> greys;
    for (int v = 0; v < 256; ++v) greys.push_back({std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)});
    return greys;
}

const ColourCase kExceptionColours[] = {
    {"every grey (Y a whole number, one below in double for 65 of them)", Greys()},
    {"Y a whole number, one below in double, not grey",
     {{0, 72, 24}, {0, 126, 167}, {0, 144, 48}, {0, 160, 220}, {0, 178, 101}, {0, 182, 19}}},
    {"Cb a whole number, one below in double",
     {{8, 236, 143}, {56, 252, 62}, {114, 213, 175}, {144, 248, 34}, {202, 209, 147}, {232, 244, 6}, {250, 225, 66}}},
    {"Cr a whole number, one below in double", {{255, 55, 55}}},
};

TEST_P(FastPath, ColoursWhoseDoubleResultIsNotTheExactQuotientMatchTheReference)
{
    const std::int32_t w = 16 * 4 + 5;
    const std::int32_t positions[] = {0, 1, 7, 15, 16, 31, 40, 47, 63, 64, 66, w - 1};
    for (const ColourCase& c : kExceptionColours) {
        SCOPED_TRACE(c.name);
        const auto h = static_cast<std::int32_t>(c.colours.size() + 1);
        Bytes picture = fixture::NoisePicture(w, h, 3);
        for (std::size_t i = 0; i < c.colours.size(); ++i)
            for (const std::int32_t x : positions) {
                const std::size_t at = 3 * ((i + 1) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x));
                picture[at] = c.colours[i].b;
                picture[at + 1] = c.colours[i].g;
                picture[at + 2] = c.colours[i].r;
            }
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            SCOPED_TRACE(std::string(scheme.name.begin(), scheme.name.end()));
            const State reference = Pipeline(KernelPath::Reference, picture, w, h, scheme.name);
            EXPECT_EQ(FirstDifference(Fused(GetParam(), picture, w, h, scheme.name), reference), "");
            EXPECT_EQ(FirstDifference(Pipeline(GetParam(), picture, w, h, scheme.name), reference), "");
        }
    }
}

TEST_P(FastPath, GreyPicturesMatchTheReference)
{
    // Every pixel grey, so every vector of the integer kernels holds an
    // exception: a ramp of every grey and a flat picture of each grey of the
    // list of those that Y takes one below.
    struct Case {
        const char* name;
        std::int32_t w, h;
        std::function<std::uint8_t(std::int32_t, std::int32_t)> grey;
    };
    const Case cases[] = {
        {"ramp", 256, 6, [](std::int32_t x, std::int32_t y) { return std::uint8_t(x + 37 * y); }},
        {"ramp, rows 4 KiB apart", 4096, 3, [](std::int32_t x, std::int32_t y) { return std::uint8_t(x + 37 * y); }},
        {"flat 1", 37, 5, [](std::int32_t, std::int32_t) { return std::uint8_t{1}; }},
        {"flat 128", 64, 4, [](std::int32_t, std::int32_t) { return std::uint8_t{128}; }},
        {"flat 255", 21, 3, [](std::int32_t, std::int32_t) { return std::uint8_t{255}; }},
    };
    for (const Case& c : cases) {
        Bytes picture(3 * static_cast<std::size_t>(c.w) * static_cast<std::size_t>(c.h));
        for (std::int32_t y = 0; y < c.h; ++y)
            for (std::int32_t x = 0; x < c.w; ++x)
                for (std::size_t k = 0; k < 3; ++k)
                    picture[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(c.w) +
                                 static_cast<std::size_t>(x)) +
                            k] = c.grey(x, y);
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            SCOPED_TRACE(testing::Message() << c.name << " " << std::string(scheme.name.begin(), scheme.name.end()));
            const State reference = Pipeline(KernelPath::Reference, picture, c.w, c.h, scheme.name);
            EXPECT_EQ(FirstDifference(Fused(GetParam(), picture, c.w, c.h, scheme.name), reference), "");
        }
    }
}

TEST_P(FastPath, PatchesWhoseGreenTermIsWholeMatchTheReferenceInEveryScheme)
{
    // Colours whose (Cb - 128, Cr - 128) is (60, 35) or (-60, -35), for which
    // the G term of the rebuild is whole, in patches of 8 x 2 pixels among
    // noise, so that every scheme's samples there have that chroma: at the
    // start, inside and at the end of a row's vectors, and on both rows of a
    // pair or on one row of two pairs.
    struct Patch {
        Rgb colour;
        int cb, cr;
    };
    const Patch patches[] = {{{84, 0, 166}, 60, 35}, {{81, 163, 0}, -60, -35}};
    const std::int32_t w = 16 * 6 + 5, h = 5;
    const std::int32_t corners[][2] = {{0, 0}, {24, 0}, {48, 1}, {88, 2}};
    for (const Patch& patch : patches) {
        const kernels::Samples s = kernels::ForwardPixel(patch.colour.b, patch.colour.g, patch.colour.r);
        ASSERT_EQ(s.cb - 128, patch.cb);
        ASSERT_EQ(s.cr - 128, patch.cr);
        Bytes picture = fixture::NoisePicture(w, h, 21);
        for (const auto& corner : corners)
            for (std::int32_t y = corner[1]; y < corner[1] + 2; ++y)
                for (std::int32_t x = corner[0]; x < corner[0] + 8; ++x) {
                    const std::size_t at =
                        3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x));
                    picture[at] = patch.colour.b;
                    picture[at + 1] = patch.colour.g;
                    picture[at + 2] = patch.colour.r;
                }
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            SCOPED_TRACE(testing::Message()
                         << patch.cb << ", " << patch.cr << " " << std::string(scheme.name.begin(), scheme.name.end()));
            const State reference = Pipeline(KernelPath::Reference, picture, w, h, scheme.name);
            EXPECT_EQ(FirstDifference(Fused(GetParam(), picture, w, h, scheme.name), reference), "");
        }
    }
}

TEST_P(FastPath, ChromaPairsWhoseGreenTermIsWholeMatchTheReference)
{
    // (Cb - 128, Cr - 128) pairs for which 0.39465 Cb' + 0.5806 Cr' is a
    // whole number (the double sum may then truncate one off), and the ends
    // of the range, set among noise at every position of a vector, for every
    // Y, on one row and on a row pair, at each horizontal step.
    const int pairs[][2] = {{0, 0}, {60, 35}, {-60, -35}, {120, 70}, {-120, -70}, {-128, -128}, {127, 127}};
    const std::size_t pixels = 256 + 8;
    Bytes y(3 * pixels), yNext(3 * pixels);
    for (std::size_t p = 0; p < pixels; ++p)
        for (std::size_t k = 0; k < 3; ++k) {
            y[3 * p + k] = static_cast<std::uint8_t>(p);
            yNext[3 * p + k] = static_cast<std::uint8_t>(255 - p);
        }
    for (const int hstep : {1, 2, 4}) {
        const std::size_t groups = pixels / static_cast<std::size_t>(hstep);
        for (const auto& pair : pairs) {
            SCOPED_TRACE(testing::Message() << "hstep " << hstep << " pair " << pair[0] << ", " << pair[1]);
            Bytes cb = fixture::NoisePicture(static_cast<std::int32_t>(groups), 1, 11);
            Bytes cr = fixture::NoisePicture(static_cast<std::int32_t>(groups), 1, 12);
            for (std::size_t g = 0; g < groups; g += 3) {
                cb[3 * g] = static_cast<std::uint8_t>(pair[0] + 128);
                cr[3 * g] = static_cast<std::uint8_t>(pair[1] + 128);
            }
            Bytes want(3 * pixels), wantNext(3 * pixels), got(3 * pixels), gotNext(3 * pixels);
            const auto w = static_cast<std::int32_t>(pixels);
            const auto sub = static_cast<std::int32_t>(groups);
            kernels::ReconstructRows(y.data(), cb.data(), cr.data(), w, sub, 1, hstep, 1, 0, 1, want.data());
            kernels::ReconstructRows(yNext.data(), cb.data(), cr.data(), w, sub, 1, hstep, 1, 0, 1, wantNext.data());
            const auto& k = fast_kernels::KernelsFor(GetParam());
            k.reconstruct(y.data(), nullptr, cb.data(), cr.data(), hstep, groups, got.data(), nullptr);
            EXPECT_EQ(got, want) << "one row";
            k.reconstruct(y.data(), yNext.data(), cb.data(), cr.data(), hstep, groups, got.data(), gotNext.data());
            EXPECT_EQ(got, want) << "first of a row pair";
            EXPECT_EQ(gotNext, wantNext) << "second of a row pair";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastPath,
                         testing::Values(KernelPath::Baseline, KernelPath::Avx2, KernelPath::Avx2Int,
                                         KernelPath::Simd128),
                         [](const testing::TestParamInfo<KernelPath>& info) {
                             return std::string(fast_kernels::PathName(info.param));
                         });

TEST(KernelDispatch, ChoosesTheBestSupportedPathAndRefusesOthers)
{
    EXPECT_EQ(fast_kernels::ActivePath(), fast_kernels::BestPath());
    EXPECT_TRUE(fast_kernels::IsSupported(KernelPath::Reference));
    EXPECT_TRUE(fast_kernels::IsSupported(KernelPath::Baseline));
    // The integer kernels fall back on the double AVX2 ones, so they run
    // exactly where those do.
    EXPECT_EQ(fast_kernels::IsSupported(KernelPath::Avx2Int), fast_kernels::IsSupported(KernelPath::Avx2));
    // No build has both the AVX2 and the WebAssembly SIMD kernels.
    EXPECT_FALSE(fast_kernels::IsSupported(KernelPath::Avx2) && fast_kernels::IsSupported(KernelPath::Simd128));
    EXPECT_EQ(fast_kernels::BestPath(), fast_kernels::IsSupported(KernelPath::Avx2)      ? KernelPath::Avx2Int
                                        : fast_kernels::IsSupported(KernelPath::Simd128) ? KernelPath::Simd128
                                                                                         : KernelPath::Baseline);
    if (!fast_kernels::IsSupported(KernelPath::Avx2)) {
        EXPECT_FALSE(fast_kernels::SelectPath(KernelPath::Avx2));
        EXPECT_FALSE(fast_kernels::SelectPath(KernelPath::Avx2Int));
        EXPECT_EQ(fast_kernels::ActivePath(), fast_kernels::BestPath());
    }
}

TEST(ConvertAndReconstruct, RefusesWhatConvertRefusesAndChangesNothing)
{
    const Bytes picture = fixture::NoisePicture(8, 4);
    CYCbCrConverter c;
    ASSERT_TRUE(c.ConvertAndReconstruct(picture.data(), 8, 4, L"4:2:0"));
    const State before = StateOf(c);
    const std::uint8_t* recon = c.m_pRecon.get();
    EXPECT_FALSE(c.ConvertAndReconstruct(nullptr, 8, 4, L"4:2:0"));
    EXPECT_FALSE(c.ConvertAndReconstruct(picture.data(), 8, 4, L"4:2:0 "));
    EXPECT_FALSE(c.ConvertAndReconstruct(picture.data(), -8, 4, L"4:2:0"));
    EXPECT_FALSE(c.ConvertAndReconstruct(picture.data(), 8, -4, L"4:4:4"));
    EXPECT_EQ(c.m_pRecon.get(), recon);
    EXPECT_EQ(StateOf(c), before);
}

TEST(ConvertAndReconstruct, ASourceInsideTheConvertersOwnBlocksIsReadUnchanged)
{
    // The blocks have the size needed and would be written in place, but the
    // source is one of them: the result is that of converting a copy.
    const std::int32_t w = 37, h = 6;
    const Bytes picture = fixture::NoisePicture(w, h, 21);
    for (const int which : {0, 1, 2, 5}) {
        SCOPED_TRACE(which);
        CYCbCrConverter c;
        ASSERT_TRUE(c.ConvertAndReconstruct(picture.data(), w, h, L"4:2:0"));
        const std::uint8_t* blocks[] = {c.m_pY.get(), c.m_pCb.get(), c.m_pCr.get(), nullptr, nullptr, c.m_pRecon.get()};
        const Bytes source = Copy(blocks[which], c.PlaneBytes());
        CYCbCrConverter fromCopy;
        ASSERT_TRUE(fromCopy.ConvertAndReconstruct(source.data(), w, h, L"4:2:0"));
        ASSERT_TRUE(c.ConvertAndReconstruct(blocks[which], w, h, L"4:2:0"));
        EXPECT_EQ(FirstDifference(StateOf(c), StateOf(fromCopy)), "");
        ASSERT_TRUE(fromCopy.Convert(fromCopy.m_pRecon.get(), w, h, L"4:2:0"));
        ASSERT_TRUE(c.Convert(c.m_pRecon.get(), w, h, L"4:2:0"));
        EXPECT_EQ(FirstDifference(StateOf(c), StateOf(fromCopy)), "");
    }
}

TEST(ConvertAndReconstruct, FailedAllocationChangesNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer stops the program on an impossible allocation";
#elif defined(__wasi__)
    GTEST_SKIP() << "the WebAssembly build has no unwinder: a failed allocation ends the module";
#else
    const Bytes picture = fixture::NoisePicture(8, 4);
    CYCbCrConverter c;
    ASSERT_TRUE(c.ConvertAndReconstruct(picture.data(), 8, 4, L"4:2:0"));
    const State before = StateOf(c);
    // Far more than any machine holds; the source is never read.
    EXPECT_THROW(c.ConvertAndReconstruct(picture.data(), 1 << 30, 1 << 30, L"4:2:0"), std::bad_alloc);
    EXPECT_EQ(StateOf(c), before);
#endif
}

}  // namespace
