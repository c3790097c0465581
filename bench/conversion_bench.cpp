// Speed of the conversions other than the classic one, each beside its peer,
// one thread, 4096 x 4096: the converter's Convert + Reconstruct (one
// converter, which rebuilds its buffers in place) under jpeg, jpeg-smooth
// and bt709 at every scheme, TurboJPEG's tjEncodeYUVPlanes +
// tjDecodeYUVPlanes at every scheme it has, and libyuv's RGB24ToI420 +
// H420ToRGB24 (it has no BT.709 encoder for RGB24; the work is the same) at
// 4:2:0, with the classic conversion for scale.
//
// Names are What/variant/WxH/scheme; bench/run.sh reads them.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <turbojpeg.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ColourTables.h"
#include "ConversionNames.h"
#include "PhotoLikePicture.h"
#include "YCbCrConverter.h"

namespace {

// Even, so the 4:2:0 chroma planes halve exactly, to 2048 x 2048.
constexpr std::int32_t kSide = 4096;

// A photograph-like picture (smooth areas, edges, noise), made once.
const std::uint8_t* Picture()
{
    static const std::unique_ptr<std::uint8_t[]> picture = PhotoLikePicture(kSide, kSide);
    return picture.get();
}

// The cast makes the whole product std::size_t: 3 * 4096 * 4096 = 50331648 bytes, packed with no
// row padding.
constexpr std::size_t kPictureBytes = 3 * static_cast<std::size_t>(kSide) * kSide;

// The scheme's name is wide; copying it character by character narrows it, which holds for plain
// ASCII such as 4:2:0. Example: Conversion/jpeg/4096x4096/4:2:0.
std::string Name(const std::string& what, const std::string& variant, const SamplingScheme& scheme)
{
    return what + "/" + variant + "/" + std::to_string(kSide) + "x" + std::to_string(kSide) + "/" +
           std::string(scheme.name.begin(), scheme.name.end());
}

// Only stores the body, which runs later from RunSpecifiedBenchmarks, so whatever it captures must
// outlive the registration loops in main.
template <typename Body>
void Register(const std::string& name, Body body)
{
    benchmark::RegisterBenchmark(name.c_str(), body)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Gives -1 for a scheme not listed here, and RegisterTurbo then registers nothing for it.
int TurboSubsampling(const SamplingScheme& s)
{
    if (s.name == kScheme444) return TJSAMP_444;
    if (s.name == kScheme422) return TJSAMP_422;
    if (s.name == kScheme420) return TJSAMP_420;
    if (s.name == kScheme440) return TJSAMP_440;
    if (s.name == kScheme411) return TJSAMP_411;
    return -1;
}

void RegisterConverter(std::string_view conversion, const SamplingScheme& scheme)
{
    // Capturing the view and the reference is sound because main passes string literals and
    // elements of kSamplingSchemes, which both last until the benchmarks run.
    Register(Name("Conversion", std::string(conversion), scheme), [conversion, &scheme](benchmark::State& state) {
        const Conversion c = ParseConversion({conversion}).value();
        CYCbCrConverter converter;
        // Also makes the shared picture if no earlier benchmark has, keeping that out of the timed
        // loop.
        converter.ConvertAndReconstruct(Picture(), kSide, kSide, std::wstring(scheme.name), c);  // buffers, untimed
        for (auto _ : state) converter.ConvertAndReconstruct(Picture(), kSide, kSide, std::wstring(scheme.name), c);
    });
}

void RegisterTurbo(const SamplingScheme& scheme)
{
    const int subsampling = TurboSubsampling(scheme);
    if (subsampling < 0) return;
    Register(Name("TurboJPEG", "roundtrip", scheme), [subsampling](benchmark::State& state) {
        tjhandle encoder = tjInitCompress(), decoder = tjInitDecompress();
        std::array<std::vector<unsigned char>, 3> planes;
        std::array<int, 3> strides{};
        for (int c = 0; c < 3; ++c) {
            // The stride equals the plane width, so rows are packed; at 4:2:0 that is 4096 for
            // plane 0 and 2048 for planes 1 and 2. The stride of 0 passed to tjPlaneSizeYUV means
            // the same, giving 16777216 and 4194304 bytes.
            strides[static_cast<std::size_t>(c)] = tjPlaneWidth(c, kSide, subsampling);
            planes[static_cast<std::size_t>(c)].resize(
                static_cast<std::size_t>(tjPlaneSizeYUV(c, kSide, 0, kSide, subsampling)));
        }
        // Taken after the resizes, which may move the data. Both arrays point at the same planes,
        // so the decoder reads what the encoder wrote; two are needed because unsigned char** does
        // not convert to const unsigned char**.
        unsigned char* out[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        const unsigned char* in[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        std::vector<unsigned char> rebuilt(kPictureBytes);
        for (auto _ : state) {
            // A pitch of 0 means packed rows. Both calls pass TJFLAG_BOTTOMUP, so the rebuilt rows
            // keep the order of the source; with it on one call only, the result would be upside
            // down.
            tjEncodeYUVPlanes(encoder, Picture(), kSide, 0, kSide, TJPF_BGR, out, strides.data(), subsampling,
                              TJFLAG_BOTTOMUP);
            tjDecodeYUVPlanes(decoder, in, strides.data(), subsampling, rebuilt.data(), kSide, 0, kSide, TJPF_BGR,
                              TJFLAG_BOTTOMUP);
            benchmark::DoNotOptimize(rebuilt.data());
        }
        tjDestroy(encoder);
        tjDestroy(decoder);
    });
}

void RegisterLibyuv(const SamplingScheme& scheme)
{
    Register(Name("Libyuv", "roundtrip-bt709", scheme), [](benchmark::State& state) {
        const int half = kSide / 2;
        // The declarators initialise from left to right, so v can take its size from u.
        std::vector<std::uint8_t> y(static_cast<std::size_t>(kSide) * kSide), u(static_cast<std::size_t>(half) * half),
            v(u.size()), rebuilt(kPictureBytes);
        for (auto _ : state) {
            libyuv::RGB24ToI420(Picture(), 3 * kSide, y.data(), kSide, u.data(), half, v.data(), half, kSide, kSide);
            libyuv::H420ToRGB24(y.data(), kSide, u.data(), half, v.data(), half, rebuilt.data(), 3 * kSide, kSide,
                                kSide);
            benchmark::DoNotOptimize(rebuilt.data());
        }
    });
}

}  // namespace

int main(int argc, char** argv)
{
    for (const SamplingScheme& scheme : kSamplingSchemes) {
        for (const std::string_view c : {"classic", "jpeg", "jpeg-smooth", "bt709"}) RegisterConverter(c, scheme);
        RegisterTurbo(scheme);
        // Only this scheme fits the half by half chroma planes that RegisterLibyuv allocates.
        if (scheme.name == kScheme420) RegisterLibyuv(scheme);
    }
    // Removes the library's own flags from argv, so whatever is left counts as unrecognised and
    // ends the run before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
