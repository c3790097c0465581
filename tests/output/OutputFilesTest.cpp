// OutputFiles on its own: where names lead, which names are one file, and
// that outputs appear all or none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "BmpFixture.h"
#include "OutputFiles.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

// Resolves output names to targets, compares targets, then stages bytes for them and commits the
// set. ResolveOutput comes first, since its target is what SameFile and Stage take. Staged bytes
// wait in files beside their targets until Commit puts them in place, and an OutputFiles destroyed
// before that removes them. Entries shows this by counting what lies directly in a folder, so a
// leftover staged file raises the count.
std::size_t Entries(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(OutputFiles, NamesLeadWhereTheySay)
{
    const fixture::TempDir dir;
    const fs::path file = dir.Write("a.bmp", Bytes{1});
    // The target is relative, so it is looked up in the link's own folder.
    fs::create_symlink("a.bmp", dir.Path() / "link.bmp");
    fs::create_directory(dir.Path() / "sub");

    // Unwraps the result, so it suits names that must resolve. The names expected to fail call
    // ResolveOutput directly.
    const auto resolve = [](const fs::path& name) { return ResolveOutput(name.string()).value(); };
    EXPECT_EQ(resolve(file).kind, OutputTarget::Kind::kFile);
    EXPECT_EQ(resolve(dir.Path() / "link.bmp").path, fs::canonical(file));
    EXPECT_EQ(resolve(dir.Path() / "new.bmp").kind, OutputTarget::Kind::kFile);
    EXPECT_FALSE(resolve(dir.Path() / "new.bmp").exists);
    EXPECT_EQ(resolve("/dev/null").kind, OutputTarget::Kind::kStream);
    EXPECT_EQ(resolve("-").kind, OutputTarget::Kind::kStandardOutput);
    EXPECT_EQ(resolve("/dev/stdout").kind, OutputTarget::Kind::kStream);  // never renamed over

    EXPECT_TRUE(SameFile(resolve(file), resolve(dir.Path() / "link.bmp")));
    // Neither name exists yet, so there is no file on disk to compare: the two must match by
    // resolved path, with sub/.. folded away.
    EXPECT_TRUE(SameFile(resolve(dir.Path() / "new.bmp"), resolve(dir.Path() / "sub" / ".." / "new.bmp")));
    EXPECT_FALSE(SameFile(resolve(dir.Path() / "new.bmp"), resolve(dir.Path() / "other.bmp")));
    EXPECT_FALSE(SameFile(resolve(file), resolve(dir.Path() / "new.bmp")));

    const Result<OutputTarget> folder = ResolveOutput((dir.Path() / "sub").string());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "cannot write " + (dir.Path() / "sub").string() + ": it is a folder.");
    // A link to itself has no end to follow, so resolving must give an error rather than a target.
    fs::create_symlink("loop.bmp", dir.Path() / "loop.bmp");
    EXPECT_FALSE(ResolveOutput((dir.Path() / "loop.bmp").string()));
}

TEST(OutputFiles, AllOrNone)
{
    const fixture::TempDir dir;
    const fs::path kept = dir.Write("kept.bmp", Bytes{'o', 'l', 'd'});
    // An unusual mode, so that finding it again after the commit shows it was carried over from
    // the replaced file and is not a default.
    ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
    {
        // Staged but never committed: nothing changes, nothing is left.
        OutputFiles outputs;
        ASSERT_TRUE(outputs.Stage(ResolveOutput(kept.string()).value(), Bytes{1, 2, 3, 4, 5}));
        ASSERT_TRUE(outputs.Stage(ResolveOutput((dir.Path() / "new.bmp").string()).value(), Bytes{4}));
        EXPECT_EQ(Entries(dir.Path()), 3u);  // kept.bmp and two staged files
    }
    EXPECT_EQ(Entries(dir.Path()), 1u);
    // Still the 3 old bytes; the staged content had 5, so the size tells which one is there.
    EXPECT_EQ(fs::file_size(kept), 3u);

    OutputFiles outputs;
    ASSERT_TRUE(outputs.Stage(ResolveOutput(kept.string()).value(), Bytes{1, 2, 3, 4}));
    // A stream is committed in the same set as a file, and leaves no entry in the folder.
    ASSERT_TRUE(outputs.Stage(ResolveOutput("/dev/null").value(), Bytes{5}));
    ASSERT_TRUE(outputs.Commit());
    EXPECT_EQ(fs::file_size(kept), 4u);
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0604));
    EXPECT_EQ(Entries(dir.Path()), 1u);

    // A missing folder is told before anything is staged.
    const Result<OutputTarget> nowhere = ResolveOutput((dir.Path() / "none" / "x.bmp").string());
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), "cannot write " + (dir.Path() / "none" / "x.bmp").string() + ": the folder " +
                                   (dir.Path() / "none").string() + " does not exist.");
}

}  // namespace
