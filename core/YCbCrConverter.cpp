#include "YCbCrConverter.h"

#include <utility>

#include "ColourTables.h"
#include "Kernels.h"

namespace {

// Every byte of these buffers is written by the kernels, so they start
// uninitialised.
std::unique_ptr<std::uint8_t[]> NewBuffer(std::size_t bytes)
{
    return std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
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
    const auto scheme = FindSamplingScheme(strScheme);
    if (pSource == nullptr || !scheme || nWidth < 0 || nHeight < 0) return false;

    // The new planes are complete before any member changes.
    const std::size_t bytes = Bytes(nWidth, nHeight);
    auto y = NewBuffer(bytes);
    auto cb = NewBuffer(bytes);
    auto cr = NewBuffer(bytes);
    kernels::ConvertRows(pSource, nWidth, 0, nHeight, y.get(), cb.get(), cr.get());

    m_nHeight = nHeight;
    m_nWidth = nWidth;
    m_nVertKeep = scheme->nVertKeep;
    m_nHorzKeep = scheme->nHorzKeep;
    // Exact in double for every size a picture can have: keep x size / 4,
    // rounded down.
    m_nSubWidth = static_cast<std::int32_t>((m_nHorzKeep * 0.25) * m_nWidth);
    m_nSubHeight = static_cast<std::int32_t>((0.25 * m_nVertKeep) * m_nHeight);
    m_pY = std::move(y);
    m_pCb = std::move(cb);
    m_pCr = std::move(cr);
    return true;
}

std::unique_ptr<std::uint8_t[]> CYCbCrConverter::Subsample(const std::uint8_t* plane) const
{
    auto sub = NewBuffer(SubPlaneBytes());
    kernels::SubsampleRows(plane, m_nWidth, m_nSubWidth, HorzStep(), VertStep(), 0, m_nSubHeight, sub.get());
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
    // All three buffers are made first, so a failed allocation changes nothing.
    auto cbSub = Subsample(m_pCb.get());
    auto crSub = Subsample(m_pCr.get());
    auto recon = NewBuffer(PlaneBytes());
    kernels::ReconstructRows(m_pY.get(), cbSub.get(), crSub.get(), m_nWidth, m_nSubWidth, m_nSubHeight, HorzStep(),
                             VertStep(), 0, m_nHeight, recon.get());
    m_pCbSub = std::move(cbSub);
    m_pCrSub = std::move(crSub);
    m_pRecon = std::move(recon);
}
