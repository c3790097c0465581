// Opening pictures in the dialog: the picture named at start-up, the file
// dialog of the window menu and Ctrl+O, dropped files, what the panes show
// afterwards, and the messages for files that cannot be read, that are cut
// short or that lost something on the way into 8-bit RGB.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>
#include <fstream>

#include "OpenPicture.h"
#include "OrtavelApp.h"
#include "Picture.h"
#include "Text.h"
#include "UiFixture.h"
#include "probe/ViewStatus.h"

using namespace uitest;

namespace {

void WriteBytes(const std::filesystem::path& file, const fixture::Bytes& bytes)
{
    // The stream is a temporary, destroyed at the end of this statement. The file is therefore
    // flushed and closed before anything reads it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What the record holds, as seen on screen.
QImage Seen(const CBmpImage& image)
{
    // Both overloads end in Format_RGB32 because QImage's == also compares formats: equal pixels
    // in two different formats would count as different.
    return ToQImage(image.m_pPixels.get(), image.m_infoHeader.biWidth, image.m_infoHeader.biHeight)
        .convertToFormat(QImage::Format_RGB32);
}

QImage Seen(const Picture& picture)
{
    return ToQImage(picture.bgr.data(), picture.width, picture.height).convertToFormat(QImage::Format_RGB32);
}

QStringList Lines(const CString& text)
{
    // split() keeps empty parts, so a blank line in a message counts in the sizes and positions
    // that the tests check.
    return QString::fromStdWString(text).split('\n');
}

// Answers the file dialog in the user's place while it lives, and records
// how it was asked.
class ChosenPicture {
public:
    // The installed function holds this object's address and is in place from the moment
    // m_previous is initialised. The answer is returned as a copy, so it serves again for later
    // questions until Answer() changes it.
    explicit ChosenPicture(std::filesystem::path answer)
        : m_answer(std::move(answer)),
          m_previous(SetPictureChooser([this](QWidget*, const QString& folder, const QStringList& filters) {
              // Folders pile up, one for each question, so their number also tells how often the
              // dialog was asked for. Of the filters only the last set is kept.
              m_folders << folder;
              m_filters = filters;
              return m_answer;
          }))
    {
    }
    // Puts the earlier chooser back, as the installed one would otherwise refer to an object that
    // is gone. Nested instances have to end in reverse order of their creation.
    ~ChosenPicture() { SetPictureChooser(std::move(m_previous)); }
    // A copy would restore the chooser a second time, and the installed function would still point
    // to the first object.
    ChosenPicture(const ChosenPicture&) = delete;
    ChosenPicture& operator=(const ChosenPicture&) = delete;

    // Takes effect at the next question. An empty path stands for a cancelled dialog.
    void Answer(std::filesystem::path answer) { m_answer = std::move(answer); }
    const QStringList& Folders() const { return m_folders; }
    const QStringList& Filters() const { return m_filters; }

private:
    std::filesystem::path m_answer;
    QStringList m_folders;
    QStringList m_filters;
    // Has to stay the last member: its initialiser installs the function that uses the members
    // above, so they have to be constructed by then.
    PictureChooser m_previous;
};

}  // namespace

class OpenPicture : public DialogTest {
protected:
    // Writes the picture as a PNG file in the scratch folder (or below it).
    std::filesystem::path WritePng(const std::filesystem::path& name, const Picture& picture)
    {
        const std::filesystem::path file = m_folder.Path() / name;
        // A name such as "more/second.png" needs its folder made first; for a plain name the
        // scratch folder is already there and nothing happens.
        std::filesystem::create_directories(file.parent_path());
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(Seen(picture).save(QString::fromStdString(file.string()), "PNG"));
        return file;
    }

    // The picture's region of a pane: its top-left corner 20 pixels down.
    QImage Shown(int nId, QSize size) { return GrabClient(Item(nId)).copy(QRect(QPoint(0, 20), size)); }

    void ExpectSourcePanesShow(const QImage& expected)
    {
        // The upper and the lower original pane show the same picture, so both are compared; the
        // trace tells which of them differs.
        for (int nId : {IDC_ORIGINAL_TOP, IDC_ORIGINAL_BOTTOM}) {
            SCOPED_TRACE(nId);
            EXPECT_TRUE(Shown(nId, expected.size()) == expected);
        }
    }

    QString Caption() const { return m_pDlg->GetDialogWindow()->windowTitle(); }

    // Everything the user sees of the pictures, to tell that nothing changed.
    std::vector<QImage> AllPanes()
    {
        std::vector<QImage> panes;
        // Whole client areas are grabbed, not just the picture's region, so a change anywhere in a
        // pane makes two results unequal.
        for (int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED})
            panes.push_back(GrabClient(Item(nId)));
        return panes;
    }

    // A drag entering the widget and dropped there; true when both were taken.
    // `wait`: until the picture dropped is shown.
    bool Drop(QWidget* target, const QMimeData& data, bool wait = true)
    {
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        if (wait)
            WaitForOpening();
        else
            Settle();
        return drop.isAccepted();
    }
    // Until a picture that a drop or the file dialog asked for is shown.
    void WaitForOpening()
    {
        Settle();  // a drop opens its file once it is over
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_pDlg->OpenRunning(); }, 20000));
        Settle();
    }
    // As file managers offer a file: its URL, and the same as text.
    static std::unique_ptr<QMimeData> FileDrag(const std::filesystem::path& file)
    {
        auto data = std::make_unique<QMimeData>();
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
        data->setUrls({url});
        data->setText(url.toString());
        return data;
    }
};

TEST_F(OpenPicture, TheCommandLinePictureTakesThePlaceOfFenwo)
{
    // A readable fenwo.bmp lies beside the other picture, so the test fails if it is still
    // preferred.
    m_folder.WritePicture("fenwo.bmp", MakePicture(40, 30));
    const Picture other = MakeColourfulPicture(24, 18);
    const auto file = WritePng("other.png", other);
    Open("other.png");
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>());
    EXPECT_EQ(Caption(), "other.png - Ortavel");
    // Opened by its bare name, the picture is nevertheless kept with its full path.
    EXPECT_EQ(m_pDlg->PicturePath(), file);
    ExpectSourcePanesShow(Seen(other));
}

TEST_F(OpenPicture, TheApplicationHandsItsStartPictureToTheDialog)
{
    WritePng("start.png", MakePicture(12, 10));
    QString caption;
    // The caption is copied inside the callback, while the dialog exists; the checks below run
    // after InitInstance has returned.
    ModalDialogs modals([&](CDialogEx& dialog) { caption = dialog.GetDialogWindow()->windowTitle(); });
    COrtavelApp app;
    app.m_startPicture = "start.png";
    // In MFC's convention FALSE ends the application without entering the message loop, which is
    // right once a modal dialog has been closed.
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_EQ(caption, "start.png - Ortavel");
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>());
}

TEST_F(OpenPicture, ACommandLinePictureThatCannotBeReadLeavesThePlaceholderAndSaysWhy)
{
    m_folder.WritePicture("fenwo.bmp", MakePicture(40, 30));
    Open("nothere.png");
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    const QStringList lines = Lines(m_messages.Texts()[0]);
    const QString full = QString::fromStdString((m_folder.Path() / "nothere.png").string());
    EXPECT_EQ(lines[0], "Cannot open \"" + full + "\": no such file.");
    EXPECT_EQ(lines.back().toStdWString(), kHowToOpenPicture);
    EXPECT_EQ(Caption(), "Ortavel");
    EXPECT_EQ(At(GrabClient(Item(IDC_ORIGINAL_TOP)), 5, 25), kGrey) << "fenwo.bmp is not read in its place";
}

// Without an argument the core's reader reads fenwo.bmp. The first line says
// in plain words that there is no picture, naming the file's full path and
// the cause; the second the three ways to open one.
TEST_F(OpenPicture, AFenwoThatCannotBeReadIsNamedWithItsFullPathAndCause)
{
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        std::string cause;  // after the path
    };
    fixture::BmpHeaders eightBits;
    eightBits.bitCount = 8;
    const Case cases[] = {
        {"missing", [](const auto&) {}, "no such file."},
        {"a folder", [](const auto& file) { std::filesystem::create_directory(file); }, "it is a folder."},
        {"short header",
         [](const auto& file) {
             WriteBytes(file, {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
         },
         "the file ends before its header does."},
        {"8 bits", [&](const auto& file) { WriteBytes(file, fixture::MakeBmp(eightBits, fixture::Bytes(16))); },
         "it has 8 bits per pixel; only 24-bit bitmaps can be shown."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        m_messages.Clear();
        const std::filesystem::path file = folder.Path() / "fenwo.bmp";
        c.make(file);
        Open();
        ASSERT_EQ(m_messages.Texts().size(), 1u);
        const QStringList lines = Lines(m_messages.Texts()[0]);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0].toStdWString(),
                  L"There is no picture to show. \"" + file.wstring() + L"\" cannot be read: " + WidenUtf8(c.cause));
        EXPECT_EQ(lines[1].toStdWString(), kHowToOpenPicture);
        EXPECT_EQ(Caption(), "Ortavel");
    }
}

TEST_F(OpenPicture, TheMenuEntryAndCtrlOAskInTheFolderOfTheCurrentPicture)
{
    OpenWith(MakePicture(40, 30));
    const Picture second = MakeColourfulPicture(30, 20);
    const auto secondFile = WritePng("more/second.png", second);
    ChosenPicture chooser(secondFile);

    m_pDlg->SendSysCommand(IDM_OPENPICTURE);
    WaitForOpening();
    ASSERT_EQ(chooser.Folders(), QStringList({QString::fromStdString(m_folder.Path().string())}));
    ASSERT_FALSE(chooser.Filters().isEmpty());
    EXPECT_EQ(chooser.Filters()[0], FileDialogFilter());
    EXPECT_EQ(Caption(), "second.png - Ortavel");
    ExpectSourcePanesShow(Seen(second));

    // Ctrl+O wherever the focus is, here in a combo box.
    chooser.Answer(m_folder.Path() / "fenwo.bmp");
    QTest::keyClick(Combo(IDC_IMAGE_TYPE)->lineEdit(), Qt::Key_O, Qt::ControlModifier);
    WaitForOpening();
    ASSERT_EQ(chooser.Folders().size(), 2);
    EXPECT_EQ(chooser.Folders()[1], QString::fromStdString(secondFile.parent_path().string()));
    EXPECT_EQ(Caption(), "fenwo.bmp - Ortavel") << "opened again, it is named like any other";
    ExpectSourcePanesShow(Seen(m_picture));

    // The entry of the open window menu.
    m_pDlg->TrackWindowMenu(m_pDlg->GetDialogWindow()->mapToGlobal(QPoint()));
    QMenu* menu = m_pDlg->OpenWindowMenu();
    ASSERT_NE(menu, nullptr);
    chooser.Answer({});  // the user cancels
    for (QAction* action : menu->actions())
        if (action->text() == "&Open Picture...") action->trigger();
    menu->close();
    Settle();
    EXPECT_EQ(chooser.Folders().size(), 3);
    EXPECT_EQ(Caption(), "fenwo.bmp - Ortavel");
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>());
}

TEST_F(OpenPicture, ADroppedFileOpensOnTheBackgroundAndOnTheEditFields)
{
    OpenWith(MakePicture(40, 30));
    const Picture second = MakeColourfulPicture(20, 16);
    const auto file = WritePng("dropped.png", second);

    EXPECT_TRUE(Drop(m_pDlg->GetDialogWindow(), *FileDrag(file)));
    EXPECT_EQ(Caption(), "dropped.png - Ortavel");
    ExpectSourcePanesShow(Seen(second));

    // Not the file's name typed into the combo box: the file opens.
    m_folder.WritePicture("third.bmp", m_picture);
    EXPECT_TRUE(Drop(Combo(IDC_SAMPLING)->lineEdit(), *FileDrag(m_folder.Path() / "third.bmp")));
    EXPECT_EQ(Combo(IDC_SAMPLING)->currentText(), "4:4:4");
    EXPECT_EQ(Caption(), "third.bmp - Ortavel");

    // Over X11 a drop's own data can come back empty: the file told when
    // the drag entered opens.
    m_folder.WritePicture("fourth.bmp", m_picture);
    const auto entering = FileDrag(m_folder.Path() / "fourth.bmp");
    QWidget* window = m_pDlg->GetDialogWindow();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, entering.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    ASSERT_TRUE(enter.isAccepted());
    const QMimeData emptied;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &emptied, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    WaitForOpening();
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(Caption(), "fourth.bmp - Ortavel");

    QMimeData text;
    text.setText("4:2:0");
    EXPECT_FALSE(Drop(m_pDlg->GetDialogWindow(), text)) << "a drag without a file is not taken";
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>());
}

// A dropped picture is read off the interface's thread: while its reading
// waits (here on a FIFO that nobody writes yet) the dialog goes on and its
// status line says what opens; a picture opened meanwhile wins.
TEST_F(OpenPicture, ADroppedPictureIsReadWhileTheDialogGoesOn)
{
    OpenWith(MakePicture(40, 30));
    const Picture piped = MakeColourfulPicture(24, 18);
    const std::filesystem::path png = WritePng("source.png", piped);
    std::ifstream source(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    ASSERT_LT(bytes.size(), 60000u) << "within what a pipe holds";
    const std::filesystem::path fifo = m_folder.Path() / "piped.png";
    // Writes the picture into the FIFO once its reader is there.
    auto feed = [&] {
        int writer = -1;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 20000));
        if (writer < 0) return;
        EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(writer);
    };
    ViewStatus* status = ViewStatus::Find(*m_pDlg);
    ASSERT_NE(status, nullptr);

    for (const bool openedMeanwhile : {false, true}) {
        SCOPED_TRACE(openedMeanwhile ? "another picture opened meanwhile" : "alone");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_TRUE(Drop(m_pDlg->GetDialogWindow(), *FileDrag(fifo), false));
        EXPECT_TRUE(m_pDlg->OpenRunning());
        EXPECT_TRUE(status->Text().contains("Opening piped.png")) << status->Text().toStdString();
        Press("Cr", "4:2:0");  // the dialog goes on
        EXPECT_EQ(UsedSampling(), "4:2:0");
        if (openedMeanwhile) {
            ASSERT_TRUE(m_pDlg->OpenPicture(m_folder.Path() / "fenwo.bmp"));
        }
        feed();
        WaitForOpening();
        EXPECT_FALSE(status->Text().contains("Opening")) << status->Text().toStdString();
        if (openedMeanwhile) {
            EXPECT_EQ(Caption(), "fenwo.bmp - Ortavel");
            ExpectSourcePanesShow(Seen(m_picture));
        } else {
            EXPECT_EQ(Caption(), "piped.png - Ortavel");
            ExpectSourcePanesShow(Seen(piped));
        }
        std::filesystem::remove(fifo);
    }
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>());
}

TEST_F(OpenPicture, AfterAnApplyTheLastAppliedChoiceIsAppliedToTheNewPicture)
{
    OpenWith(MakeColourfulPicture(40, 30));
    Press("Cb", "4:2:0");
    // Leaves the fields different from what was applied. Opening has to go by "Cb" and "4:2:0", so
    // a result computed from the typed values would not match.
    Type("Cr", "4:1:1");  // typed, not applied

    const Picture second = MakeColourfulPicture(27, 22);
    CBmpImage source, compressed, reconstructed;
    Fill(source, second);
    // The expected pictures are computed from a separate record with the same pixels, not from the
    // dialog's own.
    ComputeExpected(source, L"Cb", L"4:2:0", compressed, reconstructed);
    ASSERT_TRUE(m_pDlg->OpenPicture(WritePng("second.png", second)));
    Settle();

    // The size comes from the computed record, as the compressed picture need not be as large as
    // its 27 x 22 source.
    EXPECT_TRUE(Shown(IDC_COMPRESSED, QSize(compressed.m_infoHeader.biWidth, compressed.m_infoHeader.biHeight)) ==
                Seen(compressed));
    EXPECT_TRUE(Shown(IDC_RECONSTRUCTED, QSize(27, 22)) == Seen(reconstructed));
    // The typed "Cr" and "4:1:1" are gone: the fields are set back to the choice that the panes
    // now show.
    EXPECT_EQ(Combo(IDC_IMAGE_TYPE)->currentText(), "Cb");
    EXPECT_EQ(Combo(IDC_SAMPLING)->currentText(), "4:2:0");
    EXPECT_EQ(UsedSampling(), "4:2:0");
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>());
}

TEST_F(OpenPicture, WithoutAnApplyTheResultPanesStayEmpty)
{
    OpenWith(MakePicture(40, 30));
    ASSERT_TRUE(m_pDlg->OpenPicture(WritePng("second.png", MakeColourfulPicture(10, 10))));
    Settle();
    // Counting changes is stricter than looking at the pane: a picture drawn and then removed
    // again would be noticed too.
    EXPECT_EQ(Pane(IDC_COMPRESSED)->PictureChanges(), 0);
    EXPECT_EQ(Pane(IDC_RECONSTRUCTED)->PictureChanges(), 0);
}

TEST_F(OpenPicture, AFileThatCannotBeReadChangesNothingAndSaysWhy)
{
    OpenWith(MakeColourfulPicture(40, 30));
    // Fills the result panes, so the comparison below also covers them and not just the originals.
    Press("Cr", "4:2:2");
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::string cause;
    };
    // A vector, so that the case depending on the user's rights can be added below.
    std::vector<Case> cases = {
        {"missing.png", [](const auto&) {}, "no such file."},
        {"notes.png",
         [](const auto& file) {
             WriteBytes(file, {'h', 'e', 'l', 'l', 'o', '\n'});
         },
         "it is not a picture that this build can read."},
        {"folder.png", [](const auto& file) { std::filesystem::create_directory(file); }, "it is a folder."},
        {"short.bmp",
         [](const auto& file) {
             WriteBytes(file, {'B', 'M', 0, 0, 0, 0});
         },
         "the file ends before its header does."},
    };
    if (geteuid() != 0)  // root reads every file
        cases.push_back({"locked.png",
                         [this](const auto& file) {
                             // A valid picture is written before the rights are removed, leaving
                             // the permission as the only cause of failure. WritePng puts the
                             // scratch folder in front itself, so it is given the bare name.
                             WritePng(file.filename(), MakePicture(4, 4));
                             std::filesystem::permissions(file, std::filesystem::perms::none);
                         },
                         "permission denied."});
    // Taken once, before the first case, so a small change by any one of them also shows in those
    // that follow.
    const auto before = AllPanes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.Clear();
        const std::filesystem::path file = m_folder.Path() / c.name;
        c.make(file);
        EXPECT_FALSE(m_pDlg->OpenPicture(file));
        Settle();
        ASSERT_EQ(m_messages.Texts().size(), 1u);
        const QStringList lines = Lines(m_messages.Texts()[0]);
        EXPECT_TRUE(lines[0].contains("\"" + QString::fromStdString(file.string()) + "\"")) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QString::fromStdString(c.cause))) << lines[0].toStdString();
        EXPECT_EQ(lines.back(), "The picture shown stays as it is.");
        EXPECT_EQ(Caption(), "Ortavel");
        EXPECT_TRUE(AllPanes() == before);
        // The record is checked besides the screen, since a replaced record might not have been
        // drawn yet.
        EXPECT_EQ(m_pDlg->m_image.m_infoHeader.biWidth, 40);
    }
}

TEST_F(OpenPicture, ABitmapCutShortOpensWithBlackRowsAndSaysHowManyAreMissing)
{
    OpenWith(MakePicture(40, 30));
    const Picture cut = MakeColourfulPicture(8, 10);
    m_folder.WritePicture("cut.bmp", cut);
    const std::filesystem::path file = m_folder.Path() / "cut.bmp";
    // 54 bytes are the two headers of a BMP file, 14 + 40. A row of 8 pixels takes 8 * 3 = 24
    // bytes, already a multiple of 4, so it has no padding. 54 + 168 = 222 of 294 bytes remain.
    std::filesystem::resize_file(file, 54 + 7 * 24);  // 7 of 10 rows of 24 bytes

    ASSERT_TRUE(m_pDlg->OpenPicture(file));
    Settle();
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    const QString text = QString::fromStdWString(m_messages.Texts()[0]);
    EXPECT_TRUE(text.contains("3 of its 10 rows are missing")) << text.toStdString();
    EXPECT_TRUE(text.contains("they show black")) << text.toStdString();
    EXPECT_EQ(Caption(), "cut.bmp - Ortavel");
    // The stored rows come bottom first: the top three on screen are missing.
    const QImage shown = Shown(IDC_ORIGINAL_TOP, QSize(8, 10));
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 10; ++y)
            EXPECT_EQ(At(shown, x, y), y < 3 ? QColor(Qt::black) : cut.Seen(x, y)) << x << ", " << y;
    }
}

// Whatever its format, a picture cut short opens the same way: the rows
// before the cut as the whole file shows them, black rows after them, and
// one message that counts them.
TEST_F(OpenPicture, ACutShortPictureOpensTheSameWayWhateverItsFormat)
{
    OpenWith(MakePicture(40, 30));
    const Picture picture = MakeColourfulPicture(64, 160);
    for (const char* format : {"BMP", "PNG", "JPEG"}) {
        SCOPED_TRACE(format);
        const std::filesystem::path whole = m_folder.Path() / (std::string("whole.") + format);
        ASSERT_TRUE(Seen(picture).save(QString::fromStdString(whole.string()), format));
        ASSERT_TRUE(m_pDlg->OpenPicture(whole));
        const QImage wholeShown = Shown(IDC_ORIGINAL_TOP, QSize(64, 160));
        const std::filesystem::path cut = m_folder.Path() / (std::string("cut.") + format);
        std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 2);
        m_messages.Clear();

        ASSERT_TRUE(m_pDlg->OpenPicture(cut));
        Settle();
        ASSERT_EQ(m_messages.Texts().size(), 1u);
        const QString text = QString::fromStdWString(m_messages.Texts()[0]);
        const QRegularExpressionMatch counted =
            QRegularExpression(
                " (\\d+) of its 160 rows are missing \\(the file ends inside its pixel data\\); they "
                "show black\\.$")
                .match(text);
        ASSERT_TRUE(counted.hasMatch()) << text.toStdString();
        const int held = 160 - counted.captured(1).toInt();
        EXPECT_TRUE(held > 0 && held < 160) << held;
        EXPECT_EQ(Caption(), QString("cut.") + format + " - Ortavel");
        const QImage shown = Shown(IDC_ORIGINAL_TOP, QSize(64, 160));
        // A bitmap stores its bottom row first: it loses its top rows. A
        // JPEG's last row held is smoothed with what comes after it.
        const bool bottomUp = std::string(format) == "BMP";
        const int firstHeld = bottomUp ? 160 - held : 0;
        for (int y = 0; y < 160; ++y) {
            if (y == held - 1 && std::string(format) == "JPEG") continue;
            const bool isHeld = y >= firstHeld && y < firstHeld + held;
            for (int x = 0; x < 64; ++x)
                EXPECT_EQ(At(shown, x, y), isHeld ? At(wholeShown, x, y) : QColor(Qt::black)) << x << ", " << y;
        }
    }
}

// Each change made to fit a picture into 8-bit RGB is one line of one message.
TEST_F(OpenPicture, WhatReadingChangedIsShownInOneMessage)
{
    OpenWith(MakePicture(40, 30));
    QImage transparent(6, 4, QImage::Format_ARGB32);
    transparent.fill(QColor(10, 20, 30, 128));
    // 16 bits per channel and no alpha, so the reduction is the one thing to report; a note about
    // alpha would make a third line and fail the count below.
    QImage deep(6, 4, QImage::Format_RGBX64);
    deep.fill(QColor(200, 100, 50));
    const struct {
        const char* name;
        QImage image;
        const char* note;
    } cases[] = {
        {"transparent.png", transparent, "\u2022 Alpha dropped"},
        {"deep.png", deep, "\u2022 Reduced from 16 to 8 bits per channel."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.Clear();
        const std::filesystem::path file = m_folder.Path() / c.name;
        ASSERT_TRUE(c.image.save(QString::fromStdString(file.string()), "PNG"));
        ASSERT_TRUE(m_pDlg->OpenPicture(file));
        ASSERT_EQ(m_messages.Texts().size(), 1u);
        const QStringList lines = Lines(m_messages.Texts()[0]);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], "Opened \"" + QString::fromStdString(file.string()) + "\":");
        // Only the beginning is compared, so a note may go on after it, as the one about alpha
        // does.
        EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8(c.note))) << lines[1].toStdString();
    }
}
