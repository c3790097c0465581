#include "PixelText.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "ChromaSample.h"
#include "ColourTables.h"
#include "Kernels.h"
#include "YCbCrConverter.h"
#include "winsys/WinTypes.h"

namespace {

struct Bgr {
    int b, g, r;
};

bool Holds(const PanePicture& picture, QPoint pixel)
{
    return picture.Rect().contains(pixel);
}

Bgr BgrAt(const PanePicture& picture, QPoint pixel)
{
    const std::uint8_t* p = picture.At(pixel);
    return {p[0], p[1], p[2]};
}

// Channels in the order people read them.
QString RgbText(Bgr p)
{
    return QStringLiteral("R %1, G %2, B %3").arg(p.r).arg(p.g).arg(p.b);
}

// A stored byte, and the value it came from when that lay outside 0..255.
QString StoredValue(int stored, int exact)
{
    return exact == stored ? QString::number(stored) : QStringLiteral("%1 (%2, wrapped)").arg(stored).arg(exact);
}

QString RgbText(Bgr p, ExactBgr exact)
{
    return QStringLiteral("R %1, G %2, B %3")
        .arg(StoredValue(p.r, exact.r), StoredValue(p.g, exact.g), StoredValue(p.b, exact.b));
}

int ExactComponent(const ExactSamples& s, const QString& component)
{
    if (component == QStringLiteral("Cb")) return s.cb;
    if (component == QStringLiteral("Cr")) return s.cr;
    return s.y;
}

// The plane's axes: its columns and its stored rows.
ChromaAxis Columns(const PaneMeaning& meaning, QSize planeSize)
{
    return ChromaAxis{meaning.nHorzStep, planeSize.width()};
}
ChromaAxis Rows(const PaneMeaning& meaning, QSize planeSize)
{
    return ChromaAxis{meaning.nVertStep, planeSize.height()};
}

// The source pixels (as seen on screen) whose samples the subsampler took
// into a sample of a plane (as seen): with one row a step, the mean of its
// group's pixels; with two, the mean of the first pixel of its group in both
// rows of its pair.
std::vector<QPoint> FeedingPixels(QPoint sample, QSize planeSize, const PaneMeaning& meaning)
{
    const int h = meaning.fullSize.height();
    const int storedRow = planeSize.height() - 1 - sample.y();
    const int left = Columns(meaning, planeSize).PixelsOf(sample.x(), meaning.fullSize.width()).first;
    const int firstRow = Rows(meaning, planeSize).PixelsOf(storedRow, h).first;
    std::vector<QPoint> pixels;
    if (meaning.nVertStep == 1) {
        for (int k = 0; k < meaning.nHorzStep; ++k) pixels.emplace_back(left + k, h - 1 - firstRow);
    } else {
        for (int k = 0; k < meaning.nVertStep; ++k) pixels.emplace_back(left, h - 1 - (firstRow + k));
    }
    return pixels;
}

// "Cr 139", and where a value was stored modulo 256 what it was: "Cr 28 (284,
// wrapped)", or for a mean "Cr 139 (mean of 28 (284, wrapped) and 250)".
QString SampleText(QSize planeSize, const PaneMeaning& meaning, QPoint sample, int stored)
{
    QString text = QStringLiteral("%1 %2").arg(meaning.component).arg(stored);
    if (meaning.original.Size() != meaning.fullSize) return text;
    QStringList values;
    bool wrapped = false;
    for (QPoint p : FeedingPixels(sample, planeSize, meaning)) {
        if (!Holds(meaning.original, p)) return text;
        const Bgr bgr = BgrAt(meaning.original, p);
        const int exact = ExactComponent(ExactForward(std::uint8_t(bgr.b), std::uint8_t(bgr.g), std::uint8_t(bgr.r)),
                                         meaning.component);
        const int low = exact & 0xFF;
        wrapped = wrapped || exact != low;
        values << StoredValue(low, exact);
    }
    if (!wrapped) return text;
    if (values.size() == 1) return QStringLiteral("%1 %2").arg(meaning.component, values.front());
    const QString last = values.takeLast();
    return text + QStringLiteral(" (mean of %1 and %2)").arg(values.join(QStringLiteral(", ")), last);
}

// A rebuilt pixel's colour before it was stored modulo 256. The chroma
// samples it took are made again by the converter itself, from the group of
// source pixels they came from taken as a picture of its own: that picture
// subsamples to exactly the one sample.
std::optional<ExactBgr> ExactRebuilt(const PaneMeaning& meaning, QPoint pixel)
{
    const PanePicture& original = meaning.original;
    const int hstep = meaning.nHorzStep, vstep = meaning.nVertStep;
    if (!Holds(original, pixel) || hstep < 1 || vstep < 1) return std::nullopt;
    const int w = original.Width(), h = original.Height();
    const ChromaAxis columns{hstep, w / hstep}, rows{vstep, h / vstep};
    std::uint8_t cb = kNeutralChroma, cr = kNeutralChroma;  // where nothing was kept
    if (columns.samples > 0 && rows.samples > 0) {
        const int g = columns.SampleOf(pixel.x());
        const int subRow = rows.SampleOf(h - 1 - pixel.y());
        std::vector<std::uint8_t> group(static_cast<std::size_t>(3 * hstep * vstep));
        for (int r = 0; r < vstep; ++r)
            std::memcpy(group.data() + 3 * hstep * r, original.At(QPoint(g * hstep, h - 1 - (subRow * vstep + r))),
                        static_cast<std::size_t>(3 * hstep));
        CYCbCrConverter converter;
        if (!converter.Convert(group.data(), hstep, vstep, meaning.scheme)) return std::nullopt;
        std::int32_t sw = 0, sh = 0;
        const std::uint8_t* cbSample = converter.SubsampleCb(&sw, &sh);
        if (sw != 1 || sh != 1) return std::nullopt;
        cb = cbSample[0];
        cr = converter.SubsampleCr(&sw, &sh)[0];
    }
    const std::uint8_t* bgr = original.At(pixel);
    return ExactInverse(kernels::ForwardPixel(bgr[0], bgr[1], bgr[2]).y, cb, cr);
}

QString Signed(int value)
{
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

// "column 4" or "columns 4 to 7".
QString Span(const QString& singular, const QString& plural, int first, int last)
{
    return first == last ? QStringLiteral("%1 %2").arg(singular).arg(first)
                         : QStringLiteral("%1 %2 to %3").arg(plural).arg(first).arg(last);
}

// The pixels of the full picture (as seen on screen) that a sample of a
// plane (as seen) stands for.
QRect BlockOfSample(QPoint sample, QSize planeSize, const PaneMeaning& meaning)
{
    const int w = meaning.fullSize.width(), h = meaning.fullSize.height();
    const int storedRow = planeSize.height() - 1 - sample.y();
    const PixelSpan columns = Columns(meaning, planeSize).PixelsOf(sample.x(), w);
    const PixelSpan rows = Rows(meaning, planeSize).PixelsOf(storedRow, h);
    // Stored rows count from the bottom of the picture on screen.
    return QRect(QPoint(columns.first, h - 1 - rows.last), QPoint(columns.last, h - 1 - rows.first));
}

// A matrix row times a column of three values.
double Product(const double (&row)[3], double first, double second, double third)
{
    return row[0] * first + row[1] * second + row[2] * third;
}

// The value that the converter stored as `stored`: its exact result has
// those low eight bits and lies within one of `approx`, the same product in
// any order, so it is the one of those values nearest to `approx`.
int Unwrapped(std::uint8_t stored, double approx)
{
    return stored + 256 * static_cast<int>(std::lround((approx - stored) / 256.0));
}

QStringList PlaneLines(const PanePicture& picture, const PaneMeaning& meaning, QPoint pixel)
{
    // Grey triples: the sample is the first byte.
    QStringList lines{SampleText(picture.Size(), meaning, pixel, picture.At(pixel)[0])};
    if (meaning.nHorzStep > 1 || meaning.nVertStep > 1) {
        const QRect block = BlockOfSample(pixel, picture.Size(), meaning);
        lines << QStringLiteral("Stands for %1, %2 (%3 x %4 pixels)")
                     .arg(Span(QStringLiteral("column"), QStringLiteral("columns"), block.left(), block.right()),
                          Span(QStringLiteral("row"), QStringLiteral("rows"), block.top(), block.bottom()))
                     .arg(block.width())
                     .arg(block.height());
    }
    return lines;
}

QStringList ReconstructionLines(const PanePicture& picture, const PaneMeaning& meaning, QPoint pixel)
{
    const Bgr p = BgrAt(picture, pixel);
    const std::optional<ExactBgr> exact = ExactRebuilt(meaning, pixel);
    QStringList lines{exact ? RgbText(p, *exact) : RgbText(p)};
    if (Holds(meaning.original, pixel)) {
        const Bgr o = BgrAt(meaning.original, pixel);
        lines << QStringLiteral("Original: ") + RgbText(o);
        lines << QStringLiteral("Difference: R %1, G %2, B %3")
                     .arg(Signed(p.r - o.r), Signed(p.g - o.g), Signed(p.b - o.b));
    }
    return lines;
}

}  // namespace

// The bytes come from the converter's own per-pixel functions, so the
// rounding and truncation are exactly its own.
ExactSamples ExactForward(std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    const kernels::Samples stored = kernels::ForwardPixel(b, g, r);
    const auto& m = kForwardMatrix;
    return {Unwrapped(stored.y, Product(m[0], r, g, b)), Unwrapped(stored.cb, Product(m[1], r, g, b) + kChromaOffset),
            Unwrapped(stored.cr, Product(m[2], r, g, b) + kChromaOffset)};
}

ExactBgr ExactInverse(std::uint8_t y, std::uint8_t cb, std::uint8_t cr)
{
    const kernels::Bgr stored = kernels::InversePixel(y, cb, cr);
    const auto& m = kInverseMatrix;
    const double Cb = cb - 128.0, Cr = cr - 128.0;
    return {Unwrapped(stored.b, Product(m[2], y, Cb, Cr)), Unwrapped(stored.g, Product(m[1], y, Cb, Cr)),
            Unwrapped(stored.r, Product(m[0], y, Cb, Cr))};
}

QString InViewText(QRect inView, QSize pictureSize)
{
    if (inView.isEmpty() || inView == QRect(QPoint(0, 0), pictureSize)) return {};
    return QStringLiteral(
               "Columns %1 to %2 of %3 and rows %4 to %5 of %6 in view; drag, or use the arrow keys, "
               "to move")
        .arg(inView.left())
        .arg(inView.right())
        .arg(pictureSize.width())
        .arg(inView.top())
        .arg(inView.bottom())
        .arg(pictureSize.height());
}

QStringList DescribePixel(const PanePicture& picture, const PaneMeaning& meaning, QPoint pixel)
{
    if (meaning.kind == PaneMeaning::Kind::Nothing || !Holds(picture, pixel)) return {};
    // Its position and grey values would describe a picture that is not there.
    if (meaning.kind == PaneMeaning::Kind::Placeholder) return {QStringLiteral("No picture: ") + meaning.note};
    QStringList lines{QStringLiteral("Column %1, row %2").arg(pixel.x()).arg(pixel.y())};
    switch (meaning.kind) {
        case PaneMeaning::Kind::Picture:
            lines << RgbText(BgrAt(picture, pixel));
            break;
        case PaneMeaning::Kind::Reconstruction:
            lines << ReconstructionLines(picture, meaning, pixel);
            break;
        case PaneMeaning::Kind::Plane:
            lines << PlaneLines(picture, meaning, pixel);
            break;
        case PaneMeaning::Kind::Nothing:
        case PaneMeaning::Kind::Placeholder:
            break;
    }
    return lines;
}

PaneMeaning ComponentMeaning(std::wstring_view imageType, std::wstring_view scheme, QSize fullSize)
{
    PaneMeaning meaning;
    meaning.fullSize = fullSize;
    meaning.scheme = std::wstring(scheme);
    const bool chroma = imageType == kComponentCb || imageType == kComponentCr;
    if (imageType != kComponentY && !chroma) {
        meaning.kind = PaneMeaning::Kind::Placeholder;
        meaning.note = QStringLiteral("\"%1\" names none of Y, Cb and Cr, so the pane shows a grey placeholder")
                           .arg(ToQString(imageType));
        return meaning;
    }
    meaning.kind = PaneMeaning::Kind::Plane;
    meaning.component = ToQString(imageType);
    // Y is always full size.
    if (const auto found = FindSamplingScheme(scheme); found && chroma) {
        meaning.nHorzStep = found->nHorzStep;
        meaning.nVertStep = found->nVertStep;
    }
    return meaning;
}
