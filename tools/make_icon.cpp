// Draws the application icon: a dark tile holding a small picture split into
// its three planes. The luma band keeps every pixel; the blue (Cb) and red
// (Cr) bands hold one sample for each 2 x 2 block, as 4:2:0 keeps them.
//
// The motif lies on an 8 x 8 grid, so every drawn size (16, 24, 32, 48 and
// 256 pixels) puts each cell on whole pixels and the small icons stay sharp.
// One table of cells gives both the scalable SVG and the PNGs.
//
// Usage: make_icon OUTPUT_FOLDER
// writes ortavel.svg and ortavel-16.png ... ortavel-256.png there.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <array>
#include <cstdio>

namespace {

constexpr int kGrid = 8;                // cells across the icon
constexpr double kCornerRadius = 1.25;  // in cells
constexpr int kSvgCell = 32;            // SVG units per cell: a 256-unit view box
constexpr std::array<int, 5> kSizes{16, 24, 32, 48, 256};

constexpr const char* kTileColour = "#263238";

struct Cell {
    int x, y, w, h;  // in grid cells
    const char* colour;
};

// clang-format off
constexpr Cell kCells[] = {
    // Y: full resolution, every pixel its own grey.
    {1, 1, 1, 1, "#fafafa"}, {2, 1, 1, 1, "#bdbdbd"},
    {1, 2, 1, 1, "#d4d4d4"}, {2, 2, 1, 1, "#7a7a7a"},
    {1, 3, 1, 1, "#9a9a9a"}, {2, 3, 1, 1, "#e6e6e6"},
    {1, 4, 1, 1, "#5c5c5c"}, {2, 4, 1, 1, "#b0b0b0"},
    {1, 5, 1, 1, "#c8c8c8"}, {2, 5, 1, 1, "#8c8c8c"},
    {1, 6, 1, 1, "#f0f0f0"}, {2, 6, 1, 1, "#a4a4a4"},
    // Cb: one blue sample for each 2 x 2 block.
    {3, 1, 2, 2, "#42a5f5"}, {3, 3, 2, 2, "#1565c0"}, {3, 5, 2, 2, "#90caf9"},
    // Cr: one red sample for each 2 x 2 block.
    {5, 1, 2, 2, "#ef5350"}, {5, 3, 2, 2, "#ffcdd2"}, {5, 5, 2, 2, "#c62828"},
};
// clang-format on

QByteArray Svg()
{
    const int size = kGrid * kSvgCell;
    QByteArray svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg +=
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">\n")
            .arg(size)
            .toUtf8();
    svg += "  <title>Ortavel</title>\n";
    svg += QStringLiteral("  <rect width=\"%1\" height=\"%1\" rx=\"%2\" fill=\"%3\"/>\n")
               .arg(size)
               .arg(kCornerRadius * kSvgCell)
               .arg(QLatin1String(kTileColour))
               .toUtf8();
    svg += "  <g shape-rendering=\"crispEdges\">\n";
    for (const Cell& c : kCells)
        svg += QStringLiteral("    <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>\n")
                   .arg(c.x * kSvgCell)
                   .arg(c.y * kSvgCell)
                   .arg(c.w * kSvgCell)
                   .arg(c.h * kSvgCell)
                   .arg(QLatin1String(c.colour))
                   .toUtf8();
    svg += "  </g>\n</svg>\n";
    return svg;
}

QImage Render(int size)
{
    const int unit = size / kGrid;
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Only the tile's rounded corners are smoothed; the cells fall on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, size, size), kCornerRadius * unit, kCornerRadius * unit);
    painter.fillPath(tile, QColor(QLatin1String(kTileColour)));
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const Cell& c : kCells)
        painter.fillRect(c.x * unit, c.y * unit, c.w * unit, c.h * unit, QColor(QLatin1String(c.colour)));
    painter.end();
    return image;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argc > 0 ? argv[0] : "make_icon");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists()) {
        std::fprintf(stderr, "make_icon: no folder %s\n", argv[1]);
        return 1;
    }
    bool ok = WriteFile(folder.filePath(QStringLiteral("ortavel.svg")), Svg());
    for (int size : kSizes)
        ok = Render(size).save(folder.filePath(QStringLiteral("ortavel-%1.png").arg(size)), "PNG") && ok;
    if (!ok) {
        std::fprintf(stderr, "make_icon: could not write the icons into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
