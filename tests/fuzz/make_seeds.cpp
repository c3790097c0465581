// Writes the fuzzer's own seed files into the folder named on the command
// line: small bitmaps of the kinds the core tests make, each on a path the
// reader or the kernels take differently (padding, top-down rows, a short or
// missing pixel block, a long info header, sizes that no scheme divides, rows
// longer than the kernels' chunks).
#include <cstdio>
#include <filesystem>
#include <string>

#include "BmpFixture.h"

using fixture::BmpHeaders;
using fixture::Bytes;
using fixture::MakeBmp;
using fixture::PadRows;
using fixture::Pattern;

namespace {

void Write(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes)
{
    std::FILE* file = std::fopen((dir / name).c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
        std::exit(1);
    }
    std::fclose(file);
}

Bytes Picture(std::int32_t width, std::int32_t rows, unsigned seed)
{
    return PadRows(Pattern(static_cast<std::size_t>(width * rows * 3), seed), width, rows);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);

    Write(dir, "4x2.bmp", MakeBmp({}, Pattern(24)));
    Write(dir, "8x6.bmp", MakeBmp({.width = 8, .height = 6}, Picture(8, 6, 1)));
    Write(dir, "101x2-padded.bmp", MakeBmp({.width = 101, .height = 2, .sizeImage = 608}, Picture(101, 2, 2)));
    Write(dir, "5x7-odd.bmp", MakeBmp({.width = 5, .height = 7}, Picture(5, 7, 3)));
    Write(dir, "1x1.bmp", MakeBmp({.width = 1, .height = 1}, Picture(1, 1, 4)));
    Write(dir, "1030x2-long-rows.bmp", MakeBmp({.width = 1030, .height = 2}, Picture(1030, 2, 9)));
    Write(dir, "topdown-6x4.bmp", MakeBmp({.width = 6, .height = -4}, Picture(6, 4, 5)));
    Write(dir, "v5-header.bmp", MakeBmp({.width = 4, .height = 4, .infoSize = 124, .offBits = 138}, Picture(4, 4, 6)));
    Write(dir, "gap-before-pixels.bmp", MakeBmp({.width = 4, .height = 2, .offBits = 80}, Pattern(24, 7)));
    Bytes shortBlock = MakeBmp({.width = 16, .height = 16}, Pattern(10, 8));
    Write(dir, "short-block.bmp", shortBlock);
    Write(dir, "offbits-beyond-end.bmp", MakeBmp({.width = 4, .height = 2, .offBits = 100000}, {}));
    Write(dir, "header-only.bmp", MakeBmp({.width = 64, .height = 64}, {}));
    Write(dir, "8-bit.bmp", MakeBmp({.width = 4, .height = 2, .bitCount = 8}, Pattern(8)));
    Write(dir, "compressed.bmp", MakeBmp({.width = 4, .height = 2, .compression = 1}, Pattern(24)));
    Write(dir, "zero-height.bmp", MakeBmp({.width = 4, .height = 0}, {}));
    Write(dir, "too-large.bmp", MakeBmp({.width = 3000000, .height = 2000000}, Pattern(64)));
    Bytes truncatedHeader = MakeBmp({}, {});
    truncatedHeader.resize(30);
    Write(dir, "30-bytes.bmp", truncatedHeader);
    return 0;
}
