#include "YCbCrConverter.h"

#include <optional>
#include <utility>

#include "ColourTables.h"
#include "FastKernels.h"
#include "Parallel.h"
#include "PlaneBuffer.h"

namespace {

using fast_kernels::Geometry;

// Every byte of these buffers is written by the kernels, so they start
// uninitialised.
std::unique_ptr<std::uint8_t[]> NewBuffer(std::size_t bytes)
{
    return NewPlaneBuffer(bytes);
}

// The sizes and steps of a conversion of a nWidth x nHeight picture under a
// scheme.
Geometry GeometryOf(std::int32_t nWidth, std::int32_t nHeight, const SamplingScheme& scheme)
{
    // Exact in double for every size a picture can have: keep x size / 4,
    // rounded down.
    return {nWidth,
            nHeight,
            static_cast<std::int32_t>((scheme.nHorzKeep * 0.25) * nWidth),
            static_cast<std::int32_t>((0.25 * scheme.nVertKeep) * nHeight),
            scheme.nHorzStep,
            scheme.nVertStep};
}

// The geometry the converter holds, with the steps of its keep counts.
Geometry GeometryOf(const CYCbCrConverter& c)
{
    // The keep counts always hold a row of the table (see the header).
    const SamplingScheme scheme = FindSamplingScheme(c.m_nVertKeep, c.m_nHorzKeep).value();
    return {c.m_nWidth, c.m_nHeight, c.m_nSubWidth, c.m_nSubHeight, scheme.nHorzStep, scheme.nVertStep};
}

// The scheme of a conversion's arguments, or none where Convert refuses them.
std::optional<SamplingScheme> Accepted(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                                       const std::wstring& strScheme)
{
    if (pSource == nullptr || nWidth < 0 || nHeight < 0) return std::nullopt;
    return FindSamplingScheme(strScheme);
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
    const auto scheme = Accepted(pSource, nWidth, nHeight, strScheme);
    if (!scheme) return false;

    // The new planes are complete before any member changes.
    const Geometry g = GeometryOf(nWidth, nHeight, *scheme);
    const std::size_t bytes = Bytes(nWidth, nHeight);
    auto y = NewBuffer(bytes);
    auto cb = NewBuffer(bytes);
    auto cr = NewBuffer(bytes);
    const fast_kernels::Passes& passes = fast_kernels::ActivePasses();
    runBands(nHeight, [&](std::int32_t rowBegin, std::int32_t rowEnd) {
        passes.convert(g, pSource, rowBegin, rowEnd, y.get(), cb.get(), cr.get());
    });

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
    fast_kernels::ActivePasses().subsample(GeometryOf(*this), plane, 0, m_nSubHeight, sub.get());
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
    // Both subsampled planes and the picture in one pass over the bands; all
    // three buffers are made first, so a failed allocation changes nothing.
    auto cbSub = NewBuffer(SubPlaneBytes());
    auto crSub = NewBuffer(SubPlaneBytes());
    auto recon = NewBuffer(PlaneBytes());
    const Geometry g = GeometryOf(*this);
    const fast_kernels::Passes& passes = fast_kernels::ActivePasses();
    runBands(fast_kernels::BandUnits(g), [&](std::int32_t unitBegin, std::int32_t unitEnd) {
        passes.reconstruct(g, m_pY.get(), m_pCb.get(), m_pCr.get(), unitBegin, unitEnd, cbSub.get(), crSub.get(),
                           recon.get());
    });
    m_pCbSub = std::move(cbSub);
    m_pCrSub = std::move(crSub);
    m_pRecon = std::move(recon);
}

bool CYCbCrConverter::ConvertAndReconstruct(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                                            std::wstring strScheme, const BandRunner& runBands)
{
    const auto scheme = Accepted(pSource, nWidth, nHeight, strScheme);
    if (!scheme) return false;

    // All six buffers are made before any member changes.
    const Geometry g = GeometryOf(nWidth, nHeight, *scheme);
    const std::size_t bytes = Bytes(nWidth, nHeight), subBytes = Bytes(g.subWidth, g.subHeight);
    auto y = NewBuffer(bytes);
    auto cb = NewBuffer(bytes);
    auto cr = NewBuffer(bytes);
    auto cbSub = NewBuffer(subBytes);
    auto crSub = NewBuffer(subBytes);
    auto recon = NewBuffer(bytes);
    const fast_kernels::Passes& passes = fast_kernels::ActivePasses();
    runBands(fast_kernels::BandUnits(g), [&](std::int32_t unitBegin, std::int32_t unitEnd) {
        passes.pipeline(g, pSource, unitBegin, unitEnd, y.get(), cb.get(), cr.get(), cbSub.get(), crSub.get(),
                        recon.get());
    });

    TakeGeometry(nWidth, nHeight, scheme->nVertKeep, scheme->nHorzKeep, g.subWidth, g.subHeight);
    m_pY = std::move(y);
    m_pCb = std::move(cb);
    m_pCr = std::move(cr);
    m_pCbSub = std::move(cbSub);
    m_pCrSub = std::move(crSub);
    m_pRecon = std::move(recon);
    return true;
}
