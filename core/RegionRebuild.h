// Part of a rebuilt picture without the full-size planes: the pixels that
// Convert followed by Reconstruct would leave in m_pRecon for a region of the
// picture, worked out from the source rows and columns that region depends on
// alone. A caller that measures a picture region by region (several schemes
// at once, on many threads) never holds a whole plane or reconstruction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Conversion.h"
#include "FastKernels.h"

namespace fast_kernels {

// Rows [row, row + rows) and columns [column, column + columns) of a picture.
struct Region {
    std::int32_t row, rows, column, columns;
};

// Writes the rebuilt pixels of the region (inside the picture of g) into
// out, packed BGR rows of region.columns pixels, outStride bytes apart.
// The bytes are those of the converter's m_pRecon on any kernel path.
void RebuildRegion(const SpanKernels& k, const Geometry& g, const std::uint8_t* bgr, const Region& region,
                   std::uint8_t* out, std::size_t outStride);

// The same under any conversion, g as ConversionGeometry gives it: the
// classic one on the active path's span kernels, the others with the plain
// kernels' arithmetic (ConversionRegion.cpp), each chroma sample the region
// takes made once from the source around it.
void RebuildRegion(const Conversion& conversion, const Geometry& g, const std::uint8_t* bgr, const Region& region,
                   std::uint8_t* out, std::size_t outStride);

}  // namespace fast_kernels
