// Where the user is: the status line below the groups tells the picture's
// size and the part the panes show, the pane the keys act on and an Apply at
// work; the pane with the keyboard is marked plainly.
#include <QLabel>

#include "UiFixture.h"
#include "probe/PixelProbe.h"
#include "probe/ViewController.h"
#include "probe/ViewStatus.h"

using namespace uitest;

TEST(StatusLine, TellsThePictureThePartInViewThePaneAndTheWork)
{
    struct Case {
        QSize picture;
        QRect inView;
        const char *focused, *work, *expected;
    };
    const Case cases[] = {
        {{}, {}, "", "", "No picture: name one on the command line, drop one here or press Ctrl+O."},
        {{42, 30}, {0, 0, 42, 30}, "", "", "Picture 42 x 30, all of it in view."},
        {{6000, 4000},
         {QPoint(16, 32), QPoint(347, 343)},
         "",
         "",
         "Picture 6000 x 4000: columns 16 to 347, rows 32 to 343 in view; drag a pane, or use its arrow keys, to "
         "move."},
        {{42, 30},
         {0, 0, 42, 30},
         "Compressed Image",
         "Applying Cr 4:2:0",
         "Applying Cr 4:2:0. Picture 42 x 30, all of it in view. The keys act on the Compressed Image pane (Z "
         "zooms)."},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusText(c.picture, c.inView, c.focused, c.work).toStdString(), c.expected);
}

class WhereYouAre : public DialogTest {
protected:
    QString Status() { return ViewStatus::Find(*m_pDlg)->Text(); }
    QLabel* Line()
    {
        for (QLabel* label : m_pDlg->GetDialogWindow()->findChildren<QLabel*>())
            if (label->accessibleName() == "Status") return label;
        return nullptr;
    }
};

TEST_F(WhereYouAre, ALargePictureSaysItsSizeAndThePartInViewAsTheViewMoves)
{
    OpenWith(MakeColourfulPicture(1200, 1000));
    ASSERT_NE(Line(), nullptr);
    const QRect inView = Pane(IDC_ORIGINAL_TOP)->PixelsInView();
    EXPECT_TRUE(Status().startsWith(
        QString("Picture 1200 x 1000: columns 0 to %1, rows 0 to %2 in view").arg(inView.right()).arg(inView.bottom())))
        << Status().toStdString();
    EXPECT_TRUE(Line()->geometry().bottom() < m_pDlg->GetDialogWindow()->height()) << "the line is in the window";
    EXPECT_TRUE(Line()->text() == Status() || Line()->toolTip() == Status()) << "shown whole, or whole in its tooltip";

    // The keys of a pane move the view, and the line says which pane they act on.
    Widget(IDC_ORIGINAL_BOTTOM)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Widget(IDC_ORIGINAL_BOTTOM), Qt::Key_Right);
    Settle();
    EXPECT_TRUE(Status().contains(QString("columns %1 to %2,").arg(kArrowStep).arg(inView.right() + kArrowStep)))
        << Status().toStdString();
    EXPECT_TRUE(Status().endsWith("The keys act on the lower Original Image pane (Z zooms)."))
        << Status().toStdString();

    // An Apply at work says so until its result shows.
    Type("Cr", "4:2:0");
    QTest::mouseClick(Widget(IDC_APPLY), Qt::LeftButton);
    const bool sawWork = Status().startsWith("Applying Cr 4:2:0") || !m_pDlg->ApplyRunning();
    EXPECT_TRUE(sawWork) << Status().toStdString();
    ASSERT_TRUE(WaitForApply(*m_pDlg));
    EXPECT_FALSE(Status().contains("Applying")) << Status().toStdString();
}

TEST_F(WhereYouAre, APictureThatFitsSaysSoAndNoPictureSaysHowToOpenOne)
{
    OpenWith(MakePicture(40, 30));
    EXPECT_EQ(Status(), "Picture 40 x 30, all of it in view.");
    m_pDlg.reset();
    std::filesystem::remove(m_folder.Path() / "fenwo.bmp");
    Open();
    EXPECT_TRUE(Status().startsWith("No picture: ")) << Status().toStdString();
}

// The pane with the keyboard has its edge in the colour of a selection, all
// round, and its caption marked; the others keep their sunken edge.
TEST_F(WhereYouAre, TheFocusedPaneIsPlainlyMarked)
{
    OpenWith(MakePicture(40, 30));
    QWidget* pane = Widget(IDC_COMPRESSED);
    const QColor highlight = pane->palette().color(QPalette::Highlight);
    auto edgeOf = [](QWidget* widget) {
        const QImage shot = widget->grab().toImage();
        return std::vector<QColor>{shot.pixelColor(0, shot.height() / 2), shot.pixelColor(shot.width() / 2, 0),
                                   shot.pixelColor(shot.width() - 1, shot.height() / 2),
                                   shot.pixelColor(shot.width() / 2, shot.height() - 1)};
    };
    for (const QColor& colour : edgeOf(pane)) EXPECT_NE(colour, highlight);
    pane->setFocus(Qt::TabFocusReason);
    Settle();
    for (const QColor& colour : edgeOf(pane)) EXPECT_EQ(colour, highlight);
    for (const QColor& colour : edgeOf(Widget(IDC_ORIGINAL_TOP))) EXPECT_NE(colour, highlight);
}
