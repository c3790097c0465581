// What the web page calls in the module: the core's lists of names, reading a
// picture (a bitmap through the core's reader, other formats as RGBA pixels
// the browser decoded), one Apply, and the pictures of the four panes as
// top-down RGBA. Every call gives a status; the page reads the message of
// the last call with ow_message. Each call that needs much memory asks for
// all of it first (MemoryBudget.h), so a picture too large for the page is
// refused before anything changes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "BmpImage.h"
#include "ColourTables.h"
#include "ConversionNames.h"
#include "FastKernels.h"
#include "MemoryBudget.h"
#include "Rgba.h"
#include "Text.h"
#include "YCbCrConverter.h"

#define ORTAVEL_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// The statuses of the calls below.
enum Status : int {
    kDone = 0,
    kRefused = 1,     // the message says why; nothing changed
    kOtherLayout = 2  // a bitmap the core does not read: the browser's decoder may
};

// The panes' pictures, in the order the page asks for them.
enum Pane : int { kOriginal, kCompressed, kReconstructed, kDifference, kPanes };

struct Rgba {
    std::unique_ptr<std::uint8_t[]> pixels;
    std::int32_t width = 0, height = 0;
};

struct Page {
    CBmpImage picture;  // the source picture, bottom-up BGR
    Rgba panes[kPanes];
    std::string message;
};

Page& ThePage()
{
    static Page page;
    return page;
}

Status Refuse(std::string why)
{
    ThePage().message = std::move(why);
    return kRefused;
}

std::uint64_t Pixels(std::int64_t width, std::int64_t height)
{
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
}

constexpr std::wstring_view kComponents[] = {kComponentY, kComponentCb, kComponentCr};

// The lists of ow_name, in its order.
enum List : int { kComponentList, kSchemeList, kConversionList, kRangeList, kFilterList, kSitingList };
constexpr ConversionOption kOptionOfList[] = {ConversionOption::Range, ConversionOption::Filter,
                                              ConversionOption::Siting};

// An option word by its index in the option's list; none for an index
// outside it (the page gives -1 for an option it does not give).
std::optional<std::string_view> OptionWord(ConversionOption option, std::int32_t index)
{
    const auto choices = OptionChoices(option);
    if (index < 0 || static_cast<std::size_t>(index) >= choices.size()) return std::nullopt;
    return choices[static_cast<std::size_t>(index)].word;
}

// What one Apply of a width x height picture allocates: the converter's
// three planes and rebuilt picture and its two subsampled planes (3 bytes a
// sample each), and the RGBA pictures of three panes.
std::uint64_t ApplyBytes(std::int64_t width, std::int64_t height)
{
    return 12 * Pixels(width, height) + 6 * Pixels(width, height) + 12 * Pixels(width, height);
}

// A picture of width x height pixels with room to apply it: its own pixels
// (and `extra` bytes more while it is made), its RGBA original and an Apply.
Result<void> ReservePicture(std::int64_t width, std::int64_t height, std::uint64_t extra)
{
    if (width <= 0 || height <= 0) return Failure("it has no pixels.");
    if (!FitsPixelLimit(width, height)) return Failure(TooLargeReason(width, height));
    const std::uint64_t bytes =
        extra + 3 * Pixels(width, height) + 4 * Pixels(width, height) + ApplyBytes(width, height);
    return Reserve(bytes,
                   ("its picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels").c_str());
}

std::int32_t Width(const CBmpImage& image)
{
    return image.m_infoHeader.biWidth;
}

std::int32_t Height(const CBmpImage& image)
{
    return image.m_infoHeader.biHeight;
}

// The bytes of an RGBA picture whose BGR pixels the core holds: within
// 4/3 x 2 GiB, so they fit size_t.
std::size_t RgbaBytes(std::int32_t width, std::int32_t height)
{
    return static_cast<std::size_t>(4 * Pixels(std::max(width, 0), std::max(height, 0)));
}

Rgba MakeRgba(std::int32_t width, std::int32_t height)
{
    Rgba out;
    out.width = width;
    out.height = height;
    out.pixels = std::make_unique_for_overwrite<std::uint8_t[]>(RgbaBytes(width, height));
    return out;
}

Rgba ToRgba(const std::uint8_t* bgr, std::int32_t width, std::int32_t height)
{
    Rgba out = MakeRgba(width, height);
    if (width > 0 && height > 0) RgbaFromBgr(bgr, width, height, out.pixels.get());
    return out;
}

void ReleasePanes()
{
    for (Rgba& pane : ThePage().panes) pane = Rgba{};
}

// Takes a freshly read picture as the page's own, with its original pane;
// the previous picture goes with `picture`.
void TakePicture(CBmpImage& picture)
{
    Page& page = ThePage();
    ReleasePanes();
    page.picture.swap(picture);
    page.panes[kOriginal] = ToRgba(page.picture.m_pPixels.get(), Width(page.picture), Height(page.picture));
}

// The width and height a bitmap file's info header announces, if it has one.
bool PeekBitmapSize(const char* path, std::int64_t& width, std::int64_t& height)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
    unsigned char head[26];
    if (!file || std::fread(head, 1, sizeof head, file.get()) != sizeof head) return false;
    const auto field = [&](int at) {
        return static_cast<std::int32_t>(std::uint32_t{head[at]} | std::uint32_t{head[at + 1]} << 8 |
                                         std::uint32_t{head[at + 2]} << 16 | std::uint32_t{head[at + 3]} << 24);
    };
    width = field(18);
    height = field(22);
    if (height < 0) height = -height;
    return true;
}

// The note for a picture too small for any chroma sample of the scheme.
std::string EmptyChromaNote(const CBmpImage& picture, const SamplingScheme& scheme, const CYCbCrConverter& converter)
{
    if (converter.m_nSubWidth > 0 && converter.m_nSubHeight > 0) return {};
    const std::string what = converter.m_nSubWidth == 0 && converter.m_nSubHeight == 0 ? "narrower and shorter"
                             : converter.m_nSubWidth == 0                              ? "narrower"
                                                                                       : "shorter";
    return "The picture (" + std::to_string(Width(picture)) + " x " + std::to_string(Height(picture)) + " pixels) is " +
           what + " than one chroma block of " + NarrowToUtf8(scheme.name) + " (" + std::to_string(scheme.nHorzStep) +
           " x " + std::to_string(scheme.nVertStep) +
           " pixels), so its subsampled chroma planes are empty; the reconstruction has neutral chroma.";
}

}  // namespace

ORTAVEL_EXPORT(ow_alloc) std::uint8_t* OwAlloc(std::uint32_t bytes)
{
    return static_cast<std::uint8_t*>(std::malloc(bytes));
}

ORTAVEL_EXPORT(ow_free) void OwFree(std::uint8_t* block)
{
    std::free(block);
}

ORTAVEL_EXPORT(ow_message) const char* OwMessage()
{
    return ThePage().message.c_str();
}

// The names of the components (list 0), schemes (1), conversions (2) and
// the words of the conversions' options range (3), filter (4) and siting
// (5), as the page offers them, each list's default first where it has one;
// null past the end of a list.
ORTAVEL_EXPORT(ow_name) const char* OwName(std::int32_t list, std::int32_t index)
{
    static std::string name;
    if (index < 0) return nullptr;
    const auto i = static_cast<std::size_t>(index);
    const auto conversions = ConversionNames();
    if (list == kComponentList && i < std::size(kComponents)) {
        name = NarrowToUtf8(kComponents[i]);
    } else if (list == kSchemeList && i < kSamplingSchemes.size()) {
        name = NarrowToUtf8(kSamplingSchemes[i].name);
    } else if (list == kConversionList && i < conversions.size()) {
        name = conversions[i].name;
    } else if (list >= kRangeList && list <= kSitingList) {
        const std::optional<std::string_view> word = OptionWord(kOptionOfList[list - kRangeList], index);
        if (!word) return nullptr;
        name = *word;
    } else {
        return nullptr;
    }
    return name.c_str();
}

// Whether a conversion of the list takes the range, filter and siting.
ORTAVEL_EXPORT(ow_conversion_takes_options) int OwConversionTakesOptions(std::int32_t index)
{
    const auto conversions = ConversionNames();
    return index >= 0 && static_cast<std::size_t>(index) < conversions.size() &&
           conversions[static_cast<std::size_t>(index)].takesOptions;
}

ORTAVEL_EXPORT(ow_kernel_path) const char* OwKernelPath()
{
    return fast_kernels::PathName(fast_kernels::ActivePath());
}

// Reads a bitmap file through the core's reader. kDone replaces the picture
// (the message then says which rows a cut-short file lacked, or is empty).
ORTAVEL_EXPORT(ow_read_bitmap) int OwReadBitmap(const char* path)
{
    Page& page = ThePage();
    page.message.clear();
    std::int64_t width = 0, height = 0;
    if (PeekBitmapSize(path, width, height) && width > 0 && height > 0)
        if (const Result<void> room = ReservePicture(width, height, 0); !room) return Refuse(room.error());
    CBmpImage picture;
    const auto read = picture.Read(path);
    if (!read) {
        page.message = read.error().cause;
        return read.error().otherLayout ? kOtherLayout : kRefused;
    }
    TakePicture(picture);
    if (*read > 0)
        page.message = std::to_string(*read) + " of its " + std::to_string(Height(page.picture)) +
                       " rows are missing (the file ends inside its pixel data); they show black.";
    return kDone;
}

// A buffer for the RGBA pixels of a decoded picture of width x height, with
// room to take and apply it; null, with the message, when there is none.
ORTAVEL_EXPORT(ow_rgba_buffer) std::uint8_t* OwRgbaBuffer(std::int32_t width, std::int32_t height)
{
    ThePage().message.clear();
    if (const Result<void> room = ReservePicture(width, height, 4 * Pixels(width, height)); !room) {
        Refuse(room.error());
        return nullptr;
    }
    return static_cast<std::uint8_t*>(std::malloc(RgbaBytes(width, height)));
}

// Takes the picture from a buffer of ow_rgba_buffer, which it frees.
ORTAVEL_EXPORT(ow_take_rgba) int OwTakeRgba(std::uint8_t* rgba, std::int32_t width, std::int32_t height)
{
    CBmpImage picture;
    BgrFromRgba(rgba, width, height, picture.Reshape(width, height));
    std::free(rgba);
    TakePicture(picture);
    return kDone;
}

namespace {

// The conversion the page chose: a name and option words by their indices
// in the lists of ow_name (-1 for an option not given).
Result<Conversion> ChosenConversion(std::int32_t conversion, std::int32_t range, std::int32_t filter,
                                    std::int32_t siting)
{
    const auto conversions = ConversionNames();
    if (conversion < 0 || static_cast<std::size_t>(conversion) >= conversions.size())
        return Failure("That conversion is not one the page offers.");
    ConversionChoice choice{.name = conversions[static_cast<std::size_t>(conversion)].name};
    choice.range = OptionWord(ConversionOption::Range, range);
    choice.filter = OptionWord(ConversionOption::Filter, filter);
    choice.siting = OptionWord(ConversionOption::Siting, siting);
    return ParseConversion(choice);
}

}  // namespace

// Applies a component and scheme (indices into the lists of ow_name) and a
// conversion (see ChosenConversion) to the picture; with a gain above 0 the
// difference pane is made too. The message holds a note, or is empty.
ORTAVEL_EXPORT(ow_apply)
int OwApply(std::int32_t component, std::int32_t scheme, std::int32_t conversion, std::int32_t range,
            std::int32_t filter, std::int32_t siting, std::int32_t gain)
{
    Page& page = ThePage();
    page.message.clear();
    if (!page.picture.HasPixels()) return Refuse("There is no picture to apply to.");
    if (component < 0 || component >= 3 || scheme < 0 || scheme >= static_cast<std::int32_t>(kSamplingSchemes.size()) ||
        gain < 0 || gain > 255)
        return Refuse("That choice is not one the page offers.");
    const Result<Conversion> chosen = ChosenConversion(conversion, range, filter, siting);
    if (!chosen) return Refuse(chosen.error());
    const std::int32_t w = Width(page.picture), h = Height(page.picture);
    for (const Pane pane : {kCompressed, kReconstructed, kDifference}) page.panes[pane] = Rgba{};
    if (const Result<void> room = Reserve(ApplyBytes(w, h), "an Apply of this picture"); !room)
        return Refuse(room.error());

    const SamplingScheme& sampling = kSamplingSchemes[static_cast<std::size_t>(scheme)];
    CYCbCrConverter converter;
    converter.ConvertAndReconstruct(page.picture.m_pPixels.get(), w, h, std::wstring(sampling.name), *chosen);
    if (component == 0) {
        page.panes[kCompressed] = ToRgba(converter.m_pY.get(), w, h);
    } else {
        const std::uint8_t* plane = component == 1 ? converter.m_pCbSub.get() : converter.m_pCrSub.get();
        page.panes[kCompressed] = ToRgba(plane, converter.m_nSubWidth, converter.m_nSubHeight);
    }
    page.panes[kReconstructed] = ToRgba(converter.m_pRecon.get(), w, h);
    if (gain > 0) {
        Rgba& difference = page.panes[kDifference] = MakeRgba(w, h);
        RgbaDifference(page.picture.m_pPixels.get(), converter.m_pRecon.get(), w, h, gain, difference.pixels.get());
    }
    page.message = EmptyChromaNote(page.picture, sampling, converter);
    return kDone;
}

// A pane's RGBA pixels (null when it has none), width and height.
ORTAVEL_EXPORT(ow_pane_pixels) const std::uint8_t* OwPanePixels(std::int32_t pane)
{
    return pane >= 0 && pane < kPanes ? ThePage().panes[pane].pixels.get() : nullptr;
}

ORTAVEL_EXPORT(ow_pane_width) std::int32_t OwPaneWidth(std::int32_t pane)
{
    return pane >= 0 && pane < kPanes ? ThePage().panes[pane].width : 0;
}

ORTAVEL_EXPORT(ow_pane_height) std::int32_t OwPaneHeight(std::int32_t pane)
{
    return pane >= 0 && pane < kPanes ? ThePage().panes[pane].height : 0;
}

// Frees the panes' pictures once the page has drawn them.
ORTAVEL_EXPORT(ow_release_panes) void OwReleasePanes()
{
    ReleasePanes();
}
