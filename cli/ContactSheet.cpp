#include "ContactSheet.h"

#include <QFont>
#include <QPainter>
#include <algorithm>

#include "Picture.h"

QImage RenderContactSheet(const std::vector<SheetTile>& tiles, std::int32_t width, std::int32_t height,
                          const std::optional<ZoomRegion>& zoom, const std::vector<std::string>& caption)
{
    const std::int64_t tileWidth = zoom ? std::int64_t{zoom->width} * zoom->factor : width;
    const std::int64_t tileHeight = zoom ? std::int64_t{zoom->height} * zoom->factor : height;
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
        QImage tile = ToQImage(tiles[i].pixels, width, height);
        if (zoom)
            tile = tile.copy(zoom->x, zoom->y, zoom->width, zoom->height)
                       .scaled(int(tileWidth), int(tileHeight), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (tile.isNull()) return {};
        const QPoint origin = cellOrigin(i);
        painter.drawImage(origin + QPoint(int((cellWidth - tileWidth) / 2), 0), tile);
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
