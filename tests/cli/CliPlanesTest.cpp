// ortavel-cli planes in every form it writes, read back by FFmpeg: each
// plane must come back with the converter's samples, top row first, and Y4M
// with the colour space and chroma siting of its scheme.
#include <gtest/gtest.h>

#include "CliPictures.h"
#include "CliProcess.h"
#include "ColourTables.h"
#include "Text.h"
#include "YCbCrConverter.h"

namespace {

using namespace cli;

// The planes of a scheme as the converter makes them, each as its samples
// top row first.
struct Planes {
    Bytes y, cb, cr, cbSub, crSub;
    std::int32_t width = 0, height = 0, subWidth = 0, subHeight = 0;
};

Bytes TopDown(const std::uint8_t* triples, std::int32_t w, std::int32_t h)
{
    Bytes samples;
    for (std::int32_t row = h - 1; row >= 0; --row)
        for (std::int32_t x = 0; x < w; ++x) samples.push_back(triples[3 * (std::size_t(row) * w + x)]);
    return samples;
}

Planes ConverterPlanes(const Picture& p, const std::string& scheme)
{
    CYCbCrConverter c;
    EXPECT_TRUE(c.Convert(p.pixels.data(), p.width, p.height, WidenUtf8(scheme)));
    Planes planes;
    c.SubsampleCb(&planes.subWidth, &planes.subHeight);
    c.SubsampleCr(&planes.subWidth, &planes.subHeight);
    planes.width = p.width;
    planes.height = p.height;
    planes.y = TopDown(c.m_pY.get(), p.width, p.height);
    planes.cb = TopDown(c.m_pCb.get(), p.width, p.height);
    planes.cr = TopDown(c.m_pCr.get(), p.width, p.height);
    planes.cbSub = TopDown(c.m_pCbSub.get(), planes.subWidth, planes.subHeight);
    planes.crSub = TopDown(c.m_pCrSub.get(), planes.subWidth, planes.subHeight);
    return planes;
}

// A plane widened to w x h by repeating its last column and bottom row.
Bytes Widened(const Bytes& plane, std::int32_t pw, std::int32_t ph, std::int32_t w, std::int32_t h)
{
    Bytes out;
    for (std::int32_t row = 0; row < h; ++row)
        for (std::int32_t x = 0; x < w; ++x)
            out.push_back(plane[std::size_t(std::min(row, ph - 1)) * pw + std::min(x, pw - 1)]);
    return out;
}

Bytes Joined(std::initializer_list<const Bytes*> parts)
{
    Bytes all;
    for (const Bytes* part : parts) all.insert(all.end(), part->begin(), part->end());
    return all;
}

// What FFmpeg decodes from a file: the frame's bytes in the pixel format
// asked for ("" for the file's own).
Bytes Decoded(const std::vector<std::string>& input, const std::string& pixelFormat)
{
    std::vector<std::string> args{"-v", "error"};
    args.insert(args.end(), input.begin(), input.end());
    args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo"});
    if (!pixelFormat.empty()) args.insert(args.end(), {"-pix_fmt", pixelFormat});
    args.push_back("-");
    const Outcome run = RunProgram(ORTAVEL_FFMPEG, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return Bytes(run.out.begin(), run.out.end());
}

// What FFprobe says of the file's first stream: "pix_fmt,chroma_location".
std::string Probed(const fs::path& file)
{
    const Outcome run = RunProgram(ORTAVEL_FFPROBE, {"-v", "error", "-show_entries", "stream=pix_fmt,chroma_location",
                                                     "-of", "csv=p=0", file.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out.substr(0, run.out.find('\n'));
}

Outcome WritePlanes(const fs::path& in, const std::string& scheme, const fs::path& out, const std::string& format)
{
    return RunCli({"planes", in.string(), "--sampling", scheme, "--out-dir", out.string(), "--format", format});
}

// ---------------------------------------------------------------------------

// One grey picture a plane, the full planes and the subsampled ones: BMP
// with its rows as the file stores them, PGM from the top.
TEST(CliPlanes, FFmpegReadsEveryPlaneOfBmpAndPgmBack)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(37, 23);
    const fs::path in = WriteBmp(dir, "in.bmp", source);
    for (const std::string scheme : {"4:2:0", "4:1:1"}) {
        const Planes planes = ConverterPlanes(source, scheme);
        const std::pair<std::string, const Bytes*> files[] = {
            {"Y", &planes.y},
            {"Cb", &planes.cb},
            {"Cr", &planes.cr},
            {"Cb-subsampled", &planes.cbSub},
            {"Cr-subsampled", &planes.crSub},
        };
        for (const std::string format : {"bmp", "pgm"}) {
            SCOPED_TRACE(scheme + " " + format);
            const fs::path out = dir.Path() / (format + scheme.substr(2, 1));
            const Outcome run = WritePlanes(in, scheme, out, format);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            std::vector<std::string> names;
            for (const auto& [name, samples] : files) {
                names.push_back(name + "." + format);
                const fs::path file = out / names.back();
                if (format == "pgm") {
                    EXPECT_EQ(Decoded({"-i", file.string()}, "gray"), *samples) << name;
                } else {
                    // The three bytes of a sample are equal: FFmpeg gives them as BGR.
                    const Bytes bgr = Decoded({"-i", file.string()}, "bgr24");
                    Bytes first;
                    for (std::size_t i = 0; i < bgr.size(); i += 3) first.push_back(bgr[i]);
                    EXPECT_EQ(first, *samples) << name;
                }
            }
            std::sort(names.begin(), names.end());
            EXPECT_EQ(Files(out), names);
        }
    }
}

// One file of raw planar YUV, read by FFmpeg as the pixel format of the
// scheme (4:1:0 has none: its planes are checked as bytes).
TEST(CliPlanes, RawYuvIsYThenCbThenCrAtTheSchemesPlaneSizes)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(64, 32);
    const fs::path in = WriteBmp(dir, "in.bmp", source);
    const std::pair<std::string, std::string> cases[] = {
        {"4:4:4", "yuv444p"}, {"4:4:0", "yuv440p"}, {"4:2:2", "yuv422p"},
        {"4:2:0", "yuv420p"}, {"4:1:1", "yuv411p"}, {"4:1:0", ""},
    };
    for (const auto& [scheme, pixelFormat] : cases) {
        SCOPED_TRACE(scheme);
        const fs::path out = dir.Path() / ("yuv" + scheme.substr(2, 1) + scheme.substr(4, 1));
        const Outcome run = WritePlanes(in, scheme, out, "yuv");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Files(out), std::vector<std::string>{"planes.yuv"});
        const Planes planes = ConverterPlanes(source, scheme);
        const Bytes expected = Joined({&planes.y, &planes.cbSub, &planes.crSub});
        const fs::path file = out / "planes.yuv";
        if (pixelFormat.empty()) {
            const std::string bytes = ReadAll(file);
            EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
            continue;
        }
        EXPECT_EQ(Decoded({"-f", "rawvideo", "-pix_fmt", pixelFormat, "-s", "64x32", "-i", file.string()}, ""),
                  expected);
    }
}

// Y4M for every scheme that has a colour space there, at even and odd sizes:
// FFmpeg takes the tag, the siting, and samples rounded-up chroma planes
// whose last column and bottom row repeat the converter's.
TEST(CliPlanes, FFmpegReadsY4mWithTheSchemesColourSpace)
{
    const fixture::TempDir dir;
    struct Case {
        std::string scheme, probed;
    };
    const Case cases[] = {
        {"4:4:4", "yuv444p,unspecified"},
        {"4:2:2", "yuv422p,unspecified"},
        {"4:2:0", "yuv420p,left"},
        {"4:1:1", "yuv411p,unspecified"},
    };
    for (const auto& [w, h] : {std::pair{64, 32}, std::pair{37, 23}}) {
        const Picture source = Pattern(w, h);
        const fs::path in = WriteBmp(dir, "in" + std::to_string(w) + ".bmp", source);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.scheme + " at " + std::to_string(w) + " x " + std::to_string(h));
            const fs::path out = dir.Path() / ("y4m" + std::to_string(w) + c.scheme.substr(2, 1));
            const Outcome run = WritePlanes(in, c.scheme, out, "y4m");
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const fs::path file = out / "planes.y4m";
            EXPECT_EQ(Probed(file), c.probed);

            const SamplingScheme scheme = *FindSamplingScheme(WidenUtf8(c.scheme));
            const Planes planes = ConverterPlanes(source, c.scheme);
            const std::int32_t cw = (w + scheme.nHorzStep - 1) / scheme.nHorzStep;
            const std::int32_t ch = (h + scheme.nVertStep - 1) / scheme.nVertStep;
            const Bytes cb = Widened(planes.cbSub, planes.subWidth, planes.subHeight, cw, ch);
            const Bytes cr = Widened(planes.crSub, planes.subWidth, planes.subHeight, cw, ch);
            EXPECT_EQ(Decoded({"-i", file.string()}, ""), Joined({&planes.y, &cb, &cr}));
            const bool padded = cw != planes.subWidth || ch != planes.subHeight;
            EXPECT_EQ(run.err.find("note: " + file.string() + ": Y4M takes chroma planes of " + std::to_string(cw) +
                                   " x " + std::to_string(ch)) != std::string::npos,
                      padded)
                << run.err;
            EXPECT_EQ(Count(run.err, "\n"), padded ? 1 : 0) << run.err;
        }
    }
    // The others have no colour space in Y4M: refused before any work.
    const fs::path in = dir.Path() / "in64.bmp";
    for (const std::string scheme : {"4:4:0", "4:1:0"}) {
        const Outcome run = WritePlanes(in, scheme, dir.Path() / "none", "y4m");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("ortavel-cli: Y4M has no colour space for " + scheme +
                               "; --format y4m takes 4:4:4, 4:2:2, 4:2:0 and 4:1:1"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(dir.Path() / "none"));
    }
}

}  // namespace
