#include "ContactSheet.h"

#include <QFont>
#include <QPainter>
#include <algorithm>

#include "Enlarge.h"
#include "Picture.h"

SheetTileSize TileSizeFor(std::int32_t width, std::int32_t height, const std::optional<ZoomRegion>& zoom,
                          std::int64_t maxSheetWidth)
{
    SheetTileSize tile{zoom ? std::int64_t{zoom->width} * zoom->factor : width,
                       zoom ? std::int64_t{zoom->height} * zoom->factor : height};
    if (maxSheetWidth <= 0) return tile;
    const std::int64_t widest = (maxSheetWidth - (kSheetColumns + 1) * kSheetMargin) / kSheetColumns;
    if (tile.width <= widest) return tile;
    tile.height = std::max<std::int64_t>(1, (tile.height * widest + tile.width / 2) / tile.width);
    tile.width = widest;
    tile.reduced = true;
    return tile;
}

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
            picture = picture.scaled(int(tileWidth), int(tileHeight), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (picture.isNull()) return {};
        const QPoint origin = cellOrigin(i);
        painter.drawImage(origin + QPoint(int((cellWidth - tileWidth) / 2), 0), picture);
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
