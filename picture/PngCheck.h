// Whether a PNG file holds a whole, sound picture, checked before libpng
// decodes it: Qt's PNG reader leaves libpng's errors to libpng, which prints
// them on standard error, so nothing that would raise one is handed to it.
// The check follows libpng's own: the chunks and their checksums up to IEND,
// a header it takes, a palette where one is needed, and compressed data that
// inflates to the rows the header announces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PngCheck {
    enum Kind {
        Sound,
        EndsEarly,  // the file stops before IEND
        Damaged,    // `what` is wrong with it
    } kind = Sound;
    std::string what;
};

PngCheck CheckPng(const std::uint8_t* data, std::size_t size);

// A PNG file that ends inside its image data, completed so that a decoder
// gives the rows it holds: the chunks before the image data as they are, the
// rows the data holds whole and rows of zeros after them in one data chunk,
// and the end chunk. Only a file that is sound as far as it goes and not
// interlaced (whose rows come one after another) can be completed.
struct CompletedPng {
    std::vector<std::uint8_t> bytes;
    std::int64_t rows = 0;      // of the picture
    std::int64_t heldRows = 0;  // whole in the file
};
std::optional<CompletedPng> CompletePng(const std::uint8_t* data, std::size_t size);
