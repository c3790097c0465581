// The one nearest-neighbour enlargement of the project: the dialog's panes,
// its zoom windows and the command line's contact sheet show single pixels
// as blocks through it.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

// The `part` of `picture` (a rectangle inside it) stretched to `size`
// without smoothing: each pixel of the result takes the colour of the
// picture pixel its centre falls on, so an enlargement by a whole factor
// repeats each pixel as a square block. A null image when `part` is empty or
// the result cannot be had.
QImage EnlargedNearest(const QImage& picture, QRect part, QSize size);
