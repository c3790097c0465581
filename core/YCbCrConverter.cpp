#include "YCbCrConverter.h"

#include <cstdint>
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

// The bytes a call reads, so that no member it writes in place is read too.
struct Source {
    const std::uint8_t* data = nullptr;
    std::size_t bytes = 0;
};

bool Overlaps(const std::uint8_t* block, std::size_t bytes, Source source)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const auto sourceBegin = reinterpret_cast<std::uintptr_t>(source.data);
    return source.bytes > 0 && bytes > 0 && sourceBegin < begin + bytes && begin < sourceBegin + source.bytes;
}

// Where one call writes one member: into the block the member holds, when
// the converter made that block with the size needed and the call's source
// does not overlap it, else into a new block that the member takes when the
// call commits its results.
class Output {
public:
    Output(std::unique_ptr<std::uint8_t[]>& member, CYCbCrConverter::MadeBlock& made, std::size_t bytes,
           Source source = {})
        : m_member(member), m_made(made), m_bytes(bytes)
    {
        const bool reusable = member != nullptr && member.get() == made.pData && made.nBytes == bytes &&
                              !Overlaps(member.get(), bytes, source);
        if (!reusable) m_fresh = NewBuffer(bytes);
        m_data = reusable ? member.get() : m_fresh.get();
    }

    std::uint8_t* get() const { return m_data; }

    // The member takes its new block, if it needed one.
    void Commit()
    {
        if (m_fresh == nullptr) return;
        m_member = std::move(m_fresh);
        m_made = {m_member.get(), m_bytes};
    }

private:
    std::unique_ptr<std::uint8_t[]>& m_member;
    CYCbCrConverter::MadeBlock& m_made;
    std::size_t m_bytes;
    std::unique_ptr<std::uint8_t[]> m_fresh;
    std::uint8_t* m_data = nullptr;
};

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
    return Convert(pSource, nWidth, nHeight, std::move(strScheme), 1);
}

bool CYCbCrConverter::Convert(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                              std::wstring strScheme, unsigned nThreads)
{
    const auto scheme = FindSamplingScheme(strScheme);
    if (pSource == nullptr || !scheme || nWidth < 0 || nHeight < 0) return false;

    // The planes are complete before any member changes size.
    const std::size_t bytes = Bytes(nWidth, nHeight);
    const Source source{pSource, bytes};
    Output y(m_pY, m_madeY, bytes, source);
    Output cb(m_pCb, m_madeCb, bytes, source);
    Output cr(m_pCr, m_madeCr, bytes, source);
    const KernelPath path = fast_kernels::ActivePath();
    RunInBands(nHeight, nThreads, [&](std::int32_t rowBegin, std::int32_t rowEnd) {
        if (path == KernelPath::Reference) {
            kernels::ConvertRows(pSource, nWidth, rowBegin, rowEnd, y.get(), cb.get(), cr.get());
        } else {
            fast_kernels::ConvertPixels(fast_kernels::KernelsFor(path), pSource, Pixels(nWidth, rowBegin),
                                        Pixels(nWidth, rowEnd), y.get(), cb.get(), cr.get());
        }
    });

    const auto g = GeometryOf(nWidth, nHeight, scheme->nVertKeep, scheme->nHorzKeep);
    TakeGeometry(nWidth, nHeight, scheme->nVertKeep, scheme->nHorzKeep, g.subWidth, g.subHeight);
    y.Commit();
    cb.Commit();
    cr.Commit();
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

void CYCbCrConverter::Subsample(const std::uint8_t* plane, std::uint8_t* sub) const
{
    const KernelPath path = fast_kernels::ActivePath();
    if (path == KernelPath::Reference) {
        kernels::SubsampleRows(plane, m_nWidth, m_nSubWidth, HorzStep(), VertStep(), 0, m_nSubHeight, sub);
    } else {
        const fast_kernels::Geometry g{m_nWidth, m_nHeight, m_nSubWidth, m_nSubHeight, HorzStep(), VertStep()};
        fast_kernels::SubsampleBand(fast_kernels::KernelsFor(path), g, plane, 0, m_nSubHeight, sub);
    }
}

std::uint8_t* CYCbCrConverter::SubsampleCb(std::int32_t* pWidth, std::int32_t* pHeight)
{
    Output sub(m_pCbSub, m_madeCbSub, SubPlaneBytes());
    Subsample(m_pCb.get(), sub.get());
    sub.Commit();
    *pWidth = m_nSubWidth;
    *pHeight = m_nSubHeight;
    return m_pCbSub.get();
}

std::uint8_t* CYCbCrConverter::SubsampleCr(std::int32_t* pWidth, std::int32_t* pHeight)
{
    Output sub(m_pCrSub, m_madeCrSub, SubPlaneBytes());
    Subsample(m_pCr.get(), sub.get());
    sub.Commit();
    *pWidth = m_nSubWidth;
    *pHeight = m_nSubHeight;
    return m_pCrSub.get();
}

void CYCbCrConverter::Reconstruct()
{
    Reconstruct(1);
}

void CYCbCrConverter::Reconstruct(unsigned nThreads)
{
    // All three buffers are found first, so a failed allocation changes nothing.
    Output cbSub(m_pCbSub, m_madeCbSub, SubPlaneBytes());
    Output crSub(m_pCrSub, m_madeCrSub, SubPlaneBytes());
    Output recon(m_pRecon, m_madeRecon, PlaneBytes());
    const KernelPath path = fast_kernels::ActivePath();
    if (path == KernelPath::Reference) {
        Subsample(m_pCb.get(), cbSub.get());
        Subsample(m_pCr.get(), crSub.get());
        const std::int32_t vstep = VertStep();
        RunInBands(m_nHeight, nThreads, [&](std::int32_t rowBegin, std::int32_t rowEnd) {
            kernels::ReconstructRows(m_pY.get(), cbSub.get(), crSub.get(), m_nWidth, m_nSubWidth, m_nSubHeight,
                                     HorzStep(), vstep, rowBegin, rowEnd, recon.get());
        });
    } else {
        // Both subsampled planes and the picture in one pass: each chunk of a
        // row pair is subsampled and rebuilt while it is in the cache.
        const fast_kernels::Geometry g{m_nWidth, m_nHeight, m_nSubWidth, m_nSubHeight, HorzStep(), VertStep()};
        const auto& k = fast_kernels::KernelsFor(path);
        RunInBands(fast_kernels::BandUnits(g), nThreads, [&](std::int32_t unitBegin, std::int32_t unitEnd) {
            fast_kernels::ReconstructBand(k, g, m_pY.get(), m_pCb.get(), m_pCr.get(), unitBegin, unitEnd, cbSub.get(),
                                          crSub.get(), recon.get());
        });
    }
    cbSub.Commit();
    crSub.Commit();
    recon.Commit();
}

bool CYCbCrConverter::ConvertAndReconstruct(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                                            std::wstring strScheme, unsigned nThreads)
{
    const auto scheme = FindSamplingScheme(strScheme);
    if (pSource == nullptr || !scheme || nWidth < 0 || nHeight < 0) return false;

    // All six buffers are found before anything is written.
    const auto g = GeometryOf(nWidth, nHeight, scheme->nVertKeep, scheme->nHorzKeep);
    const std::size_t bytes = Bytes(nWidth, nHeight), subBytes = Bytes(g.subWidth, g.subHeight);
    const Source source{pSource, bytes};
    Output y(m_pY, m_madeY, bytes, source);
    Output cb(m_pCb, m_madeCb, bytes, source);
    Output cr(m_pCr, m_madeCr, bytes, source);
    Output cbSub(m_pCbSub, m_madeCbSub, subBytes, source);
    Output crSub(m_pCrSub, m_madeCrSub, subBytes, source);
    Output recon(m_pRecon, m_madeRecon, bytes, source);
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
        RunInBands(fast_kernels::BandUnits(g), nThreads, [&](std::int32_t unitBegin, std::int32_t unitEnd) {
            fast_kernels::PipelineBand(k, g, pSource, unitBegin, unitEnd, y.get(), cb.get(), cr.get(), cbSub.get(),
                                       crSub.get(), recon.get());
        });
    }

    TakeGeometry(nWidth, nHeight, scheme->nVertKeep, scheme->nHorzKeep, g.subWidth, g.subHeight);
    for (Output* out : {&y, &cb, &cr, &cbSub, &crSub, &recon}) out->Commit();
    return true;
}
