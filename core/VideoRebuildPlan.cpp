// The constants of the bt conversions' AVX2 rebuild under bilinear
// upsampling (VideoRebuildPlan in ConversionFused.h), and the proof that its
// float arithmetic gives the plain kernels' codes.
//
// The plain code of a channel is floor(D), D the double value plus a half:
// (Y - yOffset) a + (Cb / total - 128) b + (Cr / total - 128) c + 0.5, whose
// every step is exact or rounded once below 2^10, so that D lies within
// 1e-12 of the real value X of that expression. The float pass computes
// s ~ X + E, E = 15.5 / 65536, as ((Y a' + k') + Cb b') + Cr c', each step
// a fused multiply-add (rounded once, where the bound below counts a rounding
// of the product and one of the sum), with the coefficients a' = a,
// b' = b / total, c' = c / total and the constant
// k' = 0.5 + E - a yOffset - 128 (b + c) rounded to float, all times 65536
// (a power of two, so that the scaling moves no rounding), and rounds
// 65536 s to the nearest whole q: its high word is the code n and its low
// word f the fraction.
// With |s - (X + E)| <= B:
// - f >= 32 gives 65536 s >= 65536 n + 31.5, so X >= n + 2^-12 - B;
// - f <= 65535 gives 65536 s <= 65536 n + 65535.5, so X <= n + 1 - 2^-12 + B;
// so with B below 2^-12 (less the 1e-12 of D), floor(D) = n wherever f >= 32:
// only pixels with f < 32 (bits 5 to 15 of q zero) are done again in double.
// Every 65536 s lies within 2^31, as the plan checks.
// B is summed below for each matrix from the ranges of its terms: each float
// coefficient and product is within 2^-24 of its real value, and each sum
// within 2^-24 of its magnitude (Y and Cb / total lie in 0..255); for the
// bt matrices it is below 1.8e-4.
#include <algorithm>
#include <cmath>

#include "ConversionFused.h"

namespace conversion_kernels {

namespace {

constexpr double kUnit = 0x1p-24;          // float's unit roundoff
constexpr double kScale = 65536.0;         // the code in the high word
constexpr double kAbove = 15.5 / kScale;   // E
constexpr double kBound = 16.0 / kScale;   // B must stay below it
constexpr std::int32_t kNearTie = 0xFFE0;  // bits 5 to 15 of q
constexpr double kDoubleError = 1e-12;     // the plain arithmetic's own

// A float sum of products of a coefficient and an input in 0..255, and the
// bound of its error so far.
class ErrorBound {
public:
    explicit ErrorBound(double constant) : m_low(constant), m_high(constant), m_error(kUnit * std::abs(constant)) {}

    void Add(double coefficient)
    {
        if (coefficient == 0.0) return;
        const double product = 255.0 * coefficient;
        m_error += 2.0 * kUnit * std::abs(product) * (1.0 + kUnit);  // coefficient and product
        m_low += std::min(0.0, product);
        m_high += std::max(0.0, product);
        m_error += kUnit * (std::max(std::abs(m_low), std::abs(m_high)) + m_error);  // the sum
    }

    double Error() const { return m_error; }
    // The largest magnitude the float sum reaches.
    double Magnitude() const { return std::max(std::abs(m_low), std::abs(m_high)) + m_error; }

private:
    double m_low, m_high, m_error;
};

float Scaled(double v)
{
    return static_cast<float>(kScale * v);
}

}  // namespace

bool PlanRebuildArithmetic(const VideoMatrix& m, std::int32_t total, VideoRebuildArithmetic& a)
{
    const auto& v = m.inverse;  // rows R, G, B
    // One Y coefficient for the three channels (formed once), no Cb in red
    // and no Cr in blue (a product fewer each), a total of weights that
    // divides exactly and whose sums fit in 16 bits.
    const double luma = v[0][0];
    if (v[1][0] != luma || v[2][0] != luma || v[0][1] != 0.0 || v[2][2] != 0.0) return false;
    if (total <= 0 || (total & (total - 1)) != 0 || 255 * total > 32767) return false;
    a = {Scaled(luma), {}, {}, {}, kNearTie, m, total};
    for (int c = 0; c < 3; ++c) {
        const auto& row = v[2 - c];
        const double constant = 0.5 + kAbove - luma * m.yOffset - 128.0 * (row[1] + row[2]);
        ErrorBound bound(constant);
        bound.Add(luma);
        bound.Add(row[1]);
        bound.Add(row[2]);
        if (!(bound.Error() + kDoubleError < kBound) || !(kScale * bound.Magnitude() < 0x1p31)) return false;
        a.cb[c] = Scaled(row[1] / total);
        a.cr[c] = Scaled(row[2] / total);
        a.constant[c] = Scaled(constant);
    }
    return true;
}

namespace {

// Where a mixed row's words past its ends come from: each tap of every
// pixel, read through the plan's repeating taps, must find the sample that
// the pixel's own taps name.
bool PlanMirrors(const Conversion& c, const fast_kernels::Geometry& g, VideoRebuildPlan& plan)
{
    auto& before = plan.before;
    auto& after = plan.after;
    std::ranges::fill(before, -1);
    std::ranges::fill(after, -1);
    const std::int32_t count = g.hstep == 1 ? 1 : 2;
    for (std::int32_t x = 0; x < g.width; ++x) {
        const UpTaps t = UpsampleColumnTaps(c, g, x);
        const std::int32_t phase = x % g.hstep, block = x / g.hstep;
        if (t.count != count) return false;
        for (std::int32_t k = 0; k < count; ++k) {
            if (t.weight[k] != plan.weight[phase][k]) return false;
            const std::int32_t at = block + plan.offset[phase][k];
            if (at >= 0 && at < g.subWidth) {
                if (t.sample[k] != at) return false;
                continue;
            }
            // Stored past the row's start (-1 - at) or its end (at - subWidth).
            const std::int32_t past = at < 0 ? -1 - at : at - g.subWidth;
            if (past >= kMirrorWords) return false;
            std::int32_t& stored = at < 0 ? before[past] : after[past];
            if (stored != -1 && stored != t.sample[k]) return false;
            stored = t.sample[k];
        }
    }
    // Words no pixel reads take the nearest end's sample.
    for (std::int32_t k = 0; k < kMirrorWords; ++k) {
        if (before[k] == -1) before[k] = 0;
        if (after[k] == -1) after[k] = g.subWidth - 1;
    }
    return true;
}

}  // namespace

bool PlanVideoRebuild(const Conversion& c, const fast_kernels::Geometry& g, const PeriodicUp& periodic,
                      std::int32_t rowBegin, std::int32_t rowEnd, VideoRebuildPlan& plan)
{
    if (c.arithmetic != Arithmetic::Double || c.upsampler != Upsampler::Bilinear || g.subWidth <= 0) return false;
    if (rowBegin < 0 || rowBegin >= rowEnd || rowEnd > g.height) return false;
    if ((g.hstep != 1 && g.hstep != 2 && g.hstep != 4) || periodic.step != g.hstep) return false;
    if (periodic.count != (g.hstep == 1 ? 1 : 2)) return false;
    plan = {};
    plan.step = g.hstep;
    for (std::int32_t phase = 0; phase < g.hstep; ++phase)
        for (std::int32_t k = 0; k < periodic.count; ++k) {
            const std::int32_t offset = periodic.offset[phase][k];
            if (offset < -kMirrorWords || offset > 1) return false;
            plan.offset[phase][k] = offset;
            plan.weight[phase][k] = static_cast<std::int16_t>(periodic.weight[phase][k]);
        }
    // A pixel a sample takes it as it is.
    if (g.hstep == 1 && (plan.weight[0][0] != 1 || plan.offset[0][0] != 0)) return false;
    // One total of weights down for the rows rebuilt.
    const std::int32_t rowTotal = UpsampleRowTaps(c, g, g.height - 1 - rowBegin).total;
    for (std::int32_t row = rowBegin + 1; row < rowEnd; ++row)
        if (UpsampleRowTaps(c, g, g.height - 1 - row).total != rowTotal) return false;
    return PlanMirrors(c, g, plan) &&
           PlanRebuildArithmetic(MatrixFor(c), UpsampleColumnTaps(c, g, 0).total * rowTotal, plan.arithmetic);
}

}  // namespace conversion_kernels
