// Pictures on the Qt side, shared by the dialog and ortavel-cli: reading any
// picture file into the core's record, converting between the core's pixel
// buffers and QImage, and encoding pictures for writing.
//
// The core's buffers hold packed rows of width x 3 bytes (blue, green, red),
// the bottom row first; QImage rows run from the top.
#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BmpImage.h"
#include "Result.h"

// The buffer as a Format_RGB888 image, top row first. A null image when a
// size is not positive or the image cannot be had.
QImage ToQImage(const std::uint8_t* bgrBottomUp, std::int32_t width, std::int32_t height);

// The same as a Format_BGR888 image: each row a plain copy of the buffer's,
// so that its bytes can be compared with the core's.
QImage ToBgrQImage(const std::uint8_t* bgrBottomUp, std::int32_t width, std::int32_t height);

// Any image as packed bottom-up BGR rows; alpha is dropped, the colours kept
// as stored. Empty for a null image.
std::vector<std::uint8_t> BgrFromQImage(const QImage& image);

// The same into a buffer of width x height x 3 bytes that the caller owns.
// Converted in bands small enough that Qt does them on the calling thread:
// its own threads may be impossible to start when memory is short, and it
// would wait for them for ever.
void WriteBgrRows(const QImage& image, std::uint8_t* bgrBottomUp);

// Whether any pixel is less than opaque: an alpha channel of opaque pixels
// loses nothing when it is dropped.
bool HasTransparency(const QImage& image);

// What a reader does with a file whose pixel data ends early.
enum class CutShort {
    Refuse,     // a failure that names the file and what is missing
    FillBlack,  // kept: the rows not supplied are black (or as the decoder left them)
};

// A picture as read from its file, with what was done to fit it into 8-bit RGB.
struct PictureFile {
    CBmpImage image;                 // 24 bits a pixel, packed rows, bottom row first
    std::vector<std::string> notes;  // one short line each, without the file name
    std::int64_t missingRows = 0;    // rows the file lacked (CutShort::FillBlack)
    bool incomplete = false;         // the file ended early, by how much unknown
};

// How far decoding has come: the bytes of the file the decoder has taken, of
// all.
using ReadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// One input, opened once: a named file, a FIFO or other stream, or "-" for
// standard input. Opening reads its first bytes, so that what its header
// announces is known before any pixel is decoded; reading takes it from
// there, so a pipe is read once.
class PictureInput {
public:
    // Fails, naming the input, when it cannot be opened or is a folder;
    // throws std::bad_alloc when its first bytes find no memory.
    static Result<PictureInput> Open(const std::filesystem::path& name);

    // What reading it is expected to take, from its header: the decoded
    // picture and its packed copy. 0 when the header announces no size.
    std::uint64_t ReadingBytes() const;

    // Reads the picture: a 24-bit bitmap through the core's reader, anything
    // else through Qt's readers (the format told by the content). EXIF
    // orientation is applied, alpha dropped (colours as stored), 16-bit
    // channels reduced to 8 bits and of an animation the first frame read;
    // each such change adds a note. Before anything large is allocated, what
    // reading needs, and `laterBytesPerPixel` for each pixel of what the
    // caller will do with the picture, is held against the memory this
    // process may have; a picture beyond it is refused with both figures.
    // Failures name the input and the cause in plain words. Reads once.
    //
    // `progress`, when given, is told how far decoding has come: the bytes
    // of the file the decoder has taken, of all (from the decoding thread,
    // as it goes; bitmaps that the core reads are quick and tell nothing).
    Result<PictureFile> Read(CutShort cutShort, std::uint64_t laterBytesPerPixel = 0,
                             const ReadProgress& progress = {});

    PictureInput(PictureInput&&) noexcept;
    PictureInput& operator=(PictureInput&&) noexcept;
    ~PictureInput();

private:
    struct State;
    explicit PictureInput(std::unique_ptr<State> state);
    Result<PictureFile> ReadOnce(CutShort cutShort, std::uint64_t laterBytesPerPixel, const ReadProgress& progress);
    std::unique_ptr<State> m_state;
};

// Opens and reads the input in one go.
Result<PictureFile> ReadPicture(const std::filesystem::path& input, CutShort cutShort,
                                std::uint64_t laterBytesPerPixel = 0, const ReadProgress& progress = {});

// How an input is named in messages: quoted, or "standard input" for "-".
std::string InputName(const std::filesystem::path& input);

// The whole file of a picture in the format its extension names (".bmp",
// ".png", ...; with or without the dot, any case): bitmaps through the core's
// writer, the other formats through Qt. An extension not offered is a failure
// that lists the choices.
// `written`, when given, counts the encoded bytes as they come, for a
// progress display on another thread.
Result<std::vector<std::uint8_t>> EncodePicture(const std::uint8_t* bgrBottomUp, std::int32_t width,
                                                std::int32_t height, std::string_view extension,
                                                std::atomic<std::uint64_t>* written = nullptr);
Result<std::vector<std::uint8_t>> EncodePicture(const QImage& image, std::string_view extension);

// The extensions EncodePicture offers in this build, without dots: the
// lossless formats, asked of Qt at run time.
std::vector<std::string> EncodableExtensions();

// The formats Qt can read and write in this build, lower case ("bmp",
// "png", "jpeg", ...), asked at run time.
std::vector<std::string> ReadableFormats();
std::vector<std::string> WritableFormats();

// The open dialog's filter for every readable format: "Pictures (*.bmp *.png ...)".
QString FileDialogFilter();
