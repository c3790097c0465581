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
// The narrowest sheet: every cell at its least width.
inline constexpr int kSheetMinWidth = kSheetColumns * kSheetMinCellWidth + (kSheetColumns + 1) * kSheetMargin;
// Wider sheets are reduced unless asked otherwise: common viewers and slides
// take pictures up to this width (4K), not a sheet four pictures wide.
inline constexpr std::int64_t kSheetDefaultMaxWidth = 3840;

// The size every tile is drawn at: the picture, or the zoomed region
// enlarged, reduced in proportion when the sheet would be wider than
// maxSheetWidth (at least kSheetMinWidth; 0 for no limit).
struct SheetTileSize {
    std::int64_t width = 0, height = 0;
    bool reduced = false;
};
SheetTileSize TileSizeFor(std::int32_t width, std::int32_t height, const std::optional<ZoomRegion>& zoom,
                          std::int64_t maxSheetWidth);

// Gives a null image when the sheet cannot be had (too large for memory).
// The zoom region must lie inside the picture.
QImage RenderContactSheet(const std::vector<SheetTile>& tiles, std::int32_t width, std::int32_t height,
                          const std::optional<ZoomRegion>& zoom, const SheetTileSize& tile,
                          const std::vector<std::string>& caption);
