// A 24-bit picture held as the two headers of its bitmap file and one owned
// pixel buffer: 3 bytes a pixel (blue, green, red), rows of exactly width x 3
// bytes with nothing between them, the bottom row first. A record whose
// biHeight is 0 is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "BmpHeaders.h"

// A window that pictures are painted into. The user interface defines it;
// the core only passes the handle along.
struct HWND__;
using HWND = HWND__*;

// The largest packed pixel buffer (width x height x 3 bytes) a picture may
// have: every size the rest of the system computes in signed 32-bit
// arithmetic stays within it.
inline constexpr std::int64_t kMaxPixelBytes = 2147483647;

// Whether a picture of width x height pixels (neither negative) stays within
// kMaxPixelBytes.
bool FitsPixelLimit(std::int64_t width, std::int64_t height);

// Why such a picture is refused, to follow "cannot read \"NAME\": ".
std::string TooLargeReason(std::int64_t width, std::int64_t height);
// Why a picture that would need more memory than there is is refused, with
// the memory budget's words ("needs 5.1 GB, 2.0 GB available").
std::string NeedsReason(std::int64_t width, std::int64_t height, const std::string& needs);

// Why a bitmap file could not be read, in the two wordings its callers need.
struct BmpReadFailure {
    std::wstring message;      // what Load reports: the reader's own text
    std::string cause;         // the cause in plain words, without the file name
    bool otherLayout = false;  // a kind of bitmap this reader does not take
};

class CBmpImage {
public:
    BITMAPFILEHEADER m_fileHeader;
    BITMAPINFOHEADER m_infoHeader;
    std::unique_ptr<std::uint8_t[]> m_pPixels;

    CBmpImage() = default;
    CBmpImage(const CBmpImage&) = delete;
    CBmpImage& operator=(const CBmpImage&) = delete;
    // A move hands the buffer over and leaves the source empty: one owner.
    CBmpImage(CBmpImage&& other) noexcept { swap(other); }
    ~CBmpImage() = default;

    // Reads an uncompressed 24-bit bitmap file. On failure it reports one
    // message, gives false and leaves the record exactly as it was.
    bool Load(const std::filesystem::path& fileName);

    // Reads the file as Load does but reports nothing: gives how many rows
    // the file's pixel block lacks (their bytes are 0; 0 for a whole file),
    // or why it cannot be read, leaving the record as it was. A file that
    // holds no row, or whose pixels need more memory than this process may
    // have, is refused before anything is allocated.
    std::expected<std::int64_t, BmpReadFailure> Read(const std::filesystem::path& fileName);
    // The same from a file already open, read from its start: a picture
    // held in memory (fmemopen) reads as its file would. The name is for
    // messages only.
    std::expected<std::int64_t, BmpReadFailure> Read(std::FILE* file, const std::filesystem::path& fileName);

    // Reads the eleven fields of the info header from the file's current
    // position (byte 14). False when any of them cannot be read in full.
    bool ReadInfoHeader(std::FILE* pFile);

    // Reads the pixel block that the headers describe into a fresh buffer:
    // stored rows lose their padding, a top-down file becomes bottom-up, and
    // the rows that the file does not hold in full are 0. Throws
    // std::bad_alloc when the buffer cannot be had; the record is unchanged
    // then.
    void ReadPixels(std::FILE* pFile);

    // ReadPixels, giving the number of rows the file held.
    std::int64_t ReadPixelRows(std::FILE* pFile);

    // Makes the record a 24-bit picture of w x h pixels holding its own copy
    // of the first w x h x 3 bytes of pSource.
    void SetPixels(const std::uint8_t* pSource, const std::int32_t* pWidth, const std::int32_t* pHeight);

    // Makes the record a 24-bit picture of w x h pixels (a negative size
    // counts as 0) and gives its fresh buffer of w x h x 3 bytes to fill.
    // Throws std::bad_alloc and leaves the record as it was when the buffer
    // cannot be had.
    std::uint8_t* Reshape(std::int32_t nWidth, std::int32_t nHeight);

    // Turns an empty record into the grey placeholder (every byte 100) for a
    // pane of nPaneWidth x nPaneHeight pixels: 3 pixels narrower and lower
    // than the pane, never negative. A record that is not empty is kept.
    void MakePlaceholderIfEmpty(std::int32_t nPaneWidth, std::int32_t nPaneHeight);

    // Paints the record unscaled into a pane, making it the placeholder first
    // if it is empty. Defined by the user interface.
    void Draw(HWND hWnd, std::int32_t nPaneWidth, std::int32_t nPaneHeight);

    bool IsEmpty() const { return m_infoHeader.biHeight == 0; }
    bool HasPixels() const { return m_pPixels != nullptr && m_infoHeader.biWidth > 0 && m_infoHeader.biHeight > 0; }
    // Bytes in the buffer: width x height x 3 (0 for an empty record).
    std::size_t PixelBytes() const;

    void swap(CBmpImage& other) noexcept;

    // Names what the record holds: a new record, and every change a member
    // function makes to its pixels or size, get a stamp that no record has
    // had before. A painter holding a copy of a record's pixels knows by it
    // that they still match, without reading them. Bytes written into
    // m_pPixels from outside do not change it.
    std::uint64_t ContentStamp() const { return m_nStamp; }

private:
    static std::uint64_t NewStamp();
    std::uint64_t m_nStamp = NewStamp();
};

inline constexpr std::uint8_t kPlaceholderGrey = 100;
