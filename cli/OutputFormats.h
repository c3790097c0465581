// The picture formats of ortavel-cli's outputs, chosen by the output's
// extension: BMP through the core's writer, the lossless formats Qt writes
// through Qt. Lossy formats are not offered: they would change the pixels
// that the tool is there to show.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Result.h"

// The extensions ortavel-cli writes in this build, lower case, "bmp" first.
std::vector<std::string> WritableFormats();

// The formats that Qt reads in this build, lower case, as Qt names them.
std::vector<std::string> QtReadableFormats();

// The list for messages and help: ".bmp, .png, .ppm".
std::string FormatList(const std::vector<std::string>& formats, std::string_view prefix = ".");

// The file's bytes in the format (one of WritableFormats) for a packed BGR
// picture, bottom row first, or why it cannot be had.
Result<std::vector<std::uint8_t>> EncodeOutput(const std::uint8_t* bgrBottomUp, std::int32_t width, std::int32_t height,
                                               std::string_view format);

// The packed bottom-up BGR buffer as a top-down Qt image, and back. A null
// image or an empty buffer when memory runs out.
QImage BgrToQImage(const std::uint8_t* bgrBottomUp, std::int32_t width, std::int32_t height);
std::vector<std::uint8_t> QImageToBgr(const QImage& image);
