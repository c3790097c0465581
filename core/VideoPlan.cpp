// The constants of the bt conversions' AVX2 convert pass (VideoPlan in
// ConversionFused.h): ExactVideoFor's codes as integer arithmetic, with the
// bounds that the kernels' lanes need checked here once.
#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "ConversionFused.h"

namespace conversion_kernels {

namespace {

// n a / b rounded half up is floor((2 a' n + b') / (2 b')), a' / b' the
// fraction in lowest terms. times n + half = k divisor has a whole n only
// where gcd(times, divisor) divides half.
ExactRounding HalfUpOf(std::int64_t a, std::int64_t b, std::int32_t offset)
{
    const std::int64_t d = std::gcd(a, b);
    const std::int64_t times = 2 * (a / d), half = b / d, divisor = 2 * half;
    return {times, half, divisor, offset, half % std::gcd(times, divisor) == 0};
}

// With the divisor below 2^27, a value that is no tie lies at least 2^-27
// of a code (7e-9) from one, where the double arithmetic of the plain
// kernels errs by less than 1e-11 of a code: a pixel's value is three
// products of a byte and a coefficient (itself within a few units of 2^-53
// of its exact value) and three sums, each rounded once below 2^9, under
// 1e-12 in all; a sample is the filter's weighted mean of such values, its
// sums rounded below 2^16 (255.5 times the largest total weight, 256) and
// the mean a division by that weight, so it keeps that bound.
constexpr std::int64_t kLargestDivisor = std::int64_t{1} << 27;

// The largest |n| of a pixel's sum.
std::int64_t LargestSum(const ExactCode& c)
{
    return 255 * (std::abs(std::int64_t{c.weight[0]}) + std::abs(std::int64_t{c.weight[1]}) +
                  std::abs(std::int64_t{c.weight[2]}));
}

// Whether every value of a code, n a / b + offset + 1/2 before its floor,
// lies in [0, 1023], and n a / b within 256 of zero: the kernels take codes
// in single precision on a grid of [1024, 2048) and bound their error by
// that magnitude. A sample, a weighted mean of such values, lies among them.
bool FitsTheGrid(const ExactCode& c)
{
    std::int64_t lowest = 0, highest = 0;
    for (const std::int32_t w : c.weight) (w < 0 ? lowest : highest) += 255 * std::int64_t{w};
    const double q = static_cast<double>(c.a) / static_cast<double>(c.b);
    const double low = static_cast<double>(lowest) * q, high = static_cast<double>(highest) * q;
    const double least = std::min(low, high), most = std::max(low, high);
    const double offset = c.offset + 0.5;
    return least >= -256.0 && most <= 256.0 && offset + least >= 1.0 / 1024 && offset + most <= 1023.0;
}

// The filters down that the pass sums in registers: one, three or four
// rows, of weights the same read from either end (the triangle filter's;
// the mirrored edges move taps, not weights).
bool TakesTheFilterDown(const DownTaps& t)
{
    if (t.count != 1 && t.count != 3 && t.count != 4) return false;
    for (std::int32_t j = 0; j < t.count; ++j)
        if (t.weight[j] != t.weight[t.count - 1 - j]) return false;
    return true;
}

}  // namespace

bool PlanVideo(const Conversion& conversion, const fast_kernels::Geometry& g, VideoPlan& plan)
{
    if (conversion.arithmetic != Arithmetic::Double || conversion.downsampler != Downsampler::Triangle ||
        !TakesTheFilterDown(DownsampleRowTaps(conversion, g, 0)))
        return false;
    const ExactVideo exact = ExactVideoFor(conversion);
    const ExactCode* codes[3] = {&exact.y, &exact.cb, &exact.cr};
    // Cb's and Cr's sums from Y's: (B - Y) and (R - Y) scaled.
    const std::int32_t* y = exact.y.weight;
    const std::int32_t whole = y[0] + y[1] + y[2];
    const std::int32_t cb[3] = {-y[0], -y[1], whole - y[2]}, cr[3] = {whole - y[0], -y[1], -y[2]};
    if (!std::equal(cb, cb + 3, exact.cb.weight) || !std::equal(cr, cr + 3, exact.cr.weight) || whole > 32767)
        return false;
    plan.whole = static_cast<std::int16_t>(whole);
    plan.matrix = MatrixFor(conversion);
    // The triangle filter's weights are the same for every sample (the
    // mirrored edges move taps, not weights).
    const std::int64_t total =
        std::int64_t{DownsampleColumnTaps(conversion, g, 0).total} * DownsampleRowTaps(conversion, g, 0).total;
    for (int k = 0; k < 3; ++k) {
        const ExactCode& c = *codes[k];
        if (!FitsTheGrid(c)) return false;
        for (int channel = 0; channel < 3; ++channel)
            plan.weight[k][channel] = static_cast<std::int16_t>(c.weight[channel]);
        // A pixel's times n + half, and the quotient's multiple of the
        // divisor beside it, in int32 lanes; its sum n in one too.
        const ExactRounding p = HalfUpOf(c.a, c.b, c.offset);
        if (p.times * LargestSum(c) + p.half + 2 * p.divisor >= std::int64_t{1} << 31 || p.divisor >= kLargestDivisor)
            return false;
        plan.pixel[k] = p;
        if (k == 0) continue;
        // A sample's filtered sum N in int32 lanes, times N + half in
        // double, exact below 2^53.
        const ExactRounding s = HalfUpOf(c.a, c.b * total, c.offset);
        if (total * LargestSum(c) >= std::int64_t{1} << 31 ||
            s.times * total * LargestSum(c) + s.half + 2 * s.divisor >= std::int64_t{1} << 52 ||
            s.divisor >= kLargestDivisor)
            return false;
        plan.sample[k - 1] = s;
    }
    return true;
}

}  // namespace conversion_kernels
