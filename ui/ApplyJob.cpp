#include "ApplyJob.h"

#include <new>

#include "ColourTables.h"
#include "YCbCrConverter.h"

namespace {

// Bands that are skipped once the request is cancelled: what they would
// have made is thrown away.
BandRunner Cancellable(const BandRunner& runBands, const std::atomic<bool>& cancelled)
{
    return [&runBands, &cancelled](std::int32_t count, const BandWork& work) {
        runBands(count, [&](std::int32_t begin, std::int32_t end) {
            if (!cancelled.load(std::memory_order_relaxed)) work(begin, end);
        });
    };
}

// The converter's plane of a component, taken over without a copy.
PanePicture TakeComponent(CYCbCrConverter& converter, std::wstring_view imageType)
{
    if (imageType == kComponentY)
        return PanePicture::Adopt(std::move(converter.m_pY), converter.m_nWidth, converter.m_nHeight);
    std::unique_ptr<std::uint8_t[]>& plane = imageType == kComponentCb ? converter.m_pCbSub : converter.m_pCrSub;
    return PanePicture::Adopt(std::move(plane), converter.m_nSubWidth, converter.m_nSubHeight);
}

}  // namespace

ApplyResult RunApply(const ApplyRequest& request, const BandRunner& runBands)
{
    ApplyResult result;
    const std::atomic<bool>& cancelled = *request.pCancelled;
    try {
        const PanePicture& source = request.source;
        CYCbCrConverter converter;
        // Without a picture, or with a scheme it does not know, the converter
        // makes nothing: the dialog never asks for that.
        const bool converted =
            converter.ConvertAndReconstruct(source.Pixels(), source.Width(), source.Height(), request.scheme,
                                            request.conversion, Cancellable(runBands, cancelled));
        if (!converted || cancelled.load()) {
            result.bCancelled = true;
            return result;
        }
        result.compressed = TakeComponent(converter, request.imageType);
        result.reconstructed =
            PanePicture::Adopt(std::move(converter.m_pRecon), converter.m_nWidth, converter.m_nHeight);
    } catch (const std::bad_alloc&) {
        result = ApplyResult{};
        result.bOutOfMemory = true;
    }
    return result;
}
