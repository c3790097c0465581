#include "PixelText.h"

#include <optional>
#include <vector>

#include "ChromaSample.h"
#include "ConversionProbe.h"
#include "winsys/WinTypes.h"

namespace {

bool Holds(const PanePicture& picture, QPoint pixel)
{
    return picture.Rect().contains(pixel);
}

// Channels in the order people read them.
QString RgbText(const QString& r, const QString& g, const QString& b)
{
    return QStringLiteral("R %1, G %2, B %3").arg(r, g, b);
}

QString RgbText(const PanePicture& picture, QPoint pixel)
{
    const std::uint8_t* p = picture.At(pixel);
    return RgbText(QString::number(p[2]), QString::number(p[1]), QString::number(p[0]));
}

// A stored byte, and what it came from when that did not fit: "28 (284,
// wrapped)" under the classic conversion, "255, clamped from 271" under the
// others.
QString ValueText(const ProbedValue& value)
{
    switch (value.fit) {
        case ValueFit::Fits:
            break;
        case ValueFit::Wrapped:
            return QStringLiteral("%1 (%2, wrapped)").arg(value.stored).arg(value.exact);
        case ValueFit::Clamped:
            return QStringLiteral("%1, clamped from %2").arg(value.stored).arg(value.exact);
    }
    return QString::number(value.stored);
}

// The values of a pixel of the source (as seen on screen), as the converter
// works them out.
PixelValues ValuesOf(const PaneMeaning& meaning, QPoint pixel)
{
    const PanePicture& source = meaning.original;
    return ProbePixel(meaning.conversion, meaning.scheme, source.Pixels(), source.Width(), source.Height(), pixel.x(),
                      source.Height() - 1 - pixel.y());
}

const ProbedValue& ComponentOf(const PixelValues& values, const QString& component)
{
    if (component == QStringLiteral("Cb")) return values.cb;
    if (component == QStringLiteral("Cr")) return values.cr;
    return values.y;
}

// The plane's axes: its columns and its stored rows, each sample standing
// for `step` pixels (the last one for what is left).
ChromaAxis Columns(const PaneMeaning& meaning, QSize planeSize)
{
    return ChromaAxis{meaning.nHorzStep, planeSize.width()};
}
ChromaAxis Rows(const PaneMeaning& meaning, QSize planeSize)
{
    return ChromaAxis{meaning.nVertStep, planeSize.height()};
}

// The source pixels (as seen on screen) whose samples the classic
// subsampler took into a sample of a plane (as seen): with one row a step,
// the mean of its group's pixels; with two, the mean of the first pixel of
// its group in both rows of its pair.
std::vector<QPoint> FeedingPixels(QPoint sample, QSize planeSize, const PaneMeaning& meaning)
{
    const int h = meaning.original.Height();
    const int storedRow = planeSize.height() - 1 - sample.y();
    const int left = Columns(meaning, planeSize).PixelsOf(sample.x(), meaning.original.Width()).first;
    const int firstRow = Rows(meaning, planeSize).PixelsOf(storedRow, h).first;
    std::vector<QPoint> pixels;
    if (meaning.nVertStep == 1) {
        for (int k = 0; k < meaning.nHorzStep; ++k) pixels.emplace_back(left + k, h - 1 - firstRow);
    } else {
        for (int k = 0; k < meaning.nVertStep; ++k) pixels.emplace_back(left, h - 1 - (firstRow + k));
    }
    return pixels;
}

// A classic sample is the mean of stored bytes, which may have wrapped:
// "Cr 28 (284, wrapped)", or "Cr 139 (mean of 28 (284, wrapped) and 250)".
QString ClassicSampleText(QSize planeSize, const PaneMeaning& meaning, QPoint sample, int stored)
{
    const QString text = QStringLiteral("%1 %2").arg(meaning.component).arg(stored);
    QStringList values;
    bool wrapped = false;
    for (QPoint p : FeedingPixels(sample, planeSize, meaning)) {
        if (!Holds(meaning.original, p)) return text;
        const ProbedValue value = ComponentOf(ValuesOf(meaning, p), meaning.component);
        wrapped = wrapped || value.fit == ValueFit::Wrapped;
        values << ValueText(value);
    }
    if (!wrapped) return text;
    if (values.size() == 1) return QStringLiteral("%1 %2").arg(meaning.component, values.front());
    const QString last = values.takeLast();
    return text + QStringLiteral(" (mean of %1 and %2)").arg(values.join(QStringLiteral(", ")), last);
}

// A sample of a plane (as seen) and what it was before it was made a byte.
QString SampleText(QSize planeSize, const PaneMeaning& meaning, QPoint sample, int stored)
{
    if (meaning.original.IsNull()) return QStringLiteral("%1 %2").arg(meaning.component).arg(stored);
    if (meaning.conversion.IsClassic()) return ClassicSampleText(planeSize, meaning, sample, stored);
    const PanePicture& source = meaning.original;
    if (meaning.component == QStringLiteral("Y")) return QStringLiteral("Y ") + ValueText(ValuesOf(meaning, sample).y);
    const SampleValues values = ProbeSample(meaning.conversion, meaning.scheme, source.Pixels(), source.Width(),
                                            source.Height(), sample.x(), planeSize.height() - 1 - sample.y());
    const ProbedValue& value = meaning.component == QStringLiteral("Cb") ? values.cb : values.cr;
    return meaning.component + QLatin1Char(' ') + ValueText(value);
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
    const int w = meaning.original.Width(), h = meaning.original.Height();
    const int storedRow = planeSize.height() - 1 - sample.y();
    const PixelSpan columns = Columns(meaning, planeSize).PixelsOf(sample.x(), w);
    const PixelSpan rows = Rows(meaning, planeSize).PixelsOf(storedRow, h);
    // Stored rows count from the bottom of the picture on screen.
    return QRect(QPoint(columns.first, h - 1 - rows.last), QPoint(columns.last, h - 1 - rows.first));
}

QStringList PlaneLines(const PanePicture& picture, const PaneMeaning& meaning, QPoint pixel)
{
    // Grey triples: the sample is the first byte.
    QStringList lines{SampleText(picture.Size(), meaning, pixel, picture.At(pixel)[0])};
    if ((meaning.nHorzStep > 1 || meaning.nVertStep > 1) && !meaning.original.IsNull()) {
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
    if (!Holds(meaning.original, pixel)) return {RgbText(picture, pixel)};
    const PixelValues values = ValuesOf(meaning, pixel);
    const std::uint8_t* p = picture.At(pixel);
    const std::uint8_t* o = meaning.original.At(pixel);
    return {RgbText(ValueText(values.r), ValueText(values.g), ValueText(values.b)),
            QStringLiteral("Original: ") + RgbText(meaning.original, pixel),
            QStringLiteral("Difference: ") + RgbText(Signed(p[2] - o[2]), Signed(p[1] - o[1]), Signed(p[0] - o[0]))};
}

}  // namespace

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
            lines << RgbText(picture, pixel);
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

PaneMeaning ComponentMeaning(std::wstring_view imageType, const SamplingScheme& scheme, const Conversion& conversion,
                             const PanePicture& original)
{
    PaneMeaning meaning;
    meaning.kind = PaneMeaning::Kind::Plane;
    meaning.component = ToQString(imageType);
    meaning.scheme = scheme;
    meaning.conversion = conversion;
    meaning.original = original;
    // Y is always full size.
    if (imageType != kComponentY) {
        meaning.nHorzStep = scheme.nHorzStep;
        meaning.nVertStep = scheme.nVertStep;
    }
    return meaning;
}

PaneMeaning ReconstructionMeaning(const SamplingScheme& scheme, const Conversion& conversion,
                                  const PanePicture& original)
{
    PaneMeaning meaning;
    meaning.kind = PaneMeaning::Kind::Reconstruction;
    meaning.scheme = scheme;
    meaning.conversion = conversion;
    meaning.original = original;
    return meaning;
}
