// Whether a picture file holds all of its pixel data, told from its bytes:
// Qt's readers accept some files that end early (a JPEG decoder fills in
// grey, the bitmap reader leaves rows unset) without saying so.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>

struct FileEnd {
    enum Kind {
        Whole,        // the data reaches its end, or the format cannot tell
        RowsShort,    // `missingRows` of `rows` rows lack their bytes
        EndsEarly,    // the data stops before its end, how far unknown
        NoEndMarker,  // a JPEG whose every scan is there but not the marker that ends the file
        Damaged,      // `damage` is wrong with the data, which no decoder should be given
    } kind = Whole;
    std::int64_t missingRows = 0;
    std::int64_t rows = 0;
    bool topDown = false;  // the missing rows are at the bottom of the picture
    // A file that ends early (EndsEarly) is still decoded where the decoder
    // gives what it has; this says it would give nothing.
    bool undecodable = false;
    std::string damage;
};

// An end of this kind, or the rows a bitmap lacks.
inline FileEnd EndOfKind(FileEnd::Kind kind)
{
    FileEnd end;
    end.kind = kind;
    return end;
}
inline FileEnd RowsMissing(std::int64_t missing, std::int64_t rows, bool topDown = false)
{
    FileEnd end = EndOfKind(FileEnd::RowsShort);
    end.missingRows = missing;
    end.rows = rows;
    end.topDown = topDown;
    return end;
}

// `format` is the reader's name for it ("png", "jpeg", "bmp", ...).
FileEnd FindFileEnd(const QByteArray& format, const QByteArray& bytes);
