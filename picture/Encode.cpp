// Encoding pictures for writing, and the formats this build reads and writes.
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <optional>

#include "BmpWriter.h"
#include "Picture.h"
#include "Text.h"

namespace {

// The formats offered beside the core's bitmaps, when Qt writes them: only
// lossless ones, so that what is written is what was computed.
struct QtFormat {
    // In lower case and without a dot, to match what Normalised gives.
    const char* extension;
    const char* format;  // Qt's name
};
// The order here is the order in which error messages offer the formats. Extensions are compared
// whole, so "tif" and "tiff" each need a row, both leading to Qt's "tiff".
constexpr QtFormat kQtFormats[] = {{"png", "png"}, {"ppm", "ppm"}, {"tif", "tiff"}, {"tiff", "tiff"}};

constexpr const char* kBitmapExtension = "bmp";

// Lower-cases before sorting, and sorts before std::unique, which drops only neighbouring
// duplicates: "PNG", "bmp", "png" become "bmp", "png".
std::vector<std::string> Names(const QList<QByteArray>& formats)
{
    std::vector<std::string> names;
    for (const QByteArray& format : formats) names.push_back(format.toLower().toStdString());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// "png" for ".PNG", "png" or "Png".
std::string Normalised(std::string_view extension)
{
    // replace_extension puts in the dot when it is missing, so "png" and ".png" both make
    // "picture.png"; an empty extension leaves plain "picture".
    return LowerExtension(std::filesystem::path("picture").replace_extension(extension));
}

// Gives Qt's name for the extension only when the table has it and Qt lists that format as
// writable at run time; a table row alone is not enough.
std::optional<QByteArray> QtFormatFor(const std::string& extension)
{
    const std::vector<std::string> writable = WritableFormats();
    for (const QtFormat& f : kQtFormats)
        if (extension == f.extension && std::ranges::find(writable, f.format) != writable.end()) return f.format;
    return std::nullopt;
}

std::string Choices()
{
    std::string text;
    const std::vector<std::string> extensions = EncodableExtensions();
    for (std::size_t i = 0; i < extensions.size(); ++i)
        text += (i == 0 ? "." : i + 1 == extensions.size() ? " or ." : ", .") + extensions[i];
    // Three extensions give ".bmp, .png or .ppm"; a single one gives ".bmp", since the test for
    // the first comes before the test for the last.
    return text;
}

std::unexpected<std::string> NotOffered(const std::string& extension)
{
    if (extension.empty()) return Failure("the name has no extension to tell the format; use " + Choices() + ".");
    return Failure("\"." + extension + "\" is not a format that can be written; use " + Choices() + ".");
}

// A buffer that counts what is written into it.
class CountingBuffer : public QBuffer {
public:
    CountingBuffer(QByteArray* bytes, std::atomic<std::uint64_t>* written) : QBuffer(bytes), m_written(written) {}

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        // The base class returns -1 on failure, so only bytes really taken are counted.
        const qint64 done = QBuffer::writeData(data, length);
        // Relaxed order keeps the count itself exact but publishes no other data: a thread that
        // reads it must not conclude that the encoded bytes are ready.
        if (m_written != nullptr && done > 0) m_written->fetch_add(std::uint64_t(done), std::memory_order_relaxed);
        return done;
    }

private:
    // Not owned, and null when nobody wants the count; otherwise it must outlive the buffer.
    std::atomic<std::uint64_t>* m_written;
};

Result<std::vector<std::uint8_t>> WriteWithQt(const QImage& image, const QByteArray& format,
                                              std::atomic<std::uint64_t>* written = nullptr)
{
    if (image.isNull()) return Failure("a picture of no pixels cannot be stored.");
    QByteArray bytes;
    // The buffer writes into `bytes` by pointer, so `bytes` is declared first and destroyed last.
    CountingBuffer buffer(&bytes, written);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) return Failure("Qt cannot encode it (" + writer.errorString().toStdString() + ").");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    return std::vector<std::uint8_t>(data, data + bytes.size());
}

}  // namespace

// The count in `written` moves only for formats that Qt writes; a bitmap goes to the core's
// encoder, which is not given the counter.
Result<std::vector<std::uint8_t>> EncodePicture(const std::uint8_t* bgrBottomUp, std::int32_t width,
                                                std::int32_t height, std::string_view extension,
                                                std::atomic<std::uint64_t>* written)
{
    const std::string name = Normalised(extension);
    if (name == kBitmapExtension) return EncodeBmp24(bgrBottomUp, width, height);
    const std::optional<QByteArray> format = QtFormatFor(name);
    if (!format) return NotOffered(name);
    if (width <= 0 || height <= 0)
        return Failure("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels cannot be stored.");
    const QImage image = ToQImage(bgrBottomUp, width, height);
    // ToQImage also gives a null image for sizes of zero or less, but those were refused above, so
    // null here means that memory ran out.
    if (image.isNull()) throw std::bad_alloc();
    return WriteWithQt(image, *format, written);
}

// A bitmap loses its alpha channel on the way through BgrFromQImage, while Qt's writer gets the
// image as it is.
Result<std::vector<std::uint8_t>> EncodePicture(const QImage& image, std::string_view extension)
{
    const std::string name = Normalised(extension);
    if (name == kBitmapExtension) {
        const std::vector<std::uint8_t> bgr = BgrFromQImage(image);
        return EncodeBmp24(bgr.data(), image.width(), image.height());
    }
    const std::optional<QByteArray> format = QtFormatFor(name);
    if (!format) return NotOffered(name);
    return WriteWithQt(image, *format);
}

std::vector<std::string> EncodableExtensions()
{
    // Bitmaps do not depend on Qt, so the list is never empty and Choices always has something to
    // offer.
    std::vector<std::string> extensions{kBitmapExtension};
    for (const QtFormat& f : kQtFormats)
        if (QtFormatFor(f.extension)) extensions.push_back(f.extension);
    return extensions;
}

std::vector<std::string> ReadableFormats()
{
    QList<QByteArray> formats = QImageReader::supportedImageFormats();
    // Names drops the duplicate when Qt lists bmp as well.
    formats.append(kBitmapExtension);  // the core reads bitmaps whatever Qt has
    return Names(formats);
}

std::vector<std::string> WritableFormats()
{
    // Everything Qt can write, which may be more than EncodePicture accepts; EncodableExtensions
    // gives the offered ones.
    return Names(QImageWriter::supportedImageFormats());
}

QString FileDialogFilter()
{
    QStringList patterns;
    // Formats bmp and png give "Pictures (*.bmp *.png)".
    for (const std::string& format : ReadableFormats()) patterns.append("*." + QString::fromStdString(format));
    return QStringLiteral("Pictures (%1)").arg(patterns.join(QLatin1Char(' ')));
}
