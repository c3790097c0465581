// ortavel-cli under hostile inputs and conditions: pictures from pipes, FIFOs
// and standard input, damaged data, pictures too large for the memory there
// is, and no thread to be had.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <QImage>
#include <csignal>
#include <regex>
#include <thread>

#include "CliPictures.h"
#include "CliProcess.h"
#include "CliQtPictures.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using namespace cli;

// The same command with its input named, piped into standard input ("-"),
// read from a FIFO that a writer fills, and standard input redirected from
// the file: each gives what the named input gives.
TEST(CliPipes, EveryCommandReadsAPipeAFifoOrStandardInput)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(40, 30);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    for (const auto& [name, bytes] : {std::pair{"in.bmp", EncodeBmp24(source.pixels.data(), 40, 30).value()},
                                      std::pair{"in.png", Saved(AsQImage(source), "PNG")}}) {
        SCOPED_TRACE(name);
        const fs::path file = dir.Write(name, bytes);
        const fs::path fifo = dir.Path() / "fifo";
        const std::vector<std::vector<std::string>> commands = {
            {"apply", "IN", "--component", "Cb", "--sampling", "4:2:0", "--reconstructed", "-"},
            {"compare", "IN", "--json"},
            {"sheet", "IN", "-o", "-"},
            {"measure", file.string(), "IN", "--json"},
        };
        for (std::vector<std::string> command : commands) {
            SCOPED_TRACE(command.front());
            const auto with = [&](const std::string& input) {
                std::vector<std::string> args = command;
                std::replace(args.begin(), args.end(), std::string("IN"), input);
                return args;
            };
            const Outcome named = RunCli(with(file.string()));
            ASSERT_EQ(named.exitCode, 0) << named.err;
            const Outcome redirected = RunCli(with("-"), "exec <\"" + file.string() + "\"");
            std::vector<std::string> piped{"-c", "cat \"$0\" | \"$@\"", file.string(), ORTAVEL_CLI};
            for (const std::string& arg : with("-")) piped.push_back(arg);
            const Outcome throughPipe = RunProgram("/bin/sh", piped);
            fs::remove(fifo);
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << ReadAll(file); });
            const Outcome fromFifo = RunCli(with(fifo.string()));
            writer.join();
            for (const Outcome* run : {&redirected, &throughPipe, &fromFifo}) {
                EXPECT_EQ(run->exitCode, 0) << run->err;
                EXPECT_EQ(run->err, "");
                // The records name the input as given; the pictures are the same.
                if (command.front() == "apply") {  // a sheet names its input in its caption
                    EXPECT_TRUE(run->out == named.out);
                }
            }
        }
        // planes: the same files.
        const Outcome planes =
            RunCli({"planes", "-", "--sampling", "4:1:1", "--out-dir", (dir.Path() / "planes").string()},
                   "exec <\"" + file.string() + "\"");
        EXPECT_EQ(planes.exitCode, 0) << planes.err;
        EXPECT_EQ(Files(dir.Path() / "planes").size(), 5u);
        fs::remove_all(dir.Path() / "planes");
    }
    std::signal(SIGPIPE, previous);
}

// A bitmap cut short is refused piped as it is by name, whichever reader
// decodes it, and one that holds none of its rows in every mode.
TEST(CliPipes, ACutShortBitmapIsRefusedPipedAsByName)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(5, 4);
    const Bytes bmp = EncodeBmp24(source.pixels.data(), 5, 4).value();
    const fs::path cut = dir.Write("cut.bmp", Bytes(bmp.begin(), bmp.end() - 24));
    const std::string cause = "2 of its 4 rows are missing (the file ends inside its pixel data).\n";
    const Outcome named = RunCli({"compare", cut.string()});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.err, "ortavel-cli: cannot read \"" + cut.string() + "\": " + cause);
    const Outcome piped = RunProgram("/bin/sh", {"-c", "cat \"$0\" | \"$1\" compare -", cut.string(), ORTAVEL_CLI});
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.err, "ortavel-cli: cannot read standard input: " + cause);
}

// Damage a decoder finds is told as a file cut short is, on one line of ours:
// nothing of libjpeg's or libpng's own reaches standard error.
TEST(CliDecoders, DamagedDataIsRefusedOnOneLineOfOurs)
{
    const fixture::TempDir dir;
    const Picture source = Pattern(64, 48);
    const Bytes jpeg = JpegOf(AsQImage(source));
    ASSERT_GT(jpeg.size(), 1000u);
    Bytes stopped(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() * 6 / 10));
    stopped.insert(stopped.end(), {0xFF, 0xD9});  // coded data that stops early, then the end marker
    Bytes flipped = Saved(AsQImage(source), "PNG");
    flipped[flipped.size() - 20] ^= 0x40;
    const struct {
        const char* name;
        Bytes bytes;
        std::string cause;
    } cases[] = {
        {"stopped.jpg", stopped, "the file ends inside its pixel data."},
        {"flipped.png", flipped, "its picture data is damaged (a chunk fails its checksum)."},
    };
    for (const auto& c : cases) {
        const fs::path input = dir.Write(c.name, c.bytes);
        for (const bool quiet : {false, true}) {
            std::vector<std::string> args{"compare", input.string()};
            if (quiet) args.push_back("--quiet");
            const Outcome run = RunCli(args);
            EXPECT_EQ(run.exitCode, 1) << c.name;
            EXPECT_EQ(run.err, "ortavel-cli: cannot read \"" + input.string() + "\": " + c.cause + "\n");
        }
    }
    // Every pixel there, only the marker that ends the file missing.
    const fs::path unended = dir.Write("unended.jpg", Bytes(jpeg.begin(), jpeg.end() - 2));
    const Outcome run = RunCli({"compare", unended.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "ortavel-cli: \"" + unended.string() +
                           "\": the marker that ends the file is missing; every pixel is there.\n");
}

// A PNG of zeros, which compresses a thousand to one: a small file of a large
// picture.
Bytes ZeroPng(std::uint32_t width, std::uint32_t height)
{
    Bytes raw(std::size_t(width) * 3 + 1, 0), block(1 << 16);  // a row: its filter byte, its pixels
    z_stream z{};
    deflateInit(&z, 9);
    Bytes idat;
    for (std::uint32_t y = 0; y < height; ++y) {
        z.next_in = raw.data();
        z.avail_in = uInt(raw.size());
        do {
            z.next_out = block.data();
            z.avail_out = uInt(block.size());
            deflate(&z, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
            idat.insert(idat.end(), block.data(), block.data() + (block.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    const auto chunk = [](Bytes& out, const char* type, const Bytes& data) {
        const auto be32 = [&out](std::uint32_t v) {
            out.insert(out.end(),
                       {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
        };
        be32(std::uint32_t(data.size()));
        const std::size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        be32(std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
    };
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    for (const std::uint32_t v : {width, height})
        header.insert(header.end(),
                      {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    return png;
}

// A picture whose command would need more memory than the process may have
// is refused before it is decoded, with both figures; the same picture is
// read where the memory is there.
TEST(CliMemory, APictureTooLargeForTheMemoryThereIsIsRefusedWithBothFigures)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
    const fixture::TempDir dir;
    const Bytes png = ZeroPng(6000, 6000);
    ASSERT_LT(png.size(), 200000u);
    const fs::path input = dir.Write("zeros.png", png);
    const Outcome refused = RunCli({"apply", input.string(), "--component", "Y", "--sampling", "4:2:0", "--compressed",
                                    (dir.Path() / "y.bmp").string()},
                                   "ulimit -v 500000");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(std::regex_match(
        refused.err, std::regex("ortavel-cli: cannot read \"" + input.string() +
                                "\": its picture of 6000 x 6000 pixels needs 1\\.4 GB, [0-9.]+ MB available\\.\n")))
        << refused.err;
    EXPECT_EQ(Files(dir.Path()), std::vector<std::string>{"zeros.png"});
    const Outcome measured = RunCli({"compare", input.string(), "--sampling", "4:2:0"}, "ulimit -v 2000000");
    EXPECT_EQ(measured.exitCode, 0) << measured.err;
}

// Where no thread can be started, every command still ends: Qt's own threads
// are never waited for, and the work runs on the thread there is or is
// refused for want of threads.
TEST(CliThreads, NoRunWaitsForAThreadThatCannotStart)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's runtime must come first among preloaded libraries";
#endif
    const fixture::TempDir dir;
    // Large enough that Qt would convert and paint it on threads.
    const fs::path input = dir.Write("large.png", Saved(AsQImage(Pattern(700, 500)), "PNG"));
    const std::string out = dir.Path().string();
    const std::string preload = "export LD_PRELOAD=" ORTAVEL_NO_THREADS;
    const std::vector<std::vector<std::string>> commands = {
        {"apply", input.string(), "--component", "Cb", "--sampling", "4:2:0", "--reconstructed", out + "/r.png"},
        {"compare", input.string()},
        {"sheet", input.string(), "-o", out + "/sheet.png", "--width", "1000"},
        {"sheet", input.string(), "-o", out + "/zoom.png", "--zoom", "0,0,100,80,8"},
        {"sheet", input.string(), "-o", out + "/full.png", "--full-size"},
        {"planes", input.string(), "--sampling", "4:2:0", "--out-dir", out + "/planes"},
        {"measure", input.string(), input.string()},
    };
    for (std::vector<std::string> command : commands) {
        SCOPED_TRACE(command.front() + " " + command.back());
        const bool threads = command.front() != "apply" && command.front() != "planes";
        if (!threads) {
            const Outcome run = RunCli(command, preload);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            continue;
        }
        // Asked for more threads than can be had, a run is refused in one
        // line; on the one thread there is, it is done. Never a wait
        // without end.
        command.insert(command.end(), {"--threads", "4"});
        const Outcome many = RunCli(command, preload);
        EXPECT_TRUE(many.exitCode == 0 ||
                    (many.exitCode == 1 && Lines(many.err).size() == 1 && many.err.starts_with("ortavel-cli: ")))
            << many.exitCode << ": " << many.err;
        command.back() = "1";
        const Outcome one = RunCli(command, preload);
        EXPECT_EQ(one.exitCode, 0) << one.err;
    }
}

}  // namespace
