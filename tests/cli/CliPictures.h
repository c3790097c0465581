// Pictures for the tests of ortavel-cli: small made-up ones written as
// bitmaps, read back as the core reads them, and the helpers that look at
// what the tool printed.
#pragma once

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "BmpFixture.h"
#include "BmpImage.h"
#include "BmpWriter.h"

namespace cli {

namespace fs = std::filesystem;
using fixture::Bytes;

inline const std::vector<std::string> kSchemes = {"4:4:4", "4:4:0", "4:2:2", "4:2:0", "4:1:1", "4:1:0"};

struct Picture {
    Bytes pixels;  // packed BGR, bottom row first
    std::int32_t width = 0, height = 0;
};

inline Picture Pattern(std::int32_t w, std::int32_t h)
{
    return {fixture::Pattern(std::size_t(w) * h * 3, 5), w, h};
}

inline Picture Uniform(std::int32_t w, std::int32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    Picture p{Bytes(std::size_t(w) * h * 3), w, h};
    for (std::size_t i = 0; i < p.pixels.size(); i += 3) {
        p.pixels[i] = b;
        p.pixels[i + 1] = g;
        p.pixels[i + 2] = r;
    }
    return p;
}

// Columns alternate red and blue, one pixel each. The colours are not fully
// saturated: the conversion keeps only the low eight bits of its results, and
// pure red or blue would wrap around already under 4:4:4.
inline Picture RedBlueColumns(std::int32_t w, std::int32_t h)
{
    Picture p{Bytes(std::size_t(w) * h * 3, 40), w, h};
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) p.pixels[(std::size_t(y) * w + x) * 3 + (x % 2 ? 0 : 2)] = 180;
    return p;
}

inline fs::path WriteBmp(const fixture::TempDir& dir, const std::string& name, const Picture& p)
{
    return dir.Write(name, EncodeBmp24(p.pixels.data(), p.width, p.height).value());
}

// The pixels of a bitmap file as the core reads them; empty if it cannot.
inline Picture ReadBmp(const fs::path& file)
{
    CBmpImage image;
    fixture::MessageRecorder quiet;
    if (!image.Load(file)) return {};
    const auto* bytes = image.m_pPixels.get();
    return {Bytes(bytes, bytes + image.PixelBytes()), image.m_infoHeader.biWidth, image.m_infoHeader.biHeight};
}

inline std::vector<std::string> Files(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// PSNR with null (identical pictures) read as infinity.
inline double Psnr(const nlohmann::json& value)
{
    return value.is_null() ? std::numeric_limits<double>::infinity() : value.get<double>();
}

// Lines of a text, without their line breaks.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace cli
