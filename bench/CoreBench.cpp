// Speed of the imaging core, plain (the reference kernels of Kernels.h) and
// fast (FastKernels.h, the path the converter chooses), beside libyuv's
// RGB24ToI420 + I420ToRGB24 round trip and a memcpy of the bytes the pipeline
// must read and write, so that every ratio comes from one run.
//
// Benchmark names are What/variant/WxH[/scheme][/threads:N]; bench/run.sh
// reads them. The kernels write into buffers made once per size, as libyuv
// and memcpy do; "Converter" runs the converter's own calls on one converter,
// which rebuilds its buffers in place, and "Converter/fast-new" makes a new
// converter, and so new buffers, for every call.
//
// Before the benchmarks run, the share of vectors (16 pixels forward, 16
// chroma samples inverse) that hold an exception of the exact integer kernels
// (which then go to the double kernels) is printed as context, on the error
// stream, for the bundled picture, a photograph-like one and a grey one.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BmpImage.h"
#include "ColourTables.h"
#include "FastKernels.h"
#include "IntegerKernels.h"
#include "Kernels.h"
#include "Parallel.h"
#include "Tasks.h"
#include "YCbCrConverter.h"

namespace {

using Buffer = std::unique_ptr<std::uint8_t[]>;

struct Size {
    std::int32_t w, h;
};
constexpr Size kSizes[] = {{512, 512}, {4096, 4096}, {7680, 4320}};
constexpr Size kThreadsSize{4096, 4096};

std::size_t PixelsOf(Size s)
{
    return static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h);
}

// A buffer of `bytes` bytes, touched once so that no run pays for page faults.
Buffer NewTouched(std::size_t bytes, std::uint8_t fill = 0)
{
    Buffer b = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    std::memset(b.get(), fill, bytes);
    return b;
}

// A picture of noise: neighbouring pixels differ in every channel.
const std::uint8_t* Picture(Size s)
{
    static Size held{0, 0};
    static Buffer picture;
    if (held.w != s.w || held.h != s.h) {
        picture = std::make_unique_for_overwrite<std::uint8_t[]>(3 * PixelsOf(s));
        std::uint32_t state = 2463534242u;
        for (std::size_t i = 0; i < 3 * PixelsOf(s); ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            picture[i] = static_cast<std::uint8_t>(state >> 24);
        }
        held = s;
    }
    return picture.get();
}

// The six buffers of one conversion, made for the largest scheme.
struct Planes {
    Buffer y, cb, cr, cbSub, crSub, recon;
    explicit Planes(Size s)
    {
        const std::size_t bytes = 3 * PixelsOf(s);
        y = NewTouched(bytes);
        cb = NewTouched(bytes);
        cr = NewTouched(bytes);
        cbSub = NewTouched(bytes);
        crSub = NewTouched(bytes);
        recon = NewTouched(bytes);
    }
};

// One set of planes, kept while the benchmarks of one size run.
Planes& PlanesFor(Size s)
{
    static Size held{0, 0};
    static std::unique_ptr<Planes> planes;
    if (held.w != s.w || held.h != s.h) {
        planes.reset();
        planes = std::make_unique<Planes>(s);
        held = s;
    }
    return *planes;
}

fast_kernels::Geometry GeometryOf(Size s, const SamplingScheme& scheme)
{
    return {s.w, s.h, s.w / scheme.nHorzStep, s.h / scheme.nVertStep, scheme.nHorzStep, scheme.nVertStep};
}

// The bytes the pipeline must move: the source read once and the six
// buffers written once.
std::size_t PipelineBytes(const fast_kernels::Geometry& g)
{
    const std::size_t full = 3 * static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height);
    const std::size_t sub = 3 * static_cast<std::size_t>(g.subWidth) * static_cast<std::size_t>(g.subHeight);
    return full + 3 * full + 2 * sub + full;
}

std::string Name(const char* what, const char* variant, Size s, const SamplingScheme* scheme = nullptr)
{
    // Appended piece by piece: GCC 12 gives a false -Wrestrict on chains of +.
    std::string name(what);
    for (const std::string& part : {std::string(variant), std::to_string(s.w) + 'x' + std::to_string(s.h)})
        name.append(1, '/').append(part);
    if (scheme != nullptr) name.append(1, '/').append(scheme->name.begin(), scheme->name.end());
    return name;
}

const fast_kernels::SpanKernels& Fast()
{
    return fast_kernels::KernelsFor(fast_kernels::BestPath());
}

// The plain passes of Convert and Reconstruct.
void PlainConvert(const std::uint8_t* bgr, Size s, Planes& p)
{
    kernels::ConvertRows(bgr, s.w, 0, s.h, p.y.get(), p.cb.get(), p.cr.get());
}

void FastConvert(const std::uint8_t* bgr, Size s, Planes& p)
{
    fast_kernels::ConvertPixels(Fast(), bgr, 0, PixelsOf(s), p.y.get(), p.cb.get(), p.cr.get());
}

void PlainReconstruct(const fast_kernels::Geometry& g, Planes& p)
{
    kernels::SubsampleRows(p.cb.get(), g.width, g.subWidth, g.hstep, g.vstep, 0, g.subHeight, p.cbSub.get());
    kernels::SubsampleRows(p.cr.get(), g.width, g.subWidth, g.hstep, g.vstep, 0, g.subHeight, p.crSub.get());
    kernels::ReconstructRows(p.y.get(), p.cbSub.get(), p.crSub.get(), g.width, g.subWidth, g.subHeight, g.hstep,
                             g.vstep, 0, g.height, p.recon.get());
}

void FastPipeline(const std::uint8_t* bgr, const fast_kernels::Geometry& g, Planes& p,
                  const BandRunner& runBands = RunOnCallingThread)
{
    runBands(fast_kernels::BandUnits(g), [&](std::int32_t begin, std::int32_t end) {
        fast_kernels::PipelineBand(Fast(), g, bgr, begin, end, p.y.get(), p.cb.get(), p.cr.get(), p.cbSub.get(),
                                   p.crSub.get(), p.recon.get());
    });
}

template <typename Body>
void Register(const std::string& name, Body body)
{
    benchmark::RegisterBenchmark(name.c_str(), body)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void RegisterSize(Size s)
{
    Register(Name("Convert", "plain", s), [s](benchmark::State& state) {
        const std::uint8_t* bgr = Picture(s);
        Planes& p = PlanesFor(s);
        for (auto _ : state) PlainConvert(bgr, s, p);
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 12 * PixelsOf(s)));
    });
    Register(Name("Convert", "fast", s), [s](benchmark::State& state) {
        const std::uint8_t* bgr = Picture(s);
        Planes& p = PlanesFor(s);
        for (auto _ : state) FastConvert(bgr, s, p);
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 12 * PixelsOf(s)));
    });
    Register(Name("Libyuv", "roundtrip", s), [s](benchmark::State& state) {
        const std::uint8_t* bgr = Picture(s);
        const std::size_t pixels = PixelsOf(s), quarter = pixels / 4;
        Buffer y = NewTouched(pixels), u = NewTouched(quarter), v = NewTouched(quarter), out = NewTouched(3 * pixels);
        const int half = s.w / 2;
        for (auto _ : state) {
            libyuv::RGB24ToI420(bgr, 3 * s.w, y.get(), s.w, u.get(), half, v.get(), half, s.w, s.h);
            libyuv::I420ToRGB24(y.get(), s.w, u.get(), half, v.get(), half, out.get(), 3 * s.w, s.w, s.h);
            benchmark::DoNotOptimize(out.get());
        }
    });

    for (const SamplingScheme& scheme : kSamplingSchemes) {
        const fast_kernels::Geometry g = GeometryOf(s, scheme);
        const auto bytes = static_cast<std::int64_t>(PipelineBytes(g));
        Register(Name("Memcpy", "pipeline-bytes", s, &scheme), [bytes](benchmark::State& state) {
            const auto n = static_cast<std::size_t>(bytes);
            Buffer from = NewTouched(n, 1), to = NewTouched(n, 2);
            for (auto _ : state) {
                std::memcpy(to.get(), from.get(), n);
                benchmark::DoNotOptimize(to.get());
            }
            state.SetBytesProcessed(state.iterations() * bytes);
        });
        Register(Name("SubsampleCb", "plain", s, &scheme), [s, g](benchmark::State& state) {
            Planes& p = PlanesFor(s);
            for (auto _ : state)
                kernels::SubsampleRows(p.cb.get(), g.width, g.subWidth, g.hstep, g.vstep, 0, g.subHeight,
                                       p.cbSub.get());
        });
        Register(Name("SubsampleCb", "fast", s, &scheme), [s, g](benchmark::State& state) {
            Planes& p = PlanesFor(s);
            for (auto _ : state) fast_kernels::SubsampleBand(Fast(), g, p.cb.get(), 0, g.subHeight, p.cbSub.get());
        });
        Register(Name("Reconstruct", "plain", s, &scheme), [s, g](benchmark::State& state) {
            Planes& p = PlanesFor(s);
            FastConvert(Picture(s), s, p);
            for (auto _ : state) PlainReconstruct(g, p);
        });
        Register(Name("Reconstruct", "fast", s, &scheme), [s, g](benchmark::State& state) {
            Planes& p = PlanesFor(s);
            FastConvert(Picture(s), s, p);
            for (auto _ : state)
                fast_kernels::ReconstructBand(Fast(), g, p.y.get(), p.cb.get(), p.cr.get(), 0,
                                              fast_kernels::BandUnits(g), p.cbSub.get(), p.crSub.get(), p.recon.get());
        });
        Register(Name("Pipeline", "plain", s, &scheme), [s, g, bytes](benchmark::State& state) {
            const std::uint8_t* bgr = Picture(s);
            Planes& p = PlanesFor(s);
            for (auto _ : state) {
                PlainConvert(bgr, s, p);
                PlainReconstruct(g, p);
            }
            state.SetBytesProcessed(state.iterations() * bytes);
        });
        // Convert, then Reconstruct, each fast but as two passes.
        Register(Name("Pipeline", "fast-two-passes", s, &scheme), [s, g, bytes](benchmark::State& state) {
            const std::uint8_t* bgr = Picture(s);
            Planes& p = PlanesFor(s);
            for (auto _ : state) {
                FastConvert(bgr, s, p);
                fast_kernels::ReconstructBand(Fast(), g, p.y.get(), p.cb.get(), p.cr.get(), 0,
                                              fast_kernels::BandUnits(g), p.cbSub.get(), p.crSub.get(), p.recon.get());
            }
            state.SetBytesProcessed(state.iterations() * bytes);
        });
        Register(Name("Pipeline", "fast", s, &scheme), [s, g, bytes](benchmark::State& state) {
            const std::uint8_t* bgr = Picture(s);
            Planes& p = PlanesFor(s);
            for (auto _ : state) FastPipeline(bgr, g, p);
            state.SetBytesProcessed(state.iterations() * bytes);
        });
        // The converter's calls: again and again on one converter, which
        // rebuilds its buffers in place (the first call, which makes them, is
        // not timed), or on a new converter each time.
        if (s.w * s.h <= kThreadsSize.w * kThreadsSize.h) {
            Register(Name("Converter", "plain", s, &scheme), [s, &scheme](benchmark::State& state) {
                const std::uint8_t* bgr = Picture(s);
                fast_kernels::SelectPath(fast_kernels::KernelPath::Reference);
                CYCbCrConverter c;
                c.Convert(bgr, s.w, s.h, std::wstring(scheme.name));  // its buffers, made once, untimed
                c.Reconstruct();
                for (auto _ : state) {
                    c.Convert(bgr, s.w, s.h, std::wstring(scheme.name));
                    c.Reconstruct();
                }
                fast_kernels::SelectPath(fast_kernels::BestPath());
            });
            Register(Name("Converter", "fast", s, &scheme), [s, &scheme](benchmark::State& state) {
                const std::uint8_t* bgr = Picture(s);
                CYCbCrConverter c;
                c.ConvertAndReconstruct(bgr, s.w, s.h, std::wstring(scheme.name));  // its buffers, made once, untimed
                for (auto _ : state) c.ConvertAndReconstruct(bgr, s.w, s.h, std::wstring(scheme.name));
            });
            Register(Name("Converter", "fast-new", s, &scheme), [s, &scheme](benchmark::State& state) {
                const std::uint8_t* bgr = Picture(s);
                for (auto _ : state) {
                    CYCbCrConverter c;
                    c.ConvertAndReconstruct(bgr, s.w, s.h, std::wstring(scheme.name));
                }
            });
        }
    }
}

// The imaging work of all six schemes on one picture, each scheme with its
// own buffers: as six jobs shared by the threads, or one scheme after another
// with its rows in bands over the threads.
void RegisterSixSchemes()
{
    static std::vector<std::unique_ptr<Planes>> planes;
    const auto setUp = [] {
        while (planes.size() < kSamplingSchemes.size()) planes.push_back(std::make_unique<Planes>(kThreadsSize));
    };
    for (const unsigned threads : {1u, 2u, 4u, 8u}) {
        const std::string suffix = "/threads:" + std::to_string(threads);
        Register(Name("SixSchemes", "jobs", kThreadsSize) + suffix, [=](benchmark::State& state) {
            setUp();
            const std::uint8_t* bgr = Picture(kThreadsSize);
            RunWithThreads(threads, [&] {
                for (auto _ : state)
                    ParallelFor(kSamplingSchemes.size(), [&](std::size_t i) {
                        FastPipeline(bgr, GeometryOf(kThreadsSize, kSamplingSchemes[i]), *planes[i]);
                    });
            });
        });
        // As `ortavel-cli compare` does it: a converter per thread for the
        // schemes that thread runs, each reconstruction taken out of it.
        Register(Name("SixSchemes", "converters", kThreadsSize) + suffix, [=](benchmark::State& state) {
            const std::uint8_t* bgr = Picture(kThreadsSize);
            RunWithThreads(threads, [&] {
                for (auto _ : state)
                    ParallelFor(kSamplingSchemes.size(), [&](std::size_t i) {
                        CYCbCrConverter c;
                        c.Convert(bgr, kThreadsSize.w, kThreadsSize.h, std::wstring(kSamplingSchemes[i].name));
                        c.Reconstruct();
                        benchmark::DoNotOptimize(c.m_pRecon.get());
                    });
            });
        });
        Register(Name("SixSchemes", "bands", kThreadsSize) + suffix, [=](benchmark::State& state) {
            setUp();
            const std::uint8_t* bgr = Picture(kThreadsSize);
            RunWithThreads(threads, [&] {
                for (auto _ : state)
                    for (std::size_t i = 0; i < kSamplingSchemes.size(); ++i)
                        FastPipeline(bgr, GeometryOf(kThreadsSize, kSamplingSchemes[i]), *planes[i],
                                     EvenBands(threads));
            });
        });
    }
}

// A picture that behaves like a photograph for the kernels' tests: smooth
// colour gradients, clipped highlights and shadows, and a little noise.
std::vector<std::uint8_t> PhotographLike(Size s)
{
    std::vector<std::uint8_t> out(3 * PixelsOf(s));
    std::uint32_t state = 88172645u;
    for (std::int32_t y = 0; y < s.h; ++y)
        for (std::int32_t x = 0; x < s.w; ++x)
            for (int c = 0; c < 3; ++c) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const double noise = static_cast<double>(state >> 29) - 3.5;  // -3.5 .. 3.5
                const double v = 128 + 110 * std::sin(x / 211.0 + 1.7 * c) * std::cos(y / 157.0 + 0.9 * c) +
                                 45 * std::sin((x + 2 * y) / 61.0 + c) + noise;
                out[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(s.w) + static_cast<std::size_t>(x)) +
                    static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
    return out;
}

std::vector<std::uint8_t> GreyRamp(Size s)
{
    std::vector<std::uint8_t> out(3 * PixelsOf(s));
    for (std::size_t p = 0; p < PixelsOf(s); ++p)
        out[3 * p] = out[3 * p + 1] = out[3 * p + 2] = static_cast<std::uint8_t>(p % static_cast<std::size_t>(s.w));
    return out;
}

// A grey picture is the integer kernels' worst case, every vector holding an
// exception: the pipeline on it, on the integer kernels and on the double
// ones they fall back on, which it should cost about as much as.
void RegisterGreyPipelines()
{
    const SamplingScheme scheme = *FindSamplingScheme(L"4:2:0");
    const fast_kernels::Geometry g = GeometryOf(kThreadsSize, scheme);
    for (const fast_kernels::KernelPath path : {fast_kernels::KernelPath::Avx2, fast_kernels::KernelPath::Avx2Int}) {
        if (!fast_kernels::IsSupported(path)) continue;
        const std::string variant = std::string("grey-") + fast_kernels::PathName(path);
        Register(Name("Pipeline", variant.c_str(), kThreadsSize, &scheme), [g, path](benchmark::State& state) {
            static const std::vector<std::uint8_t> grey = GreyRamp(kThreadsSize);
            const fast_kernels::SpanKernels& k = fast_kernels::KernelsFor(path);
            Planes& p = PlanesFor(kThreadsSize);
            for (auto _ : state)
                fast_kernels::PipelineBand(k, g, grey.data(), 0, fast_kernels::BandUnits(g), p.y.get(), p.cb.get(),
                                           p.cr.get(), p.cbSub.get(), p.crSub.get(), p.recon.get());
        });
    }
}

std::string Percent(std::size_t part, std::size_t whole)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f%%",
                  whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

// The share of vectors that hold an exception and, forward, of those handed
// to the double kernels whole (every inverse one is).
std::string Percent(const fast_kernels::FallbackCount& c, bool forward)
{
    std::string text = Percent(c.fallbacks, c.vectors);
    if (forward) text += " (" + Percent(c.whole, c.vectors) + " whole)";
    return text;
}

// The shares of vectors that take the exception path, forward and (for each
// scheme) inverse, as one line of context.
void AddFallbackContext(const std::string& name, const std::uint8_t* bgr, Size s)
{
    const fast_kernels::FallbackCounters* counters = fast_kernels::IntegerFallbackCounters();
    if (counters == nullptr) return;
    std::string line = std::to_string(s.w) + "x" + std::to_string(s.h) + " forward " +
                       Percent(counters->forward(bgr, s.w, s.h), true) + ", inverse";
    for (const SamplingScheme& scheme : kSamplingSchemes) {
        CYCbCrConverter c;
        c.ConvertAndReconstruct(bgr, s.w, s.h, std::wstring(scheme.name));
        line.append(1, ' ').append(scheme.name.begin(), scheme.name.end()).append(1, ' ');
        line += Percent(
            counters->inverse(c.m_pCbSub.get(), c.m_pCrSub.get(), c.m_nSubWidth, c.m_nSubHeight, scheme.nHorzStep),
            false);
    }
    benchmark::AddCustomContext("fallback vectors, " + name, line);
}

void AddFallbackContexts()
{
    CBmpImage bundled;
    if (bundled.Load(ORTAVEL_PICTURE))
        AddFallbackContext("fenwo.bmp", bundled.m_pPixels.get(),
                           {bundled.m_infoHeader.biWidth, bundled.m_infoHeader.biHeight});
    AddFallbackContext("photograph-like", PhotographLike(kThreadsSize).data(), kThreadsSize);
    AddFallbackContext("grey ramp", GreyRamp(kThreadsSize).data(), kThreadsSize);
    AddFallbackContext("noise (the benchmarks' picture)", Picture(kThreadsSize), kThreadsSize);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Size s : kSizes) RegisterSize(s);
    RegisterSixSchemes();
    RegisterGreyPipelines();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("kernels", fast_kernels::PathName(fast_kernels::BestPath()));
    AddFallbackContexts();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
