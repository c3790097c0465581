// The About box and the start-up of the application.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "AboutDlg.h"
#include "Display.h"
#include "OrtavelApp.h"
#include "UiFixture.h"

using namespace uitest;

// Checks the About box through its widgets, the ways of closing it and the state it leaves behind
// in the main dialog, then the application's icon, its start-up and its choice of display scaling.
// DoModal and the menu command run an event loop of their own until the box is closed, so tests
// that use them queue a zero-delay timer first, whose callback acts on the box from inside that
// loop. The start-up test gets at its modal dialog through a ModalDialogs callback instead, and
// the scaling test works on environment variables, which the whole process shares.
TEST(AboutBox, ShowsTheIconNameVersionAndADefaultOkButton)
{
    CAboutDlg dlg;
    ASSERT_TRUE(dlg.Create());
    QDialog* window = dlg.GetDialogWindow();
    EXPECT_EQ(window->windowTitle(), "About Ortavel");
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a modal frame does not size";

    const auto labels = window->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_FALSE(labels[0]->pixmap().isNull());
    EXPECT_EQ(labels[0]->size(), QSize(32, 32));
    EXPECT_EQ(labels[1]->text(), "Ortavel, Version " ORTAVEL_TEST_VERSION) << "the version --version gives";
    EXPECT_FALSE(labels[2]->text().isEmpty());
    const auto buttons = window->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "OK");
    EXPECT_TRUE(buttons[0]->isDefault());
}

TEST(AboutBox, OkEscapeAndTheCloseBoxCloseIt)
{
    struct Case {
        const char* how;
        std::function<void(QDialog*)> close;
        INT_PTR result;
    };
    // Enter has to end the box as a click on OK does, while Escape and the close box both count as
    // cancelling.
    const Case cases[] = {
        {"OK", [](QDialog* w) { w->findChild<QPushButton*>()->click(); }, IDOK},
        {"Enter", [](QDialog* w) { QTest::keyClick(w, Qt::Key_Return); }, IDOK},
        {"Escape", [](QDialog* w) { QTest::keyClick(w, Qt::Key_Escape); }, IDCANCEL},
        {"close box", [](QDialog* w) { w->close(); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        bool sawIt = false;
        // Runs once DoModal's event loop is going. A box that is there gets closed even if its
        // title is wrong, because DoModal would not return otherwise; the wrong title then shows
        // in sawIt.
        QTimer::singleShot(0, [&] {
            auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!window) return;
            sawIt = window->windowTitle() == "About Ortavel" && window->isVisible();
            c.close(window);
        });
        CAboutDlg dlg;
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_TRUE(sawIt);
        EXPECT_EQ(dlg.GetDialogWindow(), nullptr) << "the window is gone after DoModal";
    }
}

TEST(AboutBox, ClosingItLeavesTheMainDialogAsItWas)
{
    ScratchFolder folder;
    MessageBoxes messages;
    COrtavelDlg dlg;
    dlg.Create();
    dlg.ShowWindow(true);
    Settle();
    // Pairs the pixels of a pane with the used-sampling text, so that one comparison covers both.
    auto state = [&] {
        return std::make_pair(GrabClient(dlg.GetDlgItem(IDC_ORIGINAL_TOP)),
                              qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_USED_SAMPLING)->GetWidget())->text());
    };
    const auto before = state();
    QTimer::singleShot(0, [] {
        if (QWidget* about = QApplication::activeModalWidget()) QTest::keyClick(about, Qt::Key_Escape);
    });
    dlg.SendSysCommand(IDM_ABOUTBOX);
    Settle();
    EXPECT_TRUE(dlg.GetDialogWindow()->isVisible());
    EXPECT_TRUE(state() == before);
}

TEST(Application, IconGroup128HasEveryDrawnSize)
{
    const HICON hIcon = LoadIconW(IDR_MAINFRAME);
    ASSERT_NE(hIcon, nullptr);
    // availableSizes lists the sizes the icon really holds, whereas a pixmap asked for at some
    // size could be a scaled one.
    const QList<QSize> sizes = hIcon->icon.availableSizes();
    for (int size : {16, 24, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

TEST(Application, RunsTheMainDialogModallyAndGivesFalse)
{
    ScratchFolder folder;
    MessageBoxes messages;
    std::vector<CString> seen;
    ModalDialogs modals(
        [&](CDialogEx& dialog) { seen.push_back(dialog.GetDialogWindow()->windowTitle().toStdWString()); });
    COrtavelApp app;
    // As in MFC, FALSE means that the application ends here instead of entering a main message
    // loop.
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_EQ(modals.Templates(), std::vector<UINT>({IDD_MAIN_DIALOG}));
    EXPECT_EQ(seen, std::vector<CString>({L"Ortavel"}));
    EXPECT_EQ(QCoreApplication::organizationName(), "Local AppWizard-Generated Applications");
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    // No picture was written to the scratch folder, so start-up reports that once and still shows
    // the dialog.
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_TRUE(FirstLine(messages.Texts()[0]).starts_with(L"There is no picture to show."));
}

// Qt's own display scaling is switched off on X11 only when the user has not
// asked for a scale of his own.
TEST(Application, SwitchesOffQtsScalingOnX11UnlessTheUserSetAScale)
{
    struct Case {
        const char* platform;
        const char* userScale;  // QT_SCALE_FACTOR, or null
        const char* expected;   // QT_ENABLE_HIGHDPI_SCALING afterwards, or null
    };
    const Case cases[] = {
        {"xcb", nullptr, "0"},
        {"xcb", "2", nullptr},
        {"wayland", nullptr, nullptr},
        {"offscreen", nullptr, nullptr},
    };
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM"), scale = qgetenv("QT_SCALE_FACTOR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        qputenv("QT_QPA_PLATFORM", c.platform);
        // Cleared for each case, or the "0" left by the first would still be there in the second,
        // which expects the variable to be unset.
        qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
        if (c.userScale)
            qputenv("QT_SCALE_FACTOR", c.userScale);
        else
            qunsetenv("QT_SCALE_FACTOR");
        PreferDevicePixels();
        // A null in the table means unset, which is not the same as empty, so presence is compared
        // before the value.
        EXPECT_EQ(qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING"), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(qgetenv("QT_ENABLE_HIGHDPI_SCALING"), c.expected);
        }
    }
    qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
    qputenv("QT_QPA_PLATFORM", platform);
    qputenv("QT_SCALE_FACTOR", scale);
}
