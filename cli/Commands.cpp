#include "Commands.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "ApplySteps.h"
#include "BmpImage.h"
#include "BmpWriter.h"
#include "ColourTables.h"
#include "InputPicture.h"
#include "Metrics.h"
#include "OutputFiles.h"
#include "Tasks.h"
#include "Text.h"
#include "YCbCrConverter.h"

namespace {

// Encodes the picture as a bitmap and stages it; gives why it cannot be
// written.
std::string StageBitmap(OutputFiles& outputs, const std::string& path, const std::uint8_t* pixels, std::int32_t width,
                        std::int32_t height)
{
    const std::vector<std::uint8_t> bytes = EncodeBmp24(pixels, width, height);
    if (bytes.empty())
        return "cannot write " + path + ": a picture of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels cannot be stored as a bitmap.";
    return outputs.Stage(path, bytes);
}

// Ends a command that writes files: all of them appear, or on a problem none.
int Finish(OutputFiles& outputs, std::string problem)
{
    if (problem.empty()) problem = outputs.Commit();
    if (problem.empty()) return 0;
    PrintError(problem);
    return kExitFailure;
}

// Loads the input or prints why it cannot.
bool LoadOrReport(const std::string& path, CBmpImage& picture)
{
    const std::string problem = LoadInputPicture(path, picture);
    if (problem.empty()) return true;
    PrintError(problem);
    return false;
}

std::int32_t Width(const CBmpImage& picture)
{
    return picture.m_infoHeader.biWidth;
}
std::int32_t Height(const CBmpImage& picture)
{
    return picture.m_infoHeader.biHeight;
}

// Chroma samples kept per pixel, as bits: 8 for Y and 16 x the share of the
// two chroma planes kept.
int BitsPerPixel(const SamplingScheme& scheme)
{
    return 8 + scheme.nVertKeep * scheme.nHorzKeep;
}

// The reconstruction of the picture under each scheme of the table, in table
// order: the schemes run at once on up to `threads` threads, each in one
// fused pass of the core. Each thread keeps one converter for the schemes it
// runs, so they reuse its full-size planes (and subsampled planes of equal
// size) instead of faulting in fresh memory for every scheme.
std::vector<std::unique_ptr<std::uint8_t[]>> ReconstructEveryScheme(const CBmpImage& picture, unsigned threads)
{
    std::vector<std::unique_ptr<std::uint8_t[]>> reconstructions(kSamplingSchemes.size());
    // Threads beyond one a scheme share out the rows of each scheme's picture.
    const std::size_t schemes = kSamplingSchemes.size();
    const unsigned concurrent = static_cast<unsigned>(std::min<std::size_t>(threads, schemes));
    const unsigned bands = std::max(1u, threads / concurrent);
    ParallelFor(concurrent, concurrent, [&](std::size_t worker) {
        CYCbCrConverter converter;
        for (std::size_t i = worker; i < schemes; i += concurrent) {
            converter.ConvertAndReconstruct(picture.m_pPixels.get(), Width(picture), Height(picture),
                                            std::wstring(kSamplingSchemes[i].name), bands);
            reconstructions[i] = std::move(converter.m_pRecon);  // the planes go with the converter
        }
    });
    return reconstructions;
}

std::vector<PictureMetrics> MeasureEveryScheme(const CBmpImage& picture,
                                               const std::vector<std::unique_ptr<std::uint8_t[]>>& reconstructions,
                                               const MeasureOptions& options)
{
    std::vector<const std::uint8_t*> pointers;
    for (const auto& r : reconstructions) pointers.push_back(r.get());
    return MeasurePictures(picture.m_pPixels.get(), pointers, Width(picture), Height(picture), options);
}

std::string Decibels(double psnr)
{
    if (std::isinf(psnr)) return "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", psnr);
    return text;
}

// Two decimals, as printed; null for identical pictures.
nlohmann::ordered_json DecibelsJson(double psnr)
{
    if (std::isinf(psnr)) return nullptr;
    return std::round(psnr * 100) / 100;
}

bool FinishOutput()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    PrintError("cannot write to standard output.");
    return false;
}

void PrintTable(const CompareOptions& options, const CBmpImage& picture, const std::vector<PictureMetrics>& metrics)
{
    std::printf("%s: %d x %d pixels\n", options.input.c_str(), Width(picture), Height(picture));
    std::printf("%-6s %4s %8s %8s %8s %8s %7s %5s %5s %5s %8s\n", "scheme", "bpp", "PSNR R", "PSNR G", "PSNR B", "PSNR",
                "SSIM", "max R", "max G", "max B", "changed");
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        const PictureMetrics& m = metrics[i];
        std::printf("%-6s %4d %8s %8s %8s %8s %7.4f %5d %5d %5d %7.2f%%\n",
                    NarrowToUtf8(kSamplingSchemes[i].name).c_str(), BitsPerPixel(kSamplingSchemes[i]),
                    Decibels(m.psnr[0]).c_str(), Decibels(m.psnr[1]).c_str(), Decibels(m.psnr[2]).c_str(),
                    Decibels(m.psnrAll).c_str(), m.ssimAll, m.maxError[0], m.maxError[1], m.maxError[2],
                    m.changed * 100);
    }
}

void PrintJson(const CompareOptions& options, const CBmpImage& picture, const std::vector<PictureMetrics>& metrics)
{
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        const PictureMetrics& m = metrics[i];
        rows.push_back({
            {"scheme", NarrowToUtf8(kSamplingSchemes[i].name)},
            {"bits_per_pixel", BitsPerPixel(kSamplingSchemes[i])},
            {"psnr",
             {{"r", DecibelsJson(m.psnr[0])},
              {"g", DecibelsJson(m.psnr[1])},
              {"b", DecibelsJson(m.psnr[2])},
              {"all", DecibelsJson(m.psnrAll)}}},
            {"ssim", {{"r", m.ssim[0]}, {"g", m.ssim[1]}, {"b", m.ssim[2]}, {"all", m.ssimAll}}},
            {"max_error", {{"r", m.maxError[0]}, {"g", m.maxError[1]}, {"b", m.maxError[2]}}},
            {"changed", m.changed},
        });
    }
    const nlohmann::ordered_json document = {
        {"input", options.input},
        {"width", Width(picture)},
        {"height", Height(picture)},
        {"schemes", rows},
    };
    // File names need not be UTF-8; such bytes become U+FFFD in the document.
    std::printf("%s\n", document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

// Fonts and the painter need a Qt application object. The tool never opens a
// window, so the offscreen platform serves, with or without a display; Qt
// sees none of our own arguments.
class OffscreenGui {
public:
    OffscreenGui() : m_app(m_argc, m_argv) {}

private:
    char m_name[12] = "ortavel-cli";
    char m_option[10] = "-platform";
    char m_platform[10] = "offscreen";
    char* m_argv[4] = {m_name, m_option, m_platform, nullptr};
    int m_argc = 3;
    QGuiApplication m_app;
};

}  // namespace

void PrintError(const std::string& message)
{
    std::fprintf(stderr, "ortavel-cli: %s\n", message.c_str());
}

int RunApply(const ApplyOptions& options)
{
    CBmpImage picture;
    if (!LoadOrReport(options.input, picture)) return kExitFailure;

    CYCbCrConverter converter;
    converter.Convert(picture.m_pPixels.get(), Width(picture), Height(picture), WidenUtf8(options.sampling));
    OutputFiles outputs;
    std::string problem;
    if (!options.compressed.empty()) {
        CBmpImage compressed;
        ShowComponent(converter, WidenUtf8(options.component), compressed);
        problem =
            StageBitmap(outputs, options.compressed, compressed.m_pPixels.get(), Width(compressed), Height(compressed));
    }
    if (problem.empty() && (!options.reconstructed.empty() || !options.difference.empty())) {
        CBmpImage reconstructed;
        ShowReconstruction(converter, reconstructed);
        if (!options.reconstructed.empty())
            problem = StageBitmap(outputs, options.reconstructed, reconstructed.m_pPixels.get(), Width(reconstructed),
                                  Height(reconstructed));
        if (problem.empty() && !options.difference.empty()) {
            const std::size_t bytes = picture.PixelBytes();
            auto difference = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
            for (std::size_t i = 0; i < bytes; ++i) {
                const int d = std::abs(int{picture.m_pPixels[i]} - int{reconstructed.m_pPixels[i]});
                difference[i] = static_cast<std::uint8_t>(std::min(d * options.gain, 255));
            }
            problem = StageBitmap(outputs, options.difference, difference.get(), Width(picture), Height(picture));
        }
    }
    return Finish(outputs, problem);
}

int RunCompare(const CompareOptions& options)
{
    CBmpImage picture;
    if (!LoadOrReport(options.input, picture)) return kExitFailure;
    const auto reconstructions = ReconstructEveryScheme(picture, options.threads);
    const auto metrics = MeasureEveryScheme(picture, reconstructions, {options.threads, true});
    if (options.json)
        PrintJson(options, picture, metrics);
    else
        PrintTable(options, picture, metrics);
    return FinishOutput() ? 0 : kExitFailure;
}

int RunSheet(const SheetOptions& options)
{
    CBmpImage picture;
    if (!LoadOrReport(options.input, picture)) return kExitFailure;
    if (const auto& z = options.zoom;
        z && (std::int64_t{z->x} + z->width > Width(picture) || std::int64_t{z->y} + z->height > Height(picture))) {
        PrintError("the zoom region " + std::to_string(z->x) + "," + std::to_string(z->y) + "," +
                   std::to_string(z->width) + "," + std::to_string(z->height) + " does not lie inside the picture of " +
                   std::to_string(Width(picture)) + " x " + std::to_string(Height(picture)) + " pixels.");
        return kExitFailure;
    }
    const auto reconstructions = ReconstructEveryScheme(picture, options.threads);
    const auto metrics = MeasureEveryScheme(picture, reconstructions, {options.threads, false});

    std::vector<SheetTile> tiles{{"Original", picture.m_pPixels.get()}};
    for (std::size_t i = 0; i < reconstructions.size(); ++i)
        tiles.push_back({NarrowToUtf8(kSamplingSchemes[i].name) + "   PSNR " + Decibels(metrics[i].psnrAll) +
                             (std::isinf(metrics[i].psnrAll) ? "" : " dB"),
                         reconstructions[i].get()});
    std::vector<std::string> caption{
        std::filesystem::path(options.input).filename().string(),
        std::to_string(Width(picture)) + " x " + std::to_string(Height(picture)) + " pixels"};
    if (const auto& z = options.zoom)
        caption.push_back("region " + std::to_string(z->width) + " x " + std::to_string(z->height) + " at " +
                          std::to_string(z->x) + "," + std::to_string(z->y) + ", " + std::to_string(z->factor) +
                          " times");

    const OffscreenGui gui;
    const QImage sheet = RenderContactSheet(tiles, Width(picture), Height(picture), options.zoom, caption);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (sheet.isNull() || !sheet.save(&buffer, "PNG")) {
        PrintError("cannot write " + options.output + ": there is not enough memory for the contact sheet.");
        return kExitFailure;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(png.constData());
    OutputFiles outputs;
    return Finish(outputs, outputs.Stage(options.output, std::vector<std::uint8_t>(data, data + png.size())));
}

int RunPlanes(const PlanesOptions& options)
{
    CBmpImage picture;
    if (!LoadOrReport(options.input, picture)) return kExitFailure;

    CYCbCrConverter converter;
    converter.Convert(picture.m_pPixels.get(), Width(picture), Height(picture), WidenUtf8(options.sampling));
    std::int32_t subWidth = 0, subHeight = 0;
    converter.SubsampleCb(&subWidth, &subHeight);
    converter.SubsampleCr(&subWidth, &subHeight);

    const std::filesystem::path folder(options.outDir);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        PrintError("cannot create the folder " + options.outDir + ": " + ec.message() + ".");
        return kExitFailure;
    }
    const struct {
        const char* name;
        const std::uint8_t* plane;
        bool subsampled;
    } planes[] = {
        {"Y.bmp", converter.m_pY.get(), false},
        {"Cb.bmp", converter.m_pCb.get(), false},
        {"Cr.bmp", converter.m_pCr.get(), false},
        {"Cb-subsampled.bmp", converter.m_pCbSub.get(), true},
        {"Cr-subsampled.bmp", converter.m_pCrSub.get(), true},
    };
    OutputFiles outputs;
    std::string problem;
    for (const auto& p : planes) {
        if (problem.empty())
            problem =
                StageBitmap(outputs, (folder / p.name).string(), p.plane, p.subsampled ? subWidth : converter.m_nWidth,
                            p.subsampled ? subHeight : converter.m_nHeight);
    }
    return Finish(outputs, problem);
}
