/*
 * Turns bottom-up BGR pictures into grey-triple Y, Cb and Cr planes, thins the chroma out into
 * subsampled planes and rebuilds BGR from those, a band of sub-rows at a time. Convert makes the
 * planes and samples, Rebuild reads them back, and Pipeline runs the two in turn, except for jpeg,
 * whose rows stay in small buffers throughout. These passes take a table of row kernels as a
 * template argument; the AVX2 passes use fused routines where those apply and otherwise fall back
 * to the same templates. Along a row, a middle interval of samples shares one repeating set of
 * taps, while the samples at both ends use taps worked out one by one.
 */
#include "ConversionFast.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "ConversionFused.h"
#include "ConversionKernels.h"
#include "ConversionRows.h"
#include "KernelPaths.h"

namespace conversion_kernels {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Widens before any multiplication, so that byte offsets are not computed in 32-bit signed
// arithmetic. n must not be negative: it would wrap to a huge size.
std::size_t Size(std::int32_t n)
{
    return static_cast<std::size_t>(n);
}

// Row r of a grey-triple plane (or a BGR picture) `width` pixels wide.
template <typename T>
T* RowOf(T* plane, std::int32_t width, std::int32_t r)
{
    // Three bytes a pixel and no padding between rows: with a width of 5, row 2 starts at byte 30.
    return plane + 3 * Size(width) * Size(r);
}

// Samples [first, last) of a row, away from its ends, whose taps repeat.
struct Interior {
    // Always 0 <= first <= last <= the samples in the row, so the parts before, inside and after
    // it cover the row without gap or overlap. The default is empty, which leaves the whole row to
    // the part after it.
    std::size_t first = 0, last = 0;
};

// The horizontally filtered unrounded chroma of the last few source rows a
// band's sub-rows read: neighbouring sub-rows share rows of taps.
class FilteredRows {
public:
    // The kernels, matrix, geometry and column taps are held by reference and the picture by
    // pointer, so they must outlive this object; the periodic taps and the interval are copied.
    FilteredRows(const ConversionRowKernels& k, const VideoMatrix& m, const Geometry& g, const std::uint8_t* bgr,
                 const std::vector<DownTaps>& taps, const PeriodicDown& periodic, Interior interior)
        : m_k(k),
          m_m(m),
          m_g(g),
          m_bgr(bgr),
          m_taps(taps),
          m_periodic(periodic),
          m_interior(interior),
          m_y(Size(g.width)),
          m_cb(m_y),
          m_cr(m_y),
          m_cbExact(Size(g.width)),
          m_crExact(Size(g.width))
    {
        for (Slot& s : m_slots) s.cb.resize(Size(g.subWidth)), s.cr.resize(Size(g.subWidth));
    }

    // The full-size planes of the band's rows [rowBegin, rowEnd), which
    // rows are written into as they are converted.
    struct Planes {
        // A null y, the default, means that no planes are written.
        std::uint8_t *y = nullptr, *cb = nullptr, *cr = nullptr;
        std::int32_t rowBegin = 0, rowEnd = 0;
    };
    // Must be called before the first Row: a row already in a slot is returned without being
    // converted again, so it would never reach the planes.
    void WriteInto(Planes planes) { m_planes = planes; }

    struct Slot {
        // No picture row is numbered -1, so an unused slot never matches a lookup.
        std::int32_t row = -1;
        std::vector<double> cb, cr;
    };
    // The filtered chroma of picture row `top` (from the top).
    const Slot& Row(std::int32_t top)
    {
        // A hit costs no conversion, and also writes nothing to the planes: that was done when the
        // slot was filled.
        for (const Slot& s : m_slots)
            if (s.row == top) return s;
        // Slots are replaced in turn, whatever their last use: the ninth miss overwrites the first
        // slot. A returned reference therefore holds its row only until eight more misses.
        Slot& s = m_slots[m_next++ % m_slots.size()];
        // Taps count rows from the top, but the picture is stored bottom row first: with a height
        // of 480, top 0 is stored row 479.
        const std::int32_t row = m_g.height - 1 - top;
        // Gives each chroma value twice: rounded to bytes for the planes, and exact as doubles for
        // the filter, so that no rounding happens before filtering.
        m_k.forwardVideo(m_m, RowOf(m_bgr, m_g.width, row), Size(m_g.width), m_y.data(), m_cb.data(), m_cr.data(),
                         m_cbExact.data(), m_crExact.data());
        // Rows outside the band are converted only because the filter's taps reach them. They are
        // not written here, so a band stays within its own part of the planes. A row converted
        // again after losing its slot just writes the same bytes once more.
        if (m_planes.y != nullptr && row >= m_planes.rowBegin && row < m_planes.rowEnd) {
            m_k.triples(m_y.data(), Size(m_g.width), RowOf(m_planes.y, m_g.width, row));
            m_k.triples(m_cb.data(), Size(m_g.width), RowOf(m_planes.cb, m_g.width, row));
            m_k.triples(m_cr.data(), Size(m_g.width), RowOf(m_planes.cr, m_g.width, row));
        }
        Filter(m_cbExact.data(), s.cb.data());
        Filter(m_crExact.data(), s.cr.data());
        s.row = top;
        return s;
    }

private:
    void Filter(const double* c, double* out) const
    {
        // Relies on the interval's order: with first 1, last 4 and 5 samples, the three calls make
        // sample 0, samples 1 to 3 and sample 4.
        const std::size_t sw = Size(m_g.subWidth), first = m_interior.first, last = m_interior.last;
        m_k.filterRow(c, m_taps.data(), first, out);
        m_k.filterPeriodic(c, m_periodic, first, last, out);
        // The taps and the output move on to sample `last`, but the input does not, because the
        // taps of single samples hold pixel numbers counted from the start of the row.
        m_k.filterRow(c, m_taps.data() + last, sw - last, out + last);
    }

    const ConversionRowKernels& m_k;
    const VideoMatrix& m_m;
    const Geometry& m_g;
    const std::uint8_t* m_bgr;
    const std::vector<DownTaps>& m_taps;
    PeriodicDown m_periodic;
    Interior m_interior;
    // m_cb and m_cr are constructed as copies of m_y to get its length, so m_y must stay declared
    // before them.
    Bytes m_y, m_cb, m_cr;
    std::vector<double> m_cbExact, m_crExact;
    // The number of slots affects speed only: with too few, rows shared by neighbouring sub-rows
    // would be converted again, to the same values.
    std::array<Slot, 8> m_slots;
    std::size_t m_next = 0;
    Planes m_planes;
};

// The repeating taps of the samples along a row of `pixels`, and where they
// hold: the taps of a sample far from any end, shifted.
PeriodicDown DownPeriodic(const Conversion& c, const Geometry& g, Interior& interior)
{
    // A made-up row, long enough that the taps of sample 16 meet neither end and so are not
    // altered by any edge rule.
    constexpr std::int32_t kFar = 1 << 20, kSample = 16;
    const DownTaps far = DownsampleTaps(c.downsampler, g.hstep, CoSitedColumns(c.siting), kSample, kFar);
    PeriodicDown p{g.hstep, far.count, {}, {}};
    // Both start at zero, so the range always includes the sample's own first pixel even if no tap
    // lies there.
    std::int32_t low = 0, high = 0;
    for (std::int32_t k = 0; k < far.count; ++k) {
        // Offsets are relative to the sample's own first pixel, so sample gx reads pixel gx *
        // hstep + offset.
        p.offset[k] = far.pixel[k] - g.hstep * kSample;
        p.weight[k] = far.weight[k];
        low = std::min(low, p.offset[k]);
        high = std::max(high, p.offset[k]);
    }
    // The first sample whose leftmost tap is not before pixel 0, and one past the last whose
    // rightmost tap is still in the row. With hstep 2, offsets -1 to 2 and width 10, first is (1 +
    // 1) / 2 = 1 and last is 7 / 2 + 1 = 4: sample 3 reads pixels 5 to 8, while sample 4 would
    // reach pixel 10.
    const std::int32_t first = (-low + g.hstep - 1) / g.hstep;
    const std::int32_t last = g.width - 1 - high < 0 ? 0 : (g.width - 1 - high) / g.hstep + 1;
    // In a row narrower than the filter the two bounds could cross; clamping makes the interval
    // empty instead, and every sample then uses its own taps.
    interior = {Size(std::min(first, g.subWidth)), Size(std::clamp(last, std::min(first, g.subWidth), g.subWidth))};
    return p;
}

// The upsampling counterpart: the taps of each pixel by its phase within a block of hstep pixels,
// and the samples whose whole blocks can use them. It probes a made-up wide geometry, since the
// real row may be too short to have a pixel free of edge effects.
PeriodicUp UpPeriodic(const Conversion& c, const Geometry& g, Interior& interior)
{
    // Set before the early return below, which must leave an empty interval so that the zero
    // weights in p are never used.
    interior = {};
    PeriodicUp p{g.hstep, 1, {}, {}};
    // libjpeg's upsampler filters only rows of more than two samples.
    if (c.upsampler == Upsampler::LibjpegFancy && !FancyColumns(g)) return p;
    constexpr std::int32_t kFarSamples = 1 << 16, kSample = 64;
    Geometry far = g;
    far.width = g.hstep * kFarSamples;
    far.subWidth = kFarSamples;
    std::int32_t low = 0, high = 0;
    for (std::int32_t phase = 0; phase < g.hstep; ++phase) {
        const UpTaps t = UpsampleColumnTaps(c, far, g.hstep * kSample + phase);
        // One count serves all phases, so each phase must have the same number of taps; the last
        // one probed sets it.
        p.count = t.count;
        for (std::int32_t k = 0; k < t.count; ++k) {
            // Relative to the block's own sample, so one offset serves every block in the
            // interval.
            p.offset[phase][k] = t.sample[k] - kSample;
            p.weight[phase][k] = t.weight[k];
            low = std::min(low, p.offset[phase][k]);
            high = std::max(high, p.offset[phase][k]);
        }
    }
    // Whole blocks of pixels, whose samples and their neighbours are stored.
    const std::int32_t whole = std::min(g.subWidth, g.width / g.hstep);
    // With width 5, hstep 2, 3 samples and offsets -1 to 1, there are 2 whole blocks, first is 1
    // and last is 2: only pixels 2 and 3 use the repeating taps. Pixel 4 belongs to a cut-off
    // block and is left to the single taps.
    const std::int32_t first = std::min(-low, whole);
    const std::int32_t last = std::clamp(g.subWidth - high, first, whole);
    interior = {Size(first), Size(last)};
    return p;
}

// Fills the full-size planes for the band's picture rows and the chroma samples of its sub-rows.
// Libjpeg's box sums the rounded bytes of the planes as integers; the other filters work on exact
// chroma through FilteredRows.
template <const ConversionRowKernels& K>
void Convert(const Conversion& c, const Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin,
             std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
             std::uint8_t* crSub)
{
    const VideoMatrix m = MatrixFor(c);
    const std::size_t w = Size(g.width), sw = Size(g.subWidth);
    Bytes ys(w), cbs(w), crs(w);
    std::vector<double> cbExact(w), crExact(w);
    const Rows rows = RowsOfSubRows(g, subRowBegin, subRowEnd);
    // The video filters read every row of a sub-row: the planes are written
    // as the filter converts the rows.
    const bool planesByFilter = c.arithmetic == Arithmetic::Double && c.downsampler != Downsampler::Libjpeg;
    for (std::int32_t r = rows.begin; r < rows.end && !planesByFilter; ++r) {
        // The video kernel also needs somewhere to put its exact chroma, though nothing reads it
        // on this path.
        if (c.arithmetic == Arithmetic::Libjpeg)
            K.forwardJpeg(RowOf(bgr, g.width, r), w, ys.data(), cbs.data(), crs.data());
        else
            K.forwardVideo(m, RowOf(bgr, g.width, r), w, ys.data(), cbs.data(), crs.data(), cbExact.data(),
                           crExact.data());
        K.triples(ys.data(), w, RowOf(y, g.width, r));
        K.triples(cbs.data(), w, RowOf(cb, g.width, r));
        K.triples(crs.data(), w, RowOf(cr, g.width, r));
    }

    std::vector<DownTaps> taps(sw);
    // Column taps do not depend on the row, so they are worked out once for the whole band.
    for (std::size_t gx = 0; gx < sw; ++gx) taps[gx] = DownsampleColumnTaps(c, g, static_cast<std::int32_t>(gx));
    Interior inner;
    const PeriodicDown periodic = DownPeriodic(c, g, inner);
    Bytes out(sw);
    if (c.downsampler == Downsampler::Libjpeg) {
        std::vector<std::int32_t> sums(sw);
        for (std::int32_t s = subRowBegin; s < subRowEnd; ++s) {
            // The taps are asked for by sub-row from the top, while s counts from the bottom like
            // the stored rows.
            const DownTaps rowTaps = DownsampleRowTaps(c, g, g.subHeight - 1 - s);
            for (const auto& [plane, sub] : {std::pair{cb, cbSub}, std::pair{cr, crSub}}) {
                sums.assign(sw, 0);
                for (std::int32_t j = 0; j < rowTaps.count; ++j) {
                    // ys is free by now, its luma being in the plane already, so it serves as the
                    // one-byte copy of a chroma row. The row is read back from the plane, which is
                    // why the loop above must have run first.
                    K.gather(RowOf(plane, g.width, g.height - 1 - rowTaps.pixel[j]), w, ys.data());
                    K.blockSums(ys.data(), taps.data(), inner.first, sums.data());
                    K.sumsPeriodic(ys.data(), periodic, inner.first, inner.last, sums.data());
                    K.blockSums(ys.data(), taps.data() + inner.last, sw - inner.last, sums.data() + inner.last);
                }
                // Rounding comes once, after the rows of the block are summed, not row by row.
                K.jpegRound(sums.data(), g.hstep, g.vstep, sw, out.data());
                K.triples(out.data(), sw, RowOf(sub, g.subWidth, s));
            }
        }
        return;
    }
    FilteredRows filtered(K, m, g, bgr, taps, periodic, inner);
    // Without this, nothing would fill the planes on this path, because the conversion loop above
    // was skipped.
    if (planesByFilter) filtered.WriteInto({y, cb, cr, rows.begin, rows.end});
    std::vector<double> cbSum(sw), crSum(sw);
    for (std::int32_t s = subRowBegin; s < subRowEnd; ++s) {
        const DownTaps rowTaps = DownsampleRowTaps(c, g, g.subHeight - 1 - s);
        cbSum.assign(sw, 0.0);
        crSum.assign(sw, 0.0);
        for (std::int32_t j = 0; j < rowTaps.count; ++j) {
            // Used up before the next call to Row, which may reuse the slot.
            const auto& f = filtered.Row(rowTaps.pixel[j]);
            K.accumulate(f.cb.data(), rowTaps.weight[j], sw, cbSum.data());
            K.accumulate(f.cr.data(), rowTaps.weight[j], sw, crSum.data());
        }
        // The only rounding of a filtered sample, after both directions. It gets the column taps
        // as well as the row total because the weights of both directions are in the sum.
        K.finish(cbSum.data(), taps.data(), rowTaps.total, sw, out.data());
        K.triples(out.data(), sw, RowOf(cbSub, g.subWidth, s));
        K.finish(crSum.data(), taps.data(), rowTaps.total, sw, out.data());
        K.triples(out.data(), sw, RowOf(crSub, g.subWidth, s));
    }
}

// Rebuilds picture rows from the Y plane and the subsampled planes. Its vertical taps may reach
// sub-rows outside the band, so those must be finished before it runs.
template <const ConversionRowKernels& K>
void Rebuild(const Conversion& c, const Geometry& g, const std::uint8_t* y, const std::uint8_t* cbSub,
             const std::uint8_t* crSub, std::int32_t rowBegin, std::int32_t rowEnd, std::uint8_t* recon)
{
    // Without samples there is nothing to mix, and taps.front() below needs at least one column.
    if (g.subWidth <= 0) return;
    const VideoMatrix m = MatrixFor(c);
    const std::size_t w = Size(g.width), sw = Size(g.subWidth);
    std::vector<UpTaps> taps(w);
    for (std::size_t x = 0; x < w; ++x) taps[x] = UpsampleColumnTaps(c, g, static_cast<std::int32_t>(x));
    Interior inner;
    const PeriodicUp periodic = UpPeriodic(c, g, inner);
    // Turns the interval of samples into one of pixels: with step 2 and samples [1, 4), pixels [2,
    // 8) take the repeating taps.
    const std::size_t step = Size(g.hstep), xFirst = step * inner.first, xLast = step * inner.last;
    Bytes ys(w), a(sw), b(sw), cbBytes(w), crBytes(w);
    std::vector<std::int32_t> v(sw), cbSums(w), crSums(w);
    for (std::int32_t r = rowBegin; r < rowEnd; ++r) {
        const std::int32_t top = g.height - 1 - r;
        const UpTaps rowTaps = UpsampleRowTaps(c, g, top);
        K.gather(RowOf(y, g.width, r), w, ys.data());
        if (c.arithmetic == Arithmetic::Libjpeg && c.upsampler == Upsampler::Replicate) {
            // Each pixel takes its block's sample as it is.
            K.gather(RowOf(cbSub, g.subWidth, g.subHeight - 1 - rowTaps.sample[0]), sw, a.data());
            K.spread(a.data(), g.hstep, w, cbBytes.data());
            K.gather(RowOf(crSub, g.subWidth, g.subHeight - 1 - rowTaps.sample[0]), sw, a.data());
            K.spread(a.data(), g.hstep, w, crBytes.data());
            K.rebuildJpeg(ys.data(), cbBytes.data(), crBytes.data(), w, RowOf(recon, g.width, r));
            continue;
        }
        for (const auto& [sub, sums] : {std::pair{cbSub, &cbSums}, std::pair{crSub, &crSums}}) {
            K.gather(RowOf(sub, g.subWidth, g.subHeight - 1 - rowTaps.sample[0]), sw, a.data());
            if (rowTaps.count == 2) K.gather(RowOf(sub, g.subWidth, g.subHeight - 1 - rowTaps.sample[1]), sw, b.data());
            // With a single row tap, the first row is passed again with weight 0, so the stale
            // contents of b are not read.
            K.mixRows(a.data(), rowTaps.weight[0], rowTaps.count == 2 ? b.data() : a.data(),
                      rowTaps.count == 2 ? rowTaps.weight[1] : 0, sw, v.data());
            K.mixColumns(v.data(), taps.data(), xFirst, sums->data());
            K.mixPeriodic(v.data(), periodic, inner.first, inner.last, sums->data());
            K.mixColumns(v.data(), taps.data() + xLast, w - xLast, sums->data() + xLast);
        }
        // The sums carry the weights of both directions: totals of 4 across and 4 down would make
        // 16. Taking the first column's total for the row requires all columns to have the same
        // one.
        const std::int32_t total = taps.front().total * rowTaps.total;
        if (c.arithmetic == Arithmetic::Libjpeg) {
            // Libjpeg's rounding is looked up for each row and differs between even and odd
            // columns, so the band's start must not shift the row number passed here.
            const JpegRounding j = JpegRoundingFor(c, g, top);
            K.jpegChroma(cbSums.data(), j.biasEven, j.biasOdd, j.shift, w, cbBytes.data());
            K.jpegChroma(crSums.data(), j.biasEven, j.biasOdd, j.shift, w, crBytes.data());
            K.rebuildJpeg(ys.data(), cbBytes.data(), crBytes.data(), w, RowOf(recon, g.width, r));
        } else {
            K.rebuildVideo(m, ys.data(), cbSums.data(), crSums.data(), total, w, RowOf(recon, g.width, r));
        }
    }
}

// jpeg's whole pipeline, sub-row by sub-row: its rows converted into row
// buffers, its samples made from them and its rows rebuilt from them while
// they are in the cache; nothing is read back from the planes.
template <const ConversionRowKernels& K>
void JpegPipeline(const Conversion& c, const Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin,
                  std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
                  std::uint8_t* crSub, std::uint8_t* recon)
{
    const std::size_t w = Size(g.width), sw = Size(g.subWidth), rowsOfBlock = Size(g.vstep);
    std::vector<DownTaps> taps(sw);
    for (std::size_t gx = 0; gx < sw; ++gx) taps[gx] = DownsampleColumnTaps(c, g, static_cast<std::int32_t>(gx));
    Interior inner;
    const PeriodicDown periodic = DownPeriodic(c, g, inner);
    // Room for the rows of one sub-row only; the next sub-row overwrites them.
    Bytes ys(rowsOfBlock * w), cbs(ys.size()), crs(ys.size()), sub(sw), cbSpread(w), crSpread(w);
    std::vector<std::int32_t> sums(sw);
    for (std::int32_t s = subRowBegin; s < subRowEnd; ++s) {
        const Rows rows = RowsOfSubRows(g, s, s + 1);
        for (std::int32_t r = rows.begin; r < rows.end; ++r) {
            const std::size_t at = Size(r - rows.begin) * w;
            K.forwardJpeg(RowOf(bgr, g.width, r), w, ys.data() + at, cbs.data() + at, crs.data() + at);
            K.triples(ys.data() + at, w, RowOf(y, g.width, r));
            K.triples(cbs.data() + at, w, RowOf(cb, g.width, r));
            K.triples(crs.data() + at, w, RowOf(cr, g.width, r));
        }
        const DownTaps rowTaps = DownsampleRowTaps(c, g, g.subHeight - 1 - s);
        for (const auto& [plane, out, spread] :
             {std::tuple{cbs.data(), cbSub, cbSpread.data()}, std::tuple{crs.data(), crSub, crSpread.data()}}) {
            sums.assign(sw, 0);
            for (std::int32_t j = 0; j < rowTaps.count; ++j) {
                // Turns a row counted from the top into one of the buffered rows. With height 8
                // and buffered rows 0 and 1, taps at 6 and 7 give buffer rows 1 and 0. The taps
                // must stay within the sub-row's own picture rows, as no others are held.
                const std::uint8_t* row = plane + Size(g.height - 1 - rowTaps.pixel[j] - rows.begin) * w;
                K.blockSums(row, taps.data(), inner.first, sums.data());
                K.sumsPeriodic(row, periodic, inner.first, inner.last, sums.data());
                K.blockSums(row, taps.data() + inner.last, sw - inner.last, sums.data() + inner.last);
            }
            K.jpegRound(sums.data(), g.hstep, g.vstep, sw, sub.data());
            K.triples(sub.data(), sw, RowOf(out, g.subWidth, s));
            // Spread once and reused for every picture row of the sub-row, since replication gives
            // them all the same chroma.
            if (recon != nullptr) K.spread(sub.data(), g.hstep, w, spread);
        }
        if (recon == nullptr) continue;
        // Runs after both chroma planes are done, because each pixel needs its Cb and Cr together.
        for (std::int32_t r = rows.begin; r < rows.end; ++r)
            K.rebuildJpeg(ys.data() + Size(r - rows.begin) * w, cbSpread.data(), crSpread.data(), w,
                          RowOf(recon, g.width, r));
    }
}

// With the box and replication, a picture row depends on its own sub-row alone. That is what lets
// JpegPipeline rebuild rows before the next sub-row is made.
bool IsJpeg(const Conversion& c)
{
    return c.arithmetic == Arithmetic::Libjpeg && c.downsampler == Downsampler::Libjpeg &&
           c.upsampler == Upsampler::Replicate;
}

template <const ConversionRowKernels& K>
void Pipeline(const Conversion& c, const Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin,
              std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
              std::uint8_t* crSub, std::uint8_t* recon)
{
    if (IsJpeg(c)) return JpegPipeline<K>(c, g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub, recon);
    Convert<K>(c, g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub);
    // The rebuilt rows are exactly those that belong to the band's sub-rows.
    const Rows rows = RowsOfSubRows(g, subRowBegin, subRowEnd);
    Rebuild<K>(c, g, y, cbSub, crSub, rows.begin, rows.end, recon);
}

template <const ConversionRowKernels& K>
void ConvertOnly(const Conversion& c, const Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin,
                 std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
                 std::uint8_t* crSub)
{
    // A null recon makes the pipeline stop after the samples.
    if (IsJpeg(c)) return JpegPipeline<K>(c, g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub, nullptr);
    Convert<K>(c, g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub);
}

// The kernel table is a template argument, so each table gets its own instances of the passes.
template <const ConversionRowKernels& K>
constexpr ConversionPasses kFastPasses{ConvertOnly<K>, Pipeline<K>, Rebuild<K>};

}  // namespace

const ConversionPasses& BaselineConversionPasses()
{
    return kFastPasses<kBaselineRowKernels>;
}

#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
namespace {

// The bt conversions' convert pass in exact integers, where its plan holds.
bool VideoConvertAvx2(const Conversion& c, const Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin,
                      std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
                      std::uint8_t* crSub)
{
    VideoPlan plan;
    // The processor is checked before the plan is made. A false return comes before any output is
    // written, so the caller can start over with the row kernels.
    if (!ProcessorHasFma() || !PlanVideo(c, g, plan)) return false;
    Interior inner;
    const PeriodicDown periodic = DownPeriodic(c, g, inner);
    // The vector's zero fill matters: VideoSubRowsAvx2 expects its scratch to start as zeros.
    std::vector<std::int32_t> scratch(VideoScratchWords(c, g));
    VideoSubRowsAvx2(c, plan, g, periodic, inner.first, inner.last, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub,
                     crSub, scratch.data());
    return true;
}

// The bt conversions' rebuild pass under bilinear upsampling, where its
// plan holds.
bool VideoRebuildAvx2(const Conversion& c, const Geometry& g, const std::uint8_t* y, const std::uint8_t* cbSub,
                      const std::uint8_t* crSub, std::int32_t rowBegin, std::int32_t rowEnd, std::uint8_t* recon)
{
    Interior inner;
    VideoRebuildPlan plan;
    // `inner` only satisfies UpPeriodic here; the plan deals with the row ends through mirrored
    // samples instead.
    if (!ProcessorHasFma() || !PlanVideoRebuild(c, g, UpPeriodic(c, g, inner), rowBegin, rowEnd, plan)) return false;
    std::vector<std::int16_t> scratch(VideoRebuildScratch(g));
    VideoRebuildRowsAvx2(c, plan, g, y, cbSub, crSub, rowBegin, rowEnd, recon, scratch.data());
    return true;
}

// The fused pipelines where there is one, else the row kernels.
void ConvertAvx2(const Conversion& c, const Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin,
                 std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
                 std::uint8_t* crSub)
{
    // Covers jpeg-smooth as well as jpeg, as the upsampler plays no part in this pass; the null
    // recon leaves out the rebuild.
    if (UsesLibjpegBox(c)) return JpegSubRowsAvx2(g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub, nullptr);
    if (VideoConvertAvx2(c, g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub)) return;
    ConvertOnly<kAvx2RowKernels>(c, g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub);
}

void RebuildAvx2(const Conversion& c, const Geometry& g, const std::uint8_t* y, const std::uint8_t* cbSub,
                 const std::uint8_t* crSub, std::int32_t rowBegin, std::int32_t rowEnd, std::uint8_t* recon)
{
    // Takes every conversion in libjpeg's arithmetic, so only the others reach the plan and the
    // fallback below.
    if (c.arithmetic == Arithmetic::Libjpeg) {
        std::vector<std::int16_t> scratch(JpegRebuildScratch(g));
        return JpegRebuildRowsAvx2(c, g, y, cbSub, crSub, rowBegin, rowEnd, recon, scratch.data());
    }
    if (VideoRebuildAvx2(c, g, y, cbSub, crSub, rowBegin, rowEnd, recon)) return;
    Rebuild<kAvx2RowKernels>(c, g, y, cbSub, crSub, rowBegin, rowEnd, recon);
}

void PipelineAvx2(const Conversion& c, const Geometry& g, const std::uint8_t* bgr, std::int32_t subRowBegin,
                  std::int32_t subRowEnd, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::uint8_t* cbSub,
                  std::uint8_t* crSub, std::uint8_t* recon)
{
    // Tests for replication too, unlike ConvertAvx2, because the fused routine can rebuild rows
    // only for jpeg.
    if (IsJpeg(c)) return JpegSubRowsAvx2(g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub, recon);
    // Jpeg-smooth runs Convert and then Rebuild with the AVX2 row kernels, not the fused routines.
    if (c.arithmetic == Arithmetic::Libjpeg)
        return Pipeline<kAvx2RowKernels>(c, g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub, recon);
    // Each half chooses between its fused routine and the row kernels by itself, so one may be
    // fused while the other is not.
    ConvertAvx2(c, g, bgr, subRowBegin, subRowEnd, y, cb, cr, cbSub, crSub);
    const Rows rows = RowsOfSubRows(g, subRowBegin, subRowEnd);
    RebuildAvx2(c, g, y, cbSub, crSub, rows.begin, rows.end, recon);
}

constexpr ConversionPasses kAvx2Passes{ConvertAvx2, PipelineAvx2, RebuildAvx2};

}  // namespace

const ConversionPasses& Avx2ConversionPasses()
{
    return kAvx2Passes;
}
#endif

bool RebuildPixelsInFloat([[maybe_unused]] const VideoMatrix& m, [[maybe_unused]] std::int32_t total,
                          [[maybe_unused]] const std::uint8_t* y, [[maybe_unused]] const std::int16_t* cb,
                          [[maybe_unused]] const std::int16_t* cr, [[maybe_unused]] std::size_t n,
                          [[maybe_unused]] std::uint8_t* bgr)
{
#if defined(ORTAVEL_HAVE_AVX2_KERNELS)
    VideoRebuildArithmetic a{};
    // Checked at run time even in a build with the AVX2 kernels. On false, bgr is left untouched.
    if (!fast_kernels::IsSupported(fast_kernels::KernelPath::Avx2) || !ProcessorHasFma() ||
        !PlanRebuildArithmetic(m, total, a))
        return false;
    RebuildPixelsAvx2(a, y, cb, cr, n, bgr);
    return true;
#else
    return false;
#endif
}

}  // namespace conversion_kernels
