// libFuzzer entry point: the end checks of the picture library (the PNG,
// JPEG and bitmap walkers) and the core's rule for the rows a bitmap holds,
// on arbitrary bytes. A broken promise aborts.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "BmpLayout.h"
#include "FileEnd.h"

namespace {

void Check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "fuzz input broke a promise: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* format : {"png", "jpeg", "bmp"}) {
        const FileEnd end = FindFileEnd(format, bytes);
        if (end.kind == FileEnd::RowsShort)
            Check(end.missingRows >= 1 && end.missingRows <= end.rows, "missing rows outside the picture");
    }
    if (const std::optional<BmpRows> rows = FindBmpRows(data, size)) {
        const std::int64_t held = RowsHeld(*rows, size);
        Check(held >= 0 && held <= rows->rows, "rows held outside the picture");
        Check(RowsHeld(*rows, size + rows->stride) >= held, "a longer file holds fewer rows");
    }
    return 0;
}
