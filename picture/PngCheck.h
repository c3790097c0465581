// Whether a PNG file holds a whole, sound picture, checked before libpng
// decodes it: Qt's PNG reader leaves libpng's errors to libpng, which prints
// them on standard error, so nothing that would raise one is handed to it.
// The check follows libpng's own: the chunks and their checksums up to IEND,
// a header it takes, a palette where one is needed, and compressed data that
// inflates to the rows the header announces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PngCheck {
    enum Kind {
        Sound,
        EndsEarly,  // the file stops before IEND
        Damaged,    // `what` is wrong with it
    } kind = Sound;
    std::string what;
};

PngCheck CheckPng(const std::uint8_t* data, std::size_t size);
