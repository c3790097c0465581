// The peers the conversions are checked against, driven from the tests:
// TurboJPEG (linked) and FFmpeg (run as a program, several filter chains in
// one run so that its start-up is paid once). Planes here are one byte a
// sample, rows top first, as both peers store them; the converter's are
// grey-triple planes with the bottom row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A grey-triple plane, bottom row first, as one byte a sample, top row first.
inline Bytes TopFirst(const std::uint8_t* triple, std::int32_t width, std::int32_t height)
{
    Bytes out(static_cast<std::size_t>(width) * height);
    for (std::int32_t t = 0; t < height; ++t)
        for (std::int32_t x = 0; x < width; ++x)
            out[static_cast<std::size_t>(t) * width + x] =
                triple[3 * (static_cast<std::size_t>(height - 1 - t) * width + x)];
    return out;
}

// The other way: a top-first plane of `stride` bytes a row as a grey-triple
// plane of width x height, bottom row first.
inline Bytes GreyTriple(const std::uint8_t* topFirst, std::int32_t width, std::int32_t height, std::int32_t stride)
{
    Bytes out(3 * static_cast<std::size_t>(width) * height);
    for (std::int32_t t = 0; t < height; ++t)
        for (std::int32_t x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                out[3 * (static_cast<std::size_t>(height - 1 - t) * width + x) + k] =
                    topFirst[static_cast<std::size_t>(t) * stride + x];
    return out;
}

// Packed pixels (bytesPerPixel each), rows in the other order.
inline Bytes FlipRows(const Bytes& rows, std::size_t rowBytes)
{
    Bytes out(rows.size());
    const std::size_t count = rows.empty() ? 0 : rows.size() / rowBytes;
    for (std::size_t r = 0; r < count; ++r)
        std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(r * rowBytes), rowBytes,
                    out.begin() + static_cast<std::ptrdiff_t>((count - 1 - r) * rowBytes));
    return out;
}

inline Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    Bytes bytes(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One run of ffmpeg: raw inputs, and chains of filters, each from one input
// to a raw output file of its own.
class FfmpegRun {
public:
    explicit FfmpegRun(std::filesystem::path folder) : m_folder(std::move(folder))
    {
        std::filesystem::create_directories(m_folder);
    }
    ~FfmpegRun()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // An input of frames in a raw pixel format ("bgr24", "yuv420p", ...).
    std::size_t AddInput(const Bytes& frames, const std::string& pixelFormat, std::int32_t width, std::int32_t height)
    {
        const std::filesystem::path path = m_folder / ("in" + std::to_string(m_inputs.size()) + ".raw");
        WriteFile(path, frames);
        m_inputs.push_back({path, pixelFormat, width, height, 0});
        return m_inputs.size() - 1;
    }

    // A chain from an input; gives the index of its output for Output().
    std::size_t AddChain(std::size_t input, const std::string& filters)
    {
        m_chains.push_back({input, filters, m_folder / ("out" + std::to_string(m_chains.size()) + ".raw")});
        ++m_inputs[input].uses;
        return m_chains.size() - 1;
    }

    // Runs ffmpeg; gives its exit status (0 when every output was written).
    int Run()
    {
        // One filter thread: FFmpeg's zscale cuts a frame into slices on
        // several threads and filters each slice as a picture of its own,
        // with the edges mirrored at the cuts.
        std::string command = "ffmpeg -v error -nostdin -y -filter_complex_threads 1";
        for (const Input& in : m_inputs)
            command += " -f rawvideo -pix_fmt " + in.format + " -s " + std::to_string(in.width) + "x" +
                       std::to_string(in.height) + " -i " + in.path.string();
        std::string graph;
        std::vector<std::size_t> next(m_inputs.size(), 0);
        for (std::size_t i = 0; i < m_inputs.size(); ++i) {
            if (m_inputs[i].uses < 2) continue;
            graph += "[" + std::to_string(i) + ":v]split=" + std::to_string(m_inputs[i].uses);
            for (std::size_t k = 0; k < m_inputs[i].uses; ++k) graph += Label(i, k);
            graph += ";";
        }
        for (std::size_t c = 0; c < m_chains.size(); ++c) {
            const std::size_t i = m_chains[c].input;
            graph += m_inputs[i].uses < 2 ? "[" + std::to_string(i) + ":v]" : Label(i, next[i]++);
            graph += m_chains[c].filters + "[o" + std::to_string(c) + "];";
        }
        graph.pop_back();
        const std::filesystem::path script = m_folder / "graph.txt";
        WriteFile(script, Bytes(graph.begin(), graph.end()));
        command += " -filter_complex_script " + script.string();
        for (std::size_t c = 0; c < m_chains.size(); ++c)
            command += " -map [o" + std::to_string(c) + "] -f rawvideo " + m_chains[c].output.string();
        return std::system(command.c_str());
    }

    Bytes Output(std::size_t chain) const { return ReadFile(m_chains[chain].output); }

private:
    struct Input {
        std::filesystem::path path;
        std::string format;
        std::int32_t width, height;
        std::size_t uses;
    };
    struct Chain {
        std::size_t input;
        std::string filters;
        std::filesystem::path output;
    };
    static std::string Label(std::size_t input, std::size_t k)
    {
        return "[i" + std::to_string(input) + "_" + std::to_string(k) + "]";
    }

    std::filesystem::path m_folder;
    std::vector<Input> m_inputs;
    std::vector<Chain> m_chains;
};
