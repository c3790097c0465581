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
void WriteBgrRows(const QImage& image, std::uint8_t* bgrBottomUp);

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

// Reads a picture: a 24-bit bitmap through the core's reader, anything else
// through Qt's readers (the format told by the content). EXIF orientation is
// applied, alpha dropped (colours as stored), 16-bit channels reduced to 8
// bits and of an animation the first frame read; each such change adds a
// note. Failures name the file and the cause in plain words.
//
// `progress`, when given, is told how far decoding has come: the bytes of
// the file the decoder has taken, of all (from the decoding thread, as it
// goes; bitmaps that the core reads are quick and tell nothing).
using ReadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
Result<PictureFile> ReadPicture(const std::filesystem::path& file, CutShort cutShort,
                                const ReadProgress& progress = {});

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
