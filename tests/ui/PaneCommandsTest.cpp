// A pane's own commands: Save Pane As... from its context menu, the names it
// suggests and takes, what it writes and what it says when it cannot, and
// Ctrl+C over a pane, which copies what the tooltip there tells.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>

#include "ColourTables.h"
#include "Conversions.h"
#include "PaneCommands.h"
#include "Picture.h"
#include "SavePane.h"
#include "Text.h"
#include "UiFixture.h"
#include "probe/PixelProbe.h"
#include "probe/ViewStatus.h"

using namespace uitest;

namespace {

// Answers the file dialog in the user's place while it lives, and records
// how it was asked.
class ChosenName {
public:
    explicit ChosenName(std::filesystem::path answer)
        : m_answer(std::move(answer)),
          m_previous(SetSaveNameChooser([this](QWidget*, const QString& suggested, const QStringList& filters) {
              m_suggested << suggested;
              m_filters = filters;
              return m_answer;
          }))
    {
    }
    ~ChosenName() { SetSaveNameChooser(std::move(m_previous)); }
    ChosenName(const ChosenName&) = delete;
    ChosenName& operator=(const ChosenName&) = delete;

    void Answer(std::filesystem::path answer) { m_answer = std::move(answer); }
    const QStringList& Suggested() const { return m_suggested; }
    const QStringList& Filters() const { return m_filters; }

private:
    std::filesystem::path m_answer;
    QStringList m_suggested, m_filters;
    SaveNameChooser m_previous;
};

QStringList Texts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions()) texts << action->text();
    return texts;
}

PaneMeaning Meaning(PaneMeaning::Kind kind, const char* component, std::wstring_view scheme, const char* conversion)
{
    PaneMeaning meaning;
    meaning.kind = kind;
    meaning.component = QString::fromLatin1(component);
    meaning.scheme = *FindSamplingScheme(scheme);
    meaning.conversion = *FindConversion(WidenUtf8(conversion));
    return meaning;
}

}  // namespace

TEST(SavePaneNames, TheSuggestedNameTellsWhatThePaneShows)
{
    using Kind = PaneMeaning::Kind;
    const struct Case {
        PaneMeaning meaning;
        const char* name;
    } cases[] = {
        {Meaning(Kind::Picture, "", L"4:4:4", "classic"), "fenwo.png"},
        {Meaning(Kind::Plane, "Y", L"4:2:0", "classic"), "fenwo-y.png"},
        {Meaning(Kind::Plane, "Y", L"4:2:0", "bt709"), "fenwo-y-bt709.png"},
        {Meaning(Kind::Plane, "Cr", L"4:2:0", "classic"), "fenwo-cr-420.png"},
        {Meaning(Kind::Plane, "Cb", L"4:4:4", "classic"), "fenwo-cb-444.png"},
        {Meaning(Kind::Plane, "Cb", L"4:1:1", "jpeg-smooth"), "fenwo-cb-411-jpeg-smooth.png"},
        {Meaning(Kind::Reconstruction, "", L"4:2:2", "classic"), "fenwo-rebuilt-422.png"},
        {Meaning(Kind::Reconstruction, "", L"4:1:0", "jpeg"), "fenwo-rebuilt-410-jpeg.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SuggestedPaneName("/pictures/fenwo.bmp", c.meaning), std::filesystem::path("/pictures") / c.name);
    }
    EXPECT_EQ(SuggestedPaneName("/pictures/photo.2024.jpeg", cases[3].meaning), "/pictures/photo.2024-cr-420.png");
}

TEST(SavePaneNames, OnlyPngAndBmpAreWrittenAndANameWithoutExtensionIsPng)
{
    const struct Case {
        const char* chosen;
        const char* file;  // null: refused
    } cases[] = {
        {"/a/pane.png", "/a/pane.png"}, {"/a/pane.PNG", "/a/pane.PNG"}, {"/a/pane.bmp", "/a/pane.bmp"},
        {"/a/pane.Bmp", "/a/pane.Bmp"}, {"/a/pane", "/a/pane.png"},     {"/a/v1.2/pane", "/a/v1.2/pane.png"},
        {"/a/pane.jpg", nullptr},       {"/a/pane.png.txt", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const Result<std::filesystem::path> file = PaneFileFor(c.chosen);
        if (c.file) {
            ASSERT_TRUE(file) << file.error();
            EXPECT_EQ(*file, c.file);
        } else {
            ASSERT_FALSE(file);
            EXPECT_EQ(file.error(), "\"" + std::filesystem::path(c.chosen).filename().string() +
                                        "\" names neither a PNG nor a BMP file; end the name in .png or .bmp.");
        }
    }
}

class PaneCommandsTest : public DialogTest {
protected:
    void SetUp() override
    {
        OpenWith(MakeColourfulPicture(43, 31));
        m_pCommands = PaneCommands::Find(*m_pDlg);
        ASSERT_NE(m_pCommands, nullptr);
    }

    // Right-clicks a pane at one of its picture's pixels.
    QMenu* RightClick(int nId, QPoint pixel = {2, 3})
    {
        QDialog* window = m_pDlg->GetDialogWindow();
        const QPointF at = WindowPosOf(*Pane(nId), pixel);
        HoverAt(window, at);
        const QPoint inPane = Pane(nId)->mapFrom(window, at.toPoint());
        QContextMenuEvent click(QContextMenuEvent::Mouse, inPane, Pane(nId)->mapToGlobal(inPane));
        QApplication::sendEvent(Pane(nId), &click);
        return m_pCommands->OpenedMenu();
    }
    // Chooses Save Pane As... in a pane's menu and waits for the save.
    void SaveThroughMenu(int nId)
    {
        QMenu* menu = RightClick(nId);
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->actions()[0]->isEnabled());
        menu->actions()[0]->trigger();
        menu->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pCommands->Saving(); }, 10000));
        Settle();
    }
    // A saved file holds exactly the pane's picture.
    void ExpectFileHolds(const std::filesystem::path& file, int nId)
    {
        const Result<PictureFile> read = ReadPicture(file, CutShort::Refuse);
        ASSERT_TRUE(read) << read.error();
        const PanePicture& picture = Pane(nId)->Picture();
        ASSERT_EQ(read->image.m_infoHeader.biWidth, picture.Width());
        ASSERT_EQ(read->image.m_infoHeader.biHeight, picture.Height());
        EXPECT_TRUE(picture.SamePixelsAs(read->image.m_pPixels.get()));
        EXPECT_TRUE(read->notes.empty());
    }

    PaneCommands* m_pCommands = nullptr;
};

TEST_F(PaneCommandsTest, APanesMenuOffersSaveAndCopyTheWindowMenuStaysOnTheBackground)
{
    QMenu* menu = RightClick(IDC_ORIGINAL_TOP);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Texts(*menu), QStringList({"&Save Pane As...", "&Copy Values\tCtrl+C"}));
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    EXPECT_EQ(m_pDlg->OpenWindowMenu(), nullptr);
    menu->close();
    // Nothing applied yet: the result panes have nothing to save.
    menu = RightClick(IDC_RECONSTRUCTED);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    menu->close();
    Settle();
}

// With the focus on a pane, Shift+F10 and the Menu key open the pane's
// menu; elsewhere they still open the window menu.
TEST_F(PaneCommandsTest, TheMenuKeysOpenTheFocusedPanesMenu)
{
    for (const auto& [key, modifiers] : {std::pair(Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)),
                                         std::pair(Qt::Key_Menu, Qt::KeyboardModifiers())}) {
        Widget(IDC_COMPRESSED)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(Widget(IDC_COMPRESSED), key, modifiers);
        ASSERT_NE(m_pCommands->OpenedMenu(), nullptr) << key;
        EXPECT_EQ(m_pDlg->OpenWindowMenu(), nullptr);
        m_pCommands->OpenedMenu()->close();
        m_pDlg->GetDialogWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_pDlg->GetDialogWindow()));
        QTest::keyClick(Widget(IDC_APPLY), key, modifiers);
        ASSERT_NE(m_pDlg->OpenWindowMenu(), nullptr) << key;
        m_pDlg->OpenWindowMenu()->close();
        Settle();
    }
}

// Every pane, as PNG and as BMP: the file holds the pane's picture byte for
// byte, a subsampled plane at its own size; the name offered tells what the
// pane shows, in the picture's folder.
TEST_F(PaneCommandsTest, EveryPaneSavesItsPictureExactlyAsPngOrBmp)
{
    ChooseConversion("jpeg");
    Press("Cr", "4:2:0");
    const std::filesystem::path folder = m_folder.Path();
    ChosenName chooser({});
    const struct Case {
        int nId;
        const char* suggested;
    } cases[] = {
        {IDC_ORIGINAL_TOP, "fenwo.png"},
        {IDC_COMPRESSED, "fenwo-cr-420-jpeg.png"},
        {IDC_ORIGINAL_BOTTOM, "fenwo.png"},
        {IDC_RECONSTRUCTED, "fenwo-rebuilt-420-jpeg.png"},
    };
    for (const Case& c : cases)
        for (const char* extension : {".png", ".bmp"}) {
            SCOPED_TRACE(std::string(c.suggested) + " as " + extension);
            const std::filesystem::path file = folder / (std::to_string(c.nId) + extension);
            chooser.Answer(file);
            SaveThroughMenu(c.nId);
            EXPECT_EQ(chooser.Suggested().back(), QString::fromStdString((folder / c.suggested).string()));
            ExpectFileHolds(file, c.nId);
        }
    EXPECT_EQ(chooser.Filters(), QStringList({"PNG picture (*.png)", "Bitmap (*.bmp)"}));
    EXPECT_EQ(Pane(IDC_COMPRESSED)->Picture().Size(), QSize(22, 16));
    // A name without an extension is saved as PNG. The status line tells
    // of the save until it has ended, and the pane has no second one
    // meanwhile.
    chooser.Answer(folder / "plain");
    ViewStatus* status = ViewStatus::Find(*m_pDlg);
    ASSERT_NE(status, nullptr);
    m_pCommands->SavePaneAs(*Pane(IDC_COMPRESSED));
    EXPECT_TRUE(status->Text().startsWith("Saving plain.png. Picture 43 x 31")) << status->Text().toStdString();
    EXPECT_FALSE(RightClick(IDC_ORIGINAL_TOP)->actions()[0]->isEnabled());
    m_pCommands->OpenedMenu()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pCommands->Saving(); }, 10000));
    Settle();
    EXPECT_FALSE(status->Text().contains("Saving"));
    ExpectFileHolds(folder / "plain.png", IDC_COMPRESSED);
    EXPECT_TRUE(m_messages.Texts().empty());
}

// A name that cannot be written, or one of another format, gets one message
// and leaves nothing behind; cancelling the file dialog does nothing.
TEST_F(PaneCommandsTest, ASaveThatCannotBeDoneSaysWhyAndLeavesNothing)
{
    Press("Y", "4:4:4");
    const std::filesystem::path folder = m_folder.Path();
    std::filesystem::create_directory(folder / "taken.png");
    const auto before = std::distance(std::filesystem::directory_iterator(folder), {});
    ChosenName chooser(folder / "taken.png");
    SaveThroughMenu(IDC_RECONSTRUCTED);
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_EQ(m_messages.Texts()[0], L"The Re-Constructed Image pane was not saved: cannot write " +
                                         WidenUtf8((folder / "taken.png").string()) + L": it is a folder.");
    m_messages.Clear();
    chooser.Answer(folder / "pane.jpg");
    SaveThroughMenu(IDC_ORIGINAL_TOP);
    EXPECT_EQ(m_messages.Texts(),
              std::vector<CString>({L"The Upper Original Image pane was not saved: \"pane.jpg\" names neither a PNG "
                                    L"nor a BMP file; end the name in .png or .bmp."}));
    m_messages.Clear();
    chooser.Answer({});
    SaveThroughMenu(IDC_ORIGINAL_TOP);
    EXPECT_TRUE(m_messages.Texts().empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), before) << "no file was left";
}

// Without a picture the source panes show the placeholder: nothing to save.
TEST(PaneCommandsWithoutPicture, ThePlaceholderIsNotSaved)
{
    ScratchFolder folder;
    MessageBoxes messages;
    COrtavelDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(true);
    Settle();
    PaneCommands* commands = PaneCommands::Find(dlg);
    ASSERT_NE(commands, nullptr);
    EXPECT_FALSE(commands->CanSave(*PaneOf(dlg.GetDlgItem(IDC_ORIGINAL_TOP))));
    EXPECT_FALSE(commands->CanSave(*PaneOf(dlg.GetDlgItem(IDC_RECONSTRUCTED))));
}

// Ctrl+C with the pointer on a pixel copies the tooltip's lines (without
// the hint on zooming), wherever the focus is; with the pointer elsewhere it
// copies as it always does, such as a combo box's selected text.
TEST_F(PaneCommandsTest, CtrlCOverAPaneCopiesWhatTheTooltipTells)
{
    Press("Cr", "4:2:0");
    PixelProbe* probe = PixelProbe::Find(*m_pDlg);
    QDialog* window = m_pDlg->GetDialogWindow();
    QLineEdit* typed = Combo(IDC_IMAGE_TYPE)->lineEdit();
    typed->setFocus();
    typed->selectAll();
    for (const int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_RECONSTRUCTED}) {
        SCOPED_TRACE(nId);
        const QPointF at = WindowPosOf(*Pane(nId), {5, 4});
        HoverAt(window, at);
        QApplication::clipboard()->clear();
        QTest::keyClick(typed, Qt::Key_C, Qt::ControlModifier);
        const QString tip = probe->ToolTipAt(at);
        ASSERT_TRUE(tip.endsWith("\nDouble-click, or press Z when the pane has the focus, to zoom"));
        EXPECT_EQ(QApplication::clipboard()->text(), tip.section('\n', 0, -2));
        EXPECT_TRUE(QApplication::clipboard()->text().startsWith("Column 5, row 4\n"));
    }
    // The pointer has left the window.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window, &leave);
    QTest::keyClick(typed, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "Cr");
    // The menu's Copy Values copies the same, for the pixel right-clicked.
    QMenu* menu = RightClick(IDC_RECONSTRUCTED, {7, 1});
    ASSERT_NE(menu, nullptr);
    menu->actions()[1]->trigger();
    menu->close();
    EXPECT_EQ(QApplication::clipboard()->text(),
              probe->ToolTipAt(WindowPosOf(*Pane(IDC_RECONSTRUCTED), {7, 1})).section('\n', 0, -2));
}
