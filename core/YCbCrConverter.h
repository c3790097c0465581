// The working record of one Apply: the full-size Y, Cb and Cr planes of a
// picture, the two subsampled chroma planes, the rebuilt picture, their sizes
// and the keep counts of the chosen sampling scheme.
//
// Every buffer belongs to the converter. A pointer handed out stays valid
// until its member is rebuilt or the converter ends. Operations that fail to
// allocate throw std::bad_alloc and leave every member as it was.
//
// A member is rebuilt in the block it holds when the converter made that
// block and it has the size needed (a second Convert of the same size, the
// subsampled planes of Reconstruct after SubsampleCb): fresh memory costs its
// first writer a page fault every few kilobytes, about as much as the
// arithmetic. A pointer into a rebuilt member then stays valid, with the new
// content. A block that the source of the call overlaps is never written
// into; new blocks are all made before anything is written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "Conversion.h"
#include "Parallel.h"

class CYCbCrConverter {
public:
    std::unique_ptr<std::uint8_t[]> m_pY;  // full-size planes, m_nWidth x m_nHeight
    std::unique_ptr<std::uint8_t[]> m_pCb;
    std::unique_ptr<std::uint8_t[]> m_pCr;
    std::unique_ptr<std::uint8_t[]> m_pCrSub;  // subsampled planes, m_nSubWidth x m_nSubHeight
    std::unique_ptr<std::uint8_t[]> m_pCbSub;
    std::unique_ptr<std::uint8_t[]> m_pRecon;  // rebuilt BGR picture, m_nWidth x m_nHeight
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    std::int32_t m_nSubWidth = 0;
    std::int32_t m_nSubHeight = 0;
    // Keep counts always hold a row of the scheme table ("4:4:4" until the
    // first Convert), so no operation can run without valid steps.
    std::int32_t m_nVertKeep = 4;
    std::int32_t m_nHorzKeep = 4;
    // The conversion the planes were made with: the classic one unless the
    // last Convert was given another.
    Conversion m_conversion;

    CYCbCrConverter() = default;
    CYCbCrConverter(const CYCbCrConverter&) = delete;
    CYCbCrConverter& operator=(const CYCbCrConverter&) = delete;
    ~CYCbCrConverter();

    // Splits a packed BGR picture (at least nWidth x nHeight x 3 bytes) into
    // the three full-size planes and takes the keep counts and subsampled
    // size of the scheme. Gives false, changing nothing, for a null source, a
    // negative size or a scheme text that is not one of the six names.
    bool Convert(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight, std::wstring strScheme);

    // Builds the subsampled plane into m_pCbSub / m_pCrSub, reports its size
    // (width, then height) and gives the plane.
    std::uint8_t* SubsampleCb(std::int32_t* pWidth, std::int32_t* pHeight);
    std::uint8_t* SubsampleCr(std::int32_t* pWidth, std::int32_t* pHeight);

    // Rebuilds both subsampled planes, then the BGR picture in m_pRecon.
    void Reconstruct();

    // Convert and Reconstruct with their rows handed in bands to runBands,
    // which may spread them over threads. The bytes are those of the calls
    // above, however the rows are split.
    bool Convert(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight, std::wstring strScheme,
                 const BandRunner& runBands);
    void Reconstruct(const BandRunner& runBands);

    // Convert and ConvertAndReconstruct with a conversion of their own. With
    // any but the classic one the subsampled planes are rounded up (a last,
    // partial block has a sample), and Convert makes them at once, from the
    // source, as an encoder does (the bt filters work on the chroma before it
    // is rounded): SubsampleCb and SubsampleCr then give them, and
    // Reconstruct rebuilds the picture from them. The classic conversion
    // gives the bytes of the calls without one.
    bool Convert(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight, std::wstring strScheme,
                 const Conversion& conversion, const BandRunner& runBands = RunOnCallingThread);
    bool ConvertAndReconstruct(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                               std::wstring strScheme, const Conversion& conversion,
                               const BandRunner& runBands = RunOnCallingThread);

    // Convert followed by Reconstruct, done in one pass over the picture so
    // that the source is read once and every buffer written once. Leaves the
    // same members as the two calls; gives false, changing nothing, where
    // Convert would, and a failed allocation changes nothing either.
    bool ConvertAndReconstruct(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                               std::wstring strScheme, const BandRunner& runBands = RunOnCallingThread);

    std::size_t PlaneBytes() const { return Bytes(m_nWidth, m_nHeight); }
    std::size_t SubPlaneBytes() const { return Bytes(m_nSubWidth, m_nSubHeight); }

    // A block the converter made for a member, by address and size. (Public
    // only as a type, for the helpers of YCbCrConverter.cpp.)
    struct MadeBlock {
        const std::uint8_t* pData = nullptr;
        std::size_t nBytes = 0;
    };

private:
    MadeBlock m_madeY, m_madeCb, m_madeCr, m_madeCrSub, m_madeCbSub, m_madeRecon;

    // Bytes of a grey-triple plane. Where size_t is narrower than the
    // product (a 32-bit build) a size that does not fit is an allocation
    // that cannot be had, never a wrapped, smaller buffer.
    static std::size_t Bytes(std::int32_t width, std::int32_t height)
    {
        const std::uint64_t bytes = std::uint64_t{3} * static_cast<std::uint64_t>(std::max(width, 0)) *
                                    static_cast<std::uint64_t>(std::max(height, 0));
        if (bytes > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
        return static_cast<std::size_t>(bytes);
    }
    std::uint8_t* Subsample(const std::unique_ptr<std::uint8_t[]>& plane, std::unique_ptr<std::uint8_t[]>& sub,
                            MadeBlock& made, std::int32_t* pWidth, std::int32_t* pHeight);
    // The conversions other than the classic one (see Convert above).
    bool ConvertOther(const std::uint8_t* pSource, std::int32_t nWidth, std::int32_t nHeight,
                      const std::wstring& strScheme, const Conversion& conversion, const BandRunner& runBands,
                      bool reconstruct);
    // Takes the size of a converted picture and the keep counts and
    // subsampled size of its scheme.
    void TakeGeometry(std::int32_t nWidth, std::int32_t nHeight, std::int32_t nVertKeep, std::int32_t nHorzKeep,
                      std::int32_t nSubWidth, std::int32_t nSubHeight);
};
