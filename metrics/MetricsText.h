// The metrics as tables show them, with the same digits wherever they are
// read: PSNR to two decimals ("inf" for an identical channel), SSIM to four
// (never "1.0000" for pictures that differ), shares as percentages (never
// "0.00%" for a share above none nor "100.00%" for one below all).
#pragma once

#include <string>

#include "ColourTables.h"

std::string DecibelsText(double psnr);
std::string SsimText(double ssim);
std::string ShareText(double share);

// The bits a pixel keeps under a scheme: 8 for Y and 16 x the share of the
// two chroma planes kept.
int BitsPerPixel(const SamplingScheme& scheme);
