// Whether a picture file holds all of its pixel data, told from its bytes:
// Qt's readers accept some files that end early (a JPEG decoder fills in
// grey, the bitmap reader leaves rows unset) without saying so.
#pragma once

#include <QByteArray>
#include <cstdint>

struct FileEnd {
    enum Kind {
        Whole,      // the data reaches its end, or the format cannot tell
        RowsShort,  // `missingRows` of `rows` rows lack their bytes
        EndsEarly,  // the data stops before its end, how far unknown
    } kind = Whole;
    std::int64_t missingRows = 0;
    std::int64_t rows = 0;
    bool topDown = false;  // the missing rows are at the bottom of the picture
};

// `format` is the reader's name for it ("png", "jpeg", "bmp", ...).
FileEnd FindFileEnd(const QByteArray& format, const QByteArray& bytes);
