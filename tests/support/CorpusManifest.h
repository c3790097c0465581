// The manifest of the BMP test-suite corpus: one row per file with its header
// fields and what the reader does with it ("refused" or "load WxH").
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fixture {

struct CorpusEntry {
    std::string file;  // relative to the corpus folder
    long long offBits = 0;
    long long width = 0, height = 0;
    int infoSize = 0;
    int bitCount = 0;
    int compression = 0;   // -1 where the header has none
    std::string expected;  // "refused" or "load WxH"
    std::string note;
};

inline std::vector<CorpusEntry> ReadCorpusManifest(const std::filesystem::path& dir)
{
    std::ifstream in(dir / "MANIFEST.tsv");
    std::vector<CorpusEntry> entries;
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> columns;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
        if (columns.size() < 9) continue;
        const int compression = columns[6] == "-" ? -1 : std::stoi(columns[6]);
        entries.push_back({columns[0], std::stoll(columns[1]), std::stoll(columns[3]), std::stoll(columns[4]),
                           std::stoi(columns[2]), std::stoi(columns[5]), compression, columns[7], columns[8]});
    }
    return entries;
}

}  // namespace fixture
