// Reading a picture file: the core's reader for the 24-bit bitmaps it takes,
// Qt's readers for everything else, one wording for every failure.
#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "FileEnd.h"
#include "FilePtr.h"
#include "Picture.h"
#include "Text.h"

namespace {

constexpr const char* kNotAPicture = "it is not a picture that this build can read.";

std::string Quoted(const std::filesystem::path& file)
{
    return "\"" + file.string() + "\"";
}

std::unexpected<std::string> CannotRead(const std::filesystem::path& file, const std::string& cause)
{
    return Failure("cannot read " + Quoted(file) + ": " + cause);
}

// The file opened for reading, or why it cannot be.
Result<FilePtr> Open(const std::filesystem::path& file)
{
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return CannotRead(file, "it is a folder.");
    FilePtr opened(std::fopen(file.c_str(), "rb"));
    if (!opened) return Failure("cannot open " + Quoted(file) + ": " + DescribeSystemError(errno));
    return opened;
}

// Appends up to `most` more bytes of the file to `bytes`, reading on from
// where the stream stands: a pipe cannot be read twice.
Result<void> ReadMore(const std::filesystem::path& name, std::FILE* file, QByteArray& bytes, qsizetype most)
{
    char block[1 << 16];
    for (std::size_t got;
         most > 0 && (got = std::fread(block, 1, std::min<std::size_t>(sizeof block, std::size_t(most)), file)) > 0;) {
        bytes.append(block, static_cast<qsizetype>(got));
        most -= static_cast<qsizetype>(got);
    }
    if (std::ferror(file)) return CannotRead(name, DescribeSystemError(errno));
    return {};
}

// Whether one of Qt's readers knows the format by these first bytes.
bool QtKnowsFormat(QByteArray head)
{
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).canRead();
}

// Says what a file that ends early lacks: a failure for CutShort::Refuse,
// otherwise a note on the picture kept.
Result<void> HandleFileEnd(const std::filesystem::path& name, const FileEnd& end, CutShort cutShort,
                           PictureFile& picture)
{
    if (end.kind == FileEnd::Whole) return {};
    const std::string what = end.kind == FileEnd::RowsShort
                                 ? std::to_string(end.missingRows) + " of its " + std::to_string(end.rows) +
                                       " rows are missing (the file ends inside its pixel data)"
                                 : "the file ends inside its pixel data";
    if (cutShort == CutShort::Refuse) return CannotRead(name, what + ".");
    if (end.kind == FileEnd::RowsShort) {
        picture.missingRows = end.missingRows;
        picture.notes.push_back(what + "; they show black");
    } else {
        picture.incomplete = true;
        picture.notes.push_back(what + "; the picture is incomplete");
    }
    return {};
}

// Clears the rows a bitmap lacked, whatever the decoder left in them. The
// buffer is bottom-up like the file: the missing rows come last, or first
// for a top-down file.
void BlackenMissingRows(CBmpImage& image, const FileEnd& end)
{
    if (end.kind != FileEnd::RowsShort || !image.HasPixels() || end.rows != image.m_infoHeader.biHeight) return;
    const std::size_t rowBytes = static_cast<std::size_t>(image.m_infoHeader.biWidth) * 3;
    const std::size_t first = end.topDown ? 0 : static_cast<std::size_t>(end.rows - end.missingRows);
    std::memset(image.m_pPixels.get() + first * rowBytes, 0, static_cast<std::size_t>(end.missingRows) * rowBytes);
}

// How Qt turned the picture upright, in the words of its EXIF orientation.
std::string OrientationNote(QImageIOHandler::Transformations transformation)
{
    switch (transformation.toInt()) {
        case QImageIOHandler::TransformationMirror:
            return "EXIF orientation 2 applied (mirrored left to right)";
        case QImageIOHandler::TransformationRotate180:
            return "EXIF orientation 3 applied (turned 180 degrees)";
        case QImageIOHandler::TransformationFlip:
            return "EXIF orientation 4 applied (flipped upside down)";
        case QImageIOHandler::TransformationFlipAndRotate90:
            return "EXIF orientation 5 applied (flipped across its diagonal)";
        case QImageIOHandler::TransformationRotate90:
            return "EXIF orientation 6 applied (turned 90 degrees clockwise)";
        case QImageIOHandler::TransformationMirrorAndRotate90:
            return "EXIF orientation 7 applied (flipped across its other diagonal)";
        case QImageIOHandler::TransformationRotate270:
            return "EXIF orientation 8 applied (turned 90 degrees anticlockwise)";
        default:
            return {};
    }
}

bool HasSixteenBitChannels(const QImage& image)
{
    switch (image.format()) {
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64:
        case QImage::Format_RGBA64_Premultiplied:
        case QImage::Format_Grayscale16:
        case QImage::Format_RGBX16FPx4:
        case QImage::Format_RGBA16FPx4:
        case QImage::Format_RGBA16FPx4_Premultiplied:
        case QImage::Format_RGBX32FPx4:
        case QImage::Format_RGBA32FPx4:
        case QImage::Format_RGBA32FPx4_Premultiplied:
            return true;
        default:
            return false;
    }
}

// Whether any pixel is less than opaque: an alpha channel of opaque pixels
// loses nothing when it is dropped.
bool HasTransparency(const QImage& image)
{
    if (!image.hasAlphaChannel()) return false;
    const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
    if (alpha.isNull()) throw std::bad_alloc();
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar* row = alpha.constScanLine(y);
        for (int x = 0; x < alpha.width(); ++x)
            if (row[x] != 255) return true;
    }
    return false;
}

// What was done to fit the picture into 8-bit RGB, one line each.
std::vector<std::string> FittingNotes(const QImageReader& reader, const QImage& decoded, int frames)
{
    std::vector<std::string> notes;
    if (const std::string orientation = OrientationNote(reader.transformation()); !orientation.empty())
        notes.push_back(orientation);
    if (HasTransparency(decoded))
        notes.push_back("alpha dropped (transparent pixels keep the colours they store; nothing is composited)");
    if (HasSixteenBitChannels(decoded)) notes.push_back("reduced from 16 to 8 bits per channel");
    if (frames > 1) notes.push_back("animated: only the first of its " + std::to_string(frames) + " frames is read");
    return notes;
}

// For a bitmap, an image of the size and format the reader is about to give,
// every byte 0: Qt's bitmap reader reuses it, so pixels that a file skips
// (the moves of a run-length coded bitmap) are 0 instead of whatever memory
// held. Other readers get nothing, which costs no second picture.
QImage ZeroedCanvas(QImageReader& reader)
{
    if (reader.format() != "bmp") return {};
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    if (!size.isValid() || format == QImage::Format_Invalid) return {};
    QImage canvas(size, format);
    if (canvas.isNull()) throw std::bad_alloc();
    canvas.fill(0);
    return canvas;
}

// Refuses a picture whose header announces too many pixels, before any of
// them is decoded.
Result<void> CheckAnnouncedSize(const std::filesystem::path& name, QImageReader& reader)
{
    const QSize size = reader.size();
    if (!size.isValid()) return {};  // Qt's own cap (256 MB) stays as a guard
    if (!FitsPixelLimit(size.width(), size.height()))
        return CannotRead(name, TooLargeReason(size.width(), size.height()));
    // Qt's cap is below what the core takes, and the size is known to fit.
    reader.setAllocationLimit(0);
    return {};
}

std::string WhyNotDecoded(const QImageReader& reader, const FileEnd& end, const std::string& coreCause)
{
    if (end.kind != FileEnd::Whole) return "the file ends inside its pixel data.";
    if (!coreCause.empty()) return coreCause;
    return "its picture data cannot be decoded (" + reader.errorString().toStdString() + ").";
}

// Decodes the file's bytes with Qt's readers. `coreCause` is why the core's
// reader refused a bitmap, if it did: a better message than Qt's when Qt
// cannot read the file either.
// The file's bytes as the decoder takes them, telling `progress` the
// furthest byte taken so far (the readers look at the header more than once).
class TellingBuffer : public QBuffer {
public:
    TellingBuffer(QByteArray* bytes, const ReadProgress& progress) : QBuffer(bytes), m_progress(progress) {}

protected:
    qint64 readData(char* data, qint64 length) override
    {
        const qint64 read = QBuffer::readData(data, length);
        if (m_progress && read > 0 && pos() + read > m_furthest) {
            m_furthest = pos() + read;
            m_progress(std::uint64_t(m_furthest), std::uint64_t(size()));
        }
        return read;
    }

private:
    const ReadProgress& m_progress;
    qint64 m_furthest = 0;
};

Result<PictureFile> DecodeWithQt(const std::filesystem::path& name, QByteArray bytes, CutShort cutShort,
                                 const std::string& coreCause, const ReadProgress& progress)
{
    TellingBuffer buffer(&bytes, progress);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);  // the format is told by the content
    reader.setAutoTransform(true);
    if (!reader.canRead()) return CannotRead(name, coreCause.empty() ? kNotAPicture : coreCause);
    if (const auto fits = CheckAnnouncedSize(name, reader); !fits) return std::unexpected(fits.error());
    const int frames = reader.imageCount();

    // A file cut short is refused before decoding: nothing is decoded in
    // vain, and no decoder prints its complaint.
    const FileEnd end = FindFileEnd(reader.format(), bytes);
    PictureFile picture;
    if (const auto handled = HandleFileEnd(name, end, cutShort, picture); !handled)
        return std::unexpected(handled.error());

    QImage decoded = ZeroedCanvas(reader);
    if (!reader.read(&decoded)) return CannotRead(name, WhyNotDecoded(reader, end, coreCause));
    if (!FitsPixelLimit(decoded.width(), decoded.height()))
        return CannotRead(name, TooLargeReason(decoded.width(), decoded.height()));
    for (std::string& note : FittingNotes(reader, decoded, frames)) picture.notes.push_back(std::move(note));
    buffer.close();
    bytes = QByteArray();  // the file's bytes go before the pixels are copied
    WriteBgrRows(decoded, picture.image.Reshape(decoded.width(), decoded.height()));
    BlackenMissingRows(picture.image, end);
    return picture;
}

// A bitmap through the core's reader. Gives nothing, with why in `coreCause`,
// for a kind of bitmap that only Qt's reader may take.
std::optional<Result<PictureFile>> ReadWithCore(const std::filesystem::path& file, CutShort cutShort,
                                                std::string& coreCause)
{
    PictureFile picture;
    const auto read = picture.image.Read(file);
    if (!read) {
        if (!read.error().otherLayout) return CannotRead(file, read.error().cause);
        coreCause = read.error().cause;
        return std::nullopt;
    }
    const FileEnd end =
        *read == 0 ? FileEnd{} : FileEnd{FileEnd::RowsShort, *read, picture.image.m_infoHeader.biHeight};
    if (const auto handled = HandleFileEnd(file, end, cutShort, picture); !handled)
        return std::unexpected(handled.error());
    return picture;
}

Result<PictureFile> Read(const std::filesystem::path& file, CutShort cutShort, const ReadProgress& progress)
{
    const Result<FilePtr> opened = Open(file);
    if (!opened) return std::unexpected(opened.error());
    // A format is told by its first bytes: a file that is no picture is
    // refused without being read in full.
    constexpr qsizetype kHeadBytes = 1 << 16;
    QByteArray bytes;
    if (const auto read = ReadMore(file, opened->get(), bytes, kHeadBytes); !read) return std::unexpected(read.error());

    // The core reads bitmaps from a file it opens itself; what cannot be
    // opened twice (a pipe) goes to Qt's bitmap reader.
    std::string coreCause;
    std::error_code ec;
    if (bytes.startsWith("BM") && std::filesystem::is_regular_file(file, ec))
        if (auto read = ReadWithCore(file, cutShort, coreCause)) return std::move(*read);

    if (!QtKnowsFormat(bytes)) return CannotRead(file, coreCause.empty() ? kNotAPicture : coreCause);
    if (bytes.size() == kHeadBytes) {
        const auto read = ReadMore(file, opened->get(), bytes, std::numeric_limits<qsizetype>::max());
        if (!read) return std::unexpected(read.error());
    }
    return DecodeWithQt(file, std::move(bytes), cutShort, coreCause, progress);
}

}  // namespace

Result<PictureFile> ReadPicture(const std::filesystem::path& file, CutShort cutShort, const ReadProgress& progress)
{
    try {
        return Read(file, cutShort, progress);
    } catch (const std::bad_alloc&) {
        return CannotRead(file, "there is not enough memory for its pixels.");
    }
}
