#include "Parallel.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

void RunInBands(std::int32_t count, unsigned threads, const std::function<void(std::int32_t, std::int32_t)>& work)
{
    if (count <= 0) return;
    const auto bands = static_cast<std::int32_t>(std::clamp<unsigned>(threads, 1, static_cast<unsigned>(count)));
    const auto bandBegin = [&](std::int32_t band) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(count) * band / bands);
    };
    std::vector<std::jthread> helpers;  // joined when they go out of scope
    helpers.reserve(static_cast<std::size_t>(bands - 1));
    for (std::int32_t band = 1; band < bands; ++band) {
        const std::int32_t begin = bandBegin(band), end = bandBegin(band + 1);
        try {
            helpers.emplace_back([&work, begin, end] { work(begin, end); });
        } catch (const std::system_error&) {
            work(begin, end);  // no thread to be had: do it here
        }
    }
    work(0, bandBegin(1));
}

unsigned HardwareThreads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}
