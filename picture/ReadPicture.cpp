// Reading a picture: the core's reader for the 24-bit bitmaps it takes, Qt's
// readers for everything else, one wording for every failure. Every input is
// opened once and, when it is not a regular file, read once into memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "BmpLayout.h"
#include "DecoderMessages.h"
#include "FileEnd.h"
#include "FilePtr.h"
#include "JpegRows.h"
#include "MemoryBudget.h"
#include "Picture.h"
#include "PngCheck.h"
#include "Text.h"

namespace {

constexpr const char* kNotAPicture = "it is not a picture that this build can read.";
// A format is told by its first bytes, and so is the size a header announces.
constexpr qsizetype kHeadBytes = 1 << 16;

std::unexpected<std::string> CannotRead(const std::filesystem::path& input, const std::string& cause)
{
    return Failure("cannot read " + InputName(input) + ": " + cause);
}

// The input opened for reading, or why it cannot be.
Result<FilePtr> Open(const std::filesystem::path& input)
{
    const int fd =
        input == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failure("cannot open " + InputName(input) + ": " + DescribeSystemError(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return CannotRead(input, DescribeSystemError(EISDIR));
    }
    FilePtr file(::fdopen(fd, "rb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        return CannotRead(input, DescribeSystemError(error));
    }
    return file;
}

// The size of a regular file, known before it is read; nothing for a pipe,
// a terminal or a device, which are read to their end.
std::optional<std::uint64_t> RegularSize(std::FILE* file)
{
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// Appends up to `most` more bytes of the file to `bytes`, reading on from
// where the stream stands. Whenever the bytes outgrow the room they have,
// the memory for more is held against the budget first.
Result<void> ReadMore(const std::filesystem::path& input, std::FILE* file, QByteArray& bytes, std::uint64_t most)
{
    char block[1 << 16];
    for (std::size_t got;
         most > 0 && (got = std::fread(block, 1, std::min<std::uint64_t>(sizeof block, most), file)) > 0;) {
        const std::uint64_t size = static_cast<std::uint64_t>(bytes.size()) + got;
        if (size > static_cast<std::uint64_t>(bytes.capacity()))
            if (const Result<void> fits = CheckMemory(size); !fits)
                return CannotRead(input, "its " + DescribeBytes(size) + " and more " + fits.error() + ".");
        bytes.append(block, static_cast<qsizetype>(got));
        most -= got;
    }
    if (std::ferror(file)) return CannotRead(input, DescribeSystemError(errno));
    return {};
}

// Whether one of Qt's readers knows the format by these first bytes.
bool QtKnowsFormat(QByteArray head)
{
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).canRead();
}

// How a note ends for a picture that lacks some of its data, where how much
// is not known: the decoder gave what it had.
constexpr const char* kIncomplete = "; the picture is incomplete";

// The part of a cut-short message that says what is missing.
std::string WhatIsMissing(const FileEnd& end)
{
    if (end.kind == FileEnd::RowsShort && end.missingRows == end.rows)
        return "it holds none of its " + std::to_string(end.rows) + " rows (the file ends before its pixel data)";
    if (end.kind == FileEnd::RowsShort)
        return std::to_string(end.missingRows) + " of its " + std::to_string(end.rows) +
               " rows are missing (the file ends inside its pixel data)";
    return "the file ends inside its pixel data";
}

// Says what a file that ends early lacks: a failure for CutShort::Refuse, and
// for a file that holds no row at all, otherwise a note on the picture kept.
Result<void> HandleFileEnd(const std::filesystem::path& input, const FileEnd& end, CutShort cutShort,
                           PictureFile& picture)
{
    if (end.kind == FileEnd::Whole || end.kind == FileEnd::NoEndMarker) return {};
    if (end.kind == FileEnd::Damaged) return CannotRead(input, "its picture data is damaged (" + end.damage + ").");
    const std::string what = WhatIsMissing(end);
    if (cutShort == CutShort::Refuse || end.undecodable ||
        (end.kind == FileEnd::RowsShort && end.missingRows == end.rows))
        return CannotRead(input, what + ".");
    if (end.kind == FileEnd::RowsShort) {
        picture.missingRows = end.missingRows;
        picture.notes.push_back(what + "; they show black");
    } else {
        picture.incomplete = true;
        picture.notes.push_back(what + kIncomplete);
    }
    return {};
}

// Pixel data that a decoder found damaged or cut short counts as a file that
// ends early.
Result<void> HandleDamage(const std::filesystem::path& input, const std::string& damage, CutShort cutShort,
                          PictureFile& picture)
{
    if (damage.empty()) return {};
    // A decoder that ran out of data met the end of what the file holds.
    const bool ended = damage.find("remature end") != std::string::npos;
    const std::string what = ended ? WhatIsMissing(EndOfKind(FileEnd::EndsEarly))
                                   : "its pixel data is damaged (the decoder says \"" + damage + "\")";
    if (cutShort == CutShort::Refuse) return CannotRead(input, what + ".");
    picture.incomplete = true;
    picture.notes.push_back(what + kIncomplete);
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

// What was done to fit the picture into 8-bit RGB, one line each, and what
// else the decoder said.
std::vector<std::string> FittingNotes(const QImageReader& reader, const QImage& decoded, int frames,
                                      const std::vector<std::string>& decoderSaid)
{
    std::vector<std::string> notes;
    if (const std::string orientation = OrientationNote(reader.transformation()); !orientation.empty())
        notes.push_back(orientation);
    if (HasTransparency(decoded))
        notes.push_back("alpha dropped (transparent pixels keep the colours they store; nothing is composited)");
    if (HasSixteenBitChannels(decoded)) notes.push_back("reduced from 16 to 8 bits per channel");
    if (frames > 1) notes.push_back("animated: only the first of its " + std::to_string(frames) + " frames is read");
    for (const std::string& said : decoderSaid) notes.push_back("the decoder says \"" + said + "\"");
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

// Bytes a pixel takes in the format Qt decodes into; four when it does not
// say (most formats decode to 32 bits).
std::uint64_t DecodedBytesPerPixel(QImage::Format format)
{
    if (format == QImage::Format_Invalid) return 4;
    return std::max<std::uint64_t>(4, (std::uint64_t{QImage::toPixelFormat(format).bitsPerPixel()} + 7) / 8);
}

// Holds what reading and the caller's work will need against the memory
// budget; `reading` covers the decoding.
Result<void> CheckNeeds(const std::filesystem::path& input, std::int64_t width, std::int64_t height,
                        std::uint64_t reading, std::uint64_t laterBytesPerPixel)
{
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::uint64_t needs = SaturatingSum(reading, SaturatingProduct(pixels, laterBytesPerPixel));
    if (const Result<void> fits = CheckMemory(needs); !fits)
        return CannotRead(input, NeedsReason(width, height, fits.error()));
    return {};
}

// What Qt needs to decode a picture of this size: the decoded image (twice
// when it is turned upright), beside the file's bytes while decoding and then
// beside the packed copy.
std::uint64_t QtReadingBytes(QSize size, QImage::Format format, bool transformed, std::uint64_t fileBytes)
{
    const std::uint64_t pixels = static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height());
    const std::uint64_t decoded = SaturatingProduct(pixels, DecodedBytesPerPixel(format) * (transformed ? 2 : 1));
    return SaturatingSum(decoded, std::max(fileBytes, SaturatingProduct(pixels, 3)));
}

// Refuses a picture whose header announces too many pixels for the core or
// for the memory there is, before any of them is decoded, and keeps Qt's
// readers within that memory too.
Result<void> CheckAnnouncedSize(const std::filesystem::path& input, QImageReader& reader, std::uint64_t fileBytes,
                                std::uint64_t laterBytesPerPixel)
{
    const QSize size = reader.size();
    // Whatever the header says, no decoder allocates more than there is.
    const std::uint64_t availableMiB = AvailableMemory() >> 20;
    if (!size.isValid()) {  // Qt's own cap (256 MB) stays as a guard
        reader.setAllocationLimit(static_cast<int>(std::min<std::uint64_t>(availableMiB, 256)));
        return {};
    }
    if (!FitsPixelLimit(size.width(), size.height()))
        return CannotRead(input, TooLargeReason(size.width(), size.height()));
    const bool transformed = reader.transformation() != QImageIOHandler::TransformationNone;
    if (const auto fits =
            CheckNeeds(input, size.width(), size.height(),
                       QtReadingBytes(size, reader.imageFormat(), transformed, fileBytes), laterBytesPerPixel);
        !fits)
        return fits;
    reader.setAllocationLimit(static_cast<int>(std::min<std::uint64_t>(availableMiB, INT32_MAX)));
    return {};
}

std::string WhyNotDecoded(const QImageReader& reader, const FileEnd& end, const std::string& damage,
                          const std::string& coreCause)
{
    if (end.kind != FileEnd::Whole && end.kind != FileEnd::NoEndMarker) return "the file ends inside its pixel data.";
    if (!damage.empty()) return "its pixel data is damaged (the decoder says \"" + damage + "\").";
    if (!coreCause.empty()) return coreCause;
    return "its picture data cannot be decoded (" + reader.errorString().toStdString() + ").";
}

// What the header chunk of a PNG announces, read from its bytes: asking Qt
// would have libpng read on to the image data, and meet whatever is wrong
// with the file on the way.
struct PngSize {
    std::int64_t width, height;
    std::uint64_t decodedBytesPerPixel;  // 16-bit channels decode to 64 bits
};
std::optional<PngSize> PngHeaderSize(const QByteArray& bytes)
{
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.size() < 25 || bytes.mid(12, 4) != "IHDR") return std::nullopt;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto be32 = [data](std::size_t at) {
        return std::int64_t{data[at]} << 24 | std::int64_t{data[at + 1]} << 16 | std::int64_t{data[at + 2]} << 8 |
               data[at + 3];
    };
    return PngSize{be32(16), be32(20), data[24] == 16 ? 8u : 4u};
}

// A bitmap missing only the padding of its last row holds every pixel; Qt's
// reader reads whole strides, so the padding is put back before decoding.
void PadLastRow(QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::optional<BmpRows> rows = FindBmpRows(data, static_cast<std::size_t>(bytes.size()));
    if (!rows) return;
    const std::int64_t held = RowsHeld(*rows, static_cast<std::uint64_t>(bytes.size()));
    const std::uint64_t end = rows->dataStart + static_cast<std::uint64_t>(held) * rows->stride;
    if (held > 0 && end > static_cast<std::uint64_t>(bytes.size()))
        bytes.append(static_cast<qsizetype>(end - static_cast<std::uint64_t>(bytes.size())), '\0');
}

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

// A PNG that ends inside its image data, made whole for Qt's reader, which
// gives nothing of it otherwise: its rows up to the cut, and after them rows
// that show black, as in a bitmap cut short. Gives how the file ends, or
// nothing for a file that is not such a PNG, or too large to decode.
std::optional<FileEnd> CompleteCutPng(QByteArray& bytes)
{
    const std::optional<PngSize> png = PngHeaderSize(bytes);
    if (!png || !FitsPixelLimit(png->width, png->height) ||
        !CheckMemory(
            SaturatingProduct(static_cast<std::uint64_t>(png->width * png->height), png->decodedBytesPerPixel)))
        return std::nullopt;
    std::optional<CompletedPng> completed =
        CompletePng(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    if (!completed) return std::nullopt;
    bytes = QByteArray(reinterpret_cast<const char*>(completed->bytes.data()),
                       static_cast<qsizetype>(completed->bytes.size()));
    if (completed->heldRows == completed->rows) return EndOfKind(FileEnd::NoEndMarker);
    return RowsMissing(completed->rows - completed->heldRows, completed->rows, true);
}

// A JPEG (of one scan) whose data ran out shows the rows before that and
// black after them, as a bitmap cut short does, not libjpeg's grey; its note
// says how many rows are missing, and a file that holds none is refused.
// Data found damaged otherwise stays incomplete, and so do rows that the
// EXIF orientation turns, which would not be where the black goes.
Result<void> CountJpegRows(const std::filesystem::path& input, const QByteArray& bytes, const QByteArray& format,
                           const QImageReader& reader, std::int64_t height, PictureFile& picture, FileEnd& end)
{
    const std::string ended = WhatIsMissing(EndOfKind(FileEnd::EndsEarly)) + kIncomplete;
    if (!picture.incomplete || format != "jpeg" || reader.transformation() != QImageIOHandler::TransformationNone ||
        std::ranges::find(picture.notes, ended) == picture.notes.end())
        return {};
    const std::optional<std::int64_t> held =
        JpegRowsHeld(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    if (!held || *held >= height) return {};
    std::erase(picture.notes, ended);
    picture.incomplete = false;
    end = RowsMissing(height - *held, height, true);
    return HandleFileEnd(input, end, CutShort::FillBlack, picture);
}

// Decodes the file's bytes with Qt's readers. `coreCause` is why the core's
// reader refused a bitmap, if it did: a better message than Qt's when Qt
// cannot read the file either.
Result<PictureFile> DecodeWithQt(const std::filesystem::path& input, QByteArray bytes, CutShort cutShort,
                                 std::uint64_t laterBytesPerPixel, const std::string& coreCause,
                                 const ReadProgress& progress)
{
    DecoderMessages decoder;
    const auto fileBytes = static_cast<std::uint64_t>(bytes.size());
    TellingBuffer buffer(&bytes, progress);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);  // the format is told by the content
    reader.setAutoTransform(true);
    if (!reader.canRead()) return CannotRead(input, coreCause.empty() ? kNotAPicture : coreCause);
    const QByteArray format = reader.format();  // which reading forgets
    FileEnd end = FindFileEnd(format, bytes);
    // Completed before anything is decoded; the buffer reads the bytes as
    // they then are. Rows that the EXIF orientation turns would not be where
    // the black goes.
    if (format == "png" && cutShort == CutShort::FillBlack && end.kind == FileEnd::EndsEarly)
        if (const std::optional<FileEnd> completed = CompleteCutPng(bytes))
            end = reader.transformation() == QImageIOHandler::TransformationNone ? *completed
                                                                                 : EndOfKind(FileEnd::EndsEarly);
    // Appended before anything is decoded; the buffer reads the bytes as
    // they then are.
    if (format == "bmp") PadLastRow(bytes);
    // A file cut short is refused before even its header is decoded: nothing
    // is decoded in vain, and no decoder meets what it cannot take. Too many
    // pixels are the first thing to tell, though.
    if (const std::optional<PngSize> png = PngHeaderSize(bytes); png && !FitsPixelLimit(png->width, png->height))
        return CannotRead(input, TooLargeReason(png->width, png->height));
    PictureFile picture;
    if (const auto handled = HandleFileEnd(input, end, cutShort, picture); !handled)
        return std::unexpected(handled.error());
    if (const auto fits = CheckAnnouncedSize(input, reader, fileBytes, laterBytesPerPixel); !fits)
        return std::unexpected(fits.error());
    const int frames = reader.imageCount();

    QImage decoded = ZeroedCanvas(reader);
    const bool read = reader.read(&decoded);
    const DecoderMessages::Verdict said = decoder.Judge();
    if (!read) return CannotRead(input, WhyNotDecoded(reader, end, said.damage, coreCause));
    if (!FitsPixelLimit(decoded.width(), decoded.height()))
        return CannotRead(input, TooLargeReason(decoded.width(), decoded.height()));
    if (end.kind == FileEnd::NoEndMarker) {
        // The file ends in the coded data of its last scan: whether that data
        // was whole, the decoder alone tells.
        if (said.damage.empty())
            picture.notes.push_back(format == "png" ? "the chunk that ends the file is missing; every pixel is there"
                                                    : "the marker that ends the file is missing; every pixel is there");
        else if (const auto handled = HandleFileEnd(input, EndOfKind(FileEnd::EndsEarly), cutShort, picture); !handled)
            return std::unexpected(handled.error());
    } else if (end.kind == FileEnd::Whole) {  // otherwise the damage is the end already told
        if (const auto handled = HandleDamage(input, said.damage, cutShort, picture); !handled)
            return std::unexpected(handled.error());
    }
    if (const auto counted = CountJpegRows(input, bytes, format, reader, decoded.height(), picture, end); !counted)
        return std::unexpected(counted.error());
    for (std::string& note : FittingNotes(reader, decoded, frames, said.others))
        picture.notes.push_back(std::move(note));
    buffer.close();
    bytes = QByteArray();  // the file's bytes go before the pixels are copied
    WriteBgrRows(decoded, picture.image.Reshape(decoded.width(), decoded.height()));
    BlackenMissingRows(picture.image, end);
    return picture;
}

// A 24-bit bitmap through the core's reader, from the open file or, for a
// stream, from its bytes in memory. Gives nothing, with why in `coreCause`,
// for a kind of bitmap that only Qt's reader may take.
std::optional<Result<PictureFile>> ReadWithCore(const std::filesystem::path& input, std::FILE* file, QByteArray& bytes,
                                                bool inMemory, CutShort cutShort, std::uint64_t laterBytesPerPixel,
                                                std::string& coreCause)
{
    BITMAPFILEHEADER fileHeader;
    BITMAPINFOHEADER info;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::optional<BmpRows> rows = FindBmpRows(data, static_cast<std::size_t>(bytes.size()));
    if (rows && ParseBmpHeaders(data, static_cast<std::size_t>(bytes.size()), fileHeader, info) &&
        info.biBitCount == 24 && FitsPixelLimit(rows->width, rows->rows))
        if (const auto fits =
                CheckNeeds(input, rows->width, rows->rows,
                           SaturatingSum(static_cast<std::uint64_t>(rows->width * rows->rows * 3), rows->stride),
                           laterBytesPerPixel);
            !fits)
            return std::unexpected(fits.error());

    const FilePtr memory(inMemory ? ::fmemopen(bytes.data(), static_cast<std::size_t>(bytes.size()), "rb") : nullptr);
    if (inMemory && !memory) return CannotRead(input, DescribeSystemError(errno));
    PictureFile picture;
    const auto read = picture.image.Read(inMemory ? memory.get() : file, input);
    if (!read) {
        if (!read.error().otherLayout) return CannotRead(input, read.error().cause);
        coreCause = read.error().cause;
        return std::nullopt;
    }
    const FileEnd end = *read == 0 ? FileEnd{} : RowsMissing(*read, picture.image.m_infoHeader.biHeight);
    if (const auto handled = HandleFileEnd(input, end, cutShort, picture); !handled)
        return std::unexpected(handled.error());
    return picture;
}

// For a bitmap whose rows are stored plainly: refuses, before anything is
// allocated, a file that holds none of them, or misses some when cut-short
// files are refused.
Result<void> CheckBitmapRows(const std::filesystem::path& input, const QByteArray& head, std::uint64_t size,
                             CutShort cutShort)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(head.constData());
    const std::optional<BmpRows> rows = FindBmpRows(data, static_cast<std::size_t>(head.size()));
    if (!rows) return {};
    if (!FitsPixelLimit(rows->width, rows->rows)) return CannotRead(input, TooLargeReason(rows->width, rows->rows));
    const std::int64_t held = RowsHeld(*rows, size);
    if (held == rows->rows || (cutShort == CutShort::FillBlack && held > 0)) return {};
    return CannotRead(input, WhatIsMissing(RowsMissing(rows->rows - held, rows->rows, rows->topDown)) + ".");
}

}  // namespace

struct PictureInput::State {
    std::filesystem::path name;
    FilePtr file;
    std::optional<std::uint64_t> size;  // a regular file's; a stream's once read to its end
    QByteArray bytes;                   // its first bytes, or all of a stream once read
    bool read = false;
};

PictureInput::PictureInput(std::unique_ptr<State> state) : m_state(std::move(state)) {}
PictureInput::PictureInput(PictureInput&&) noexcept = default;
PictureInput& PictureInput::operator=(PictureInput&&) noexcept = default;
PictureInput::~PictureInput() = default;

std::string InputName(const std::filesystem::path& input)
{
    return input == "-" ? "standard input" : "\"" + input.string() + "\"";
}

Result<PictureInput> PictureInput::Open(const std::filesystem::path& name)
{
    auto state = std::make_unique<State>();
    state->name = name;
    Result<FilePtr> file = ::Open(name);
    if (!file) return std::unexpected(file.error());
    state->file = std::move(*file);
    state->size = RegularSize(state->file.get());
    if (const auto read = ReadMore(name, state->file.get(), state->bytes, kHeadBytes); !read)
        return std::unexpected(read.error());
    return PictureInput(std::move(state));
}

std::uint64_t PictureInput::ReadingBytes() const
{
    const QByteArray& head = m_state->bytes;
    const auto* data = reinterpret_cast<const std::uint8_t*>(head.constData());
    const auto pixels = [](std::uint64_t width, std::uint64_t height) { return SaturatingProduct(width, height); };
    if (const std::optional<BmpRows> rows = FindBmpRows(data, static_cast<std::size_t>(head.size())))
        return SaturatingProduct(
            pixels(static_cast<std::uint64_t>(rows->width), static_cast<std::uint64_t>(rows->rows)), 3);
    // A PNG's size is in its first chunk; asking Qt would have libpng read
    // on to the image data, which the first bytes may not hold.
    if (const std::optional<PngSize> size = PngHeaderSize(head)) {
        return SaturatingProduct(
            pixels(static_cast<std::uint64_t>(size->width), static_cast<std::uint64_t>(size->height)),
            size->decodedBytesPerPixel + 3);
    }
    DecoderMessages quiet;  // what a decoder says of a header is told when it is read
    QByteArray copy = head;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid()) return 0;
    return QtReadingBytes(size, reader.imageFormat(), false, m_state->size.value_or(0));
}

Result<PictureFile> PictureInput::Read(CutShort cutShort, std::uint64_t laterBytesPerPixel,
                                       const ReadProgress& progress)
{
    State& s = *m_state;
    if (s.read) return CannotRead(s.name, "it has been read already.");
    s.read = true;
    try {
        return ReadOnce(cutShort, laterBytesPerPixel, progress);
    } catch (const std::bad_alloc&) {
        return CannotRead(s.name, "there is not enough memory for its pixels.");
    }
}

Result<PictureFile> PictureInput::ReadOnce(CutShort cutShort, std::uint64_t laterBytesPerPixel,
                                           const ReadProgress& progress)
{
    State& s = *m_state;
    // A stream is read to its end first: nothing else tells its size.
    if (!s.size) {
        if (const auto read = ReadMore(s.name, s.file.get(), s.bytes, std::numeric_limits<std::uint64_t>::max()); !read)
            return std::unexpected(read.error());
        s.size = static_cast<std::uint64_t>(s.bytes.size());
    }
    const bool inMemory = static_cast<std::uint64_t>(s.bytes.size()) >= *s.size;
    const bool bitmap = s.bytes.startsWith("BM");
    if (bitmap)
        if (const auto rows = CheckBitmapRows(s.name, s.bytes, *s.size, cutShort); !rows)
            return std::unexpected(rows.error());

    std::string coreCause;
    if (bitmap)
        if (auto read = ReadWithCore(s.name, s.file.get(), s.bytes, inMemory, cutShort, laterBytesPerPixel, coreCause))
            return std::move(*read);
    if (!QtKnowsFormat(s.bytes.left(kHeadBytes)))
        return CannotRead(s.name, coreCause.empty() ? kNotAPicture : coreCause);
    if (!inMemory) {
        const auto have = static_cast<std::uint64_t>(s.bytes.size());
        if (const Result<void> fits = CheckMemory(*s.size - have); !fits)
            return CannotRead(s.name, "its " + DescribeBytes(*s.size) + " " + fits.error() + ".");
        s.bytes.reserve(static_cast<qsizetype>(*s.size));
        if (fseeko(s.file.get(), static_cast<off_t>(have), SEEK_SET) != 0)
            return CannotRead(s.name, DescribeSystemError(errno));
        if (const auto read = ReadMore(s.name, s.file.get(), s.bytes, *s.size - have); !read)
            return std::unexpected(read.error());
    }
    s.file.reset();
    return DecodeWithQt(s.name, std::move(s.bytes), cutShort, laterBytesPerPixel, coreCause, progress);
}

Result<PictureFile> ReadPicture(const std::filesystem::path& input, CutShort cutShort, std::uint64_t laterBytesPerPixel,
                                const ReadProgress& progress)
{
    try {
        Result<PictureInput> opened = PictureInput::Open(input);
        if (!opened) return std::unexpected(opened.error());
        return opened->Read(cutShort, laterBytesPerPixel, progress);
    } catch (const std::bad_alloc&) {
        return CannotRead(input, "there is not enough memory for its pixels.");
    }
}
