#include "Commands.h"

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "ApplySteps.h"
#include "BmpImage.h"
#include "ColourTables.h"
#include "ConversionKernels.h"
#include "FastKernels.h"
#include "Metrics.h"
#include "OutputFiles.h"
#include "Picture.h"
#include "PlaneFormats.h"
#include "Progress.h"
#include "Records.h"
#include "SchemeMeasure.h"
#include "Tasks.h"
#include "Text.h"
#include "YCbCrConverter.h"

namespace {

// The formats of outputs whose names do not tell one (standard output, a
// device): what each command has always written.
constexpr std::string_view kApplyFormat = "bmp";
constexpr std::string_view kSheetFormat = "png";
constexpr std::string_view kPlanesFormat = "bmp";

// The pictures of `planes` as BMP or PGM files, in their folder, and the
// one file of raw YUV or Y4M.
constexpr const char* kPlaneNames[] = {"Y", "Cb", "Cr", "Cb-subsampled", "Cr-subsampled"};
constexpr const char* kPlanesFile = "planes";

// The format an output's extension names; a stream without one (standard
// output, /dev/null) gets the command's own.
Result<std::string> OutputFormat(const OutputTarget& target, std::string_view defaultFormat)
{
    const std::string extension = LowerExtension(target.name);
    if (extension.empty() && target.kind != OutputTarget::Kind::kFile) return std::string(defaultFormat);
    const std::vector<std::string> formats = EncodableExtensions();
    if (std::ranges::find(formats, extension) != formats.end()) return extension;
    return Failure("cannot write " + target.name + ": " +
                   (extension.empty() ? "it has no extension to tell the format"
                                      : "ortavel-cli does not write ." + extension + " files") +
                   "; name it with one of " + FormatList(formats) + ".");
}

// Encodes the picture in the format its name asks for and stages it; gives
// why it cannot be written.
Result<void> StagePicture(OutputFiles& outputs, const std::string& name, const std::uint8_t* pixels, std::int32_t width,
                          std::int32_t height, std::string_view defaultFormat, std::atomic<std::uint64_t>* written)
{
    const Result<OutputTarget> target = ResolveOutput(name);
    if (!target) return Failure(target.error());
    const Result<std::string> format = OutputFormat(*target, defaultFormat);
    if (!format) return Failure(format.error());
    Result<std::vector<std::uint8_t>> bytes = EncodePicture(pixels, width, height, *format, written);
    if (!bytes) return Failure("cannot write " + name + ": " + bytes.error() + ".");
    return outputs.Stage(*target, std::move(*bytes));
}

// What a command that works on one input says on standard error: how far
// it has come through its steps (on a terminal), notes unless quiet, errors
// always, each message after the progress line is cleared. The line goes
// when the command ends.
class Console {
public:
    // `units`: the steps of the whole run; a step may count several.
    Console(const std::string& input, bool quiet, std::size_t units)
        : m_input(input), m_quiet(quiet), m_line(ShowsProgress(quiet), {input}), m_counts(m_line.Start(0, ""))
    {
        m_counts.total = units * kParts;
    }

    const std::string& Input() const { return m_input; }

    // Ends the step before (its units are done) and begins this one.
    void Step(std::string what, std::size_t units = 1)
    {
        m_stepBegin = m_stepEnd;
        m_counts.done = m_stepBegin * kParts;
        m_counts.bytes = 0;
        m_stepEnd += units;
        m_line.Start(0, std::move(what));
    }
    // One unit of the current step is done, on any thread.
    void Advance() { m_counts.done.fetch_add(kParts, std::memory_order_relaxed); }
    // The share `done` of `total` of the current step is done.
    void Reached(std::uint64_t done, std::uint64_t total)
    {
        if (total == 0) return;
        const std::uint64_t units = m_stepEnd - m_stepBegin;
        m_counts.done = m_stepBegin * kParts + static_cast<std::size_t>(units * kParts * std::min(done, total) / total);
    }
    // The bytes the current step has moved, counted as they go.
    std::atomic<std::uint64_t>& Moved() { return m_counts.bytes; }

    void Note(const std::string& message)
    {
        if (m_quiet) return;
        const auto lock = m_line.Clear();
        PrintError(message);
    }
    // An error ends the command's work: the line is not drawn again.
    void Error(const std::string& message)
    {
        m_line.Finish(0);
        const auto lock = m_line.Clear();
        PrintError(message);
    }

private:
    const std::string m_input;
    const bool m_quiet;
    ProgressLine m_line;
    StepProgress& m_counts;
    // Counters in parts of a unit, so that a step can move within itself.
    static constexpr std::size_t kParts = 1000;
    std::size_t m_stepBegin = 0, m_stepEnd = 0;
};

// Stages one picture as a step of its own.
Result<void> StageStep(Console& console, OutputFiles& outputs, const std::string& name, const std::uint8_t* pixels,
                       std::int32_t width, std::int32_t height, std::string_view defaultFormat)
{
    console.Step("writing " + name);
    return StagePicture(outputs, name, pixels, width, height, defaultFormat, &console.Moved());
}

// Ends a command that writes files: all of them appear, or on a problem none.
int Finish(Console& console, OutputFiles& outputs, Result<void> staged)
{
    for (const std::string& note : outputs.Notes()) console.Note(note + ".");
    if (staged) console.Step("saving");
    const Result<void> done = staged ? outputs.Commit() : staged;
    if (done) return 0;
    console.Error(done.error());
    return kExitFailure;
}

// What each command allocates for a pixel once the picture is read, beside
// the picture itself, so that a picture too large for the whole command is
// refused before it is read. apply: the converter's three planes (grey
// triples), two subsampled planes at most as large and the rebuilt picture
// (18), the two display images and the difference (9), and a file being
// encoded (3). planes: the converter without its rebuilt picture (15), and
// a file being encoded in a picture of its own (6). sheet: the six rebuilt
// pictures (18); the sheet itself is limited in width unless --full-size,
// which lays eight tiles of 4 and 3 bytes a pixel beside them.
constexpr std::uint64_t kApplyBytesPerPixel = 30;
constexpr std::uint64_t kPlanesBytesPerPixel = 21;
constexpr std::uint64_t kSheetBytesPerPixel = 18;
constexpr std::uint64_t kFullSheetBytesPerPixel = kSheetBytesPerPixel + 8 * (4 + 3);

// Loads the input, telling its notes, or tells why it cannot: pixels cut
// short are refused, and so is a picture whose command would need more
// memory than there is. The notes say what was done to fit it into 8-bit RGB.
bool LoadOrReport(Console& console, CBmpImage& picture, std::uint64_t laterBytesPerPixel)
{
    console.Step("reading");
    Result<PictureFile> input =
        ReadPicture(console.Input(), CutShort::Refuse, laterBytesPerPixel,
                    [&](std::uint64_t done, std::uint64_t total) { console.Reached(done, total); });
    if (!input) {
        console.Error(input.error());
        return false;
    }
    for (const std::string& note : input->notes) console.Note(NoteText(console.Input(), note));
    picture.swap(input->image);
    return true;
}

std::int32_t Width(const CBmpImage& picture)
{
    return picture.m_infoHeader.biWidth;
}
std::int32_t Height(const CBmpImage& picture)
{
    return picture.m_infoHeader.biHeight;
}

// Why the scheme keeps no chroma sample of the picture, or nothing: a picture
// narrower or shorter than one chroma block of the scheme has empty
// subsampled planes.
std::optional<std::string> EmptyChroma(const std::string& input, const CBmpImage& picture, const std::string& sampling,
                                       const Conversion& conversion)
{
    const std::optional<SamplingScheme> scheme = FindSamplingScheme(WidenUtf8(sampling));
    if (!scheme) return std::nullopt;
    const fast_kernels::Geometry g =
        conversion_kernels::ConversionGeometry(conversion, Width(picture), Height(picture), *scheme);
    const std::int32_t blockWidth = g.hstep;
    const std::int32_t blockHeight = g.vstep;
    const bool narrow = g.subWidth == 0;
    const bool shallow = g.subHeight == 0;
    if (!narrow && !shallow) return std::nullopt;
    return "\"" + input + "\" (" + std::to_string(Width(picture)) + " x " + std::to_string(Height(picture)) +
           " pixels) is " +
           (narrow && shallow ? "narrower and shorter"
            : narrow          ? "narrower"
                              : "shorter") +
           " than one chroma block of " + sampling + " (" + std::to_string(blockWidth) + " x " +
           std::to_string(blockHeight) + " pixels), so its subsampled chroma planes are empty";
}

// What a step works under: the scheme, and the conversion where it is not
// the classic one ("4:2:0 under jpeg").
std::string Under(const std::string& sampling, const Conversion& conversion)
{
    return conversion.IsClassic() ? sampling : sampling + " under " + FieldsOf(conversion).name;
}

// The reconstruction of the picture under each scheme and conversion, in
// their order: they run at once, each in one pass of the core whose rows the
// scheduler spreads as well. Each finished one is told to the console.
std::vector<std::unique_ptr<std::uint8_t[]>> ReconstructEach(const CBmpImage& picture,
                                                             const std::vector<SchemeUnder>& rows, Console& console)
{
    std::vector<std::unique_ptr<std::uint8_t[]>> reconstructions(rows.size());
    ParallelFor(rows.size(), [&](std::size_t i) {
        CYCbCrConverter converter;
        converter.ConvertAndReconstruct(picture.m_pPixels.get(), Width(picture), Height(picture),
                                        std::wstring(rows[i].scheme.name), rows[i].conversion, SchedulerBands());
        reconstructions[i] = std::move(converter.m_pRecon);  // the planes go with the converter
        console.Advance();
    });
    return reconstructions;
}

std::vector<PictureMetrics> MeasureEach(const CBmpImage& picture,
                                        const std::vector<std::unique_ptr<std::uint8_t[]>>& reconstructions,
                                        const MeasureOptions& options)
{
    std::vector<const std::uint8_t*> pointers;
    for (const auto& r : reconstructions) pointers.push_back(r.get());
    return MeasurePictures(picture.m_pPixels.get(), pointers, Width(picture), Height(picture), options);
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

// The files that `planes` writes in its folder, in the order of kPlaneNames.
std::vector<std::string> PlaneFiles(const PlanesOptions& options)
{
    const auto file = [&](const std::string& name) {
        return (std::filesystem::path(options.outDir) / (name + "." + options.format)).string();
    };
    if (options.format == "yuv" || options.format == "y4m") return {file(kPlanesFile)};
    std::vector<std::string> files;
    for (const char* name : kPlaneNames) files.push_back(file(name));
    return files;
}

// Stages bytes of our own making (not a picture that Qt encodes).
Result<void> StageBytes(Console& console, OutputFiles& outputs, const std::string& name,
                        std::vector<std::uint8_t> bytes)
{
    console.Step("writing " + name);
    const Result<OutputTarget> target = ResolveOutput(name);
    if (!target) return Failure(target.error());
    return outputs.Stage(*target, std::move(bytes));
}

// `defaultFormat` is the picture format of names without an extension; none
// where the command writes a file format of its own.
std::expected<void, OutputRefusal> CheckNames(const std::string& input, const std::vector<std::string>& names,
                                              std::optional<std::string_view> defaultFormat,
                                              Folder folder = Folder::Existing)
{
    const auto usage = [](std::string message) {
        return std::unexpected(OutputRefusal{kExitUsage, std::move(message)});
    };
    std::vector<OutputTarget> targets;
    for (const std::string& name : names) {
        Result<OutputTarget> target = ResolveOutput(name, folder);
        if (!target) return std::unexpected(OutputRefusal{kExitFailure, target.error()});
        if (target->terminal)
            return usage("will not write a picture to the terminal " + name +
                         "; redirect standard output or give a file name.");
        if (const Result<std::string> format =
                defaultFormat ? OutputFormat(*target, *defaultFormat) : Result<std::string>();
            !format)
            return usage(format.error());
        for (const OutputTarget& other : targets)
            if (SameFile(other, *target))
                return usage(other.name + " and " + name + " name the same file; each output needs its own.");
        targets.push_back(std::move(*target));
    }
    for (const OutputTarget& target : targets)
        if (IsInput(target, input)) return usage(target.name + " is the input picture; write the output elsewhere.");
    return {};
}

}  // namespace

void PrintError(const std::string& message)
{
    std::fprintf(stderr, "ortavel-cli: %s\n", message.c_str());
}

int RunApply(const ApplyOptions& options)
{
    const bool rebuilt = !options.reconstructed.empty() || !options.difference.empty();
    const std::size_t outputs = std::size_t{!options.compressed.empty()} + std::size_t{!options.reconstructed.empty()} +
                                std::size_t{!options.difference.empty()};
    // Reading, converting, rebuilding and a difference when wanted, the
    // outputs, saving.
    Console console(options.input, options.quiet,
                    2 + std::size_t{rebuilt} + std::size_t{!options.difference.empty()} + outputs + 1);
    CBmpImage picture;
    if (!LoadOrReport(console, picture, kApplyBytesPerPixel)) return kExitFailure;
    if (const std::optional<std::string> problem =
            EmptyChroma(options.input, picture, options.sampling, options.conversion)) {
        // The subsampled plane itself cannot be shown; the reconstruction
        // can, with neutral chroma.
        if (!options.compressed.empty() && options.component != NarrowToUtf8(kComponentY)) {
            console.Error("cannot write " + options.compressed + ": " + *problem + ".");
            return kExitFailure;
        }
        console.Note("note: " + *problem + "; the reconstruction has neutral chroma.");
    }

    const std::string under = Under(options.sampling, options.conversion);
    console.Step(under + ": converting");
    CYCbCrConverter converter;
    converter.Convert(picture.m_pPixels.get(), Width(picture), Height(picture), WidenUtf8(options.sampling),
                      options.conversion);
    OutputFiles files;
    Result<void> staged;
    if (!options.compressed.empty()) {
        CBmpImage compressed;
        ShowComponent(converter, WidenUtf8(options.component), compressed);
        staged = StageStep(console, files, options.compressed, compressed.m_pPixels.get(), Width(compressed),
                           Height(compressed), kApplyFormat);
    }
    if (staged && rebuilt) {
        console.Step(under + ": reconstructing");
        CBmpImage reconstructed;
        ShowReconstruction(converter, reconstructed);
        if (!options.reconstructed.empty())
            staged = StageStep(console, files, options.reconstructed, reconstructed.m_pPixels.get(),
                               Width(reconstructed), Height(reconstructed), kApplyFormat);
        if (staged && !options.difference.empty()) {
            console.Step(under + ": difference");
            const std::size_t bytes = picture.PixelBytes();
            auto difference = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
            for (std::size_t i = 0; i < bytes; ++i) {
                const int d = std::abs(int{picture.m_pPixels[i]} - int{reconstructed.m_pPixels[i]});
                difference[i] = static_cast<std::uint8_t>(std::min(d * options.gain, 255));
            }
            staged = StageStep(console, files, options.difference, difference.get(), Width(picture), Height(picture),
                               kApplyFormat);
        }
    }
    return Finish(console, files, staged);
}

// The tiles of a sheet: every scheme under one conversion, or one scheme
// under each conversion.
std::vector<SchemeUnder> SheetRows(const SheetOptions& options)
{
    std::vector<SchemeUnder> rows;
    for (const Conversion& conversion : options.conversions)
        for (const SamplingScheme& scheme : kSamplingSchemes)
            if (options.sampling.empty() || scheme.name == WidenUtf8(options.sampling))
                rows.push_back({scheme, conversion});
    return rows;
}

int RunSheet(const SheetOptions& options)
{
    const std::vector<SchemeUnder> rows = SheetRows(options);
    // Reading, one unit per tile rebuilt, measuring, drawing, writing,
    // saving.
    Console console(options.input, options.quiet, 1 + rows.size() + 4);
    CBmpImage picture;
    if (!LoadOrReport(console, picture, options.maxWidth == 0 ? kFullSheetBytesPerPixel : kSheetBytesPerPixel))
        return kExitFailure;
    if (const auto& z = options.zoom;
        z && (std::int64_t{z->x} + z->width > Width(picture) || std::int64_t{z->y} + z->height > Height(picture))) {
        console.Error("the zoom region " + std::to_string(z->x) + "," + std::to_string(z->y) + "," +
                      std::to_string(z->width) + "," + std::to_string(z->height) +
                      " does not lie inside the picture of " + std::to_string(Width(picture)) + " x " +
                      std::to_string(Height(picture)) + " pixels.");
        return kExitFailure;
    }
    const bool several = options.conversions.size() > 1;
    const std::string what = several           ? options.sampling + " under each conversion"
                             : rows.size() > 1 ? Under("the six schemes", options.conversions.front())
                                               : Under(options.sampling, options.conversions.front());
    std::vector<std::unique_ptr<std::uint8_t[]>> reconstructions;
    std::vector<PictureMetrics> metrics;
    RunWithThreads(options.threads, [&] {
        console.Step("rebuilding " + what, rows.size());
        reconstructions = ReconstructEach(picture, rows, console);
        console.Step("measuring " + what);
        metrics = MeasureEach(picture, reconstructions, {options.threads, false});
    });

    // A tile is named by what differs from tile to tile: the conversion when
    // there are several, else the scheme.
    std::vector<SheetTile> tiles{{"Original", picture.m_pPixels.get()}};
    for (std::size_t i = 0; i < reconstructions.size(); ++i)
        tiles.push_back({(several ? FieldsOf(rows[i].conversion).name : NarrowToUtf8(rows[i].scheme.name)) +
                             "   PSNR " + Decibels(metrics[i].psnrAll) + (std::isinf(metrics[i].psnrAll) ? "" : " dB"),
                         reconstructions[i].get()});
    std::vector<std::string> caption{
        std::filesystem::path(options.input).filename().string(),
        std::to_string(Width(picture)) + " x " + std::to_string(Height(picture)) + " pixels"};
    if (several) caption.push_back(options.sampling + " under each conversion");
    // The conversions' options, in lines that fit a cell.
    for (const Conversion& conversion : options.conversions) {
        const ConversionFields c = FieldsOf(conversion);
        if (!c.range.empty()) {
            caption.push_back(c.name + ": " + c.range + " range,");
            caption.push_back("  " + c.filter + " filter" + (c.siting.empty() ? "" : ", " + c.siting + " siting"));
        } else if (!several && !conversion.IsClassic()) {
            caption.push_back("conversion: " + c.name);
        }
    }
    if (const auto& z = options.zoom)
        caption.push_back("region " + std::to_string(z->width) + " x " + std::to_string(z->height) + " at " +
                          std::to_string(z->x) + "," + std::to_string(z->y) + ", " + std::to_string(z->factor) +
                          " times");

    const SheetTileSize tile = TileSizeFor(Width(picture), Height(picture), options.zoom, options.maxWidth);
    if (tile.reduced)
        caption.push_back("tiles reduced to " + std::to_string(tile.width) + " x " + std::to_string(tile.height) +
                          " pixels for a sheet at most " + std::to_string(options.maxWidth) + " pixels wide");

    console.Step("drawing the sheet");
    const OffscreenGui gui;
    const QImage sheet = RenderContactSheet(tiles, Width(picture), Height(picture), options.zoom, tile, caption);
    const std::vector<std::uint8_t> pixels = sheet.isNull() ? std::vector<std::uint8_t>() : BgrFromQImage(sheet);
    if (pixels.empty()) {
        console.Error("cannot write " + options.output + ": there is not enough memory for the contact sheet.");
        return kExitFailure;
    }
    OutputFiles outputs;
    return Finish(
        console, outputs,
        StageStep(console, outputs, options.output, pixels.data(), sheet.width(), sheet.height(), kSheetFormat));
}

int RunPlanes(const PlanesOptions& options)
{
    const std::vector<std::string> files = PlaneFiles(options);
    // Reading, converting, subsampling, the files, saving.
    Console console(options.input, options.quiet, 3 + files.size() + 1);
    CBmpImage picture;
    if (!LoadOrReport(console, picture, kPlanesBytesPerPixel)) return kExitFailure;
    if (const std::optional<std::string> problem =
            EmptyChroma(options.input, picture, options.sampling, options.conversion)) {
        console.Error("cannot write the planes into " + options.outDir + ": " + *problem + ".");
        return kExitFailure;
    }

    const std::string under = Under(options.sampling, options.conversion);
    console.Step(under + ": converting");
    CYCbCrConverter converter;
    converter.Convert(picture.m_pPixels.get(), Width(picture), Height(picture), WidenUtf8(options.sampling),
                      options.conversion);
    console.Step(under + ": subsampling");
    std::int32_t subWidth = 0, subHeight = 0;
    converter.SubsampleCb(&subWidth, &subHeight);
    converter.SubsampleCr(&subWidth, &subHeight);

    // A folder the run makes goes again should the run fail.
    OutputFiles outputs;
    if (const Result<void> made = outputs.MakeFolder(options.outDir); !made) {
        console.Error(made.error());
        return kExitFailure;
    }
    const ConvertedPlanes converted{converter.m_pY.get(),
                                    converter.m_pCbSub.get(),
                                    converter.m_pCrSub.get(),
                                    converter.m_nWidth,
                                    converter.m_nHeight,
                                    subWidth,
                                    subHeight};
    Result<void> staged;
    if (options.format == "yuv") {
        staged = StageBytes(console, outputs, files.front(), YuvFile(converted));
    } else if (options.format == "y4m") {
        const SamplingScheme scheme = FindSamplingScheme(WidenUtf8(options.sampling)).value();
        Y4mFrame frame = Y4mFile(converted, scheme, options.conversion);
        if (frame.padded) {
            const bool column = frame.chromaWidth != subWidth, row = frame.chromaHeight != subHeight;
            console.Note("note: " + files.front() + ": Y4M takes chroma planes of " +
                         std::to_string(frame.chromaWidth) + " x " + std::to_string(frame.chromaHeight) +
                         " samples for " + std::to_string(converted.width) + " x " + std::to_string(converted.height) +
                         " pixels under " + options.sampling + ", where the planes have " + std::to_string(subWidth) +
                         " x " + std::to_string(subHeight) + "; " +
                         (column && row ? "the last column and the bottom row are"
                          : column      ? "the last column is"
                                        : "the bottom row is") +
                         " repeated.");
        }
        staged = StageBytes(console, outputs, files.front(), std::move(frame.bytes));
    } else {
        // In the order of kPlaneNames.
        const struct {
            const std::uint8_t* plane;
            bool subsampled;
        } planes[] = {
            {converter.m_pY.get(), false},    {converter.m_pCb.get(), false},   {converter.m_pCr.get(), false},
            {converter.m_pCbSub.get(), true}, {converter.m_pCrSub.get(), true},
        };
        static_assert(std::size(planes) == std::size(kPlaneNames));
        for (std::size_t i = 0; i < files.size() && staged; ++i) {
            const std::int32_t w = planes[i].subsampled ? subWidth : converter.m_nWidth;
            const std::int32_t h = planes[i].subsampled ? subHeight : converter.m_nHeight;
            staged = options.format == "pgm"
                         ? StageBytes(console, outputs, files[i], PgmFile(planes[i].plane, w, h))
                         : StageStep(console, outputs, files[i], planes[i].plane, w, h, kPlanesFormat);
        }
    }
    return Finish(console, outputs, staged);
}

std::expected<void, OutputRefusal> CheckOutputs(const ApplyOptions& options)
{
    std::vector<std::string> names;
    for (const std::string* name : {&options.compressed, &options.reconstructed, &options.difference})
        if (!name->empty()) names.push_back(*name);
    return CheckNames(options.input, names, kApplyFormat);
}

std::expected<void, OutputRefusal> CheckOutputs(const SheetOptions& options)
{
    return CheckNames(options.input, {options.output}, kSheetFormat);
}

std::expected<void, OutputRefusal> CheckOutputs(const PlanesOptions& options)
{
    return CheckNames(options.input, PlaneFiles(options),
                      options.format == "bmp" ? std::optional(kPlanesFormat) : std::nullopt, Folder::MayBeMade);
}

std::vector<std::string> PlaneFormatNames()
{
    return {"bmp", "pgm", "yuv", "y4m"};
}

std::string FormatList(const std::vector<std::string>& formats, std::string_view prefix)
{
    std::string list;
    for (const std::string& format : formats) list += (list.empty() ? "" : ", ") + std::string(prefix) + format;
    return list;
}
