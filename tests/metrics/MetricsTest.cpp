// The metrics of ortavel-cli on small cases with known answers, and the SSIM
// against a plain reference that sums every window directly.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <oneapi/tbb/task_arena.h>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "ColourTables.h"
#include "Metrics.h"
#include "SchemeMeasure.h"
#include "Tasks.h"
#include "YCbCrConverter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps the low byte of each draw. The standard fixes the output of mt19937, so a seed gives the
// same picture on every run and platform, and a failure can be repeated.
Bytes Random(std::size_t bytes, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes out(bytes);
    for (auto& b : out) b = static_cast<std::uint8_t>(random() & 0xFF);
    return out;
}

// Every kernel set this processor runs, the plain one first.
std::vector<const metric_kernels::MetricKernels*> SupportedKernelSets()
{
    std::vector<const metric_kernels::MetricKernels*> sets{
        &metric_kernels::KernelsFor(metric_kernels::MetricPath::Baseline)};
    // Calling the AVX2 set on a processor without those instructions would kill the test process,
    // so it joins the list only after this check.
    if (metric_kernels::IsSupported(metric_kernels::MetricPath::Avx2))
        sets.push_back(&metric_kernels::KernelsFor(metric_kernels::MetricPath::Avx2));
    return sets;
}

// Mean SSIM of one channel (0 red, 1 green, 2 blue) straight from the
// definition: every position of an 11 x 11 Gaussian window (sigma 1.5) that
// fits, sums in double.
double ReferenceSsim(const Bytes& a, const Bytes& b, int width, int height, int channel)
{
    // The weights are left unnormalised here (g[5] is 1, g[4] about 0.80) and total is their sum.
    // Dividing by total * total below makes the 121 weights of a window add up to 1. Both sides of
    // the picture must be at least 11: with no window that fits, the final division would be 0 /
    // 0.
    double g[11], total = 0;
    for (int k = 0; k < 11; ++k) total += g[k] = std::exp(-(k - 5) * (k - 5) / (2 * 1.5 * 1.5));
    // The usual SSIM constants for 8-bit samples: (0.01 * 255)^2 = 6.5025 and (0.03 * 255)^2 =
    // 58.5225. They keep the quotient defined where a window is black or flat in both pictures.
    const double c1 = 6.5025, c2 = 58.5225;
    const auto at = [&](const Bytes& p, int x, int y) {
        // Pixels are stored blue, green, red while channels count from red, so channel 0 reads
        // byte 2 of the pixel and channel 2 reads byte 0.
        return double(p[(std::size_t(y) * width + x) * 3 + 2 - channel]);
    };
    double sum = 0;
    int windows = 0;
    for (int y0 = 0; y0 + 11 <= height; ++y0)
        for (int x0 = 0; x0 + 11 <= width; ++x0) {
            double mx = 0, my = 0, mxx = 0, myy = 0, mxy = 0;
            for (int dy = 0; dy < 11; ++dy)
                for (int dx = 0; dx < 11; ++dx) {
                    const double w = g[dy] * g[dx] / (total * total);
                    const double x = at(a, x0 + dx, y0 + dy), y = at(b, x0 + dx, y0 + dy);
                    mx += w * x, my += w * y, mxx += w * x * x, myy += w * y * y, mxy += w * x * y;
                }
            // Variances and covariance come from the weighted means of the products minus the
            // product of the means, which holds only because the weights add up to 1.
            const double sxx = mxx - mx * mx, syy = myy - my * my, sxy = mxy - mx * my;
            sum += (2 * mx * my + c1) * (2 * sxy + c2) / ((mx * mx + my * my + c1) * (sxx + syy + c2));
            ++windows;
        }
    return sum / windows;
}

// The comparisons are exact on purpose: equal pictures have a squared error of 0, hence an
// infinite PSNR, and their SSIM must come out as 1.0 without rounding residue. That includes 1 x 1
// and 5 x 3, where no 11 x 11 window fits.
TEST(Metrics, IdenticalPicturesLoseNothing)
{
    // Sizes below, at and above the window, one across several bands.
    for (const auto& [w, h] : {std::pair{1, 1}, {5, 3}, {11, 11}, {12, 40}, {40, 70}}) {
        const Bytes picture = Random(std::size_t(w) * h * 3, unsigned(w * h));
        const PictureMetrics m = MeasurePicture(picture.data(), picture.data(), w, h);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(m.psnr[c], kInf) << w << "x" << h;
            EXPECT_EQ(m.ssim[c], 1.0) << w << "x" << h;
            EXPECT_EQ(m.maxError[c], 0);
        }
        EXPECT_EQ(m.psnrAll, kInf);
        EXPECT_EQ(m.ssimAll, 1.0);
        EXPECT_EQ(m.changed, 0.0);
    }
}

TEST(Metrics, OneChangedSampleGivesTheKnownPsnr)
{
    // 10 x 10 pixels; one red sample off by 10: red MSE 1, overall 1/3.
    const Bytes original(300, 100);
    Bytes changed = original;
    // Byte 2 of pixel 57, which is row 5, column 7. The other two channels stay equal and must
    // keep an infinite PSNR, while the overall figure spreads the squared error of 100 over all
    // 300 samples.
    changed[3 * 57 + 2] = 110;
    const PictureMetrics m = MeasurePicture(original.data(), changed.data(), 10, 10);
    EXPECT_NEAR(m.psnr[0], 20 * std::log10(255.0), 1e-9);  // 48.13 dB
    EXPECT_EQ(m.psnr[1], kInf);
    EXPECT_EQ(m.psnr[2], kInf);
    EXPECT_NEAR(m.psnrAll, 10 * std::log10(255.0 * 255.0 * 3), 1e-9);  // 52.90 dB
    EXPECT_EQ(m.maxError, (std::array<int, 3>{10, 0, 0}));
    // A fraction of pixels, not of samples and not a percentage: 1 pixel of 100.
    EXPECT_DOUBLE_EQ(m.changed, 0.01);
    EXPECT_LT(m.ssim[0], 1.0);
    EXPECT_EQ(m.ssim[1], 1.0);

    // The arguments are a sum of squared errors and a sample count. One sample off by 255 gives
    // the largest possible mean error and so 0 dB; 100 over 100 samples is a mean error of 1; a
    // sum of 0 gives infinity and must not reach the logarithm as a division by zero.
    EXPECT_NEAR(PsnrFromSquaredError(255 * 255, 1), 0.0, 1e-12);
    EXPECT_NEAR(PsnrFromSquaredError(100, 100), 48.1308036, 1e-6);
    EXPECT_EQ(PsnrFromSquaredError(0, 100), kInf);
}

TEST(Metrics, UniformShiftHasTheClosedFormSsim)
{
    // No variance anywhere: SSIM is (2xy + C1) / (x^2 + y^2 + C1).
    const Bytes a(16 * 13 * 3, 100), b(16 * 13 * 3, 110);
    const PictureMetrics m = MeasurePicture(a.data(), b.data(), 16, 13);
    // 22006.5025 / 22106.5025, about 0.99548. With both variances and the covariance at 0, the
    // second factor of the formula is C2 / C2 and drops out, so this checks the mean term and the
    // normalisation of the window alone.
    const double expected = (2 * 100.0 * 110 + 6.5025) / (100.0 * 100 + 110.0 * 110 + 6.5025);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.ssim[c], expected, 1e-6);
    EXPECT_NEAR(m.psnrAll, 10 * std::log10(255.0 * 255.0 / 100), 1e-9);
}

TEST(Metrics, SsimAgreesWithTheDirectDefinition)
{
    // Wider than one strip of windows and higher than one band of rows.
    const int w = 290, h = 45;
    const Bytes a = Random(std::size_t(w) * h * 3, 1);
    Bytes b = a;
    std::mt19937 noise(2);
    // Each sample moves by -20 to 20 and is clamped to a byte. The two pictures stay correlated,
    // so the covariance term carries real weight in the result.
    for (auto& v : b) v = static_cast<std::uint8_t>(std::clamp(int(v) + int(noise() % 41) - 20, 0, 255));
    const PictureMetrics m = MeasurePicture(a.data(), b.data(), w, h);
    // The kernels work on float rows and the reference in double, so agreement is asked for within
    // a small tolerance, not bit for bit.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.ssim[c], ReferenceSsim(a, b, w, h, c), 2e-5) << c;
    EXPECT_NEAR(m.ssimAll, (m.ssim[0] + m.ssim[1] + m.ssim[2]) / 3, 1e-15);
}

TEST(Metrics, SsimAgreesWithTheDirectDefinitionAcrossTiles)
{
    // Several bands of rows and strips of columns, with partial last ones and
    // an odd number of window rows in a band, each channel changed its own way.
    const int w = 300, h = 150;
    const Bytes a = Random(std::size_t(w) * h * 3, 4);
    Bytes b = a;
    std::mt19937 noise(5);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // The spread is 1 for blue, 31 for green and 61 for red, so red moves by -61 to 61 but
        // blue by at most 1. The three SSIM values therefore lie well apart, and a mix-up of
        // channels cannot pass.
        const int spread = 1 + 30 * int(i % 3);
        b[i] = static_cast<std::uint8_t>(std::clamp(int(b[i]) + int(noise() % (2 * spread + 1)) - spread, 0, 255));
    }
    for (const unsigned threads : {1u, 5u}) {
        const PictureMetrics m = MeasurePicture(a.data(), b.data(), w, h, {threads, true});
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.ssim[c], ReferenceSsim(a, b, w, h, c), 2e-5) << c << " " << threads;
    }
}

// Three unrelated pictures are compared with one original in a single call, on one thread and on
// seven, and each result must equal that of a call for the picture alone. Exact equality holds
// only while the order in which partial sums are added depends neither on the threads nor on the
// number of pictures.
TEST(Metrics, ManyPicturesAtOnceMatchOneByOneOnAnyThreadCount)
{
    const int w = 75, h = 100;
    const Bytes original = Random(std::size_t(w) * h * 3, 3);
    std::vector<Bytes> others;
    for (unsigned s = 0; s < 3; ++s) others.push_back(Random(original.size(), 10 + s));
    std::vector<const std::uint8_t*> pointers;
    for (const Bytes& o : others) pointers.push_back(o.data());

    const auto together = MeasurePictures(original.data(), pointers, w, h, {1, true});
    const auto threaded = MeasurePictures(original.data(), pointers, w, h, {7, true});
    ASSERT_EQ(together.size(), 3u);
    for (std::size_t s = 0; s < 3; ++s) {
        const PictureMetrics alone = MeasurePicture(original.data(), pointers[s], w, h);
        for (const PictureMetrics* m : {&together[s], &threaded[s]}) {
            EXPECT_EQ(m->psnr, alone.psnr);
            EXPECT_EQ(m->ssim, alone.ssim);  // bit for bit: the bands are fixed
            EXPECT_EQ(m->maxError, alone.maxError);
            EXPECT_EQ(m->changed, alone.changed);
        }
    }
    // Without SSIM the other numbers stay.
    const auto quick = MeasurePictures(original.data(), pointers, w, h, {2, false});
    EXPECT_EQ(quick[1].psnr, together[1].psnr);
    EXPECT_EQ(quick[1].maxError, together[1].maxError);
}

// The plain kernels on one thread set the expected values; every supported set, and the automatic
// choice, must then repeat them exactly on three threads. A width of 34 gives the 24 window
// positions mentioned below (34 - 11 + 1). A kernel that adds floats in another order breaks this
// test even if its result is just as accurate.
TEST(Metrics, EveryKernelSetAndEveryTileLayoutGiveTheSameBits)
{
    // Sizes below, at and past the window and a strip, with partial bands;
    // rows of 24 positions end in a lone vector after the vectors in pairs.
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{5, 3}, Size{11, 11}, Size{34, 13}, Size{300, 150}, Size{523, 70}}) {
        const Bytes a = Random(std::size_t(size.w) * size.h * 3, 21);
        const Bytes b = Random(a.size(), 22), c = Random(a.size(), 23);
        const std::uint8_t* const pictures[] = {b.data(), c.data()};
        const MeasureOptions baseline{1, true, &metric_kernels::KernelsFor(metric_kernels::MetricPath::Baseline)};
        const auto want = MeasurePictures(a.data(), pictures, size.w, size.h, baseline);
        // Null: the set chosen for this processor.
        std::vector<const metric_kernels::MetricKernels*> sets = SupportedKernelSets();
        sets.push_back(nullptr);
        for (const auto* set : sets) {
            const auto got = MeasurePictures(a.data(), pictures, size.w, size.h, {3, true, set});
            for (std::size_t s = 0; s < 2; ++s) {
                EXPECT_EQ(got[s].psnr, want[s].psnr) << size.w;
                EXPECT_EQ(got[s].ssim, want[s].ssim) << size.w;
                EXPECT_EQ(got[s].maxError, want[s].maxError) << size.w;
                EXPECT_EQ(got[s].changed, want[s].changed) << size.w;
            }
        }
        // Tiles fed from copies of only the pixels each one reads, in
        // reverse order, as a caller that rebuilds tile by tile does.
        TiledMeasure tiled(size.w, size.h, 2, {});
        // Tests and then decrements, so the unsigned index visits the last tile first, ends with
        // tile 0 and does not wrap inside the body.
        for (std::size_t tile = tiled.Tiles(); tile-- > 0;) {
            const TiledMeasure::Area area = tiled.Reads(tile);
            // Packs the area's rows without gaps, so the copy starts at the area's own corner and
            // its stride is columns * 3, not the picture's. A kernel that reads outside the area
            // it declared would meet the wrong row or leave the buffer instead of quietly finding
            // the right neighbour.
            const auto cut = [&](const std::uint8_t* picture) {
                Bytes out;
                for (int r = area.row; r < area.row + area.rows; ++r) {
                    const std::uint8_t* from = picture + (std::size_t(r) * size.w + area.column) * 3;
                    out.insert(out.end(), from, from + std::size_t(area.columns) * 3);
                }
                return out;
            };
            // The views below hold plain pointers into these copies, so the copies have to outlive
            // the call to Measure.
            const Bytes original = cut(a.data()), first = cut(b.data()), second = cut(c.data());
            const std::size_t stride = std::size_t(area.columns) * 3;
            const PixelRows views[] = {{first.data(), stride}, {second.data(), stride}};
            tiled.Measure(tile, {original.data(), stride}, views);
        }
        // Taken only after every tile has been measured; the sums must then match those of the
        // whole picture although the tiles came in reverse.
        const auto pieces = tiled.Results();
        for (std::size_t s = 0; s < 2; ++s) {
            EXPECT_EQ(pieces[s].psnr, want[s].psnr) << size.w;
            EXPECT_EQ(pieces[s].ssim, want[s].ssim) << size.w;
            EXPECT_EQ(pieces[s].maxError, want[s].maxError) << size.w;
            EXPECT_EQ(pieces[s].changed, want[s].changed) << size.w;
        }
    }
}

// Error sums are whole numbers, so each vector set must match the plain one exactly for every
// length and start. The pair of equal pictures covers the case in which nothing differs.
TEST(Metrics, ErrorKernelsOfEverySetAgreeOnAnyRun)
{
    // Runs shorter and longer than the vector kernels' blocks, one past the
    // 32-bit sums' chunk, and pixels that differ in one channel, all three or
    // by the most a byte can.
    const auto& baseline = metric_kernels::KernelsFor(metric_kernels::MetricPath::Baseline);
    const std::vector<const metric_kernels::MetricKernels*> sets = SupportedKernelSets();
    // Two chunks of 65536 pixels and a tail. Black against white adds 255 * 255 = 65025 per pixel
    // and channel: one full chunk gives 4261478400, which still fits 32 unsigned bits, but the
    // longest run gives 8529134175, which does not. Sums that are not widened between chunks would
    // show here.
    const std::size_t longest = 65536 * 2 + 100;
    const Bytes noise = Random(longest * 3, 41);
    Bytes sparse(longest * 3, 7), black(longest * 3, 0), white(longest * 3, 255);
    // 37 is not a multiple of 3, so the odd bytes fall on blue, green and red in turn (bytes 0, 37
    // and 74).
    for (std::size_t i = 0; i < sparse.size(); i += 37) sparse[i] = 200;
    struct Pair {
        const Bytes *a, *b;
    };
    // Starting 5 pixels in moves the data by 15 bytes, off any vector alignment. With that offset
    // the run of longest - 5 pixels ends exactly at the end of the buffers.
    for (const Pair pair : {Pair{&noise, &sparse}, Pair{&black, &white}, Pair{&sparse, &black}, Pair{&noise, &noise}})
        for (const std::size_t offset : {std::size_t{0}, std::size_t{5}})
            for (const std::size_t pixels : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32},
                                             std::size_t{33}, std::size_t{266}, std::size_t{65537}, longest - 5}) {
                metric_kernels::ErrorSums want;
                baseline.measureErrors(pair.a->data() + offset * 3, pair.b->data() + offset * 3, pixels, want);
                for (const auto* set : sets) {
                    metric_kernels::ErrorSums got;
                    set->measureErrors(pair.a->data() + offset * 3, pair.b->data() + offset * 3, pixels, got);
                    for (int c = 0; c < 3; ++c) {
                        EXPECT_EQ(got.squaredError[c], want.squaredError[c]) << pixels << " " << c;
                        EXPECT_EQ(got.maxError[c], want.maxError[c]) << pixels << " " << c;
                    }
                    EXPECT_EQ(got.changedPixels, want.changedPixels) << pixels;
                }
            }
}

TEST(Metrics, SsimRowsTakenTogetherSumAsRowsTakenOneByOne)
{
    // Rings of filtered rows, kPitch apart, and the original's means: each
    // row's sum must not depend on how many rows a call takes, for a strip
    // of whole vectors, one with a tail and a short window.
    using metric_kernels::kPitch;
    std::mt19937 random(51);
    std::uniform_real_distribution<float> value(0, 255);
    // Four window rows, each 11 ring rows high and starting one below the last, touch 4 + 11 - 1 =
    // 14 rows.
    const std::size_t ringRows = 14;
    std::vector<float> y(ringRows * kPitch), yy(y.size()), xy(y.size()), mx(4 * kPitch), mxx(mx.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        y[i] = value(random);
        // The mean of squares is kept at or above the square of the value, as in real pictures.
        // Since the window weights add up to 1, the variances derived from these rows stay
        // non-negative and the SSIM denominators positive.
        yy[i] = y[i] * y[i] + value(random);
        xy[i] = y[i] * value(random);
    }
    for (std::size_t i = 0; i < mx.size(); ++i) {
        mx[i] = value(random);
        mxx[i] = mx[i] * mx[i] + value(random);
    }
    const float full[11] = {0.001f,  0.0076f, 0.036f, 0.1094f, 0.2130f, 0.2660f,
                            0.2130f, 0.1094f, 0.036f, 0.0076f, 0.001f};
    const float shortWindow[5] = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    const std::vector<const metric_kernels::MetricKernels*> sets = SupportedKernelSets();
    struct Case {
        const float* weights;
        int length, count;
    };
    // With vectors of eight floats, 256 leaves no tail, 37 leaves five positions over and 20
    // leaves four.
    for (const Case c : {Case{full, 11, 256}, Case{full, 11, 37}, Case{shortWindow, 5, 20}})
        for (const auto* set : sets) {
            // Row r's means start r x count floats in, as the tile keeps them.
            const auto rowAt = [&](const std::vector<float>& v, std::size_t r) { return v.data() + r * kPitch; };
            // One slot per window row: the first loop fills them singly, the second in pairs and
            // the last call all at once. Ring rows lie kPitch apart but the means only count
            // apart, so with 37 positions the means of row 3 start at float 111.
            double one[4], two[4], four[4];
            for (std::size_t r = 0; r < 4; ++r)
                set->ssimRowSums1(rowAt(y, r), rowAt(yy, r), rowAt(xy, r), c.weights, c.length,
                                  mx.data() + r * std::size_t(c.count), mxx.data() + r * std::size_t(c.count), c.count,
                                  one + r);
            for (std::size_t r = 0; r < 4; r += 2)
                set->ssimRowSums2(rowAt(y, r), rowAt(yy, r), rowAt(xy, r), c.weights, c.length,
                                  mx.data() + r * std::size_t(c.count), mxx.data() + r * std::size_t(c.count), c.count,
                                  two + r);
            set->ssimRowSums4(y.data(), yy.data(), xy.data(), c.weights, c.length, mx.data(), mxx.data(), c.count,
                              four);
            // Compared exactly and within one set: the grouped versions may share loads between
            // rows, but must add up each row in the same order as the single-row version.
            for (std::size_t r = 0; r < 4; ++r) {
                EXPECT_EQ(two[r], one[r]) << c.count << " row " << r;
                EXPECT_EQ(four[r], one[r]) << c.count << " row " << r;
            }
        }
}

// The expected values come from rebuilding the whole picture for each scheme and measuring the
// results together; MeasureSchemes has to reach the same bits from its own tiles. A change to the
// converter or to the tiling that treats pixels at a tile edge differently from the whole-picture
// pass fails here.
TEST(SchemeMeasure, TileByTileGivesTheNumbersOfWholeReconstructions)
{
    // Sizes smaller than a chroma block and the window, with bands and strips
    // cut short, on one thread and several.
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{1, 1}, Size{3, 1}, Size{2, 7}, Size{13, 12}, Size{301, 131}, Size{301, 300}}) {
        const Bytes picture = Random(std::size_t(size.w) * size.h * 3, 31);
        std::vector<Bytes> rebuilt;
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            CYCbCrConverter c;
            ASSERT_TRUE(c.ConvertAndReconstruct(picture.data(), size.w, size.h, std::wstring(scheme.name)));
            // Copied out because the converter, which owns the buffer, goes away at the end of
            // each round.
            rebuilt.emplace_back(c.m_pRecon.get(), c.m_pRecon.get() + c.PlaneBytes());
        }
        std::vector<const std::uint8_t*> pointers;
        for (const Bytes& r : rebuilt) pointers.push_back(r.data());
        const auto want = MeasurePictures(picture.data(), pointers, size.w, size.h);
        for (const unsigned threads : {1u, 4u}) {
            std::vector<PictureMetrics> got;
            MeasureProgress progress;
            // MeasureSchemes is given no thread count, so the limit comes from running the call
            // inside RunWithThreads.
            RunWithThreads(threads,
                           [&] { got = MeasureSchemes(picture.data(), size.w, size.h, kSamplingSchemes, &progress); });
            // Progress must have reached its total by the time the call returns, or a display that
            // waits for it would never finish.
            EXPECT_EQ(progress.done.load(), progress.total.load());
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t s = 0; s < want.size(); ++s) {
                EXPECT_EQ(got[s].psnr, want[s].psnr) << size.w << "x" << size.h << " " << s;
                EXPECT_EQ(got[s].ssim, want[s].ssim) << size.w << "x" << size.h << " " << s;
                EXPECT_EQ(got[s].maxError, want[s].maxError) << size.w << "x" << size.h << " " << s;
                EXPECT_EQ(got[s].changed, want[s].changed) << size.w << "x" << size.h << " " << s;
            }
        }
        // A subset of the schemes, in the order asked for.
        const SamplingScheme two[] = {kSamplingSchemes[5], kSamplingSchemes[0]};
        const auto subset = MeasureSchemes(picture.data(), size.w, size.h, two);
        EXPECT_EQ(subset[0].psnr, want[5].psnr);
        EXPECT_EQ(subset[1].ssim, want[0].ssim);
    }
}

TEST(Tasks, RunsEveryTaskOnceAndPassesTheFirstFailureOn)
{
    // One counter per task shows both a task left out (0) and one run twice (2). The counters are
    // atomic because the tasks run on several threads.
    for (const unsigned threads : {1u, 3u, 64u}) {
        std::vector<std::atomic<int>> runs(100);
        ParallelFor(runs.size(), threads, [&](std::size_t i) { ++runs[i]; });
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << threads;
    }
    // An empty range must return without calling the body at all.
    ParallelFor(0, 4, [](std::size_t) { FAIL() << "no task to run"; });

    // The exception has to come back to the calling thread with its type intact, not end the
    // process from a worker.
    EXPECT_THROW(ParallelFor(50, 4,
                             [&](std::size_t i) {
                                 if (i == 3) throw std::runtime_error("task 3");
                             }),
                 std::runtime_error);
}

// Pins the calling thread to one processor and back, which shows that AvailableCpus reads the mask
// afresh on each call instead of remembering its first answer.
TEST(Tasks, DefaultThreadsFollowTheAffinityMaskAndTheLimitHoldsInside)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    // Processor 0 may be outside the mask the test was started with, so the first permitted one is
    // looked up.
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Not an ASSERT: a failure here must still go on to the next line, which restores the mask, or
    // the tests that follow would stay on one processor.
    EXPECT_EQ(AvailableCpus(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(AvailableCpus(), static_cast<unsigned>(CPU_COUNT(&before)));

    for (const unsigned threads : {1u, 3u}) {
        RunWithThreads(threads, [&] {
            EXPECT_EQ(tbb::this_task_arena::max_concurrency(), static_cast<int>(threads));
            // Loops nest, and the bands of a runner cover the range once.
            std::vector<std::atomic<int>> rows(40);
            // Four outer tasks each cover 10 rows through a runner, so task i owns counters i * 10
            // to i * 10 + 9 and the last is 39. Even tasks use the scheduler's bands and odd ones
            // EvenBands(7), where 10 rows do not divide evenly. Bands are half-open, so an overlap
            // or a gap leaves a counter other than 1.
            ParallelFor(4, [&](std::size_t i) {
                const BandRunner bands = i % 2 == 0 ? SchedulerBands() : EvenBands(7);
                bands(10, [&](std::int32_t begin, std::int32_t end) {
                    for (std::int32_t r = begin; r < end; ++r) ++rows[i * 10 + std::size_t(r)];
                });
            });
            for (const auto& r : rows) EXPECT_EQ(r.load(), 1) << threads;
        });
    }
    // A failure inside the limited arena has to reach the caller as well, just as it does from
    // ParallelFor.
    EXPECT_THROW(RunWithThreads(2, [] { throw std::runtime_error("inside"); }), std::runtime_error);
}

}  // namespace
