// ortavel-cli, built with the failing allocator, run once for each of its
// allocations that matter, that one failing: each run either ends with
// status 1, a message that there was not enough memory and no file at all
// in the output folder (no partial output, no temporary file), or it
// recovers and writes exactly what a run without failures writes. It never
// crashes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "BmpFixture.h"

namespace {

namespace fs = std::filesystem;

struct ProbeRun {
    bool crashed = true;
    int exitCode = -1;
    std::string errors;
    long failures = -1;                          // allocations that failed, as the allocator says
    long counted = -1;                           // allocations it counted
    std::map<std::string, std::string> written;  // the output folder afterwards
};

std::map<std::string, std::string> FilesIn(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
}

struct Command {
    const char* name;
    QStringList (*arguments)(const QString& input, const QString& out);
};

const Command kCommands[] = {
    {"apply",
     [](const QString& in, const QString& out) {
         return QStringList{"apply",           in,
                            "--component",     "Cb",
                            "--sampling",      "4:2:0",
                            "--compressed",    out + "/c.bmp",
                            "--reconstructed", out + "/r.bmp",
                            "--difference",    out + "/d.bmp"};
     }},
    {"planes", [](const QString& in,
                  const QString& out) { return QStringList{"planes", in, "--sampling", "4:1:1", "--out-dir", out}; }},
};

class CliAllocationFailure : public ::testing::Test {
protected:
    // Runs the command into a fresh output folder with the allocator armed
    // for the nth allocation of at least minBytes bytes.
    ProbeRun Probe(const Command& command, long nth, long minBytes) const
    {
        QTemporaryDir out;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORTAVEL_FAIL_ALLOCATION", QString("%1:%2").arg(nth).arg(minBytes));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORTAVEL_CLI_PROBE),
                      command.arguments(QString::fromStdString(m_input.string()), out.path()));
        ProbeRun run;
        if (!out.isValid() || !process.waitForFinished(60000)) return run;
        run.crashed = process.exitStatus() != QProcess::NormalExit;
        run.exitCode = process.exitCode();
        run.errors = process.readAllStandardError().toStdString();
        if (std::sscanf(run.errors.c_str() + std::min(run.errors.rfind("failing allocator: "), run.errors.size()),
                        "failing allocator: %ld allocations failed, %ld counted", &run.failures, &run.counted) != 2)
            run.failures = run.counted = -1;
        run.written = FilesIn(out.path().toStdString());
        return run;
    }

    // Checks the runs with allocation `first`, `first` + 1, ... failing until
    // one fails nothing. Gives the runs that ended with status 1.
    int CheckEveryRunFrom(const Command& command, long first, long minBytes)
    {
        const ProbeRun clean = Probe(command, 1L << 40, minBytes);
        EXPECT_EQ(clean.exitCode, 0) << clean.errors;
        EXPECT_GE(clean.written.size(), 3u);
        int refused = 0;
        for (long nth = std::max(first, 1L);; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            const ProbeRun run = Probe(command, nth, minBytes);
            EXPECT_FALSE(run.crashed) << run.errors;
            EXPECT_GE(run.failures, 0) << "the allocator was not armed: " << run.errors;
            if (run.failures <= 0) {  // past the last one
                EXPECT_EQ(run.exitCode, 0) << run.errors;
                EXPECT_TRUE(run.written == clean.written);
                break;
            }
            if (run.exitCode == 0) {  // recovered: then everything is as usual
                EXPECT_TRUE(run.written == clean.written);
                continue;
            }
            ++refused;
            EXPECT_EQ(run.exitCode, 1) << run.errors;
            EXPECT_NE(run.errors.find("not enough memory"), std::string::npos) << run.errors;
            EXPECT_TRUE(run.written.empty()) << "a failed run left " << run.written.size() << " files behind, "
                                             << run.written.begin()->first << " among them";
        }
        return refused;
    }

    fixture::TempDir m_work;
    const fs::path m_input = m_work.Write(
        "picture 64x48.bmp", fixture::MakeBmp({.width = 64, .height = 48}, fixture::Pattern(64 * 48 * 3, 9)));
};

// Pixel buffers, planes, encoded files and stream buffers: every allocation
// of 4 KiB or more, from start to end.
TEST_F(CliAllocationFailure, EveryLargeAllocationFailingEndsCleanly)
{
    for (const Command& command : kCommands) {
        SCOPED_TRACE(command.name);
        EXPECT_GE(CheckEveryRunFrom(command, 1, 4096), 3);
    }
}

// Every allocation, however small, of the last stretch of a run, where the
// outputs are written one after another: a failure there must not leave the
// outputs already written behind.
TEST_F(CliAllocationFailure, FailureWhileWritingLeavesNoOutputBehind)
{
    for (const Command& command : kCommands) {
        SCOPED_TRACE(command.name);
        const ProbeRun clean = Probe(command, 1L << 40, 1);
        ASSERT_GT(clean.counted, 0) << clean.errors;
        EXPECT_GE(CheckEveryRunFrom(command, clean.counted - 100, 1), 1);
    }
}

// compare writes no file: running out of memory says nothing of partial
// files, and suggests fewer threads where the command itself ran out.
TEST_F(CliAllocationFailure, OutOfMemoryMessageFitsTheCommand)
{
    const Command compare{"compare", [](const QString& in, const QString&) {
                              return QStringList{"compare", in, "--threads", "2"};
                          }};
    int suggested = 0;
    for (long nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        const ProbeRun run = Probe(compare, nth, 4096);
        EXPECT_FALSE(run.crashed) << run.errors;
        if (run.failures <= 0) break;
        if (run.exitCode == 0) continue;
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        EXPECT_NE(run.errors.find("not enough memory"), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("partial file"), std::string::npos) << run.errors;
        if (run.errors.find("fewer threads (--threads) need less") != std::string::npos ||
            run.errors.find("fewer --threads need less") != std::string::npos)
            ++suggested;
    }
    EXPECT_GE(suggested, 1);
}

}  // namespace
