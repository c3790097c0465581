#include "YCbCrConverter.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "ColourTables.h"
#include "ConversionKernels.h"
#include "ConversionPasses.h"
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

    // The planes are complete before any member changes size.
    const Geometry g = fast_kernels::SchemeGeometry(nWidth, nHeight, *scheme);
    const std::size_t bytes = Bytes(nWidth, nHeight);
    const Source source{pSource, bytes};
    Output y(m_pY, m_madeY, bytes, source);
    Output cb(m_pCb, m_madeCb, bytes, source);
    Output cr(m_pCr, m_madeCr, bytes, source);
    const fast_kernels::Passes& passes = fast_kernels::ActivePasses();
    runBands(nHeight, [&](std::int32_t rowBegin, std::int32_t rowEnd) {
        passes.convert(g, pSource, rowBegin, rowEnd, y.get(), cb.get(), cr.get());
    });

    TakeGeometry(nWidth, nHeight, scheme->nVertKeep, scheme->nHorzKeep, g.subWidth, g.subHeight);
    m_conversion = kClassicConversion;
    y.Commit();
    cb.Commit();
    cr.Commit();
    return true;
}

bool CYCbCrConverter::Convert(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                              std::wstring strScheme, const Conversion& conversion, const BandRunner& runBands)
{
    if (conversion.IsClassic()) return Convert(pSource, nWidth, nHeight, std::move(strScheme), runBands);
    return ConvertOther(pSource, nWidth, nHeight, strScheme, conversion, runBands, false);
}

bool CYCbCrConverter::ConvertAndReconstruct(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                                            std::wstring strScheme, const Conversion& conversion,
                                            const BandRunner& runBands)
{
    if (conversion.IsClassic()) return ConvertAndReconstruct(pSource, nWidth, nHeight, std::move(strScheme), runBands);
    return ConvertOther(pSource, nWidth, nHeight, strScheme, conversion, runBands, true);
}

bool CYCbCrConverter::ConvertOther(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                                   const std::wstring& strScheme, const Conversion& conversion,
                                   const BandRunner& runBands, bool reconstruct)
{
    const auto scheme = Accepted(pSource, nWidth, nHeight, strScheme);
    if (!scheme) return false;

    // Every buffer is found before anything is written.
    const Geometry g = conversion_kernels::ConversionGeometry(conversion, nWidth, nHeight, *scheme);
    const std::size_t bytes = Bytes(nWidth, nHeight), subBytes = Bytes(g.subWidth, g.subHeight);
    const Source source{pSource, bytes};
    Output y(m_pY, m_madeY, bytes, source);
    Output cb(m_pCb, m_madeCb, bytes, source);
    Output cr(m_pCr, m_madeCr, bytes, source);
    Output cbSub(m_pCbSub, m_madeCbSub, subBytes, source);
    Output crSub(m_pCrSub, m_madeCrSub, subBytes, source);
    std::optional<Output> recon;
    if (reconstruct) recon.emplace(m_pRecon, m_madeRecon, bytes, source);

    // Where each pixel's chroma comes from its own sub-row, one pass over
    // the bands; else each band's rows and samples, then (the filters
    // reading across bands) the rebuilt rows.
    const conversion_kernels::ConversionPasses& passes = conversion_kernels::ActiveConversionPasses();
    const bool onePass = recon && conversion.upsampler == Upsampler::Replicate;
    if (g.subHeight > 0)
        runBands(g.subHeight, [&](std::int32_t begin, std::int32_t end) {
            if (onePass)
                passes.pipeline(conversion, g, pSource, begin, end, y.get(), cb.get(), cr.get(), cbSub.get(),
                                crSub.get(), recon->get());
            else
                passes.convert(conversion, g, pSource, begin, end, y.get(), cb.get(), cr.get(), cbSub.get(),
                               crSub.get());
        });
    if (recon && !onePass && nHeight > 0)
        runBands(nHeight, [&](std::int32_t begin, std::int32_t end) {
            passes.rebuild(conversion, g, y.get(), cbSub.get(), crSub.get(), begin, end, recon->get());
        });

    TakeGeometry(nWidth, nHeight, scheme->nVertKeep, scheme->nHorzKeep, g.subWidth, g.subHeight);
    m_conversion = conversion;
    for (Output* out : {&y, &cb, &cr, &cbSub, &crSub}) out->Commit();
    if (recon) recon->Commit();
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

// The classic conversion subsamples a full chroma plane on request; the
// others made their subsampled planes in Convert.
std::uint8_t* CYCbCrConverter::Subsample(const std::unique_ptr<std::uint8_t[]>& plane,
                                         std::unique_ptr<std::uint8_t[]>& sub, MadeBlock& made, std::int32_t* pWidth,
                                         std::int32_t* pHeight)
{
    if (m_conversion.IsClassic()) {
        Output out(sub, made, SubPlaneBytes());
        fast_kernels::ActivePasses().subsample(GeometryOf(*this), plane.get(), 0, m_nSubHeight, out.get());
        out.Commit();
    }
    *pWidth = m_nSubWidth;
    *pHeight = m_nSubHeight;
    return sub.get();
}

std::uint8_t* CYCbCrConverter::SubsampleCb(std::int32_t* pWidth, std::int32_t* pHeight)
{
    return Subsample(m_pCb, m_pCbSub, m_madeCbSub, pWidth, pHeight);
}

std::uint8_t* CYCbCrConverter::SubsampleCr(std::int32_t* pWidth, std::int32_t* pHeight)
{
    return Subsample(m_pCr, m_pCrSub, m_madeCrSub, pWidth, pHeight);
}

void CYCbCrConverter::Reconstruct()
{
    Reconstruct(RunOnCallingThread);
}

void CYCbCrConverter::Reconstruct(const BandRunner& runBands)
{
    if (!m_conversion.IsClassic()) {
        // From the subsampled planes that Convert made.
        Output recon(m_pRecon, m_madeRecon, PlaneBytes());
        const Geometry g = GeometryOf(*this);
        const conversion_kernels::ConversionPasses& passes = conversion_kernels::ActiveConversionPasses();
        if (m_nHeight > 0)
            runBands(m_nHeight, [&](std::int32_t begin, std::int32_t end) {
                passes.rebuild(m_conversion, g, m_pY.get(), m_pCbSub.get(), m_pCrSub.get(), begin, end, recon.get());
            });
        recon.Commit();
        return;
    }
    // Both subsampled planes and the picture in one pass over the bands; all
    // three buffers are found first, so a failed allocation changes nothing.
    Output cbSub(m_pCbSub, m_madeCbSub, SubPlaneBytes());
    Output crSub(m_pCrSub, m_madeCrSub, SubPlaneBytes());
    Output recon(m_pRecon, m_madeRecon, PlaneBytes());
    const Geometry g = GeometryOf(*this);
    const fast_kernels::Passes& passes = fast_kernels::ActivePasses();
    runBands(fast_kernels::BandUnits(g), [&](std::int32_t unitBegin, std::int32_t unitEnd) {
        passes.reconstruct(g, m_pY.get(), m_pCb.get(), m_pCr.get(), unitBegin, unitEnd, cbSub.get(), crSub.get(),
                           recon.get());
    });
    cbSub.Commit();
    crSub.Commit();
    recon.Commit();
}

bool CYCbCrConverter::ConvertAndReconstruct(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                                            std::wstring strScheme, const BandRunner& runBands)
{
    const auto scheme = Accepted(pSource, nWidth, nHeight, strScheme);
    if (!scheme) return false;

    // All six buffers are found before anything is written.
    const Geometry g = fast_kernels::SchemeGeometry(nWidth, nHeight, *scheme);
    const std::size_t bytes = Bytes(nWidth, nHeight), subBytes = Bytes(g.subWidth, g.subHeight);
    const Source source{pSource, bytes};
    Output y(m_pY, m_madeY, bytes, source);
    Output cb(m_pCb, m_madeCb, bytes, source);
    Output cr(m_pCr, m_madeCr, bytes, source);
    Output cbSub(m_pCbSub, m_madeCbSub, subBytes, source);
    Output crSub(m_pCrSub, m_madeCrSub, subBytes, source);
    Output recon(m_pRecon, m_madeRecon, bytes, source);
    const fast_kernels::Passes& passes = fast_kernels::ActivePasses();
    runBands(fast_kernels::BandUnits(g), [&](std::int32_t unitBegin, std::int32_t unitEnd) {
        passes.pipeline(g, pSource, unitBegin, unitEnd, y.get(), cb.get(), cr.get(), cbSub.get(), crSub.get(),
                        recon.get());
    });

    TakeGeometry(nWidth, nHeight, scheme->nVertKeep, scheme->nHorzKeep, g.subWidth, g.subHeight);
    m_conversion = kClassicConversion;
    for (Output* out : {&y, &cb, &cr, &cbSub, &crSub, &recon}) out->Commit();
    return true;
}
