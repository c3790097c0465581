// The fast passes of the conversions against their plain kernels, byte for
// byte: every buffer of the converter, every conversion and option, every
// scheme, on awkward sizes, on a picture holding every colour, on one thread
// and several, on each fast path this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ConversionFast.h"
#include "ConversionKernels.h"
#include "ConversionNames.h"
#include "ConversionPasses.h"
#include "ConversionPictures.h"
#include "ConversionRows.h"
#include "FastKernels.h"
#include "Parallel.h"
#include "Tasks.h"
#include "YCbCrConverter.h"

namespace {

using fast_kernels::KernelPath;
using Bytes = std::vector<std::uint8_t>;

std::vector<Conversion> EveryNewConversion()
{
    std::vector<Conversion> all;
    for (const NamedConversion& n : ConversionNames()) {
        if (n.conversion.IsClassic()) continue;
        if (!n.takesOptions) {
            all.push_back(n.conversion);
            continue;
        }
        for (const OptionChoice& range : OptionChoices(ConversionOption::Range)) {
            all.push_back(ParseConversion({n.name, range.word, "box", std::nullopt}).value());
            for (const OptionChoice& siting : OptionChoices(ConversionOption::Siting))
                all.push_back(ParseConversion({n.name, range.word, "triangle", siting.word}).value());
        }
    }
    return all;
}

std::vector<KernelPath> FastPaths()
{
    std::vector<KernelPath> paths;
    for (const KernelPath p : {KernelPath::Baseline, KernelPath::Avx2, KernelPath::Avx2Int})
        if (fast_kernels::IsSupported(p)) paths.push_back(p);
    return paths;
}

// Every buffer of a converter after ConvertAndReconstruct on one path.
std::vector<Bytes> Buffers(KernelPath path, const Conversion& conversion, const TestPicture& p,
                           const SamplingScheme& scheme, unsigned threads)
{
    const KernelPath before = fast_kernels::ActivePath();
    EXPECT_TRUE(fast_kernels::SelectPath(path));
    CYCbCrConverter c;
    EXPECT_TRUE(c.ConvertAndReconstruct(p.bgr.data(), p.width, p.height, std::wstring(scheme.name), conversion,
                                        threads <= 1 ? BandRunner(RunOnCallingThread) : EvenBands(threads)));
    fast_kernels::SelectPath(before);
    const auto copy = [](const auto& member, std::size_t n) {
        return member ? Bytes(member.get(), member.get() + n) : Bytes{};
    };
    return {copy(c.m_pY, c.PlaneBytes()),        copy(c.m_pCb, c.PlaneBytes()),       copy(c.m_pCr, c.PlaneBytes()),
            copy(c.m_pCbSub, c.SubPlaneBytes()), copy(c.m_pCrSub, c.SubPlaneBytes()), copy(c.m_pRecon, c.PlaneBytes())};
}

// Where the buffers first differ, or "".
constexpr const char* kBufferNames[] = {"Y", "Cb", "Cr", "CbSub", "CrSub", "Recon"};

std::string FirstDifference(const std::vector<Bytes>& want, const std::vector<Bytes>& got,
                            const char* const* names = kBufferNames)
{
    for (std::size_t b = 0; b < want.size(); ++b) {
        if (want[b].size() != got[b].size()) return std::string(names[b]) + " sizes differ";
        for (std::size_t i = 0; i < want[b].size(); ++i)
            if (want[b][i] != got[b][i])
                return std::string(names[b]) + " byte " + std::to_string(i) + ": " + std::to_string(want[b][i]) +
                       " vs " + std::to_string(got[b][i]);
    }
    return "";
}

void ExpectFastEqualsPlain(const Conversion& conversion, const TestPicture& p, const SamplingScheme& scheme,
                           unsigned threads)
{
    const std::vector<Bytes> want = Buffers(KernelPath::Reference, conversion, p, scheme, 1);
    for (const KernelPath path : FastPaths())
        EXPECT_EQ(FirstDifference(want, Buffers(path, conversion, p, scheme, threads)), "")
            << fast_kernels::PathName(path) << " " << DescribeConversion(conversion) << " "
            << std::string(scheme.name.begin(), scheme.name.end()) << " " << p.name << " " << p.width << "x" << p.height
            << " threads " << threads;
}

TEST(ConversionFast, EqualsThePlainKernelsOnEveryConversionSchemeAndAwkwardSize)
{
    const TestSize sizes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 3}, {5, 2}, {7, 5}, {37, 23}, {64, 32}, {97, 7}, {1030, 5}};
    for (const Conversion& conversion : EveryNewConversion())
        for (const SamplingScheme& scheme : kSamplingSchemes)
            for (const TestSize size : sizes)
                ExpectFastEqualsPlain(conversion, MakePicture(PictureKind::Noise, size.width, size.height), scheme,
                                      size.height > 8 ? 3 : 1);
}

// Each named conversion once on every colour, at 4:2:0 (the other schemes
// share its row kernels and are walked on the awkward sizes above); one test
// each, so that they run side by side.
class ConversionFastOnEveryColour : public testing::TestWithParam<std::string_view> {};

TEST_P(ConversionFastOnEveryColour, EqualsThePlainKernels)
{
    static const TestPicture every = EveryColourPicture();
    ExpectFastEqualsPlain(ParseConversion({GetParam()}).value(), every, *FindSamplingScheme(kScheme420), 4);
}

INSTANTIATE_TEST_SUITE_P(Named, ConversionFastOnEveryColour,
                         testing::Values("jpeg", "jpeg-smooth", "bt601", "bt709", "bt2020"), [](const auto& info) {
                             std::string name(info.param);
                             std::erase(name, '-');
                             return name;
                         });

// The bt conversions in the full range on every colour: the limited range
// above has few values that are ties (none at all in Cb and Cr), the full
// one 32768 of each chroma code, whose fast codes must come from the plain
// kernels.
class ConversionFastOnEveryColourInFullRange : public testing::TestWithParam<std::string_view> {};

TEST_P(ConversionFastOnEveryColourInFullRange, EqualsThePlainKernels)
{
    static const TestPicture every = EveryColourPicture();
    ExpectFastEqualsPlain(ParseConversion({GetParam(), "full", std::nullopt, std::nullopt}).value(), every,
                          *FindSamplingScheme(kScheme420), 4);
}

INSTANTIATE_TEST_SUITE_P(Named, ConversionFastOnEveryColourInFullRange, testing::Values("bt601", "bt709", "bt2020"),
                         [](const auto& info) { return std::string(info.param); });

// Samples that are ties, in their places: in the full range, B = 1 (and
// the rest 0) puts Cb exactly half way between two codes in every matrix,
// R = 1 Cr, and so does any block of such pixels; a few pixels of noise
// make their own blocks' samples no ties. The fast codes of the ties must
// be the plain kernels' codes of those very samples.
TEST(ConversionFast, TakesThePlainCodesOfSamplesThatAreTies)
{
    for (const std::string_view name : {"bt601", "bt709", "bt2020"})
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            TestPicture p = MakePicture(PictureKind::Noise, 70, 37);
            p.name = "ties beside noise";
            for (std::size_t i = 0; i < p.bgr.size(); i += 3)
                if ((i / 3) % 11 != 0) p.bgr[i] = 1, p.bgr[i + 1] = 0, p.bgr[i + 2] = 1;
            for (const char* const siting : {"left", "centre", "top-left"})
                ExpectFastEqualsPlain(ParseConversion({name, "full", "triangle", siting}).value(), p, scheme, 3);
        }
}

// The rebuild pass of each named conversion on planes that hold every
// triple of Y, Cb and Cr once, at 4:4:4 (where every pixel takes its own
// samples): the inverse of every input it can be given, each fast path
// against the plain kernels.
class ConversionFastOnEveryTriple : public testing::TestWithParam<std::string_view> {};

TEST_P(ConversionFastOnEveryTriple, RebuildsAsThePlainKernels)
{
    static const TestPicture every = EveryColourPicture();
    const Conversion conversion = ParseConversion({GetParam()}).value();
    const fast_kernels::Geometry g =
        conversion_kernels::ConversionGeometry(conversion, every.width, every.height, *FindSamplingScheme(kScheme444));
    // Plane k holds byte k of each pixel of the picture of every colour.
    std::vector<Bytes> planes(3, Bytes(every.bgr.size()));
    for (std::size_t i = 0; i < every.bgr.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) planes[k][i] = every.bgr[i - i % 3 + k];
    const auto rebuilt = [&](KernelPath path) {
        Bytes recon(every.bgr.size());
        conversion_kernels::ConversionPassesFor(path).rebuild(conversion, g, planes[0].data(), planes[1].data(),
                                                              planes[2].data(), 0, g.height, recon.data());
        return recon;
    };
    const Bytes want = rebuilt(KernelPath::Reference);
    for (const KernelPath path : FastPaths())
        EXPECT_EQ(FirstDifference({want}, {rebuilt(path)}, kBufferNames + 5), "")
            << fast_kernels::PathName(path) << " " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Named, ConversionFastOnEveryTriple, testing::Values("jpeg", "bt601", "bt709", "bt2020"),
                         [](const auto& info) { return std::string(info.param); });

// Every Y code beside every chroma sum a pixel can have, for a total of
// weights, with the plain arithmetic's BGR codes of each: red takes every
// (Y, Cr) and blue every (Y, Cb) pair; green the pairs with Cb = Cr, or
// with Cr running the other way (`reversed`).
struct EverySum {
    Bytes y, want;
    std::vector<std::int32_t> cb, cr;
};

EverySum EveryYAndChromaSum(const conversion_kernels::VideoMatrix& m, std::int32_t total, bool reversed)
{
    const std::int32_t sums = 255 * total + 1;
    const std::size_t n = 256 * static_cast<std::size_t>(sums);
    EverySum e{Bytes(n), Bytes(3 * n), std::vector<std::int32_t>(n), std::vector<std::int32_t>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        e.y[i] = static_cast<std::uint8_t>(i / static_cast<std::size_t>(sums));
        e.cb[i] = static_cast<std::int32_t>(i % static_cast<std::size_t>(sums));
        e.cr[i] = reversed ? sums - 1 - e.cb[i] : e.cb[i];
        const conversion_kernels::ExactRgb p = conversion_kernels::VideoInverse(
            m, e.y[i], static_cast<double>(e.cb[i]) / total, static_cast<double>(e.cr[i]) / total);
        e.want[3 * i] = conversion_kernels::ToCode(p.b);
        e.want[3 * i + 1] = conversion_kernels::ToCode(p.g);
        e.want[3 * i + 2] = conversion_kernels::ToCode(p.r);
    }
    return e;
}

// check(conversion, matrix, total, reversed, sums) once for each matrix and
// range of the bt conversions, each total and both orders of Cr.
template <typename Check>
void ForEveryYAndChromaSum(std::initializer_list<std::int32_t> totals, Check check)
{
    std::vector<std::pair<ColourMatrix, CodeRange>> done;
    for (const Conversion& conversion : EveryNewConversion()) {
        const std::pair key{conversion.matrix, conversion.range};
        if (conversion.arithmetic != Arithmetic::Double || std::ranges::find(done, key) != done.end()) continue;
        done.push_back(key);
        const conversion_kernels::VideoMatrix m = conversion_kernels::MatrixFor(conversion);
        for (const std::int32_t total : totals)
            for (const bool reversed : {false, true})
                check(conversion, m, total, reversed, EveryYAndChromaSum(m, total, reversed));
    }
}

// The video rebuild row kernel of each kernel set against the plain
// arithmetic on every Y and chroma sum, for the bilinear filter's totals
// (powers of two, where the AVX2 kernel works in single precision away
// from ties) and one that is not (a total of 1 is the rebuild of every
// triple above).
TEST(ConversionFast, RebuildsEveryYAndChromaSumAsThePlainArithmetic)
{
    ForEveryYAndChromaSum({4, 8, 16, 32, 3}, [](const Conversion& conversion, const conversion_kernels::VideoMatrix& m,
                                                std::int32_t total, bool reversed, const EverySum& e) {
        for (const KernelPath path : FastPaths()) {
            Bytes got(e.want.size());
            conversion_kernels::RowKernelsFor(path).rebuildVideo(m, e.y.data(), e.cb.data(), e.cr.data(), total,
                                                                 e.y.size(), got.data());
            EXPECT_EQ(FirstDifference({e.want}, {got}, kBufferNames + 5), "")
                << fast_kernels::PathName(path) << " " << DescribeConversion(conversion) << " total " << total
                << (reversed ? " reversed" : "");
        }
    });
}

// The float arithmetic of the AVX2 rebuild under bilinear upsampling on
// every Y and chroma sum of each weights' total that upsampling gives.
TEST(ConversionFast, RebuildsEveryYAndChromaSumInFloatAsThePlainArithmetic)
{
    if (!fast_kernels::IsSupported(KernelPath::Avx2)) GTEST_SKIP() << "no AVX2 here";
    ForEveryYAndChromaSum({1, 4, 8, 16, 32}, [](const Conversion& conversion, const conversion_kernels::VideoMatrix& m,
                                                std::int32_t total, bool reversed, const EverySum& e) {
        const std::vector<std::int16_t> cb(e.cb.begin(), e.cb.end()), cr(e.cr.begin(), e.cr.end());
        Bytes got(e.want.size());
        ASSERT_TRUE(conversion_kernels::RebuildPixelsInFloat(m, total, e.y.data(), cb.data(), cr.data(), e.y.size(),
                                                             got.data()))
            << DescribeConversion(conversion);
        EXPECT_EQ(FirstDifference({e.want}, {got}, kBufferNames + 5), "")
            << DescribeConversion(conversion) << " total " << total << (reversed ? " reversed" : "");
    });
}

}  // namespace
