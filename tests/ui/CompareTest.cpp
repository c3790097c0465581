// The Compare All Schemes window: its numbers against the metrics of each
// scheme's whole reconstruction, the difference it shows, and measuring
// again for another conversion or picture.
#include <QSpinBox>
#include <QTableWidget>
#include <cstring>

#include "ApplyJob.h"
#include "ColourTables.h"
#include "Conversions.h"
#include "Difference.h"
#include "Metrics.h"
#include "MetricsText.h"
#include "Text.h"
#include "UiFixture.h"
#include "compare/CompareWindow.h"

using namespace uitest;

// Opens the comparison window from the dialog's menu and checks its table, heading and difference
// pane against values worked out here from the same original. Expected and ExpectDifference
// rebuild the picture with RunApply on the calling thread, while the window does its measuring on
// its own time. Its results may therefore be read only after Wait, and a new row, conversion or
// picture calls for another Wait. Table rows, metrics and kSamplingSchemes share one order, so a
// row number stands for a scheme throughout.
class CompareAllSchemes : public DialogTest {
protected:
    void SetUp() override { OpenWith(MakeColourfulPicture(45, 33)); }

    // Opened from the window menu; waits for its numbers and difference.
    CompareWindow* OpenCompare()
    {
        m_pDlg->SendSysCommand(IDM_COMPARE);
        CompareWindow* window = CompareWindow::Find(*m_pDlg);
        // If no window came up, null goes back to the caller, whose ASSERT_NE then ends the test.
        if (window) Wait(*window);
        return window;
    }
    static void Wait(const CompareWindow& window)
    {
        // qWaitFor keeps handling events while it waits, which lets the window receive its
        // results; after 20 seconds the wait counts as failed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Working(); }, 20000));
        Settle();
    }

    // Each scheme's picture rebuilt whole, as Apply makes it, and measured
    // whole: the numbers the window must show.
    std::vector<PictureMetrics> Expected(const PanePicture& original, const Conversion& conversion)
    {
        std::vector<PictureMetrics> expected;
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            const ApplyResult rebuilt =
                RunApply({original, L"Y", std::wstring(scheme.name), conversion}, RunOnCallingThread);
            expected.push_back(
                MeasurePicture(original.Pixels(), rebuilt.reconstructed.Pixels(), original.Width(), original.Height()));
        }
        return expected;
    }

    void ExpectTableShows(const CompareWindow& window, const std::vector<PictureMetrics>& expected)
    {
        const QTableWidget& table = *window.Table();
        ASSERT_EQ(table.rowCount(), 6);
        // Both lists are indexed by row below, so their lengths must agree first.
        ASSERT_EQ(window.Metrics().size(), expected.size());
        for (int row = 0; row < table.rowCount(); ++row) {
            SCOPED_TRACE(row);
            const PictureMetrics& e = expected[static_cast<std::size_t>(row)];
            const PictureMetrics& shown = window.Metrics()[static_cast<std::size_t>(row)];
            // Compared without a tolerance, the decibel and SSIM figures included, so the window
            // has to arrive at exactly the value that measuring the whole picture gives.
            EXPECT_EQ(shown.psnrAll, e.psnrAll);
            EXPECT_EQ(shown.ssimAll, e.ssimAll);
            EXPECT_EQ(shown.maxError, e.maxError);
            EXPECT_EQ(shown.changed, e.changed);
            const auto text = [&](int column) { return table.item(row, column)->text().toStdString(); };
            EXPECT_EQ(text(0), QString::fromStdWString(std::wstring(kSamplingSchemes[row].name)).toStdString());
            EXPECT_EQ(text(1), std::to_string(BitsPerPixel(kSamplingSchemes[row])));
            EXPECT_EQ(text(2), DecibelsText(e.psnrAll));
            EXPECT_EQ(text(3), SsimText(e.ssimAll));
            // maxError holds several values, and the table shows the largest of them.
            EXPECT_EQ(text(4), std::to_string(*std::ranges::max_element(e.maxError)));
            EXPECT_EQ(text(5), ShareText(e.changed));
        }
    }

    // The difference pane holds |original - reconstruction| x gain, byte for
    // byte, for a scheme.
    void ExpectDifference(const CompareWindow& window, const SamplingScheme& scheme, const Conversion& conversion)
    {
        const PanePicture& original = Pane(IDC_ORIGINAL_TOP)->Picture();
        const ApplyResult rebuilt =
            RunApply({original, L"Y", std::wstring(scheme.name), conversion}, RunOnCallingThread);
        // The cast makes the whole product std::size_t. A 45 x 33 picture gives 3 * 45 * 33 = 4455
        // bytes.
        const std::size_t bytes = 3 * static_cast<std::size_t>(original.Width()) * original.Height();
        std::vector<std::uint8_t> expected(bytes);
        // The gain is read from the window's own spin box, so a caller sets it there before
        // calling.
        DifferenceBytes(original.Pixels(), rebuilt.reconstructed.Pixels(), bytes, window.Gain()->value(),
                        expected.data());
        const PanePicture& shown = window.Difference()->Picture();
        // The sizes must match before memcmp reads that many bytes from both pictures.
        ASSERT_EQ(shown.Size(), original.Size());
        EXPECT_EQ(std::memcmp(shown.Pixels(), expected.data(), bytes), 0);
    }
};

TEST_F(CompareAllSchemes, ShowsEachSchemesNumbersAndTheSelectedOnesDifference)
{
    CompareWindow* window = OpenCompare();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const PanePicture& original = Pane(IDC_ORIGINAL_TOP)->Picture();
    ExpectTableShows(*window, Expected(original, kClassicConversion));
    EXPECT_EQ(window->Heading(),
              "The 45 x 33 picture under the classic conversion, rebuilt under each scheme, against the original:");
    // The combo box names 4:4:4, which is selected; its difference at the
    // gain it starts with.
    EXPECT_EQ(window->Table()->currentRow(), 0);
    EXPECT_EQ(window->Gain()->value(), kInitialDifferenceGain);
    ExpectDifference(*window, kSamplingSchemes[0], kClassicConversion);

    // Another row, another gain.
    window->Table()->setCurrentCell(3, 0);
    // Another row needs another reconstruction, hence the wait. The gain set next gets none, so
    // the pane must show the new factor by the time setValue returns.
    Wait(*window);
    window->Gain()->setValue(32);
    ExpectDifference(*window, kSamplingSchemes[3], kClassicConversion);
    // Its tooltip tells the pixel's values.
    const QPoint pixel(4, 6);
    const PicturePane::Placement at = window->Difference()->WindowPlacement();
    // Turns a picture pixel into a position in the widget: scaled from the view's offset, moved to
    // the middle of a device pixel, then divided by the ratio to get logical units. With start (0,
    // 20), offset (0, 0), scale 2 and ratio 2, pixel (4, 6) gives (8, 32), then (8.5, 32.5), then
    // (4.25, 16.25).
    const QPointF middle = (QPointF(at.start + (pixel - at.view.offset) * at.view.scale) + QPointF(0.5, 0.5)) /
                           window->devicePixelRatioF();
    const QString tip = window->ToolTipAt(middle);
    EXPECT_TRUE(tip.startsWith("Column 4, row 6\nOriginal: R ")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("\nRebuilt at 4:2:0: R ")) << tip.toStdString();
    EXPECT_TRUE(tip.endsWith("(shown times 32)")) << tip.toStdString();

    // The menu again raises the same window.
    EXPECT_EQ(OpenCompare(), window);
    // The equal pointer alone would not rule out a second window beside the first, so the dialog's
    // children are counted too; dynamic_cast gives null for those of another type.
    int windows = 0;
    for (QObject* child : m_pDlg->GetDialogWindow()->children())
        windows += dynamic_cast<CompareWindow*>(child) != nullptr;
    EXPECT_EQ(windows, 1);
}

// The conversion chosen in the dialog, and a newly opened picture, are
// measured afresh.
TEST_F(CompareAllSchemes, MeasuresAgainForAnotherConversionOrPicture)
{
    CompareWindow* window = OpenCompare();
    ASSERT_NE(window, nullptr);
    // The window stays open and is not asked to measure again; it has to follow the dialog's
    // choice by itself.
    ChooseConversion("bt709");
    Wait(*window);
    const Conversion bt709 = *FindConversion(L"bt709");
    ExpectTableShows(*window, Expected(Pane(IDC_ORIGINAL_TOP)->Picture(), bt709));
    EXPECT_TRUE(window->Heading().contains("under the bt709 (limited range, triangle filter, left siting) conversion"));
    ExpectDifference(*window, kSamplingSchemes[0], bt709);

    // The size differs from the 45 x 33 of the first picture, so results kept from that one could
    // not pass for new ones.
    const Picture next = MakeColourfulPicture(30, 21);
    m_folder.WritePicture("next.bmp", next);
    ASSERT_TRUE(m_pDlg->OpenPicture(m_folder.Path() / "next.bmp"));
    // Wait returns at once if the window is not working yet, so pending events are handled first
    // to let it start on the new picture.
    Settle();
    Wait(*window);
    EXPECT_EQ(Pane(IDC_ORIGINAL_TOP)->Picture().Size(), QSize(30, 21));
    // Still bt709: opening a picture must not reset the chosen conversion.
    ExpectTableShows(*window, Expected(Pane(IDC_ORIGINAL_TOP)->Picture(), bt709));
    ExpectDifference(*window, kSamplingSchemes[0], bt709);
    EXPECT_TRUE(m_messages.Texts().empty());
}

TEST(CompareWithoutPicture, SaysThereIsNothingToCompare)
{
    ScratchFolder folder;
    MessageBoxes messages;
    COrtavelDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(true);
    Settle();
    dlg.SendSysCommand(IDM_COMPARE);
    CompareWindow* window = CompareWindow::Find(dlg);
    ASSERT_NE(window, nullptr);
    // There is no wait before this, because with nothing to measure the window must be idle from
    // the start.
    EXPECT_FALSE(window->Working());
    EXPECT_EQ(window->Heading(), "There is no picture to compare.");
    EXPECT_TRUE(window->Metrics().empty());
    // The rows are there even without a picture, so item gives a cell whose text is empty; column
    // 2 is where the decibels would stand.
    EXPECT_TRUE(window->Table()->item(0, 2)->text().isEmpty());
    EXPECT_TRUE(window->Difference()->Picture().IsNull());
}
