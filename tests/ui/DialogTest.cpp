// The main dialog: its controls and texts, where the panes go, what the
// source panes show, the window menu, and that an idle dialog stays idle.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "OpenPicture.h"
#include "UiFixture.h"

using namespace uitest;

namespace {

// A widget that is not a combo box, or a null one, makes the cast null; the loop then ends before
// its first step and the result is an empty list, so a wrong control fails the comparison instead
// of crashing the test.
QStringList ListEntries(QWidget* widget)
{
    auto* combo = qobject_cast<QComboBox*>(widget);
    QStringList entries;
    for (int i = 0; combo && i < combo->count(); ++i) entries << combo->itemText(i);
    return entries;
}

// Reads combo boxes and edit fields alike. Anything else, null included, gives an empty string,
// which no caller here expects.
QString TextOf(QWidget* widget)
{
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    return {};
}

}  // namespace

// The 40 x 30 picture is smaller than a pane, so pixel checks can look both inside it and beyond
// its right and lower edges. Its last column is 39 and its last row 29.
class MainDialog : public DialogTest {
protected:
    void SetUp() override { OpenWith(MakePicture(40, 30)); }
};

TEST_F(MainDialog, ShowsItsCaptionControlsAndInitialTexts)
{
    QDialog* window = m_pDlg->GetDialogWindow();
    EXPECT_EQ(window->windowTitle(), "Ortavel");
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint) << "it may be maximised, to show more";
    // A window of fixed size would have equal minimum and maximum sizes.
    EXPECT_NE(window->minimumSize(), window->maximumSize()) << "the dialog has a sizing border";
    EXPECT_FALSE(window->windowIcon().isNull());

    EXPECT_EQ(TextOf(Widget(IDC_IMAGE_TYPE)), "Y");
    EXPECT_EQ(TextOf(Widget(IDC_SAMPLING)), "4:4:4");
    EXPECT_EQ(TextOf(Widget(IDC_USED_SAMPLING)), "4:4:4");
    EXPECT_EQ(ListEntries(Widget(IDC_IMAGE_TYPE)), QStringList({"Cb", "Cr", "Y"}));
    // The entries of both lists stand in sorted order, not with the initial choice first: "Y" and
    // "4:4:4" are each the last entry of their list.
    EXPECT_EQ(ListEntries(Widget(IDC_SAMPLING)), QStringList({"4:1:0", "4:1:1", "4:2:0", "4:2:2", "4:4:0", "4:4:4"}));
    EXPECT_TRUE(qobject_cast<QComboBox*>(Widget(IDC_IMAGE_TYPE))->isEditable());
    EXPECT_TRUE(qobject_cast<QLineEdit*>(Widget(IDC_USED_SAMPLING))->isReadOnly());

    auto* apply = qobject_cast<QPushButton*>(Widget(IDC_APPLY));
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->text(), "Apply");
    EXPECT_FALSE(apply->isDefault());

    QStringList groups;
    // The titles are compared in the order in which findChildren meets the boxes, so a change in
    // the order of the window's children can fail this even when the titles are right.
    for (QGroupBox* box : window->findChildren<QGroupBox*>()) groups << box->title();
    EXPECT_EQ(groups, QStringList({"Compression", "Re-Construction", "", ""}));
}

TEST_F(MainDialog, TabOrderFollowsTheTemplate)
{
    QWidget* first = Widget(IDC_IMAGE_TYPE);
    EXPECT_EQ(m_pDlg->GetDialogWindow()->focusWidget(), first);
    QWidget* next = first->nextInFocusChain();
    std::vector<QWidget*> order;
    // The focus chain is a ring, so the walk ends when it comes back to the first control. The
    // limit of 64 collected widgets stops it should the ring not lead back there.
    for (QWidget* w = next; w != first && order.size() < 64; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
    // The combo boxes' own edit fields share their focus.
    std::erase_if(order, [](QWidget* w) { return qobject_cast<QLineEdit*>(w) && w->parentWidget() != w->window(); });
    // The lines below index the first four entries, so a shorter list must end the test here. The
    // used-sampling field is an edit field too, but it stays in the list because its parent is the
    // window itself.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], Widget(IDC_SAMPLING));
    EXPECT_EQ(order[1], Widget(IDC_CONVERSION));
    EXPECT_EQ(order[2], Widget(IDC_APPLY));
    EXPECT_EQ(order[3], Widget(IDC_USED_SAMPLING));
}

TEST_F(MainDialog, TheMouseReachesTheControlsThroughTheGroupBoxes)
{
    QDialog* window = m_pDlg->GetDialogWindow();
    for (int nId : {IDC_IMAGE_TYPE, IDC_SAMPLING, IDC_APPLY, IDC_USED_SAMPLING}) {
        QWidget* control = Widget(nId);
        QWidget* hit = window->childAt(control->geometry().center());
        // For an editable combo box the point hits the edit field inside it, hence the test for a
        // descendant. A null hit fails both halves.
        EXPECT_TRUE(hit == control || control->isAncestorOf(hit)) << nId;
    }
    // The background behind panes and captions belongs to the dialog.
    EXPECT_EQ(window->childAt(Widget(IDC_COMPRESSED)->geometry().center()), nullptr);
}

// At the template's size the panes sit at their rectangles; a larger window
// gives its extra width and height to the panes, half to each.
TEST_F(MainDialog, PanesTakeTheirRectanglesAtTheTemplatesSizeAndGrowWithTheWindow)
{
    // The position is the pane's place at the template's size; the two flags say whether it also
    // moves right or down by half of the window's growth.
    struct Place {
        int nId, x, y;
        bool right, lower;
    };
    const Place places[] = {{IDC_ORIGINAL_TOP, 20, 35, false, false},
                            {IDC_COMPRESSED, 356, 35, true, false},
                            {IDC_ORIGINAL_BOTTOM, 20, 415, false, true},
                            {IDC_RECONSTRUCTED, 356, 415, true, true}};
    // Example: grown by 200 x 120, half is 100 x 60, so the lower right pane is expected at (356 +
    // 100, 415 + 60) = (456, 475) with a size of 436 x 396. The upper left one stays at (20, 35)
    // and only gets larger.
    auto check = [&](const char* when, QSize grown) {
        for (const Place& place : places) {
            SCOPED_TRACE(testing::Message() << when << ", pane " << place.nId);
            const QSize half = grown / 2;
            const QRect expected(place.x + (place.right ? half.width() : 0),
                                 place.y + (place.lower ? half.height() : 0), 336 + half.width(), 336 + half.height());
            EXPECT_EQ(Widget(place.nId)->geometry(), expected);
            // The rectangle the dialog code reads must agree with Qt's geometry; only its size is
            // compared, not its position.
            CRect rect;
            Item(place.nId)->GetWindowRect(&rect);
            EXPECT_EQ(QSize(rect.Width(), rect.Height()), expected.size());
        }
    };
    QDialog* window = m_pDlg->GetDialogWindow();
    const QSize templateSize = window->size();
    check("after the first show", QSize(0, 0));

    // Raised in the order they were placed: 1003 on top of all.
    const QObjectList& children = window->children();
    // Qt keeps sibling widgets in stacking order in the parent's child list, the topmost last, so
    // a greater index means higher up. The list is held by reference and shows the current order.
    auto stackIndex = [&](int nId) { return children.indexOf(Widget(nId)); };
    EXPECT_LT(stackIndex(IDC_ORIGINAL_BOTTOM), stackIndex(IDC_ORIGINAL_TOP));
    EXPECT_LT(stackIndex(IDC_ORIGINAL_TOP), stackIndex(IDC_COMPRESSED));
    EXPECT_LT(stackIndex(IDC_COMPRESSED), stackIndex(IDC_RECONSTRUCTED));

    window->resize(templateSize + QSize(200, 120));
    Settle();
    check("enlarged", QSize(200, 120));
    // Going back must give the first rectangles exactly; a layout that added up its changes from
    // one resize to the next could drift.
    window->resize(templateSize);
    Settle();
    check("back at the template's size", QSize(0, 0));

    // The pane is misplaced while the dialog is hidden. The test does not resize the window in
    // between, so showing it has to restore the layout.
    m_pDlg->ShowWindow(false);
    Widget(IDC_COMPRESSED)->setGeometry(1, 2, 30, 40);
    m_pDlg->ShowWindow(true);
    Settle();
    check("after showing again", QSize(0, 0));
}

TEST_F(MainDialog, SourcePanesShowThePictureAtTwentyPixelsDownTheRightWayUp)
{
    for (int nId : {IDC_ORIGINAL_TOP, IDC_ORIGINAL_BOTTOM}) {
        SCOPED_TRACE(nId);
        // The picture covers columns 0 to 39 and rows 20 to 49 of the pane. The pixel at (200,
        // 200) lies well outside it and serves as the sample of the background.
        const QImage shown = GrabClient(Item(nId));
        EXPECT_EQ(At(shown, 0, 20), m_picture.Seen(0, 0));
        EXPECT_EQ(At(shown, 39, 20), m_picture.Seen(39, 0));
        EXPECT_EQ(At(shown, 0, 20 + 29), m_picture.Seen(0, 29));  // the first stored row, at the bottom
        EXPECT_EQ(At(shown, 17, 20 + 11), m_picture.Seen(17, 11));
        // Beyond the picture the pane's own background shows.
        EXPECT_EQ(At(shown, 40, 20), At(shown, 200, 200));
        EXPECT_EQ(At(shown, 0, 20 + 30), At(shown, 200, 200));
    }
    EXPECT_EQ(m_messages.Texts().size(), 0u);
    // Nothing is drawn into the other two panes before the first Apply.
    EXPECT_EQ(Pane(IDC_COMPRESSED)->PictureChanges(), 0);
    EXPECT_EQ(Pane(IDC_RECONSTRUCTED)->PictureChanges(), 0);
}

TEST_F(MainDialog, PanesKeepTheirPicturesWhenHiddenAndShownAgain)
{
    const Picture other = MakePicture(16, 12, 200);
    {
        // The inner block destroys the image before the dialog is hidden, so what is grabbed later
        // cannot come from it.
        CBmpImage image;  // the pane keeps its own copy
        Fill(image, other);
        image.Draw(Item(IDC_COMPRESSED)->m_hWnd, 336, 336);
    }

    m_pDlg->ShowWindow(false);
    Settle();
    m_pDlg->ShowWindow(true);
    Settle();
    const QImage shown = GrabClient(Item(IDC_COMPRESSED));
    EXPECT_EQ(At(shown, 0, 20), other.Seen(0, 0));
    // The last pixel of the 16 x 12 picture: its row 11 is shown at 20 + 11 = 31.
    EXPECT_EQ(At(shown, 15, 31), other.Seen(15, 11));
    EXPECT_EQ(At(GrabClient(Item(IDC_ORIGINAL_TOP)), 5, 25), m_picture.Seen(5, 5));
}

TEST_F(MainDialog, AnIdleDialogPaintsNothing)
{
    // Count every paint in the program once the dialog has settled.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // An update request is counted as well, because Qt posts one to the window when a
            // widget asks for a later repaint.
            if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) ++paints;
            // The filter only watches. Swallowing the event would stop the very repaint whose
            // consequences are to be counted.
            return false;
        }
    } counter;
    Settle();
    // The combo box's blinking text cursor repaints on a timer; leave it out.
    Widget(IDC_APPLY)->setFocus();
    // Moving the focus causes repaints of its own; they must be done before the counter is
    // installed, or they would be counted.
    Settle();
    // A paint that led to another (a static's colour request drawing a
    // picture that schedules a repaint) would post it at once: round after
    // round of the event loop would paint.
    qApp->installEventFilter(&counter);
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.paints, 0);
}

// Opens nothing in advance, unlike MainDialog, so that the test itself can call Open with no
// picture to be found.
class MissingPicture : public DialogTest {};

TEST_F(MissingPicture, SaysWhatIsMissingAndTheThreeWaysToOpenOneThenShowsGreyPlaceholders)
{
    Open();
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    const std::filesystem::path fenwo = std::filesystem::absolute("fenwo.bmp");
    EXPECT_EQ(FirstLine(m_messages.Texts()[0]),
              L"There is no picture to show. \"" + fenwo.wstring() + L"\" cannot be read: no such file.");
    // Everything after the first line break. Were there no break, npos + 1 would wrap to 0 and the
    // whole message would be compared, which fails the next check.
    const CString second = m_messages.Texts()[0].substr(m_messages.Texts()[0].find(L'\n') + 1);
    EXPECT_EQ(second, kHowToOpenPicture);
    for (const wchar_t* way : {L"ortavel PICTURE", L"drop its file onto this window", L"Ctrl+O"})
        EXPECT_NE(second.find(way), CString::npos);
    EXPECT_EQ(m_pDlg->m_image.m_infoHeader.biWidth, 333);
    EXPECT_EQ(m_pDlg->m_image.m_infoHeader.biHeight, 333);
    for (int nId : {IDC_ORIGINAL_TOP, IDC_ORIGINAL_BOTTOM}) {
        const QImage shown = GrabClient(Item(nId));
        EXPECT_EQ(At(shown, 0, 20), kGrey);
        // Row 331 of the pane is row 311 of the 333 x 333 placeholder, near the pane's lower right
        // corner; row 19, checked below, is the last one above the picture.
        EXPECT_EQ(At(shown, 331, 331), kGrey) << "the placeholder fills the pane below the caption";
        EXPECT_NE(At(shown, 0, 19), kGrey);
    }
}

// The window menu: its entries, how it opens, what its commands do.
class WindowMenu : public MainDialog {
protected:
    // Close, then the conversions, then Open Picture, Compare and About.
    static QStringList Expected(bool bAbout = true)
    {
        // With the About entry the list has twelve items: Close at 0, a separator at 1, the
        // conversions at 2 to 7, a separator at 8, then Open Picture, Compare and About at 9 to
        // 11. The checks by index rely on this order.
        QStringList entries({"&Close", "-"});
        for (const char* name : {"classic", "jpeg", "jpeg-smooth", "bt601", "bt709", "bt2020"})
            entries << QString("Conversion: ") + name;
        entries << "-"
                << "&Open Picture..."
                << "Compare All &Schemes...";
        if (bAbout) entries << "&About Ortavel...";
        return entries;
    }
    static QStringList Entries(const CMenu& menu)
    {
        QStringList entries;
        // A separator is told by its flag, whatever its text, and stands as "-" to match Expected.
        for (const CMenu::Item& item : menu.Items())
            entries << ((item.nFlags & MF_SEPARATOR) ? QString("-") : QString::fromStdWString(item.text));
        return entries;
    }
};

TEST_F(WindowMenu, EndsWithASeparatorOpenPictureAndTheAboutEntry)
{
    const CMenu& menu = *m_pDlg->GetSystemMenu(FALSE);
    EXPECT_EQ(Entries(menu), Expected());
    EXPECT_EQ(menu.Items().back().nId, IDM_ABOUTBOX);
    EXPECT_EQ(menu.Items()[menu.Items().size() - 3].nId, IDM_OPENPICTURE);
    EXPECT_EQ(menu.Items()[menu.Items().size() - 2].nId, IDM_COMPARE);
    EXPECT_EQ(menu.Items()[2].nId, IDM_CONVERSION);
}

TEST_F(WindowMenu, AnEmptyString101GivesNoAboutEntry)
{
    const CString empty;
    OverrideString(IDS_ABOUTBOX, &empty);
    // The fixture's dialog was already opened with the usual string, so a second one is created
    // while the override is in force. The override is lifted before the check, which shows that
    // the menu was settled by then.
    COrtavelDlg dlg;
    dlg.Create();
    OverrideString(IDS_ABOUTBOX, nullptr);
    EXPECT_EQ(Entries(*dlg.GetSystemMenu(FALSE)), Expected(false));
}

TEST_F(WindowMenu, OpensFromTheBackgroundShiftF10AndTheMenuKey)
{
    QDialog* window = m_pDlg->GetDialogWindow();
    auto expectOpen = [&](const char* how) {
        SCOPED_TRACE(how);
        Settle();
        QMenu* menu = m_pDlg->OpenWindowMenu();
        // A failed assertion leaves only this lambda, so the remaining ways of opening the menu
        // are still tried.
        ASSERT_NE(menu, nullptr);
        QStringList texts;
        for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QString("-") : action->text());
        EXPECT_EQ(texts, Expected());
        menu->close();
        Settle();
        // The menu must be gone before the next way is tried; otherwise one left open could pass
        // for a newly opened one.
        EXPECT_EQ(m_pDlg->OpenWindowMenu(), nullptr);
    };

    // A right click on the background, away from every control.
    const QPoint background(window->width() - 5, window->height() - 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, background, window->mapToGlobal(background));
    QApplication::sendEvent(window, &click);
    expectOpen("right click");

    QTest::keyClick(Widget(IDC_APPLY), Qt::Key_F10, Qt::ShiftModifier);
    expectOpen("Shift+F10 on the button");
    // The key goes to the edit field inside the combo box. Qt gives edit fields a context menu of
    // their own, so this checks that the window menu opens there too.
    QTest::keyClick(qobject_cast<QComboBox*>(Widget(IDC_IMAGE_TYPE))->lineEdit(), Qt::Key_Menu);
    expectOpen("Menu key in the combo box");
}

TEST_F(WindowMenu, ChoosingAboutOpensTheAboutBox)
{
    // Must exist before the entry is triggered, so that it is in place when the About box is asked
    // for.
    ModalDialogs modals;
    m_pDlg->TrackWindowMenu(m_pDlg->GetDialogWindow()->mapToGlobal(QPoint()));
    QMenu* menu = m_pDlg->OpenWindowMenu();
    ASSERT_NE(menu, nullptr);
    menu->actions().back()->trigger();
    menu->close();
    Settle();
    EXPECT_EQ(modals.Templates(), std::vector<UINT>({IDD_ABOUTBOX}));
}

TEST_F(WindowMenu, SystemCommands16To31OpenTheAboutBoxOthersDoNot)
{
    ModalDialogs modals;
    // The low four bits of a system command do not count: 16 to 31 are 0x10 to 0x1F and all give
    // 0x10 once masked with 0xFFF0, while 15 gives 0 and 32 gives 0x20.
    for (UINT id = 16; id <= 31; ++id) m_pDlg->SendSysCommand(id);
    EXPECT_EQ(modals.Templates(), std::vector<UINT>(16, IDD_ABOUTBOX));
    for (UINT id : {0u, 15u, 32u, 48u, 0xF010u}) m_pDlg->SendSysCommand(id);
    // The record still holds the sixteen boxes from the first loop, so an unchanged count means
    // that none of these commands opened another.
    EXPECT_EQ(modals.Templates().size(), 16u);
    EXPECT_TRUE(m_pDlg->GetDialogWindow()->isVisible());
}

TEST_F(WindowMenu, CloseEndsTheDialog)
{
    QDialog* window = m_pDlg->GetDialogWindow();
    m_pDlg->SendSysCommand(SC_CLOSE);
    Settle();
    EXPECT_FALSE(window->isVisible());
    // Closing from the menu ends the dialog with the same result as cancelling it.
    EXPECT_EQ(window->result(), static_cast<int>(IDCANCEL));
}
