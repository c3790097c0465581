// How many rows of a baseline JPEG its data holds before it stops or turns
// corrupt: libjpeg fills in grey from there on without saying where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The rows that come whole from the data, in the file's own orientation,
// counted by decoding it (into one row at a time); every row for a file
// whose data is sound. Nothing for a file that libjpeg cannot decode, or
// one of several scans (progressive), which holds every row at the quality
// the scans that are there give.
std::optional<std::int64_t> JpegRowsHeld(const std::uint8_t* data, std::size_t size);
