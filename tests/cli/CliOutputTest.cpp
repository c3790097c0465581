// Where ortavel-cli's pictures go: regular files replaced whole, links
// followed, devices, FIFOs and standard output written straight into, clashing
// names refused before any work, the format taken from the extension, and an
// interrupted run leaving every target as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QImage>
#include <algorithm>
#include <regex>
#include <thread>

#include "BmpImage.h"
#include "BmpWriter.h"
#include "CliProcess.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

// A pseudo-terminal: what a program writes into its terminal end (Name())
// is read back here.
class PseudoTerminal {
public:
    PseudoTerminal() : m_master(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            m_name = ::ptsname(m_master);
            // Held open here, so the terminal lives between runs and a mark
            // written after a run ends what Take reads.
            m_terminal = ::open(m_name.c_str(), O_RDWR | O_NOCTTY);
        }
    }
    ~PseudoTerminal()
    {
        if (m_terminal >= 0) ::close(m_terminal);
        if (m_master >= 0) ::close(m_master);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Ready() const { return m_terminal >= 0; }
    const std::string& Name() const { return m_name; }

    // What the program writes into the terminal, read as it comes until it
    // holds `part`; Take gives what follows.
    std::string ReadUntil(std::string_view part) const
    {
        std::string text;
        char buffer[4096];
        while (text.find(part) == std::string::npos) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0) return text + "(read failed)";
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

    // Everything written into the terminal since the last call; what has been
    // written before it is all there once the mark comes through.
    std::string Take() const
    {
        static constexpr std::string_view kMark = "\x01end of run\x02";
        if (::write(m_terminal, kMark.data(), kMark.size()) != static_cast<ssize_t>(kMark.size())) return "(no mark)";
        std::string text;
        char buffer[4096];
        while (!text.ends_with(kMark)) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0) return text + "(read failed)";
            text.append(buffer, static_cast<std::size_t>(n));
        }
        text.resize(text.size() - kMark.size());
        return text;
    }

private:
    int m_master;
    int m_terminal = -1;
    std::string m_name;
};

// A small picture and the bytes ortavel-cli writes for its reconstruction.
class CliOutputs : public ::testing::Test {
protected:
    std::vector<std::string> Apply(const std::string& output, const std::string& option = "--reconstructed") const
    {
        return {"apply", m_input.string(), "--component", "Y", "--sampling", "4:2:0", option, output};
    }

    // What a plain run writes into a new regular file of that extension.
    std::string Expected(const std::string& extension) const
    {
        const fs::path file = m_dir.Path() / ("expected." + extension);
        const cli::Outcome run = cli::RunCli(Apply(file.string()));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::string bytes = cli::ReadAll(file);
        fs::remove(file);
        return bytes;
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A picture whose files are larger than a pipe holds (64 KiB), so that
    // a run writing one into a pipe that nobody reads waits there.
    fs::path WriteMediumPicture() const
    {
        constexpr std::int32_t kSide = 200;
        return m_dir.Write("medium.bmp",
                           EncodeBmp24(fixture::Pattern(kSide * kSide * 3, 5).data(), kSide, kSide).value());
    }

    // A FIFO in the folder that a run reads its picture from: the run waits
    // for it until the test sends the picture.
    fs::path MakeFifo(const std::string& name) const
    {
        const fs::path fifo = m_dir.Path() / name;
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        return fifo;
    }

    // The FIFO opened for reading once the run has opened it for writing.
    // Should the run end without opening it, the open does not wait for
    // ever: a writer of nothing stands in. The stand-in is joined once the
    // run has ended (Finish), so that it can never open the FIFO of a later
    // run and let that run's reader in early.
    class FifoReader {
    public:
        FifoReader(const fs::path& fifo, pid_t run)
            : m_standIn([fifo, run] {
                  siginfo_t info{};
                  ::waitid(P_PID, static_cast<id_t>(run), &info, WEXITED | WNOWAIT);
                  if (const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) ::close(writer);
              }),
              fd(::open(fifo.c_str(), O_RDONLY))
        {
        }
        FifoReader(const FifoReader&) = delete;
        FifoReader& operator=(const FifoReader&) = delete;
        ~FifoReader()
        {
            if (m_standIn.joinable()) m_standIn.detach();  // an assertion left early; it ends with the run
            if (fd >= 0) ::close(fd);
        }
        void Finish()
        {
            if (m_standIn.joinable()) m_standIn.join();
        }

    private:
        std::thread m_standIn;

    public:
        const int fd;
    };

    // Writes the input picture into the FIFO that a run reads.
    void SendInput(const fs::path& fifo) const
    {
        const std::string bytes = cli::ReadAll(m_input);
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    fixture::TempDir m_dir;
    const fs::path m_input = m_dir.Write("in.bmp", EncodeBmp24(fixture::Pattern(11 * 6 * 3, 3).data(), 11, 6).value());
};

TEST_F(CliOutputs, NonRegularTargetsAreWrittenStraightInto)
{
    const std::string bmp = Expected("bmp");
    ASSERT_EQ(bmp.substr(0, 2), "BM");

    // /dev/null stays the device.
    const cli::Outcome null = cli::RunCli(Apply("/dev/null"));
    EXPECT_EQ(null.exitCode, 0) << null.err;
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // "-" and /dev/stdout: the picture on standard output (a file here).
    for (const std::string name : {"-", "/dev/stdout"}) {
        const cli::Outcome run = cli::RunCli(Apply(name));
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_TRUE(run.out == bmp) << name;
        EXPECT_EQ(run.err, "");
    }
    // A name with an extension picks the format there too.
    const cli::Outcome png = cli::RunCli({"sheet", m_input.string(), "-o", "-"});
    EXPECT_EQ(png.exitCode, 0) << png.err;
    EXPECT_EQ(png.out.substr(1, 3), "PNG");

    // A FIFO is written into, not replaced by a file.
    const fs::path fifo = m_dir.Path() / "pipe.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = cli::ReadAll(fifo); });
    const cli::Outcome run = cli::RunCli(Apply(fifo.string()));
    // Should the run never have opened the FIFO, the reader still waits for
    // a writer: give it one that writes nothing.
    if (const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) ::close(writer);
    reader.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(received == bmp);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.bmp", "pipe.bmp"}));
}

TEST_F(CliOutputs, RegularFilesAreReplacedWholeKeepingModeAndLinks)
{
    const std::string bmp = Expected("bmp");
    const fs::path dir = m_dir.Path();

    // An existing file keeps its permission bits; a new one gets the umask's.
    const fs::path existing = m_dir.Write("existing.bmp", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
    const fs::path fresh = dir / "fresh.bmp";
    cli::Outcome run = cli::RunCli({"apply", m_input.string(), "--component", "Y", "--sampling", "4:2:0",
                                    "--reconstructed", existing.string(), "--difference", fresh.string()},
                                   "umask 077");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(cli::ReadAll(existing) == bmp);
    EXPECT_EQ(fs::status(existing).permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0600));

    // A link is followed, to an existing file or to none yet: the file it
    // names gets the picture, and the link stays.
    m_dir.Write("real.bmp", Bytes{'o', 'l', 'd'});
    fs::create_symlink("real.bmp", dir / "link.bmp");
    fs::create_directory(dir / "sub");
    fs::create_symlink("../later.bmp", dir / "sub" / "dangling.bmp");
    for (const auto& [link, target] :
         {std::pair{dir / "link.bmp", dir / "real.bmp"}, std::pair{dir / "sub" / "dangling.bmp", dir / "later.bmp"}}) {
        run = cli::RunCli(Apply(link.string()));
        ASSERT_EQ(run.exitCode, 0) << link << ": " << run.err;
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_TRUE(cli::ReadAll(target) == bmp) << target;
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"existing.bmp", "fresh.bmp", "in.bmp", "later.bmp", "link.bmp",
                                                 "real.bmp", "sub"}));
}

TEST_F(CliOutputs, ClashingNamesAreRefusedBeforeAnyWork)
{
    const fs::path dir = m_dir.Path();
    m_dir.Write("a.bmp", Bytes{'o', 'l', 'd'});
    fs::create_directory(dir / "sub");
    fs::create_symlink("in.bmp", dir / "alias.bmp");
    fs::create_hard_link(m_input, dir / "hard.bmp");
    const std::string in = m_input.string();
    const std::string a = (dir / "a.bmp").string();
    const std::string b = (dir / "b.bmp").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        // Two outputs, however written.
        {{"apply", in, "--component", "Y", "--sampling", "4:2:0", "--reconstructed", a, "--difference",
          (dir / "sub" / ".." / "a.bmp").string()},
         "name the same file"},
        {{"apply", in, "--component", "Y", "--sampling", "4:2:0", "--compressed", b, "--difference",
          (dir / "." / "b.bmp").string()},
         "name the same file"},
        {{"apply", in, "--component", "Y", "--sampling", "4:2:0", "--compressed", "-", "--difference", "-"},
         "name the same file"},
        // An output and the input: itself, through a link, a hard link, and
        // among the planes.
        {{"apply", in, "--component", "Y", "--sampling", "4:2:0", "--compressed", b, "--reconstructed", in},
         "is the input picture"},
        {{"sheet", in, "-o", (dir / "alias.bmp").string()}, "is the input picture"},
        {{"sheet", (dir / "hard.bmp").string(), "-o", in}, "is the input picture"},
        {{"planes", (dir / "Y.bmp").string(), "--sampling", "4:2:0", "--out-dir", dir.string()},
         "is the input picture"},
    };
    fs::copy_file(m_input, dir / "Y.bmp");
    const std::vector<std::string> before = Files();
    for (const Case& c : cases) {
        const cli::Outcome run = cli::RunCli(c.args);
        std::string label;
        for (const std::string& arg : c.args) label += arg + " ";
        EXPECT_EQ(run.exitCode, 2) << label;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << label << "\n" << run.err;
        EXPECT_NE(run.err.find("\nUsage: ortavel-cli "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << label;
        EXPECT_EQ(Files(), before) << label;
    }
    EXPECT_EQ(cli::ReadAll(dir / "a.bmp"), "old");
}

TEST_F(CliOutputs, FormatFollowsTheExtension)
{
    CBmpImage source;
    fixture::MessageRecorder quiet;
    ASSERT_TRUE(source.Load(m_input));
    const fs::path dir = m_dir.Path();

    // The same pixels in every format: PNG and PPM read back through Qt.
    for (const std::string name : {"r.bmp", "r.png", "r.PNG", "r.ppm"}) {
        const cli::Outcome run = cli::RunCli(Apply((dir / name).string()));
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
    }
    const QImage reference(QString::fromStdString((dir / "r.bmp").string()), "BMP");
    ASSERT_FALSE(reference.isNull());
    EXPECT_EQ(cli::ReadAll(dir / "r.png").substr(1, 3), "PNG");
    EXPECT_EQ(cli::ReadAll(dir / "r.ppm").substr(0, 2), "P6");
    for (const auto& [name, format] : {std::pair{"r.png", "PNG"}, {"r.PNG", "PNG"}, {"r.ppm", "PPM"}}) {
        const QImage image(QString::fromStdString((dir / name).string()), format);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), reference.convertToFormat(QImage::Format_RGB32)) << name;
    }
    // The sheet as a bitmap the core reads.
    const cli::Outcome sheet = cli::RunCli({"sheet", m_input.string(), "-o", (dir / "sheet.bmp").string()});
    ASSERT_EQ(sheet.exitCode, 0) << sheet.err;
    CBmpImage sheetBmp;
    EXPECT_TRUE(sheetBmp.Load(dir / "sheet.bmp"));
    EXPECT_EQ(sheetBmp.m_infoHeader.biWidth, 4 * 160 + 5 * 8);

    // Unknown or missing extensions are usage errors that list the choices.
    for (const std::string name : {"r.jpg", "r.gif", "rebuilt", "r.bmp.txt"}) {
        const cli::Outcome run = cli::RunCli(Apply((dir / name).string()));
        EXPECT_EQ(run.exitCode, 2) << name;
        EXPECT_NE(run.err.find("name it with one of .bmp, .png"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / name));
    }
}

TEST_F(CliOutputs, PictureIsNeverWrittenToATerminal)
{
    const PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ready());
    const std::string pts = terminal.Name();
    for (const std::string& name : std::vector<std::string>{"-", "/dev/stdout", pts}) {
        const cli::Outcome run = cli::RunCli(Apply(name), "exec >" + pts);
        EXPECT_EQ(run.exitCode, 2) << name << ": " << run.err;
        EXPECT_NE(run.err.find("will not write a picture to the terminal"), std::string::npos) << run.err;
    }
}

// ortavel-cli run as a user other than root, where the test runs as root
// (which may write everything): the unprivileged user "nobody".
cli::Outcome RunUnprivileged(const std::vector<std::string>& args)
{
    if (::geteuid() != 0) return cli::RunCli(args);
    std::vector<std::string> all{"--reuid=65534", "--regid=65534", "--clear-groups", ORTAVEL_CLI};
    all.insert(all.end(), args.begin(), args.end());
    return cli::RunProgram("/usr/bin/setpriv", all);
}

// Files a user protected stay so: a target that may not be written is
// refused before any work; a replaced file keeps its owner and group where
// the process may give them; a file with other names, or in a folder that may
// not be written, is updated in place, so every name sees the new picture.
TEST_F(CliOutputs, ProtectedFilesStayProtected)
{
    const std::string bmp = Expected("bmp");
    const fs::path dir = m_dir.Path();

    const fs::path locked = m_dir.Write("locked.bmp", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    const std::vector<std::string> before = Files();
    cli::Outcome run = cli::RunCli(Apply(locked.string()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "ortavel-cli: cannot write " + locked.string() + ": it is read-only.\n");
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(cli::ReadAll(locked), "old");

    // Another name for the same file: both see the new picture, as one file.
    const fs::path linked = m_dir.Write("linked.bmp", Bytes{'o', 'l', 'd'});
    fs::create_hard_link(linked, dir / "other name.bmp");
    run = cli::RunCli(Apply(linked.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(cli::ReadAll(dir / "other name.bmp") == bmp);
    EXPECT_TRUE(fs::equivalent(linked, dir / "other name.bmp"));

    if (::geteuid() == 0) {
        const fs::path given = m_dir.Write("given.bmp", Bytes{'o', 'l', 'd'});
        ASSERT_EQ(::chown(given.c_str(), 65534, 65534), 0);
        run = cli::RunCli(Apply(given.string()));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        struct stat st {};
        ASSERT_EQ(::stat(given.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }

    // A file its user may write, in a folder that user may not write.
    const fs::path shut = dir / "shut";
    fs::create_directory(shut);
    const fs::path inside = m_dir.Write("shut/inside.bmp", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(::chmod(inside.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(shut.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(m_input.c_str(), 0644), 0);
    run = RunUnprivileged(Apply(inside.string()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(cli::ReadAll(inside) == bmp);
    EXPECT_EQ(fs::directory_iterator(shut)->path(), inside) << "nothing staged beside it";
    // A new file there cannot be: told before any work.
    run = RunUnprivileged(Apply((shut / "new.bmp").string()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "ortavel-cli: cannot write " + (shut / "new.bmp").string() + ": the folder " + shut.string() +
                           " may not be written (permission denied).\n");
    ASSERT_EQ(::chmod(shut.c_str(), 0755), 0);
}

// Outputs appear all or none even when one of them cannot be put in place at
// the very end: the run holds on a FIFO while its files are staged, a folder
// takes the name of one new output meanwhile, and the output already in
// place is put back as it was.
TEST_F(CliOutputs, AnOutputThatFailsLastPutsTheOthersBack)
{
    const fs::path dir = m_dir.Path();
    const fs::path picture = WriteMediumPicture();
    const fs::path fifo = MakeFifo("c.bmp");
    // The targets are kept as hard links beside them, or, where the file
    // system has none, renamed aside.
    std::vector<std::string> preludes{""};
#if !defined(__SANITIZE_ADDRESS__)  // its runtime must come first among preloaded libraries
    preludes.push_back("export LD_PRELOAD=" ORTAVEL_NO_HARD_LINKS);
#endif
    for (const std::string& prelude : preludes) {
        SCOPED_TRACE(prelude);
        m_dir.Write("a.bmp", Bytes{'o', 'l', 'd'});  // replaced first, then put back
        cli::StartedProgram run(
            ORTAVEL_CLI,
            {"apply", picture.string(), "--component", "Cb", "--sampling", "4:2:0", "--compressed",
             (dir / "a.bmp").string(), "--reconstructed", (dir / "b.bmp").string(), "--difference", fifo.string()},
            prelude);
        FifoReader reader(fifo, run.Pid());
        ASSERT_GE(reader.fd, 0);
        fs::create_directory(dir / "b.bmp");
        char block[4096];
        while (::read(reader.fd, block, sizeof block) > 0) {
        }
        const cli::Outcome outcome = run.Wait();
        reader.Finish();
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err, "ortavel-cli: cannot write " + (dir / "b.bmp").string() +
                                   ": it is a folder. Every output is as it was.\n");
        EXPECT_EQ(cli::ReadAll(dir / "a.bmp"), "old");
        EXPECT_EQ(Files(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp", "in.bmp", "medium.bmp"}));
        fs::remove(dir / "b.bmp");

        // And where nothing fails, the targets are replaced.
        const cli::Outcome replaced = cli::RunCli(Apply((dir / "a.bmp").string()), prelude.empty() ? "true" : prelude);
        EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
        EXPECT_NE(cli::ReadAll(dir / "a.bmp"), "old");
        EXPECT_EQ(Files(), (std::vector<std::string>{"a.bmp", "c.bmp", "in.bmp", "medium.bmp"}));
    }
}

// Staged files carry the id of the run that made them: a run staging into the
// same folder removes those of runs that no longer exist, and says so.
TEST_F(CliOutputs, LeftoversOfStoppedRunsAreRemovedAndTold)
{
    // A process that has ended: its id names no run.
    const cli::Outcome ended = cli::RunProgram("/bin/sh", {"-c", "echo $$"});
    const std::string pid = ended.out.substr(0, ended.out.find('\n'));
    const fs::path leftover = m_dir.Write(".out.bmp.ortavel-" + pid + "-k3Xz9Q", Bytes{1, 2, 3});
    const fs::path alive = m_dir.Write(".out.bmp.ortavel-1-k3Xz9Q", Bytes{1});  // init's: kept
    const fs::path other = m_dir.Write(".out.bmp.tmp", Bytes{1});               // not of our kind: kept
    const cli::Outcome run = cli::RunCli(Apply((m_dir.Path() / "out.bmp").string()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err,
              "ortavel-cli: removed " + leftover.string() + ", left behind by an earlier run that was stopped.\n");
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(alive));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(cli::RunCli(Apply((m_dir.Path() / "out.bmp").string()), "exec 2>/dev/null").exitCode, 0);
}

// A folder the run made for its outputs goes again when the run fails.
TEST_F(CliOutputs, AFolderTheRunMadeGoesWhenItFails)
{
    const fs::path made = m_dir.Path() / "new" / "planes";
    const std::vector<std::string> before = Files();
    // Files of one block at most: the first plane cannot be written.
    const cli::Outcome run =
        cli::RunCli({"planes", WriteMediumPicture().string(), "--sampling", "4:2:0", "--out-dir", made.string()},
                    "trap '' XFSZ; ulimit -f 1");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write " + (made / "Y.bmp").string()), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(m_dir.Path() / "new"));
}

// Work of more than about a second shows one line on a terminal, rewritten in
// place: the input, the step, the percent; the line is cleared before any
// other message and at the end. Nothing of it without a terminal or with
// --quiet. The runs read their input from a FIFO, so that they wait, showing
// their line, until the test has seen it; the delay is set to none.
TEST_F(CliOutputs, ProgressShowsOnATerminalOnly)
{
    const PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ready());
    const std::string dir = m_dir.Path().string();
    const fs::path fifo = MakeFifo("in.fifo");
    // "\r", the input, two blanks, the step, two blanks, the percent, and the
    // rest of the line cleared.
    const std::string input = std::regex_replace(fifo.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    const std::regex line(input + "  [^\r\x1b]+  (100|[1-9]?[0-9])%\x1b\\[K");
    // Whether the text is one or more such lines (matched one at a time: a
    // slow run shows many).
    const auto shown = [&](const std::string& text) {
        if (!text.starts_with('\r')) return false;
        for (std::size_t at = 1; at <= text.size();) {
            const std::size_t end = std::min(text.find('\r', at), text.size());
            if (!std::regex_match(text.substr(at, end - at), line)) return false;
            at = end + 1;
        }
        return true;
    };
    const std::string cleared = "\r\x1b[K";
    const std::string onTerminal = "export ORTAVEL_PROGRESS_DELAY_MS=0; exec 2>" + terminal.Name();
    const std::string drawn = "%\x1b[K";

    std::vector<std::string> apply{"apply",           fifo.string(),  "--component",  "Cb",
                                   "--sampling",      "4:2:0",        "--compressed", dir + "/c.png",
                                   "--reconstructed", dir + "/r.png", "--difference", dir + "/d.png"};
    {
        cli::StartedProgram run(ORTAVEL_CLI, apply, onTerminal);
        std::string text = terminal.ReadUntil(drawn);
        SendInput(fifo);
        ASSERT_EQ(run.Wait().exitCode, 0);
        text += terminal.Take();
        ASSERT_TRUE(text.ends_with(cleared)) << text;
        EXPECT_TRUE(shown(text.substr(0, text.size() - cleared.size()))) << text;
    }

    // Failing at the end: the message comes on a line of its own, after the
    // progress line is cleared, and is the last.
    {
        cli::StartedProgram run(ORTAVEL_CLI, {"sheet", fifo.string(), "-o", "/dev/full", "--threads", "1"}, onTerminal);
        std::string text = terminal.ReadUntil(drawn);
        SendInput(fifo);
        ASSERT_EQ(run.Wait().exitCode, 1);
        text += terminal.Take();
        const std::size_t message = text.find("ortavel-cli: cannot write /dev/full");
        ASSERT_NE(message, std::string::npos) << text;
        ASSERT_GT(message, cleared.size()) << text;
        EXPECT_EQ(text.substr(message - cleared.size(), cleared.size()), cleared) << text;
        EXPECT_TRUE(shown(text.substr(0, message - cleared.size()))) << text;
        EXPECT_EQ(text.find('\x1b', message), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with("\r\n")) << text;
    }

    // Nothing without a terminal, nor with --quiet on one, however soon the
    // line would show.
    const std::string in = m_input.string();
    std::vector<std::string> sheet{"sheet", in, "-o", dir + "/s.png"};
    std::vector<std::string> planes{"planes", in, "--sampling", "4:1:0", "--out-dir", dir + "/planes"};
    apply[1] = in;
    for (std::vector<std::string>* args : {&apply, &sheet, &planes}) {
        SCOPED_TRACE(args->front());
        const cli::Outcome plain = cli::RunCli(*args, "export ORTAVEL_PROGRESS_DELAY_MS=0");
        EXPECT_EQ(plain.exitCode, 0);
        EXPECT_EQ(plain.err, "");
        args->push_back("--quiet");
        EXPECT_EQ(cli::RunCli(*args, onTerminal).exitCode, 0);
        EXPECT_EQ(terminal.Take(), "");
    }
}

// Of several inputs the line tells which one is at work and what it does:
// the first, held on its FIFO, is being read.
TEST_F(CliOutputs, ProgressTellsWhichOfSeveralInputsIsAtWork)
{
    const PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ready());
    const fs::path fifo = MakeFifo("first.fifo");
    const std::string onTerminal = "export ORTAVEL_PROGRESS_DELAY_MS=0; exec 2>" + terminal.Name();
    for (const char* command : {"compare", "measure"}) {
        SCOPED_TRACE(command);
        // measure: the original first, then the two pictures it is measured against.
        std::vector<std::string> args{command, fifo.string(), m_input.string(), "--threads", "1", "--json"};
        if (std::string(command) == "measure") args.insert(args.begin() + 1, m_input.string());
        cli::StartedProgram run(ORTAVEL_CLI, args, onTerminal);
        const std::string text = terminal.ReadUntil("%\x1b[K");
        SendInput(fifo);
        ASSERT_EQ(run.Wait().exitCode, 0);
        EXPECT_EQ(text.rfind("\r1 of 2  " + fifo.string() + "  reading  0%\x1b[K", 0), 0u) << text;
        terminal.Take();
    }
}

// A run signalled while its files are staged and it writes another output
// into a FIFO that nobody reads: the staged files go, every target stays as
// it was.
TEST_F(CliOutputs, SignalsRemoveStagedFilesAndLeaveTargetsAsTheyWere)
{
    const fs::path dir = m_dir.Path();
    const fs::path picture = WriteMediumPicture();
    for (const char* name : {"c.bmp", "r.bmp"}) m_dir.Write(name, Bytes{'o', 'l', 'd'});
    const fs::path fifo = MakeFifo("d.bmp");
    const std::vector<std::string> before = Files();
    const auto staged = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir))
            count += entry.path().filename().string().starts_with(".c.bmp.") ||
                     entry.path().filename().string().starts_with(".r.bmp.");
        return count;
    };

    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        cli::StartedProgram run(ORTAVEL_CLI, {"apply", picture.string(), "--component", "Cb", "--sampling", "4:2:0",
                                              "--compressed", (dir / "c.bmp").string(), "--reconstructed",
                                              (dir / "r.bmp").string(), "--difference", fifo.string()});
        // Opening the FIFO for reading waits for the run to open it for
        // writing, which it does once both files are staged; it then waits
        // for the test to read.
        FifoReader reader(fifo, run.Pid());
        ASSERT_GE(reader.fd, 0);
        EXPECT_EQ(staged(), 2);
        ::kill(run.Pid(), signal);
        EXPECT_EQ(run.Wait().exitCode, 128 + signal);
        reader.Finish();
        EXPECT_EQ(Files(), before);
        for (const char* name : {"c.bmp", "r.bmp"}) EXPECT_EQ(cli::ReadAll(dir / name), "old") << name;
    }
}

// A reader that leaves early (`| head`) ends the run as a signal would: the
// files staged beside the stream are removed, status 128 + SIGPIPE.
TEST_F(CliOutputs, ClosedPipeLeavesNoStagedFileBehind)
{
    const fs::path dir = m_dir.Path();
    const fs::path picture = WriteMediumPicture();
    const fs::path status = dir / "status";
    const cli::Outcome run = cli::RunProgram(
        "/bin/sh", {"-c", "{ \"$0\" \"$@\"; echo $? >\"" + status.string() + "\"; } | head -c 1 >/dev/null",
                    ORTAVEL_CLI, "apply", picture.string(), "--component", "Y", "--sampling", "4:2:0", "--compressed",
                    (dir / "c.bmp").string(), "--reconstructed", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(cli::ReadAll(status), std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.bmp", "medium.bmp", "status"}));
}

}  // namespace
