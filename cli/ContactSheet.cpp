#include "ContactSheet.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "Enlarge.h"
#include "Picture.h"

SheetTileSize TileSizeFor(std::int32_t width, std::int32_t height, const std::optional<ZoomRegion>& zoom,
                          std::int64_t maxSheetWidth)
{
    // Widened to 64 bits before multiplying, so a large region times its factor cannot overflow.
    SheetTileSize tile{zoom ? std::int64_t{zoom->width} * zoom->factor : width,
                       zoom ? std::int64_t{zoom->height} * zoom->factor : height};
    if (maxSheetWidth <= 0) return tile;
    // Four cells and five margins must fit: a limit of 3840 leaves (3840 - 40) / 4 = 950 pixels
    // for each tile.
    const std::int64_t widest = (maxSheetWidth - (kSheetColumns + 1) * kSheetMargin) / kSheetColumns;
    if (tile.width <= widest) return tile;
    // Adding half the divisor rounds to nearest: 4000 x 3000 at 950 wide gives 712.5, so 713. Very
    // flat pictures keep at least one row. The height must be computed before the width is
    // overwritten.
    tile.height = std::max<std::int64_t>(1, (tile.height * widest + tile.width / 2) / tile.width);
    tile.width = widest;
    tile.reduced = true;
    return tile;
}

namespace {

// Qt paints large images, and scales them smoothly, with threads of its own
// pool, and waits for them; where none can be started (too little memory)
// it would wait for ever. Strips of this many rows or fewer it paints on the
// calling thread.
constexpr int kStripRows = 64;

// The picture reduced to width x height by averaging, for each pixel of the
// result, the block of pixels it stands for: what Qt's smooth scaling does,
// here on the calling thread. Rows of the block are a picture's rows from
// y * height / h on, columns likewise.
QImage ReducedByAveraging(const QImage& picture, int width, int height)
{
    const QImage source = picture.convertToFormat(QImage::Format_RGB888);
    QImage reduced(width, height, QImage::Format_RGB888);
    if (source.isNull() || reduced.isNull()) return {};
    const auto span = [](int i, int from, int to) {
        const int first = static_cast<int>(std::int64_t{i} * from / to);
        const int last = static_cast<int>(std::int64_t{i + 1} * from / to);
        return std::pair{first, std::max(last, first + 1)};
    };
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        const auto [top, bottom] = span(y, source.height(), height);
        std::fill(sums.begin(), sums.end(), 0);
        for (int row = top; row < bottom; ++row) {
            const uchar* line = source.constScanLine(row);
            for (int x = 0; x < width; ++x) {
                const auto [left, right] = span(x, source.width(), width);
                for (int column = left; column < right; ++column)
                    for (int c = 0; c < 3; ++c) sums[std::size_t(x) * 3 + std::size_t(c)] += line[column * 3 + c];
            }
        }
        uchar* out = reduced.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const auto [left, right] = span(x, source.width(), width);
            const std::uint64_t count = std::uint64_t(right - left) * std::uint64_t(bottom - top);
            for (int c = 0; c < 3; ++c)
                out[x * 3 + c] = static_cast<uchar>((sums[std::size_t(x) * 3 + std::size_t(c)] + count / 2) / count);
        }
    }
    return reduced;
}

// Paints the picture at `at`, a strip of rows at a time.
void DrawInStrips(QPainter& painter, QPoint at, const QImage& picture)
{
    for (int top = 0; top < picture.height(); top += kStripRows)
        painter.drawImage(at + QPoint(0, top), picture,
                          QRect(0, top, picture.width(), std::min(kStripRows, picture.height() - top)));
}

}  // namespace

QImage RenderContactSheet(const std::vector<SheetTile>& tiles, std::int32_t width, std::int32_t height,
                          const std::optional<ZoomRegion>& zoom, const SheetTileSize& tile,
                          const std::vector<std::string>& caption)
{
    const std::int64_t tileWidth = tile.width;
    const std::int64_t tileHeight = tile.height;
    const std::int64_t cellWidth = std::max<std::int64_t>(tileWidth, kSheetMinCellWidth);
    const std::int64_t cellHeight = tileHeight + kSheetLabelHeight;
    const std::int64_t sheetWidth = kSheetColumns * cellWidth + (kSheetColumns + 1) * kSheetMargin;
    const std::int64_t sheetHeight = kSheetRows * cellHeight + (kSheetRows + 1) * kSheetMargin;
    // Qt addresses pixels with int; four bytes a pixel must stay below 2^31.
    if (sheetWidth * sheetHeight * 4 > std::int64_t{INT32_MAX}) return {};

    QImage sheet(int(sheetWidth), int(sheetHeight), QImage::Format_RGB32);
    if (sheet.isNull()) return sheet;
    sheet.fill(QColor(236, 236, 236));

    QPainter painter(&sheet);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::black);

    auto cellOrigin = [&](std::size_t index) {
        const auto column = std::int64_t(index % kSheetColumns);
        const auto row = std::int64_t(index / kSheetColumns);
        return QPoint(int(kSheetMargin + column * (cellWidth + kSheetMargin)),
                      int(kSheetMargin + row * (cellHeight + kSheetMargin)));
    };
    for (std::size_t i = 0; i < tiles.size() && i < kSheetColumns * kSheetRows; ++i) {
        QImage picture = ToQImage(tiles[i].pixels, width, height);
        // A region is enlarged without smoothing, so that single pixels stay
        // visible; a whole picture that is reduced is smoothed.
        if (zoom)
            picture = EnlargedNearest(picture, QRect(zoom->x, zoom->y, zoom->width, zoom->height),
                                      QSize(int(tileWidth), int(tileHeight)));
        else if (tile.reduced)
            picture = ReducedByAveraging(picture, int(tileWidth), int(tileHeight));
        if (picture.isNull()) return {};
        const QPoint origin = cellOrigin(i);
        DrawInStrips(painter, origin + QPoint(int((cellWidth - tileWidth) / 2), 0), picture);
        const QRect label(origin.x(), int(origin.y() + tileHeight), int(cellWidth), kSheetLabelHeight);
        painter.drawText(label, Qt::AlignCenter, QString::fromStdString(tiles[i].label));
    }
    if (tiles.size() < kSheetColumns * kSheetRows) {
        const QPoint origin = cellOrigin(tiles.size());
        QString text;
        for (const std::string& line : caption) text += QString::fromStdString(line) + QLatin1Char('\n');
        painter.drawText(QRect(origin, QSize(int(cellWidth), int(cellHeight))).adjusted(6, 6, -6, -6),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, text.trimmed());
    }
    painter.end();
    return sheet;
}
