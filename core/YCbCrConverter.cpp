#include "YCbCrConverter.h"

#include <utility>

#include "ColourTables.h"
#include "FastKernels.h"
#include "Kernels.h"
#include "Parallel.h"
#include "PlaneBuffer.h"

namespace {

using fast_kernels::KernelPath;

// Every byte of these buffers is written by the kernels, so they start
// uninitialised.
std::unique_ptr<std::uint8_t[]> NewBuffer(std::size_t bytes)
{
    return NewPlaneBuffer(bytes);
}

std::size_t Pixels(std::int32_t width, std::int32_t rows)
{
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
}

// The sizes of a conversion of a nWidth x nHeight picture under a scheme.
fast_kernels::Geometry GeometryOf(std::int32_t nWidth, std::int32_t nHeight, std::int32_t nVertKeep,
                                  std::int32_t nHorzKeep)
{
    // Exact in double for every size a picture can have: keep x size / 4,
    // rounded down.
    return {nWidth,
            nHeight,
            static_cast<std::int32_t>((nHorzKeep * 0.25) * nWidth),
            static_cast<std::int32_t>((0.25 * nVertKeep) * nHeight),
            4 / nHorzKeep,
            4 / nVertKeep};
}

}  // namespace

CYCbCrConverter::~CYCbCrConverter()
{
    m_pY.reset();
    m_pCb.reset();
    m_pCr.reset();
    m_pCbSub.reset();
    m_pCrSub.reset();
    m_pRecon.reset();
}

bool CYCbCrConverter::Convert(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                              std::wstring strScheme)
{
    return Convert(pSource, nWidth, nHeight, std::move(strScheme), RunOnCallingThread);
}

bool CYCbCrConverter::Convert(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                              std::wstring strScheme, const BandRunner& runBands)
{
    const auto scheme = FindSamplingScheme(strScheme);
    if (pSource == nullptr || !scheme || nWidth < 0 || nHeight < 0) return false;

    // The new planes are complete before any member changes.
    const std::size_t bytes = Bytes(nWidth, nHeight);
    auto y = NewBuffer(bytes);
    auto cb = NewBuffer(bytes);
    auto cr = NewBuffer(bytes);
    const KernelPath path = fast_kernels::ActivePath();
    runBands(nHeight, [&](std::int32_t rowBegin, std::int32_t rowEnd) {
        if (path == KernelPath::Reference) {
            kernels::ConvertRows(pSource, nWidth, rowBegin, rowEnd, y.get(), cb.get(), cr.get());
        } else {
            fast_kernels::ConvertPixels(fast_kernels::KernelsFor(path), pSource, Pixels(nWidth, rowBegin),
                                        Pixels(nWidth, rowEnd), y.get(), cb.get(), cr.get());
        }
    });

    const auto g = GeometryOf(nWidth, nHeight, scheme->nVertKeep, scheme->nHorzKeep);
    TakeGeometry(nWidth, nHeight, scheme->nVertKeep, scheme->nHorzKeep, g.subWidth, g.subHeight);
    m_pY = std::move(y);
    m_pCb = std::move(cb);
    m_pCr = std::move(cr);
    return true;
}

void CYCbCrConverter::TakeGeometry(std::int32_t nWidth, std::int32_t nHeight, std::int32_t nVertKeep,
                                   std::int32_t nHorzKeep, std::int32_t nSubWidth, std::int32_t nSubHeight)
{
    m_nHeight = nHeight;
    m_nWidth = nWidth;
    m_nVertKeep = nVertKeep;
    m_nHorzKeep = nHorzKeep;
    m_nSubWidth = nSubWidth;
    m_nSubHeight = nSubHeight;
}

std::unique_ptr<std::uint8_t[]> CYCbCrConverter::Subsample(const std::uint8_t* plane) const
{
    auto sub = NewBuffer(SubPlaneBytes());
    const KernelPath path = fast_kernels::ActivePath();
    if (path == KernelPath::Reference) {
        kernels::SubsampleRows(plane, m_nWidth, m_nSubWidth, HorzStep(), VertStep(), 0, m_nSubHeight, sub.get());
    } else {
        const fast_kernels::Geometry g{m_nWidth, m_nHeight, m_nSubWidth, m_nSubHeight, HorzStep(), VertStep()};
        fast_kernels::SubsampleBand(fast_kernels::KernelsFor(path), g, plane, 0, m_nSubHeight, sub.get());
    }
    return sub;
}

std::uint8_t* CYCbCrConverter::SubsampleCb(std::int32_t* pWidth, std::int32_t* pHeight)
{
    m_pCbSub = Subsample(m_pCb.get());
    *pWidth = m_nSubWidth;
    *pHeight = m_nSubHeight;
    return m_pCbSub.get();
}

std::uint8_t* CYCbCrConverter::SubsampleCr(std::int32_t* pWidth, std::int32_t* pHeight)
{
    m_pCrSub = Subsample(m_pCr.get());
    *pWidth = m_nSubWidth;
    *pHeight = m_nSubHeight;
    return m_pCrSub.get();
}

void CYCbCrConverter::Reconstruct()
{
    Reconstruct(RunOnCallingThread);
}

void CYCbCrConverter::Reconstruct(const BandRunner& runBands)
{
    const KernelPath path = fast_kernels::ActivePath();
    if (path == KernelPath::Reference) {
        // All three buffers are made first, so a failed allocation changes nothing.
        auto cbSub = Subsample(m_pCb.get());
        auto crSub = Subsample(m_pCr.get());
        auto recon = NewBuffer(PlaneBytes());
        const std::int32_t vstep = VertStep();
        runBands(m_nHeight, [&](std::int32_t rowBegin, std::int32_t rowEnd) {
            kernels::ReconstructRows(m_pY.get(), cbSub.get(), crSub.get(), m_nWidth, m_nSubWidth, m_nSubHeight,
                                     HorzStep(), vstep, rowBegin, rowEnd, recon.get());
        });
        m_pCbSub = std::move(cbSub);
        m_pCrSub = std::move(crSub);
        m_pRecon = std::move(recon);
        return;
    }

    // Both subsampled planes and the picture in one pass: each chunk of a
    // row pair is subsampled and rebuilt while it is in the cache.
    auto cbSub = NewBuffer(SubPlaneBytes());
    auto crSub = NewBuffer(SubPlaneBytes());
    auto recon = NewBuffer(PlaneBytes());
    const fast_kernels::Geometry g{m_nWidth, m_nHeight, m_nSubWidth, m_nSubHeight, HorzStep(), VertStep()};
    const auto& k = fast_kernels::KernelsFor(path);
    runBands(fast_kernels::BandUnits(g), [&](std::int32_t unitBegin, std::int32_t unitEnd) {
        fast_kernels::ReconstructBand(k, g, m_pY.get(), m_pCb.get(), m_pCr.get(), unitBegin, unitEnd, cbSub.get(),
                                      crSub.get(), recon.get());
    });
    m_pCbSub = std::move(cbSub);
    m_pCrSub = std::move(crSub);
    m_pRecon = std::move(recon);
}

bool CYCbCrConverter::ConvertAndReconstruct(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                                            std::wstring strScheme, const BandRunner& runBands)
{
    const auto scheme = FindSamplingScheme(strScheme);
    if (pSource == nullptr || !scheme || nWidth < 0 || nHeight < 0) return false;

    // All six buffers are made before any member changes.
    const auto g = GeometryOf(nWidth, nHeight, scheme->nVertKeep, scheme->nHorzKeep);
    const std::size_t bytes = Bytes(nWidth, nHeight), subBytes = Bytes(g.subWidth, g.subHeight);
    auto y = NewBuffer(bytes);
    auto cb = NewBuffer(bytes);
    auto cr = NewBuffer(bytes);
    auto cbSub = NewBuffer(subBytes);
    auto crSub = NewBuffer(subBytes);
    auto recon = NewBuffer(bytes);
    const KernelPath path = fast_kernels::ActivePath();
    if (path == KernelPath::Reference) {
        // The plain passes, one after another.
        kernels::ConvertRows(pSource, nWidth, 0, nHeight, y.get(), cb.get(), cr.get());
        kernels::SubsampleRows(cb.get(), nWidth, g.subWidth, g.hstep, g.vstep, 0, g.subHeight, cbSub.get());
        kernels::SubsampleRows(cr.get(), nWidth, g.subWidth, g.hstep, g.vstep, 0, g.subHeight, crSub.get());
        kernels::ReconstructRows(y.get(), cbSub.get(), crSub.get(), nWidth, g.subWidth, g.subHeight, g.hstep, g.vstep,
                                 0, nHeight, recon.get());
    } else {
        const auto& k = fast_kernels::KernelsFor(path);
        runBands(fast_kernels::BandUnits(g), [&](std::int32_t unitBegin, std::int32_t unitEnd) {
            fast_kernels::PipelineBand(k, g, pSource, unitBegin, unitEnd, y.get(), cb.get(), cr.get(), cbSub.get(),
                                       crSub.get(), recon.get());
        });
    }

    TakeGeometry(nWidth, nHeight, scheme->nVertKeep, scheme->nHorzKeep, g.subWidth, g.subHeight);
    m_pY = std::move(y);
    m_pCb = std::move(cb);
    m_pCr = std::move(cr);
    m_pCbSub = std::move(cbSub);
    m_pCrSub = std::move(crSub);
    m_pRecon = std::move(recon);
    return true;
}
