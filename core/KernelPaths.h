// How kernels are chosen, here and in the metrics: a table of paths, one row
// per value of the path's enum and in its order, slowest first. Each row
// names its path and says whether this processor runs it; the fastest row it
// runs is the best path.
#pragma once

#include <array>
#include <cstddef>

// Whether the processor runs AVX2 code. Asked in code built for every
// processor: a unit built for AVX2 runs nothing until it is chosen.
bool ProcessorHasAvx2();
// Whether it runs fused multiply-adds too (the bt conversions' units take
// them).
bool ProcessorHasFma();
// For the rows that every processor runs.
bool EveryProcessor();

// Row needs `path` (a value of Path), `name` and `supported` (bool (*)()).
template <class Path, class Row, std::size_t N>
class PathTable {
public:
    consteval explicit PathTable(std::array<Row, N> rows) : m_rows(rows)
    {
        for (std::size_t i = 0; i < N; ++i)
            if (m_rows[i].path != static_cast<Path>(i)) throw "the rows follow the order of the enum";
    }

    // The row of a path; one outside the enum gets the first, slowest row.
    constexpr const Row& RowOf(Path path) const { return m_rows[Contains(path) ? Index(path) : 0]; }
    bool IsSupported(Path path) const { return Contains(path) && m_rows[Index(path)].supported(); }
    const char* Name(Path path) const { return Contains(path) ? m_rows[Index(path)].name : "?"; }
    Path Best() const
    {
        Path best = m_rows[0].path;
        for (const Row& row : m_rows)
            if (row.supported()) best = row.path;
        return best;
    }

private:
    static constexpr std::size_t Index(Path path) { return static_cast<std::size_t>(path); }
    static constexpr bool Contains(Path path) { return Index(path) < N; }

    std::array<Row, N> m_rows;
};
