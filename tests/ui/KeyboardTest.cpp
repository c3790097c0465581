// No traps: what Enter, Escape, F1 and Alt combinations do wherever the focus
// is, the background's tooltip, and how message boxes and static texts fit
// what they show.
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include "AboutDlg.h"
#include "MessageBoxes.h"
#include "UiFixture.h"
#include "probe/PixelProbe.h"
#include "probe/ZoomWindow.h"

using namespace uitest;

// Drives the dialogs with synthetic keys and help events and checks what the user would then see.
// The Keyboard tests open the main dialog on a small picture, send keys straight to chosen
// widgets, let the event loop settle, then compare the window, the combo boxes, the tooltips or
// the collected messages. The MessageBoxSize tests need no main dialog: they measure a real modal
// box from a timer that runs inside the box's own event loop. The last test creates both dialogs
// itself and measures their labels against the text they hold.
class Keyboard : public DialogTest {
protected:
    void SetUp() override { OpenWith(MakePicture(40, 30)); }
    QDialog* Window() { return m_pDlg->GetDialogWindow(); }
    QLineEdit* EditOf(int nId) { return Combo(nId)->lineEdit(); }
};

TEST_F(Keyboard, EnterAnywherePressesApplyAndNeverEndsTheDialog)
{
    struct Case {
        const char* where;
        std::function<QWidget*()> target;
    };
    const Case cases[] = {
        {"image type's edit field", [&] { return EditOf(IDC_IMAGE_TYPE); }},
        {"image type's combo box", [&] { return Widget(IDC_IMAGE_TYPE); }},
        {"scheme's edit field", [&] { return EditOf(IDC_SAMPLING); }},
        {"scheme's combo box", [&] { return Widget(IDC_SAMPLING); }},
        {"read-only box", [&] { return Widget(IDC_USED_SAMPLING); }},
        {"Apply button", [&] { return Widget(IDC_APPLY); }},
        {"a pane", [&] { return Widget(IDC_RECONSTRUCTED); }},
        {"the background", [&] { return static_cast<QWidget*>(Window()); }},
    };
    const char* schemes[] = {"4:2:0", "4:1:1"};
    int n = 0;
    for (const Case& c : cases) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(testing::Message() << c.where << (key == Qt::Key_Enter ? ", keypad Enter" : ", Return"));
            // The two schemes take turns over the 16 presses: Return (n = 0, 2, ...) gets 4:2:0
            // and keypad Enter (n = 1, 3, ...) gets 4:1:1. Since each press asks for another
            // scheme than the one before, a press that applied nothing would leave the old scheme
            // in use and fail below.
            const QString scheme = schemes[n++ % 2];
            Type("Cb", scheme);
            QWidget* target = c.target();
            // Set after Type, so that the key starts from this case's widget whatever typing did
            // to the focus.
            target->setFocus();
            QTest::keyClick(target, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            ASSERT_TRUE(WaitForApply(*m_pDlg));
            EXPECT_TRUE(Window()->isVisible());
            EXPECT_EQ(UsedSampling(), scheme);
            EXPECT_EQ(Combo(IDC_SAMPLING)->currentText(), scheme) << "the typed text stays";
        }
    }
    EXPECT_TRUE(m_messages.Texts().empty());
}

TEST_F(Keyboard, EscapeClosesTheDialogFromAComboBox)
{
    EditOf(IDC_SAMPLING)->setFocus();
    QTest::keyClick(EditOf(IDC_SAMPLING), Qt::Key_Escape);
    Settle();
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_EQ(Window()->result(), static_cast<int>(IDCANCEL));
}

TEST_F(Keyboard, EscapeInAZoomWindowClosesOnlyThatWindow)
{
    PixelProbe* probe = PixelProbe::Find(*m_pDlg);
    ASSERT_NE(probe, nullptr);
    // A QPointer turns null if closing the zoom window also deletes it, so the check after Escape
    // accepts a deleted window as well as a hidden one.
    QPointer<ZoomWindow> zoom = probe->OpenZoom(*Pane(IDC_ORIGINAL_TOP), QPoint(5, 5));
    Settle();
    ASSERT_TRUE(zoom && zoom->isVisible());
    // Without a focused child the key goes to the zoom window itself.
    QWidget* focused = zoom->focusWidget() ? zoom->focusWidget() : zoom.data();
    QTest::keyClick(focused, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(!zoom || !zoom->isVisible());
    EXPECT_TRUE(Window()->isVisible());
}

TEST_F(Keyboard, F1OpensTheAboutBoxFromAnyControl)
{
    ModalDialogs modals;
    for (QWidget* target : {static_cast<QWidget*>(EditOf(IDC_IMAGE_TYPE)), Widget(IDC_APPLY), Widget(IDC_USED_SAMPLING),
                            static_cast<QWidget*>(Window())}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_F1);
        Settle();
    }
    // One entry for each of the four targets: a key that opened nothing, or opened the box twice,
    // changes the length and fails.
    EXPECT_EQ(modals.Templates(), std::vector<UINT>(4, IDD_ABOUTBOX));
    EXPECT_TRUE(Window()->isVisible());
}

TEST_F(Keyboard, AltLettersInAComboBoxInsertNothing)
{
    for (int nId : {IDC_IMAGE_TYPE, IDC_SAMPLING}) {
        SCOPED_TRACE(nId);
        Combo(nId)->setEditText("Cb");
        EditOf(nId)->setFocus();
        // Drops any selection and puts the cursor last, so that the plain "r" typed below is
        // appended and gives "Cbr".
        EditOf(nId)->end(false);
        for (QWidget* target : {static_cast<QWidget*>(EditOf(nId)), Widget(nId)}) {
            QTest::keyClicks(target, "acisp", Qt::AltModifier);
            QTest::keyClick(target, Qt::Key_7, Qt::AltModifier);
        }
        EXPECT_EQ(Combo(nId)->currentText(), "Cb");
        QTest::keyClicks(EditOf(nId), "r");
        EXPECT_EQ(Combo(nId)->currentText(), "Cbr") << "plain letters still type";
    }
}

TEST_F(Keyboard, TheBackgroundsTooltipTellsOfTheMenuControlsHaveNone)
{
    // Sends the tooltip request directly instead of hovering and waiting. The previous tip must be
    // gone first, or its text would be taken for this widget's answer. No visible tip gives a null
    // string, which compares equal to "".
    auto tipAt = [&](QWidget* widget, QPoint at) {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const QPoint background(Window()->width() - 5, Window()->height() - 5);
    EXPECT_EQ(tipAt(Window(), background), "Right-click for the menu");
    for (int nId : {IDC_IMAGE_TYPE, IDC_APPLY, IDC_USED_SAMPLING}) {
        QWidget* control = Widget(nId);
        EXPECT_EQ(tipAt(control, control->rect().center()), "") << nId;
    }
    QToolTip::hideText();
}

// The message box as shown, inspected while it runs and then closed.
class MessageBoxSize : public ::testing::Test {
protected:
    // The defaults make a missed measurement fail: an unset QSize is -1 wide and high, so a box
    // that was not found is not wider than 0, and a label that was not found is lower than the 0
    // it needs.
    struct Shown {
        QSize box;
        QSize label;
        int labelHeightNeeded = 0;
        QString title;
    };
    static Shown Show(const CString& text)
    {
        Shown shown;
        // Queued before the blocking call below, so it fires once the message box runs its event
        // loop. It copies the sizes out, then accepts the box, which lets the call return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            shown.box = box->size();
            shown.title = box->windowTitle();
            if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
                shown.label = label->size();
                shown.labelHeightNeeded = label->heightForWidth(label->width());
                // A label that does not wrap keeps its lines at any width, so its need is the
                // height of its size hint.
                if (!label->wordWrap()) shown.labelHeightNeeded = label->sizeHint().height();
            }
            box->accept();
        });
        EXPECT_EQ(ShowFittedMessageBox(text), static_cast<int>(IDOK));
        return shown;
    }
    void SetUp() override { QApplication::setApplicationDisplayName("Ortavel"); }
};

TEST_F(MessageBoxSize, LongTextsWrapAtAReadableWidthAndShowWhole)
{
    // Runs of 300 and 250 letters offer no space to break at; the sentence, 60 times 16
    // characters, makes 960 that wrap normally.
    const CString word(300, L'x');
    const CString path = L"/home/someone/" + CString(250, L'p') + L"/fenwo.bmp";
    CString sentence;
    for (int i = 0; i < 60; ++i) sentence += L"words that wrap ";
    for (const CString& text : {L"\"" + word + L"\" is not a chroma sampling scheme.", path, sentence}) {
        const Shown shown = Show(text);
        EXPECT_LE(shown.box.width(), 640);
        EXPECT_GT(shown.box.width(), 0);
        EXPECT_LE(shown.labelHeightNeeded, shown.label.height()) << "nothing is cut off";
    }
}

TEST_F(MessageBoxSize, AShortTextStillGetsABoxAsWideAsItsTitle)
{
    const Shown shown = Show(L"Invalid File ");
    EXPECT_EQ(shown.title, "Ortavel");
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    EXPECT_GE(shown.box.width(), title.horizontalAdvance(shown.title) + 80);
}

// An unknown scheme's message quotes a long typed text shortened and lists
// the schemes in the drop-down's order.
TEST_F(Keyboard, TheUnknownSchemeMessageIsShortAndListsTheDropDownsOrder)
{
    const QString typed(300, QChar('9'));
    Press("Y", typed);
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    const CString& message = m_messages.Texts()[0];
    // The typed text alone has 300 characters, so a message below 160 cannot quote it whole.
    EXPECT_LT(message.size(), 160u);
    EXPECT_NE(message.find(L"\"999"), CString::npos);
    EXPECT_NE(message.find(L"\u2026\""), CString::npos) << "an ellipsis, then the closing quote";
    QStringList dropDown;
    for (int i = 0; i < Combo(IDC_SAMPLING)->count(); ++i) dropDown << Combo(IDC_SAMPLING)->itemText(i);
    // The full stop directly after the last item shows that the list ends where the drop-down's
    // does.
    EXPECT_NE(message.find(dropDown.join(", ").toStdWString() + L"."), CString::npos);
}

// Every static text fits its control with the fonts at hand.
TEST(StaticTextsAtEveryTextScale, FitTheirControlsInBothDialogs)
{
    // Declared before the dialogs, so both are destroyed after them.
    ScratchFolder folder;
    MessageBoxes messages;
    COrtavelDlg main;
    CAboutDlg about;
    for (CDialogEx* dlg : {static_cast<CDialogEx*>(&main), static_cast<CDialogEx*>(&about)}) {
        ASSERT_TRUE(dlg->Create());
        for (const QWidget* child : dlg->GetDialogWindow()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const auto* label = qobject_cast<const QLabel*>(child);
            if (!label || label->text().isEmpty()) continue;
            const QRect client = label->contentsRect();
            const QFontMetrics metrics(label->font());
            const QString text = label->text();
            // Wraps at the control's width but may grow past its rectangle, in height by extra
            // lines or in width by one long word. Text needing two lines of 13 pixels in a control
            // 20 high gives 26 and fails the check below.
            const QRect needed = metrics.boundingRect(client.x(), client.y(), client.width(), client.height(),
                                                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
            EXPECT_TRUE(client.contains(needed))
                << text.toStdString() << " needs " << needed.width() << " x " << needed.height() << " of "
                << client.width() << " x " << client.height();
        }
    }
}
