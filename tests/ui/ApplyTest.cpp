// The Apply command: what panes 1001 and 1003 and the read-only box show
// afterwards, compared with what the core computes for the same picture;
// what it refuses, and the memory it asks for first.
#include <QComboBox>
#include <QLineEdit>
#include <chrono>

#include "ApplySteps.h"
#include "ColourTables.h"
#include "FreedMemory.h"
#include "MemoryBudget.h"
#include "UiFixture.h"
#include "YCbCrConverter.h"

using namespace uitest;

// Presses Apply in a real dialog and compares its panes, pixel by pixel, with pictures computed
// directly from the same source, component and scheme. The tests of refusals grab the panes and
// read the PictureChanges counters before a press and compare them afterwards; the counters also
// catch a change that was undone again, which the final images would not show. Two derived
// fixtures replace the 42 x 30 picture, one with no picture at all and one with a picture whose
// Apply needs more than a cap on the available memory. That cap outlives a single call, so it has
// to be lifted again after each test.
class Apply : public DialogTest {
protected:
    void SetUp() override { OpenWith(MakeColourfulPicture(42, 30)); }

    // Works from the dialog's m_image as it is at the time of the call, so the picture that was
    // applied must still be the loaded one.
    void Expect(const CString& imageType, const CString& sampling, CBmpImage& compressed, CBmpImage& reconstructed)
    {
        ComputeExpected(m_pDlg->m_image, imageType, sampling, compressed, reconstructed);
    }

    // Every pixel of the record that fits in the pane, at (0, 20), the first
    // stored row at the bottom; the pane's background right of and below it.
    void ExpectPaneShows(int nId, const CBmpImage& expected)
    {
        const QImage shown = GrabClient(Item(nId));
        const int w = expected.m_infoHeader.biWidth, h = expected.m_infoHeader.biHeight;
        const std::uint8_t* pixels = expected.m_pPixels.get();
        int mismatches = 0;
        // The top 20 rows of the pane are not part of the picture, so only shown.height() - 20
        // rows can hold it; whatever does not fit is left uncompared.
        for (int y = 0; y < std::min(h, shown.height() - 20); ++y) {
            for (int x = 0; x < std::min(w, shown.width()); ++x) {
                // Stored rows run from the bottom up without padding, three bytes a pixel in the
                // order blue, green, red. In a 42 x 30 picture the pixel at x = 2, y = 0 lies in
                // stored row 29 and starts at byte (29 * 42 + 2) * 3 = 3660; its red is p[2].
                const std::uint8_t* p = pixels + (static_cast<std::size_t>(h - 1 - y) * w + x) * 3;
                // The counter rises only on a mismatch, since && evaluates its right side only
                // then. The first three are reported by position and the rest are just counted,
                // which keeps the log short when a whole pane is wrong.
                if (At(shown, x, 20 + y) != QColor(p[2], p[1], p[0]) && ++mismatches < 4)
                    ADD_FAILURE() << "pane " << nId << " at " << x << ", " << y;
            }
        }
        EXPECT_EQ(mismatches, 0);
        // The bottom right pixel is background whenever the picture falls short of the pane in
        // width or in height, and it is used below in just those cases. A picture that fills the
        // pane both ways skips both checks.
        const QColor background = At(shown, shown.width() - 1, shown.height() - 1);
        if (w < shown.width()) {
            EXPECT_EQ(At(shown, w, 20), background);
        }
        if (20 + h < shown.height()) {
            EXPECT_EQ(At(shown, 0, 20 + h), background);
        }
    }
};

TEST_F(Apply, EveryComponentAndSchemeShowsWhatTheCoreComputes)
{
    // The presses all go to the same dialog, so each combination also has to replace the results
    // of the one before it.
    for (const CString imageType : {L"Y", L"Cb", L"Cr"}) {
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            const CString sampling(scheme.name);
            SCOPED_TRACE(QString::fromStdWString(imageType + L" " + sampling).toStdString());
            Press(QString::fromStdWString(imageType), QString::fromStdWString(sampling));
            CBmpImage compressed, reconstructed;
            Expect(imageType, sampling, compressed, reconstructed);
            ExpectPaneShows(IDC_COMPRESSED, compressed);
            ExpectPaneShows(IDC_RECONSTRUCTED, reconstructed);
            EXPECT_EQ(UsedSampling(), QString::fromStdWString(sampling));
            EXPECT_TRUE(m_messages.Texts().empty());
        }
    }
}

TEST_F(Apply, ChromaPlanesAreShownAtTheirOwnSize)
{
    Press("Cb", "4:2:0");
    CBmpImage compressed, reconstructed;
    Expect(L"Cb", L"4:2:0", compressed, reconstructed);
    // 4:2:0 halves the chroma both ways, so 42 x 30 becomes 21 x 15. Checking the computed picture
    // first makes sure that the pane is not compared with a plane of full size.
    EXPECT_EQ(compressed.m_infoHeader.biWidth, 21);
    EXPECT_EQ(compressed.m_infoHeader.biHeight, 15);
    ExpectPaneShows(IDC_COMPRESSED, compressed);
}

// A text that names no component is refused as an unknown scheme is: a
// message that names the text and the choices, and nothing changes.
TEST_F(Apply, AnUnknownComponentIsRefusedLikeAnUnknownScheme)
{
    // A press that succeeds comes first, so that the panes and the read-only box hold something a
    // refused press could spoil.
    Press("Cr", "4:2:0");
    const QImage compressed = GrabClient(Item(IDC_COMPRESSED)), reconstructed = GrabClient(Item(IDC_RECONSTRUCTED));
    const int changes = Pane(IDC_COMPRESSED)->PictureChanges();
    struct Case {
        const char *imageType, *sampling;
        std::wstring message;
    };
    // The schemes in this table are all valid, which leaves the component as the only reason to
    // refuse. Case counts, so "y" and "cb" do not pass for Y and Cb, and an empty text is still
    // quoted in the message.
    const Case cases[] = {
        {"y", "4:2:0", L"\"y\" is not an image component. Choose one of Cb, Cr, Y."},
        {"cb", "4:4:4", L"\"cb\" is not an image component. Choose one of Cb, Cr, Y."},
        {"", "4:4:4", L"\"\" is not an image component. Choose one of Cb, Cr, Y."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageType + std::string(" ") + c.sampling);
        m_messages.Clear();
        Press(c.imageType, c.sampling);
        ASSERT_EQ(m_messages.Texts().size(), 1u);
        EXPECT_EQ(m_messages.Texts()[0], c.message);
        EXPECT_EQ(GrabClient(Item(IDC_COMPRESSED)), compressed);
        EXPECT_EQ(GrabClient(Item(IDC_RECONSTRUCTED)), reconstructed);
        EXPECT_EQ(Pane(IDC_COMPRESSED)->PictureChanges(), changes) << "not even the placeholder";
        EXPECT_EQ(UsedSampling(), "4:2:0");
    }
}

TEST_F(Apply, AnUnknownSchemeIsRefusedAndChangesNothing)
{
    Press("Cr", "4:2:2");
    const QImage compressedBefore = GrabClient(Item(IDC_COMPRESSED));
    const QImage reconstructedBefore = GrabClient(Item(IDC_RECONSTRUCTED));
    const int changes = Pane(IDC_COMPRESSED)->PictureChanges() + Pane(IDC_RECONSTRUCTED)->PictureChanges();

    // Near misses: the trailing blank must not be trimmed away, and "4:4:4x" must not pass because
    // it begins with a known name. The empty text has to appear in the message as a bare pair of
    // quotes.
    for (const QString& typed : {QString("4:2:1"), QString(""), QString("4:2:0 "), QString("4:4:4x")}) {
        SCOPED_TRACE(typed.toStdString());
        m_messages.Clear();
        Press("Y", typed);
        ASSERT_EQ(m_messages.Texts().size(), 1u);
        const CString& message = m_messages.Texts()[0];
        EXPECT_NE(message.find(L"\"" + typed.toStdWString() + L"\""), CString::npos) << "names the text";
        // The names come from the table, so a scheme added there has to turn up in the message as
        // well.
        for (const SamplingScheme& scheme : kSamplingSchemes) EXPECT_NE(message.find(scheme.name), CString::npos);
        EXPECT_EQ(UsedSampling(), "4:2:2");
        EXPECT_EQ(Pane(IDC_COMPRESSED)->PictureChanges() + Pane(IDC_RECONSTRUCTED)->PictureChanges(), changes);
        EXPECT_EQ(GrabClient(Item(IDC_COMPRESSED)), compressedBefore);
        EXPECT_EQ(GrabClient(Item(IDC_RECONSTRUCTED)), reconstructedBefore);
    }
}

TEST_F(Apply, TwoPressesGiveTheSamePicturesAndPaintPane1001Twice)
{
    Press("Cr", "4:1:1");
    EXPECT_EQ(Pane(IDC_COMPRESSED)->PictureChanges(), 2) << "first the placeholder, then the plane";
    EXPECT_EQ(Pane(IDC_RECONSTRUCTED)->PictureChanges(), 1);
    const QImage compressed = GrabClient(Item(IDC_COMPRESSED));
    const QImage reconstructed = GrabClient(Item(IDC_RECONSTRUCTED));

    Press("Cr", "4:1:1");
    // Each press shows the placeholder and then the plane, so this count goes from 2 to 2 + 2 = 4
    // even though the final plane is the same. The reconstruction has no placeholder step, and
    // setting an equal picture does not count as a change.
    EXPECT_EQ(Pane(IDC_COMPRESSED)->PictureChanges(), 4);
    EXPECT_EQ(Pane(IDC_RECONSTRUCTED)->PictureChanges(), 1) << "the same picture again repaints nothing";
    EXPECT_EQ(GrabClient(Item(IDC_COMPRESSED)), compressed);
    EXPECT_EQ(GrabClient(Item(IDC_RECONSTRUCTED)), reconstructed);
}

TEST_F(Apply, TheReadOnlyBoxFollowsComboBox1005AndResultsSurviveARepaint)
{
    // Picked from the list, as a user would.
    QComboBox* sampling = Combo(IDC_SAMPLING);
    // Goes through the list and a real click instead of the Press helper, so the wiring of the
    // widgets is covered too. The result may arrive after the click has returned, hence the wait.
    sampling->setCurrentIndex(sampling->findText("4:1:0"));
    QTest::mouseClick(Widget(IDC_APPLY), Qt::LeftButton);
    ASSERT_TRUE(WaitForApply(*m_pDlg));
    EXPECT_EQ(UsedSampling(), "4:1:0");
    EXPECT_EQ(m_pDlg->m_strUsedSampling, L"4:1:0");

    const QImage reconstructed = GrabClient(Item(IDC_RECONSTRUCTED));
    // Hiding and showing the window makes the panes paint again, so the result must come from a
    // kept picture and not from what was left on the screen.
    m_pDlg->ShowWindow(false);
    Settle();
    m_pDlg->ShowWindow(true);
    Settle();
    EXPECT_EQ(GrabClient(Item(IDC_RECONSTRUCTED)), reconstructed);
}

// Without a picture there is nothing to apply: the message says what is
// missing and how to open a picture, and nothing changes.
TEST_F(Apply, ASourceWithoutPixelsSaysHowToOpenAPictureAndChangesNothing)
{
    m_pDlg->m_image.m_pPixels.reset();  // what a load that failed half-way leaves
    Press("Y", "4:2:0");
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_NE(m_messages.Texts()[0].find(L"ortavel PICTURE"), CString::npos);
    EXPECT_EQ(Pane(IDC_COMPRESSED)->PictureChanges(), 0);
    EXPECT_EQ(Pane(IDC_RECONSTRUCTED)->PictureChanges(), 0);
    // No press has succeeded yet, so the box still has the text it had when the dialog opened.
    EXPECT_EQ(UsedSampling(), "4:4:4");
}

class ApplyWithoutPicture : public Apply {
protected:
    // Replaces the base SetUp without calling it, so the 42 x 30 picture is not opened here.
    void SetUp() override { Open(); }
};

TEST_F(ApplyWithoutPicture, TheGreyPlaceholderIsNoPictureToApplyTo)
{
    // The placeholder has a width like any real picture, so the dialog cannot tell from the size
    // alone that there is nothing to apply to.
    ASSERT_EQ(m_pDlg->m_image.m_infoHeader.biWidth, 333);
    // Drops whatever opening without a picture has reported, so that the one message counted below
    // belongs to the press.
    m_messages.Clear();
    Press("Cb", "4:2:0");
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_EQ(FirstLine(m_messages.Texts()[0]), L"There is no picture to apply the chroma sampling to.");
    for (const wchar_t* way : {L"command line (ortavel PICTURE)", L"drop its file onto this window", L"Ctrl+O"})
        EXPECT_NE(m_messages.Texts()[0].find(way), CString::npos) << QString::fromWCharArray(way).toStdString();
    EXPECT_EQ(Pane(IDC_COMPRESSED)->PictureChanges(), 0);
    EXPECT_EQ(Pane(IDC_RECONSTRUCTED)->PictureChanges(), 0);
    EXPECT_EQ(UsedSampling(), "4:4:4");
}

// An Apply asks for its memory before it allocates anything: a picture too
// large for what the process may have is refused with both figures, and
// opening one is refused before it is read.
class ApplyWithinMemory : public Apply {
protected:
    void SetUp() override { OpenWith(MakePicture(1000, 1000)); }
    void TearDown() override
    {
        // Lifted here and not at the end of each test, because a failed ASSERT leaves the test
        // body early and the cap would then still hold for the tests that follow.
        CapAvailableMemory(std::nullopt);
        Apply::TearDown();
    }
    // What the heap kept from the Apply before goes back to the system, so
    // that the cap is all there is.
    static void ReturnKeptMemory()
    {
        // The count is read before the request, so a return that happens at once is still noticed
        // as an increase.
        const int returns = FreedMemoryReturns();
        ReturnFreedMemoryAfter(std::chrono::milliseconds(0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return FreedMemoryReturns() > returns; }, 5000));
    }
    // The cap has to lie between the two figures. It is above the 1000 x 1000 x 3 = 3,000,000
    // bytes of the pixels, so reading alone would fit, and below what an Apply needs, so applying
    // does not.
    static constexpr std::uint64_t kCap = 10'000'000;  // an Apply needs 18 MB, reading 3 MB
};

TEST_F(ApplyWithinMemory, APressBeyondTheMemoryThereIsSaysWhatItNeedsAndChangesNothing)
{
    Press("Cr", "4:2:0");
    const QImage compressed = GrabClient(Item(IDC_COMPRESSED)), reconstructed = GrabClient(Item(IDC_RECONSTRUCTED));
    const int changes = Pane(IDC_COMPRESSED)->PictureChanges() + Pane(IDC_RECONSTRUCTED)->PictureChanges();
    ReturnKeptMemory();
    // Set only now, since the first press needs more than the cap, and after the heap has given
    // back what that press left behind.
    CapAvailableMemory(kCap);

    Press("Y", "4:4:4");
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    const CString& message = m_messages.Texts()[0];
    EXPECT_TRUE(
        message.starts_with(L"There is not enough memory to apply the chroma sampling to this picture of "
                            L"1000 x 1000 pixels: it needs 18.0 MB, "))
        << QString::fromStdWString(message).toStdString();
    // Only the start and the end of the message are compared, which leaves the available figure
    // between them open.
    EXPECT_TRUE(message.ends_with(L" MB available. The pictures are unchanged."))
        << QString::fromStdWString(message).toStdString();
    EXPECT_EQ(Pane(IDC_COMPRESSED)->PictureChanges() + Pane(IDC_RECONSTRUCTED)->PictureChanges(), changes)
        << "not even the placeholder";
    EXPECT_EQ(GrabClient(Item(IDC_COMPRESSED)), compressed);
    EXPECT_EQ(GrabClient(Item(IDC_RECONSTRUCTED)), reconstructed);
    EXPECT_EQ(UsedSampling(), "4:2:0");

    // With the memory back, the same press gets through.
    CapAvailableMemory(std::nullopt);
    m_messages.Clear();
    Press("Y", "4:4:4");
    EXPECT_TRUE(m_messages.Texts().empty());
    EXPECT_EQ(UsedSampling(), "4:4:4");
}

// A picture that could be read but not applied within the memory there is.
TEST_F(ApplyWithinMemory, OpeningAPictureThatCouldNotBeAppliedIsRefusedWithBothFigures)
{
    m_folder.WritePicture("other.bmp", MakeColourfulPicture(1000, 1000));
    const QImage shown = GrabClient(Item(IDC_ORIGINAL_TOP));
    ReturnKeptMemory();
    CapAvailableMemory(kCap);

    // Reading the file would fit under the cap, so this refusal has to come from what a later
    // Apply would need.
    EXPECT_FALSE(m_pDlg->OpenPicture(m_folder.Path() / "other.bmp"));
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    const CString& message = m_messages.Texts()[0];
    EXPECT_NE(message.find(L"1000 x 1000 pixels needs "), CString::npos)
        << QString::fromStdWString(message).toStdString();
    // A megabyte is a million bytes here: the cap of 10,000,000 reads 10.0, where units of
    // 1,048,576 would give 9.5.
    EXPECT_NE(message.find(L", 10.0 MB available."), CString::npos) << QString::fromStdWString(message).toStdString();
    EXPECT_TRUE(message.ends_with(L"The picture shown stays as it is."));
    EXPECT_EQ(GrabClient(Item(IDC_ORIGINAL_TOP)), shown);
    EXPECT_EQ(m_pDlg->GetDialogWindow()->windowTitle(), "Ortavel");

    CapAvailableMemory(std::nullopt);
    m_messages.Clear();
    // The same call on the same file now succeeds, which shows that the memory alone was the
    // reason for the refusal.
    EXPECT_TRUE(m_pDlg->OpenPicture(m_folder.Path() / "other.bmp"));
    EXPECT_TRUE(m_messages.Texts().empty());
}
