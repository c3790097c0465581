// The work of one Apply, done away from the interface's thread: the source
// converted, the chosen component and the picture rebuilt from the
// subsampled chroma, as pictures the panes can show. Reads nothing but the
// request, so another thread may run it while the dialog goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Conversion.h"
#include "Parallel.h"
#include "pane/PanePicture.h"

struct ApplyRequest {
    PanePicture source;
    std::wstring imageType;  // "Y", "Cb" or "Cr"
    std::wstring scheme;     // one of the six scheme names
    Conversion conversion = kClassicConversion;
    // Set when a later request makes this one's result of no use.
    std::shared_ptr<std::atomic<bool>> pCancelled = std::make_shared<std::atomic<bool>>(false);
};

struct ApplyResult {
    PanePicture compressed;     // the chosen component: the Y plane, or the subsampled Cb or Cr plane
    PanePicture reconstructed;  // the picture rebuilt from the full Y plane and both subsampled planes
    bool bOutOfMemory = false;  // the work could not have its memory; nothing else is set
    bool bCancelled = false;    // given up half-way; nothing else is set
};

// What one Apply allocates for each pixel of its source: the converter's
// three full-size planes of grey triples (9 bytes), two subsampled planes at
// most as large (6) and the rebuilt picture (3). The panes take the planes
// over without a copy.
inline constexpr std::uint64_t kApplyBytesPerPixel = 18;

// Does the work with the rows in bands handed to `runBands`. The bytes are
// those of the converter on the calling thread. Throws nothing.
ApplyResult RunApply(const ApplyRequest& request, const BandRunner& runBands);
