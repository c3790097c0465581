// The contact sheet: the original and its reconstructions side by side, each
// tile labelled, as one picture to put into slides or reports.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A region of the picture in the order a viewer sees it (x from the left, y
// from the top), shown enlarged `factor` times with nearest-neighbour.
struct ZoomRegion {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t factor = 8;
};

// A picture to show: packed BGR, bottom row first, of the sheet's size.
struct SheetTile {
    std::string label;
    const std::uint8_t* pixels = nullptr;
};

// Layout: four columns of cells, two rows; a cell is the tile (picture or
// enlarged region) above a label strip, at least kSheetMinCellWidth wide, and
// cells are kSheetMargin apart and from the border. The eighth cell holds the
// caption lines.
inline constexpr int kSheetColumns = 4;
inline constexpr int kSheetRows = 2;
inline constexpr int kSheetMargin = 8;
inline constexpr int kSheetLabelHeight = 24;
inline constexpr int kSheetMinCellWidth = 160;

// Gives a null image when the sheet cannot be had (too large for memory).
// The zoom region must lie inside the picture.
QImage RenderContactSheet(const std::vector<SheetTile>& tiles, std::int32_t width, std::int32_t height,
                          const std::optional<ZoomRegion>& zoom, const std::vector<std::string>& caption);
