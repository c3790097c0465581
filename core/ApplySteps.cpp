/*
 * Each display image gets its own copy of the converter's pixels through SetPixels, so later work
 * in the converter does not alter what is shown.
 */
#include "ApplySteps.h"

#include "ColourTables.h"

bool ShowComponent(CYCbCrConverter& converter, std::wstring_view strImageType, CBmpImage& compressed)
{
    std::int32_t w = 0, h = 0;
    if (strImageType == kComponentY) {
        compressed.SetPixels(converter.m_pY.get(), &converter.m_nWidth, &converter.m_nHeight);
    } else if (strImageType == kComponentCb) {
        // This call must come before SetPixels, which reads the plane's size from w and h.
        const std::uint8_t* plane = converter.SubsampleCb(&w, &h);
        compressed.SetPixels(plane, &w, &h);
    } else if (strImageType == kComponentCr) {
        const std::uint8_t* plane = converter.SubsampleCr(&w, &h);
        compressed.SetPixels(plane, &w, &h);
    } else {
        return false;
    }
    return true;
}

void ShowReconstruction(CYCbCrConverter& converter, CBmpImage& reconstructed)
{
    // Runs first, because the next line copies m_pRecon.
    converter.Reconstruct();
    reconstructed.SetPixels(converter.m_pRecon.get(), &converter.m_nWidth, &converter.m_nHeight);
}
