// The imaging steps of one Apply, without any painting, so that the dialog
// and the command-line tool give the same bytes for the same choice.
#pragma once

#include <string_view>

#include "BmpImage.h"
#include "YCbCrConverter.h"

// Gives the compressed display image the chosen component of a converted
// picture: the full-size Y plane for "Y", the subsampled plane for "Cb" or
// "Cr" (built here). Any other text leaves the image as it is and gives false.
bool ShowComponent(CYCbCrConverter& converter, std::wstring_view strImageType, CBmpImage& compressed);

// Rebuilds the picture and gives the reconstructed display image a copy of it.
void ShowReconstruction(CYCbCrConverter& converter, CBmpImage& reconstructed);
