// The pixel inspector: tooltips over the panes' pictures, compared with what
// the core computes for the same picture, and the zoom windows.
#include <QComboBox>
#include <QLabel>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>
#include <tuple>

#include "ColourTables.h"
#include "ConversionProbe.h"
#include "Kernels.h"
#include "UiFixture.h"
#include "YCbCrConverter.h"
#include "pane/DevicePixels.h"
#include "probe/PixelProbe.h"
#include "probe/ViewController.h"
#include "probe/ZoomWindow.h"

using namespace uitest;

// Failures show texts as text.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {
// The tests expect this as the last line of a tooltip over a picture pixel. Lines() appends it
// there, while the tips over a placeholder are compared without it.
const QString kHint = "Double-click, or press Z when the pane has the focus, to zoom";

// Channels as people read them: red, green, blue.
QString Rgb(const QColor& c)
{
    // Same wording as the overload for stored bytes, so an expected text can come from a screen
    // colour or from raw picture data.
    return QString("R %1, G %2, B %3").arg(c.red()).arg(c.green()).arg(c.blue());
}

// The pointer must lead to three readable bytes in stored order, blue first, which is why red is
// read from index 2.
QString Rgb(const std::uint8_t* bgr)
{
    return QString("R %1, G %2, B %3").arg(bgr[2]).arg(bgr[1]).arg(bgr[0]);
}

// QString::number already writes the minus, so only positive values need a sign put in front: 5
// gives "+5", 0 gives "0" and -3 gives "-3".
QString Signed(int v)
{
    return v > 0 ? QString("+%1").arg(v) : QString::number(v);
}

// A red picture of w x h pixels.
PanePicture RedPicture(int w, int h)
{
    std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[3 * std::size_t(w) * std::size_t(h)]);
    for (int i = 0; i < w * h; ++i) {
        pixels[3 * i] = 0;
        pixels[3 * i + 1] = 0;
        pixels[3 * i + 2] = 255;
    }
    return PanePicture::Adopt(std::move(pixels), w, h);
}

// The room of a 336 x 336 pane for the region the painter gives it: its
// client area (332 x 332 inside the sunken edge) from 20 pixels down.
const QSize kRoom(332, 312);

}  // namespace

TEST(PaneInspection, APointFindsItsPixelOnlyOverThePicture)
{
    const PaneView small{QSize(5, 4), kRoom, 1, {}};
    struct Case {
        QPoint device;
        std::optional<QPoint> pixel;
    };
    const Case cases[] = {
        {{0, -1}, std::nullopt},                                                  // the caption
        {{0, 0}, QPoint(0, 0)},  {{4, 3}, QPoint(4, 3)}, {{5, 0}, std::nullopt},  // background right of the picture
        {{0, 4}, std::nullopt},                                                   // background below it
        {{-1, 1}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(small.PixelAt(c.device), c.pixel) << c.device.x() << "," << c.device.y();
    EXPECT_EQ(small.PixelsInView(), QRect(0, 0, 5, 4));

    // A large picture is clipped by the room, as the pane shows it.
    const PaneView large{QSize(512, 512), kRoom, 1, {}};
    EXPECT_EQ(large.PixelAt({331, 311}), QPoint(331, 311));
    EXPECT_EQ(large.PixelAt({332, 80}), std::nullopt);
    EXPECT_EQ(large.PixelAt({10, 312}), std::nullopt);
    EXPECT_EQ(large.PixelsInView(), QRect(0, 0, 332, 312));

    EXPECT_EQ(PaneView{}.PixelAt({0, 0}), std::nullopt) << "nothing drawn yet";
}

TEST(PaneInspection, ComponentMeaningFollowsTheImageTypeAndTheScheme)
{
    const QSize full(42, 30);
    struct Case {
        const wchar_t* imageType;
        const wchar_t* scheme;
        PaneMeaning::Kind kind;
        int hstep, vstep;
    };
    const Case cases[] = {
        {L"Y", L"4:1:0", PaneMeaning::Kind::Plane, 1, 1},  // the Y plane is always full size
        {L"Cb", L"4:4:4", PaneMeaning::Kind::Plane, 1, 1}, {L"Cb", L"4:4:0", PaneMeaning::Kind::Plane, 1, 2},
        {L"Cr", L"4:2:2", PaneMeaning::Kind::Plane, 2, 1}, {L"Cr", L"4:2:0", PaneMeaning::Kind::Plane, 2, 2},
        {L"Cb", L"4:1:1", PaneMeaning::Kind::Plane, 4, 1}, {L"Cr", L"4:1:0", PaneMeaning::Kind::Plane, 4, 2},
    };
    const PanePicture original = RedPicture(full.width(), full.height());
    for (const Case& c : cases) {
        const PaneMeaning meaning =
            ComponentMeaning(c.imageType, *FindSamplingScheme(c.scheme), kClassicConversion, original);
        SCOPED_TRACE(QString::fromWCharArray(c.imageType).toStdString() + " " +
                     QString::fromWCharArray(c.scheme).toStdString());
        EXPECT_EQ(meaning.kind, c.kind);
        EXPECT_EQ(meaning.nHorzStep, c.hstep);
        EXPECT_EQ(meaning.nVertStep, c.vstep);
        EXPECT_EQ(meaning.original.Size(), full);
    }
}

TEST(PaneInspection, DescribesNothingOutsideThePictureOrForAPaneWithoutMeaning)
{
    const PanePicture picture = RedPicture(5, 4);
    PaneMeaning source;
    source.kind = PaneMeaning::Kind::Picture;
    EXPECT_TRUE(DescribePixel(picture, source, {5, 0}).isEmpty());
    EXPECT_TRUE(DescribePixel(picture, source, {0, -1}).isEmpty());
    EXPECT_TRUE(DescribePixel(picture, PaneMeaning{}, {0, 0}).isEmpty());
    EXPECT_EQ(DescribePixel(picture, source, {4, 3}), QStringList({"Column 4, row 3", "R 255, G 0, B 0"}));
}

// A moved view at a display scale of 2: picture pixels take 2 x 2 device
// pixels, and the view starts at the offset. The caption takes 40 device
// pixels of the client area.
TEST(PaneInspection, AMovedViewAndAWholeScaleMapPointsToPixels)
{
    PaneView view{QSize(400, 300), QSize(332, 292), 2, QPoint(50, 7)};
    EXPECT_EQ(view.PixelAt({0, 0}), QPoint(50, 7));
    EXPECT_EQ(view.PixelAt({1, 1}), QPoint(50, 7)) << "one pixel is 2 x 2";
    EXPECT_EQ(view.PixelAt({2, 1}), QPoint(51, 7));
    EXPECT_EQ(view.PixelAt({331, 291}), QPoint(50 + 165, 7 + 145));
    EXPECT_EQ(view.PixelAt({0, -1}), std::nullopt) << "the caption";
    EXPECT_EQ(view.PixelsInView(), QRect(QPoint(50, 7), QPoint(215, 152)));

    // The offset stays where the last column and row are still wholly shown.
    struct Case {
        QPoint wanted, clamped;
    };
    for (const Case& c :
         {Case{{-5, -1}, {0, 0}}, Case{{100, 100}, {100, 100}}, Case{{1000, 1000}, {400 - 166, 300 - 146}}})
        EXPECT_EQ(view.Clamped(c.wanted), c.clamped) << c.wanted.x() << ", " << c.wanted.y();
    view.offset = view.Clamped({1000, 1000});
    EXPECT_EQ(view.PixelsInView().bottomRight(), QPoint(399, 299));

    // A picture that fits cannot move.
    EXPECT_EQ((PaneView{QSize(5, 4), kRoom, 1, {}}.Clamped({3, 3})), QPoint(0, 0));
}

// An empty text means the whole picture is in view, so a tooltip over a small picture gets no such
// line.
TEST(PaneInspection, TheInViewLineNamesColumnsAndRowsOfHowManyOnlyWhenSomeAreHidden)
{
    // The numbers are inclusive and count from 0, as the pixel positions in the tooltips do.
    EXPECT_EQ(InViewText(QRect(QPoint(16, 0), QPoint(347, 311)), QSize(600, 500)),
              "Columns 16 to 347 of 600 and rows 0 to 311 of 500 in view; drag, or use the arrow keys, to move");
    EXPECT_TRUE(InViewText(QRect(0, 0, 42, 30), QSize(42, 30)).isEmpty());
}

// The values that the tooltips tell, worked out from the source: before they
// were stored modulo 256 they are the matrix results truncated toward zero,
// and they keep the converter's bytes, for the pixel's samples and for the
// pixel rebuilt from them (at 4:4:4, its own chroma).
TEST(PaneInspection, ExactValuesAreTheConvertersBytesBeforeTheyWrapped)
{
    // Truncated toward zero: never farther from 0 than v, and within 1 of it,
    // allowing for the rounding of the arithmetic in double.
    auto truncates = [](int exact, long double v) {
        constexpr long double kRounding = 1e-9L;
        return std::fabs(v - exact) < 1 + kRounding && std::fabs(exact) <= std::fabs(v) + kRounding;
    };
    const auto& f = kForwardMatrix;
    const auto& i = kInverseMatrix;
    const SamplingScheme scheme = *FindSamplingScheme(L"4:4:4");
    int outside = 0;
    for (int b = 0; b < 256; b += 5)
        for (int g = 0; g < 256; g += 3)
            for (int r = 0; r < 256; r += 7) {
                // A 4 x 4 picture of the one colour, its every pixel a chroma sample.
                std::uint8_t bgr[4 * 4 * 3];
                for (std::size_t k = 0; k < sizeof bgr; k += 3)
                    std::tie(bgr[k], bgr[k + 1], bgr[k + 2]) =
                        std::tuple(std::uint8_t(b), std::uint8_t(g), std::uint8_t(r));
                const PixelValues e = ProbePixel(kClassicConversion, scheme, bgr, 4, 4, 1, 1);
                const kernels::Samples s = kernels::ForwardPixel(bgr[0], bgr[1], bgr[2]);
                ASSERT_EQ(s.cr, e.cr.stored);
                ASSERT_EQ(e.cr.stored, e.cr.exact & 0xFF);
                ASSERT_TRUE(truncates(e.y.exact, f[0][0] * r + f[0][1] * g + f[0][2] * b));
                ASSERT_TRUE(truncates(e.cb.exact, f[1][0] * r + f[1][1] * g + f[1][2] * b + 128.0L));
                ASSERT_TRUE(truncates(e.cr.exact, f[2][0] * r + f[2][1] * g + f[2][2] * b + 128.0L))
                    << r << " " << g << " " << b;
                // Rebuilt from the stored Y, Cb and Cr.
                const long double y = s.y, cb = s.cb - 128.0L, cr = s.cr - 128.0L;
                const kernels::Bgr p = kernels::InversePixel(s.y, s.cb, s.cr);
                ASSERT_EQ(p.r, e.r.stored) << r << " " << g << " " << b;
                ASSERT_EQ(e.r.stored, e.r.exact & 0xFF);
                ASSERT_TRUE(truncates(e.r.exact, i[0][0] * y + i[0][2] * cr));
                ASSERT_TRUE(truncates(e.g.exact, i[1][0] * y + i[1][1] * cb + i[1][2] * cr));
                ASSERT_TRUE(truncates(e.b.exact, i[2][0] * y + i[2][1] * cb));
                outside +=
                    e.cr.fit == ValueFit::Wrapped || e.r.fit == ValueFit::Wrapped || e.b.fit == ValueFit::Wrapped;
            }
    EXPECT_GT(outside, 1000) << "many of them wrapped";
    // Pure red: Cr = 0.615 x 255 + 128 = 284.8, truncated to 284, stored as 28.
    const std::uint8_t red[3] = {0, 0, 255};
    EXPECT_EQ(ProbePixel(kClassicConversion, scheme, red, 1, 1, 0, 0).cr.exact, 284);
    EXPECT_EQ(ProbePixel(kClassicConversion, scheme, red, 1, 1, 0, 0).cr.stored, 28);
}

TEST(PaneInspection, PaneWatchersHearOfEveryNewPictureWhileTheyLive)
{
    PicturePane pane(nullptr, "Pane");
    int calls = 0;
    auto watcher = std::make_unique<QObject>();
    pane.WatchPicture(watcher.get(), [&] { ++calls; });

    CBmpImage image;
    Fill(image, MakePicture(4, 2));
    const QRect region(0, 20, 333, 339);
    pane.ShowRecord(image, region);
    EXPECT_EQ(calls, 1);
    pane.ShowRecord(image, region);
    EXPECT_EQ(calls, 1) << "the same picture again is no change";
    pane.Restore(PicturePane::Content{});
    EXPECT_EQ(calls, 2);

    watcher.reset();
    pane.ShowRecord(image, region);
    EXPECT_EQ(calls, 2) << "a watcher that has gone hears nothing";
}

// The dialog with a 42 x 30 picture: its width is no multiple of 4, so the
// last chroma group of a row is a partial one.
class TooltipsAtEveryScale : public DialogTest {
protected:
    void SetUp() override
    {
        // The picture must be open before the probe is looked up on the dialog. A failed assertion
        // in SetUp keeps the test body from running, so the tests may use m_pProbe without
        // checking it.
        OpenWith(MakeColourfulPicture(42, 30));
        m_pProbe = PixelProbe::Find(*m_pDlg);
        ASSERT_NE(m_pProbe, nullptr);
    }

    // Where the middle of a pixel of a pane's picture lies in the dialog
    // window (logical).
    QPointF WindowPos(int nId, QPoint pixel) { return WindowPosOf(*Pane(nId), pixel); }

    // Asks the probe directly with a fractional position, so any pixel can be reached at any
    // display scale. Only the tests that send real events need WholeWindowPos.
    QString TipAt(int nId, QPoint pixel) { return m_pProbe->ToolTipAt(WindowPos(nId, pixel)); }

    // Works on a copy of the list, so the caller's lines stay without the hint.
    QString Lines(const QStringList& lines) { return (QStringList(lines) << kHint).join('\n'); }

    // Looked up on the dialog and not deleted here, so it must not be used once m_pDlg has been
    // reset.
    PixelProbe* m_pProbe = nullptr;
};

// Even pixels: at a display scale of 2 a whole logical position reaches them.
const QPoint kPoints[] = {{0, 0}, {10, 4}, {40, 28}, {20, 16}, {8, 2}};

TEST_F(TooltipsAtEveryScale, SourcePanesTellEachPixelsPositionAndBgrAsSeenOnScreen)
{
    for (int nId : {IDC_ORIGINAL_TOP, IDC_ORIGINAL_BOTTOM}) {
        for (QPoint p : kPoints) {
            SCOPED_TRACE(QString("pane %1 at %2, %3").arg(nId).arg(p.x()).arg(p.y()).toStdString());
            EXPECT_EQ(TipAt(nId, p),
                      Lines({QString("Column %1, row %2").arg(p.x()).arg(p.y()), Rgb(m_picture.Seen(p.x(), p.y()))}));
        }
    }
}

TEST_F(TooltipsAtEveryScale, NothingShowsOverTheCaptionTheBackgroundOrAPaneNotYetDrawn)
{
    PicturePane* pane = Pane(IDC_ORIGINAL_TOP);
    const QPoint client = pane->pos() + pane->contentsRect().topLeft();
    EXPECT_TRUE(m_pProbe->ToolTipAt(client + QPoint(2, 5)).isEmpty()) << "caption";
    EXPECT_FALSE(m_pProbe->ToolTipAt(WindowPos(IDC_ORIGINAL_TOP, {41, 29})).isEmpty());
    EXPECT_TRUE(TipAt(IDC_ORIGINAL_TOP, {42, 0}).isEmpty()) << "right of the picture";
    EXPECT_TRUE(TipAt(IDC_ORIGINAL_TOP, {0, 30}).isEmpty()) << "below the picture";
    EXPECT_TRUE(m_pProbe->ToolTipAt(client + QPoint(100, 200)).isEmpty()) << "below the picture";
    PicturePane* compressed = Pane(IDC_COMPRESSED);
    EXPECT_TRUE(m_pProbe->ToolTipAt(compressed->geometry().center()).isEmpty()) << "before any Apply";
    EXPECT_TRUE(m_pProbe->ToolTipAt(QPoint(2, 2)).isEmpty()) << "the dialog's own background";
}

TEST_F(TooltipsAtEveryScale, AToolTipEventShowsTheTipAndTheTipNamesTheZoomKey)
{
    QDialog* window = m_pDlg->GetDialogWindow();
    HoverAt(window, WindowPos(IDC_ORIGINAL_TOP, {10, 4}));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), TipAt(IDC_ORIGINAL_TOP, {10, 4}));
    EXPECT_TRUE(QToolTip::text().endsWith(kHint));

    // Over the caption the tip goes away.
    PicturePane* pane = Pane(IDC_ORIGINAL_TOP);
    const QPoint caption = pane->pos() + pane->contentsRect().topLeft() + QPoint(3, 3);
    QHelpEvent overCaption(QEvent::ToolTip, caption, window->mapToGlobal(caption));
    QApplication::sendEvent(window, &overCaption);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

// The compressed pane against the core's planes for the same picture: the Y
// plane at full size, the subsampled planes with the block each sample
// stands for in the rebuilt picture.
TEST_F(TooltipsAtEveryScale, CompressedPaneTellsTheCoresSamplesAndTheirBlocks)
{
    const int W = m_picture.width, H = m_picture.height;
    for (const wchar_t* imageType : {L"Y", L"Cb", L"Cr"}) {
        for (const SamplingScheme& scheme : kSamplingSchemes) {
            const QString type = QString::fromWCharArray(imageType);
            const QString sampling = QString::fromStdWString(std::wstring(scheme.name));
            SCOPED_TRACE((type + " " + sampling).toStdString());
            Press(type, sampling);

            CYCbCrConverter core;
            ASSERT_TRUE(core.Convert(m_picture.bgr.data(), W, H, std::wstring(scheme.name)));
            std::int32_t w = W, h = H;
            const std::uint8_t* plane = core.m_pY.get();
            if (type == "Cb") plane = core.SubsampleCb(&w, &h);
            if (type == "Cr") plane = core.SubsampleCr(&w, &h);
            const int hstep = type == "Y" ? 1 : 4 / scheme.nHorzKeep, vstep = type == "Y" ? 1 : 4 / scheme.nVertKeep;

            // The corners of the plane and a sample inside it.
            for (QPoint s : {QPoint(0, 0), QPoint(w - 1, h - 1), QPoint(w - 1, 0), QPoint(w / 2, h / 3)}) {
                const int storedRow = h - 1 - s.y();
                const int sample = plane[3 * (static_cast<std::size_t>(storedRow) * w + s.x())];
                QStringList lines{QString("Column %1, row %2").arg(s.x()).arg(s.y()),
                                  type + " " + QString::number(sample)};
                if (hstep > 1 || vstep > 1) {
                    // Pixel (x, stored row y) takes the sample min(x / hstep,
                    // w - 1), min(y / vstep, h - 1): find its block that way.
                    int left = W, right = -1, top = H, bottom = -1;
                    for (int y = 0; y < H; ++y) {
                        for (int x = 0; x < W; ++x) {
                            if (std::min(x / hstep, w - 1) != s.x() || std::min(y / vstep, h - 1) != storedRow)
                                continue;
                            left = std::min(left, x), right = std::max(right, x);
                            top = std::min(top, H - 1 - y), bottom = std::max(bottom, H - 1 - y);
                        }
                    }
                    auto span = [](const char* one, const char* many, int a, int b) {
                        return a == b ? QString("%1 %2").arg(one).arg(a)
                                      : QString("%1 %2 to %3").arg(many).arg(a).arg(b);
                    };
                    lines << QString("Stands for %1, %2 (%3 x %4 pixels)")
                                 .arg(span("column", "columns", left, right), span("row", "rows", top, bottom))
                                 .arg(right - left + 1)
                                 .arg(bottom - top + 1);
                }
                EXPECT_EQ(TipAt(IDC_COMPRESSED, s), Lines(lines)) << s.x() << ", " << s.y();
            }
            EXPECT_TRUE(TipAt(IDC_COMPRESSED, {w, 0}).isEmpty()) << "right of the plane";
            EXPECT_TRUE(TipAt(IDC_COMPRESSED, {0, h}).isEmpty()) << "below the plane";
        }
    }
}

TEST_F(TooltipsAtEveryScale, ALastPartialGroupStandsForTheRestOfTheRow)
{
    // 42 = 10 groups of 4 and 2 columns more, which the rebuilt picture takes
    // from the tenth sample.
    Press("Cr", "4:1:1");
    EXPECT_TRUE(TipAt(IDC_COMPRESSED, {9, 0}).contains("Stands for columns 36 to 41, row 0 (6 x 1 pixels)"));
    Press("Cb", "4:2:0");
    EXPECT_TRUE(TipAt(IDC_COMPRESSED, {3, 0}).contains("Stands for columns 6 to 7, rows 0 to 1 (2 x 2 pixels)"));
    EXPECT_TRUE(TipAt(IDC_COMPRESSED, {20, 14}).contains("Stands for columns 40 to 41, rows 28 to 29 (2 x 2 pixels)"));
}

// "R 12" or, stored modulo 256, "R 12 (268, wrapped)".
QString Channel(const char* name, int stored, int exact)
{
    // Equal values mean that nothing wrapped, and then the stored byte stands alone.
    return exact == stored ? QString("%1 %2").arg(name).arg(stored)
                           : QString("%1 %2 (%3, wrapped)").arg(name).arg(stored).arg(exact);
}

TEST_F(TooltipsAtEveryScale, ReconstructedPaneTellsTheRebuiltAndTheOriginalPixelAndTheirDifference)
{
    const int W = m_picture.width, H = m_picture.height;
    int wrapped = 0;
    for (const SamplingScheme& scheme : kSamplingSchemes) {
        SCOPED_TRACE(std::string(scheme.name.begin(), scheme.name.end()));
        Press("Cr", QString::fromStdWString(std::wstring(scheme.name)));
        CYCbCrConverter core;
        ASSERT_TRUE(core.Convert(m_picture.bgr.data(), W, H, std::wstring(scheme.name)));
        core.Reconstruct();
        const int hstep = 4 / scheme.nHorzKeep, vstep = 4 / scheme.nVertKeep;
        for (QPoint p : kPoints) {
            const int row = H - 1 - p.y();
            const std::size_t i = 3 * (static_cast<std::size_t>(row) * W + p.x());
            const std::uint8_t* rebuilt = core.m_pRecon.get() + i;
            const std::uint8_t* original = m_picture.bgr.data() + i;
            // The chroma samples the core's reconstruction took for this pixel.
            const std::size_t j =
                3 * (static_cast<std::size_t>(std::min(row / vstep, core.m_nSubHeight - 1)) * core.m_nSubWidth +
                     std::min(p.x() / hstep, core.m_nSubWidth - 1));
            // Before they were stored modulo 256: blue, green, red.
            const kernels::Truncated exact =
                kernels::InverseTruncated(core.m_pY[i], core.m_pCbSub[j], core.m_pCrSub[j]);
            wrapped += (exact.third != rebuilt[2]) + (exact.second != rebuilt[1]) + (exact.first != rebuilt[0]);
            EXPECT_EQ(TipAt(IDC_RECONSTRUCTED, p),
                      Lines({QString("Column %1, row %2").arg(p.x()).arg(p.y()),
                             QString("%1, %2, %3")
                                 .arg(Channel("R", rebuilt[2], exact.third), Channel("G", rebuilt[1], exact.second),
                                      Channel("B", rebuilt[0], exact.first)),
                             "Original: " + Rgb(original),
                             QString("Difference: R %1, G %2, B %3")
                                 .arg(Signed(rebuilt[2] - original[2]), Signed(rebuilt[1] - original[1]),
                                      Signed(rebuilt[0] - original[0]))}))
                << p.x() << ", " << p.y();
        }
    }
    EXPECT_GT(wrapped, 0) << "the picture has colours that wrap";
}

TEST_F(TooltipsAtEveryScale, ARefusedApplyLeavesTheTipsAsThePanesAre)
{
    Press("Cb", "4:2:0");
    const QString before = TipAt(IDC_COMPRESSED, {3, 2});
    ASSERT_TRUE(before.contains("Cb "));
    Press("Y", "4:2:1");  // refused: the panes keep their pictures
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_EQ(TipAt(IDC_COMPRESSED, {3, 2}), before);
}

TEST_F(TooltipsAtEveryScale, PanesAreNamedAndFollowTheTemplatesControlsInTheTabOrder)
{
    QDialog* window = m_pDlg->GetDialogWindow();
    EXPECT_EQ(window->focusWidget(), Widget(IDC_IMAGE_TYPE)) << "the first focus is unchanged";
    QWidget* w = Widget(IDC_USED_SAMPLING);
    for (int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED}) {
        do w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        EXPECT_EQ(w, Widget(nId));
        EXPECT_EQ(w->accessibleName(), Pane(nId)->Text());
        EXPECT_TRUE(w->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks still reach what lies below";
    }
    EXPECT_EQ(Pane(IDC_ORIGINAL_TOP)->accessibleName(), "Original Image");
    EXPECT_EQ(Pane(IDC_RECONSTRUCTED)->accessibleName(), "Re-Constructed Image");
}

// Zoom windows opened on the panes of the same dialog.
class ZoomWindowsAtEveryScale : public TooltipsAtEveryScale {
protected:
    // Zoom windows are direct children of the dialog window. A newly created one is added at the
    // end, which DoubleClick relies on to find it.
    std::vector<ZoomWindow*> Zooms()
    {
        std::vector<ZoomWindow*> zooms;
        for (QObject* child : m_pDlg->GetDialogWindow()->children())
            if (auto* zoom = dynamic_cast<ZoomWindow*>(child)) zooms.push_back(zoom);
        return zooms;
    }

    ZoomWindow* DoubleClick(int nId, QPoint pixel)
    {
        const std::size_t before = Zooms().size();
        DoubleClickAt(m_pDlg->GetDialogWindow(), WindowPos(nId, pixel));
        Settle();
        const std::vector<ZoomWindow*> zooms = Zooms();
        return zooms.size() == before + 1 ? zooms.back() : nullptr;
    }

    // Every enlarged pixel of the view shows its picture pixel, the grid
    // (from 8 times up) on its first row and column only; beyond the
    // picture, the pane's background.
    void ExpectEnlarged(ZoomWindow& zoom, const QImage& picture)
    {
        // Both pictures are brought to the same format, so that the comparison is about colours
        // and not about how they are stored.
        const QImage view = zoom.View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(view, zoom.Render().convertToFormat(QImage::Format_RGB32)) << "the view paints what it renders";
        const int z = zoom.Zoom();
        const bool grid = z >= 8;
        int mismatches = 0, cells = 0;
        for (int y = 0; y < view.height(); ++y) {
            for (int x = 0; x < view.width(); ++x) {
                const QPoint p = ZoomedPixelAt({x, y}, zoom.Centre(), z, view.size());
                // The point one up and one left belongs to another picture pixel exactly when (x,
                // y) lies on the first row or column of its enlarged pixel. At 8 times those are
                // 15 of the 64 view pixels, leaving 49 to compare.
                const QPoint corner = ZoomedPixelAt({x - 1, y - 1}, zoom.Centre(), z, view.size());
                const bool onGrid = grid && (corner.x() != p.x() || corner.y() != p.y());
                // Must come before the grid test, because points past the picture have the plain
                // background even where a grid line would fall.
                if (!picture.rect().contains(p)) {
                    // Past the picture's edge: the pane's background.
                    if (At(view, x, y) != zoom.Pane()->palette().color(QPalette::Window) && ++mismatches < 4)
                        ADD_FAILURE() << "background at " << x << ", " << y;
                    continue;
                }
                if (onGrid) continue;
                ++cells;
                if (At(view, x, y) != picture.pixelColor(p) && ++mismatches < 4)
                    ADD_FAILURE() << "view at " << x << ", " << y << " (pixel " << p.x() << ", " << p.y() << ")";
            }
        }
        // Guards against a view showing nothing but grid and background, which would pass without
        // one colour compared.
        EXPECT_GT(cells, 0);
    }

    // The pane's picture as seen on screen, as colours.
    QImage Seen(int nId) { return Pane(nId)->Picture().Part(Pane(nId)->Picture().Rect()); }
};

TEST_F(ZoomWindowsAtEveryScale, ADoubleClickOpensAZoomAtEightTimesOnThatPixel)
{
    ZoomWindow* zoom = DoubleClick(IDC_ORIGINAL_TOP, {10, 6});
    ASSERT_NE(zoom, nullptr);
    EXPECT_TRUE(zoom->isVisible());
    EXPECT_FALSE(zoom->isModal());
    EXPECT_EQ(zoom->Zoom(), 8);
    EXPECT_EQ(zoom->Centre(), QPoint(10, 6));
    EXPECT_EQ(zoom->Pane(), Pane(IDC_ORIGINAL_TOP));
    ExpectEnlarged(*zoom, Seen(IDC_ORIGINAL_TOP));

    // The centre pixel sits in the middle of the view.
    const QSize size = zoom->Render().size();
    EXPECT_EQ(ZoomedPixelAt(QPoint(size.width() / 2, size.height() / 2), zoom->Centre(), 8, size), QPoint(10, 6));
}

TEST_F(ZoomWindowsAtEveryScale, DoubleClicksOffThePictureOpenNothing)
{
    PicturePane* pane = Pane(IDC_ORIGINAL_TOP);
    QTest::mouseDClick(m_pDlg->GetDialogWindow(), Qt::LeftButton, Qt::NoModifier,
                       pane->pos() + pane->contentsRect().topLeft() + QPoint(4, 4));
    DoubleClickAt(m_pDlg->GetDialogWindow(), WindowPos(IDC_ORIGINAL_TOP, {50, 5}));
    QTest::mouseDClick(m_pDlg->GetDialogWindow(), Qt::LeftButton, Qt::NoModifier,
                       Pane(IDC_COMPRESSED)->geometry().center());
    Settle();
    EXPECT_TRUE(Zooms().empty());
}

TEST_F(ZoomWindowsAtEveryScale, WheelAndPlusMinusStepFromTwoToThirtyTwoTimesWithTheGridFromEight)
{
    ZoomWindow* zoom = DoubleClick(IDC_ORIGINAL_BOTTOM, {20, 14});
    ASSERT_NE(zoom, nullptr);
    QWidget* view = zoom->View();
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(view, Qt::Key_Plus);
        seen.push_back(zoom->Zoom());
    }
    EXPECT_EQ(seen, std::vector<int>({12, 16, 24, 32, 32, 32}));
    ExpectEnlarged(*zoom, Seen(IDC_ORIGINAL_BOTTOM));

    seen.clear();
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(view, Qt::Key_Minus);
        seen.push_back(zoom->Zoom());
    }
    EXPECT_EQ(seen, std::vector<int>({24, 16, 12, 8, 6, 4, 3, 2, 2, 2}));

    // Below 8 times there is no grid: every view pixel is its picture pixel.
    QTest::keyClick(view, Qt::Key_Plus);
    QTest::keyClick(view, Qt::Key_Plus);
    ASSERT_EQ(zoom->Zoom(), 4);
    const QImage rendered = zoom->Render();
    const QImage picture = Seen(IDC_ORIGINAL_BOTTOM);
    for (int y = 0; y < rendered.height(); y += 3) {
        for (int x = 0; x < rendered.width(); x += 3) {
            const QPoint p = ZoomedPixelAt({x, y}, zoom->Centre(), 4, rendered.size());
            if (!picture.rect().contains(p)) continue;
            ASSERT_EQ(At(rendered, x, y), picture.pixelColor(p)) << x << ", " << y;
        }
    }

    // The wheel: a notch a step, however finely it reports.
    auto turn = [&](int delta) {
        QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
    };
    turn(120);
    EXPECT_EQ(zoom->Zoom(), 6);
    turn(60);
    EXPECT_EQ(zoom->Zoom(), 6);
    turn(60);
    EXPECT_EQ(zoom->Zoom(), 8);
    turn(-240);
    EXPECT_EQ(zoom->Zoom(), 4);
}

TEST_F(ZoomWindowsAtEveryScale, TheStatusLineTellsThePointersPixel)
{
    ZoomWindow* zoom = DoubleClick(IDC_ORIGINAL_TOP, {10, 6});
    ASSERT_NE(zoom, nullptr);
    QWidget* view = zoom->View();
    const QSize size = zoom->Render().size();
    const qreal dpr = view->devicePixelRatioF();
    // Three enlarged pixels right of and one above the centre one.
    const QPoint at = (QPointF(size.width() / 2 + 3 * 8, size.height() / 2 - 8) / dpr).toPoint();
    QTest::mouseMove(view, at);
    Settle();
    zoom->PointAt(at);
    EXPECT_EQ(zoom->StatusText(), QString("Column 13, row 5; ") + Rgb(m_picture.Seen(13, 5)));
    auto* status = zoom->findChild<QLabel*>();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text().replace(QChar::Nbsp, ' '), zoom->StatusText());

    // Beyond the picture the status line tells how to use the window.
    QTest::keyClick(view, Qt::Key_Plus);
    zoom->SetCentre({41, 29});
    zoom->PointAt(view->rect().bottomRight());
    EXPECT_TRUE(zoom->StatusText().startsWith("12 times.")) << zoom->StatusText().toStdString();
}

TEST_F(ZoomWindowsAtEveryScale, ArrowKeysMoveTheCentreWithinThePicture)
{
    ZoomWindow* zoom = DoubleClick(IDC_ORIGINAL_TOP, {2, 2});
    ASSERT_NE(zoom, nullptr);
    QTest::keyClick(zoom->View(), Qt::Key_Right);
    QTest::keyClick(zoom->View(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(zoom->Centre(), QPoint(3, 10));
    for (int i = 0; i < 4; ++i) QTest::keyClick(zoom->View(), Qt::Key_Left);
    QTest::keyClick(zoom->View(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(zoom->View(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(zoom->View(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(zoom->Centre(), QPoint(0, 29)) << "the centre stays on the picture";
}

TEST_F(ZoomWindowsAtEveryScale, TheZoomFollowsItsPaneToTheNextApply)
{
    Press("Y", "4:4:4");
    ZoomWindow* compressed = DoubleClick(IDC_COMPRESSED, {30, 20});
    ZoomWindow* rebuilt = DoubleClick(IDC_RECONSTRUCTED, {30, 20});
    ASSERT_NE(compressed, nullptr);
    ASSERT_NE(rebuilt, nullptr);
    ExpectEnlarged(*compressed, Seen(IDC_COMPRESSED));
    const QImage rebuiltBefore = rebuilt->Render();

    // The plane shrinks to 21 x 15: the centre moves onto it.
    Press("Cr", "4:2:0");
    EXPECT_EQ(Seen(IDC_COMPRESSED).size(), QSize(21, 15));
    EXPECT_EQ(compressed->Centre(), QPoint(20, 14));
    ExpectEnlarged(*compressed, Seen(IDC_COMPRESSED));
    ExpectEnlarged(*rebuilt, Seen(IDC_RECONSTRUCTED));
    EXPECT_NE(rebuilt->Render(), rebuiltBefore);

    const QSize size = compressed->Render().size();
    compressed->PointAt(
        (QPointF(size.width() / 2, size.height() / 2) / compressed->View()->devicePixelRatioF()).toPoint());
    EXPECT_TRUE(compressed->StatusText().startsWith("Column 20, row 14; Cr "))
        << compressed->StatusText().toStdString();
    EXPECT_TRUE(compressed->StatusText().contains("Stands for columns 40 to 41, rows 28 to 29"));
}

TEST_F(ZoomWindowsAtEveryScale, SeveralMayBeOpenTheDialogStaysUsableAndEscapeClosesOne)
{
    ZoomWindow* first = DoubleClick(IDC_ORIGINAL_TOP, {4, 4});
    ZoomWindow* second = DoubleClick(IDC_ORIGINAL_BOTTOM, {6, 6});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Zooms().size(), 2u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the zoom windows block nothing";

    Press("Cb", "4:2:2");
    EXPECT_EQ(m_pDlg->m_strUsedSampling, L"4:2:2");

    QPointer<ZoomWindow> closing(first);
    QTest::keyClick(first->View(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Settle();
    EXPECT_TRUE(closing.isNull());
    ASSERT_EQ(Zooms().size(), 1u);
    EXPECT_EQ(Zooms()[0], second);

    // The close box closes it too.
    QPointer<ZoomWindow> alsoClosing(second);
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alsoClosing.isNull());
}

TEST_F(ZoomWindowsAtEveryScale, ZOpensAZoomOnTheFocusedPane)
{
    QWidget* pane = Widget(IDC_ORIGINAL_BOTTOM);
    pane->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pane, Qt::Key_Z);
    Settle();
    ASSERT_EQ(Zooms().size(), 1u);
    ZoomWindow* zoom = Zooms()[0];
    EXPECT_EQ(zoom->Pane(), Pane(IDC_ORIGINAL_BOTTOM));
    EXPECT_EQ(zoom->Centre(), QPoint(20, 14)) << "the middle of the picture";
    ExpectEnlarged(*zoom, Seen(IDC_ORIGINAL_BOTTOM));

    // With Ctrl it is no zoom key; on a pane without a picture it opens nothing.
    QWidget* compressed = Widget(IDC_COMPRESSED);
    compressed->setFocus(Qt::TabFocusReason);
    QTest::keyClick(compressed, Qt::Key_Z);
    pane->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(Zooms().size(), 1u);
}

TEST_F(ZoomWindowsAtEveryScale, ClosingTheDialogTakesItsZoomWindowsAlong)
{
    QPointer<ZoomWindow> zoom(DoubleClick(IDC_ORIGINAL_TOP, {5, 5}));
    ASSERT_FALSE(zoom.isNull());
    m_pDlg.reset();
    EXPECT_TRUE(zoom.isNull());
}

TEST_F(ZoomWindowsAtEveryScale, DraggingMovesThePictureByWholeEnlargedPixels)
{
    ZoomWindow* zoom = DoubleClick(IDC_ORIGINAL_TOP, {20, 14});
    ASSERT_NE(zoom, nullptr);
    QWidget* view = zoom->View();
    // Three and a half enlarged pixels left, two down, in device pixels.
    const qreal dpr = view->devicePixelRatioF();
    const QPointF from = QPointF(view->rect().center()), to = from + QPointF(-(3 * 8 + 4), 2 * 8) / dpr;
    SendMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    SendMouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    SendMouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(zoom->Centre(), QPoint(23, 12)) << "dragged left and down: the view moves right and up";
}

TEST_F(TooltipsAtEveryScale, TabReachesThePanesAndAFocusedPaneMarksOnlyItsCaption)
{
    CWnd* pane = Item(IDC_ORIGINAL_TOP);
    const QImage before = GrabClient(pane);
    QWidget* last = Widget(IDC_USED_SAMPLING);
    last->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);
    Settle();
    ASSERT_TRUE(pane->GetWidget()->hasFocus());
    const QImage focused = GrabClient(pane);
    const int top = ClientPlacement(*PaneOf(pane)).start.y();
    EXPECT_EQ(focused.copy(0, top, focused.width(), focused.height() - top),
              before.copy(0, top, before.width(), before.height() - top));
    EXPECT_NE(focused.copy(0, 0, focused.width(), top), before.copy(0, 0, before.width(), top));

    QTest::keyClick(pane->GetWidget(), Qt::Key_Tab);
    EXPECT_TRUE(Widget(IDC_COMPRESSED)->hasFocus());
    EXPECT_EQ(GrabClient(pane), before) << "the mark goes with the focus";
}

// Colours whose Cr leaves 0..255: pure red (Cr 284) next to grey (Cr 128).
class WrappedValuesAtEveryScale : public DialogTest {};

TEST_F(WrappedValuesAtEveryScale, CrSamplesAndRebuiltColoursStoredModulo256SayWhatTheyWere)
{
    Picture picture = MakePicture(8, 4);
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = picture.bgr.data() + 3 * (row * 8 + x);
            const bool red = x % 2 == 0;
            p[0] = red ? 0 : 128, p[1] = red ? 0 : 128, p[2] = red ? 255 : 128;
        }
    OpenWith(picture);
    PixelProbe* probe = PixelProbe::Find(*m_pDlg);
    auto tip = [&](int nId, QPoint pixel) { return probe->ToolTipAt(WindowPosOf(*Pane(nId), pixel)); };
    Press("Cr", "4:4:4");
    EXPECT_TRUE(tip(IDC_COMPRESSED, {0, 0}).contains("\nCr 28 (284, wrapped)\n"))
        << tip(IDC_COMPRESSED, {0, 0}).toStdString();
    EXPECT_TRUE(tip(IDC_COMPRESSED, {1, 0}).contains("\nCr 128\n"));
    // Two columns a sample: the mean of the stored bytes, (28 + 128) / 2.
    Press("Cr", "4:2:2");
    EXPECT_TRUE(tip(IDC_COMPRESSED, {0, 0}).contains("\nCr 78 (mean of 28 (284, wrapped) and 128)\n"))
        << tip(IDC_COMPRESSED, {0, 0}).toStdString();
    // The Cb plane never leaves 0..255.
    Press("Cb", "4:4:4");
    EXPECT_FALSE(tip(IDC_COMPRESSED, {0, 0}).contains("wrapped"));
    // Rebuilt from the wrapped Cr of 28, red falls below 0 and wraps.
    Press("Cr", "4:4:4");
    const QString rebuilt = tip(IDC_RECONSTRUCTED, {0, 0});
    EXPECT_TRUE(rebuilt.contains(", wrapped)")) << rebuilt.toStdString();
    EXPECT_TRUE(rebuilt.contains("\nOriginal: R 255, G 0, B 0\n")) << rebuilt.toStdString();
}

// Without "fenwo.bmp" the source panes show the grey placeholder.
class PlaceholderTooltipsAtEveryScale : public DialogTest {};

TEST_F(PlaceholderTooltipsAtEveryScale, SayThereIsNoPicture)
{
    Open();
    PixelProbe* probe = PixelProbe::Find(*m_pDlg);
    auto middle = [&](int nId) { return QPointF(Pane(nId)->geometry().center()); };
    for (int nId : {IDC_ORIGINAL_TOP, IDC_ORIGINAL_BOTTOM})
        EXPECT_EQ(probe->ToolTipAt(middle(nId)),
                  "No picture: the picture could not be read, so a grey placeholder stands in for it");
    // Nothing to apply: the result panes stay empty and have no tips.
    Press("Cr", "4:2:0");
    for (int nId : {IDC_COMPRESSED, IDC_RECONSTRUCTED}) EXPECT_TRUE(probe->ToolTipAt(middle(nId)).isEmpty());
}

// A picture larger than the panes: 1200 x 1000, so that also its half-size
// planes are.
class MovingTheViewAtEveryScale : public TooltipsAtEveryScale {
protected:
    void SetUp() override
    {
        // Replaces the base class's SetUp without calling it, since that would open the 42 x 30
        // picture.
        OpenWith(MakeColourfulPicture(1200, 1000));
        m_pProbe = PixelProbe::Find(*m_pDlg);
        ASSERT_NE(m_pProbe, nullptr);
    }

    // The first pixel each pane shows at the top left.
    QPoint FirstShown(int nId) { return Pane(nId)->PixelsInView().topLeft(); }

    // The grab of a pane shows its picture from pixel `first` on, at its
    // whole scale, to the last pixel in view.
    void ExpectShownFrom(int nId, QPoint first)
    {
        PicturePane* pane = Pane(nId);
        const PicturePane::Placement at = ClientPlacement(*pane);
        const QImage shown = GrabClient(Item(nId));
        const QImage seen = pane->Picture().Part(pane->Picture().Rect());
        const QPoint last = pane->PixelsInView().bottomRight() - pane->PixelsInView().topLeft();
        for (QPoint d : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(7, 5), last / 2, last}) {
            const QPoint device = at.start + d * at.view.scale;
            ASSERT_EQ(At(shown, device.x(), device.y()), seen.pixelColor(first + d))
                << nId << " at " << d.x() << ", " << d.y();
        }
    }

    void Key(int nId, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The key acts on the focused pane, so the focus has to be set first. Settle then lets the
        // panes redraw before they are examined.
        Widget(nId)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(Widget(nId), key, modifiers);
        Settle();
    }
};

TEST_F(MovingTheViewAtEveryScale, ArrowKeysMoveAllFourPanesTheCompressedOneByItsOwnScale)
{
    Press("Cr", "4:2:0");
    for (int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED})
        EXPECT_EQ(FirstShown(nId), QPoint(0, 0));
    Key(IDC_ORIGINAL_BOTTOM, Qt::Key_Right);
    Key(IDC_RECONSTRUCTED, Qt::Key_Down);
    Key(IDC_RECONSTRUCTED, Qt::Key_Down);
    EXPECT_EQ(m_pProbe->Views().View(), QPoint(16, 32));
    for (int nId : {IDC_ORIGINAL_TOP, IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED}) {
        EXPECT_EQ(FirstShown(nId), QPoint(16, 32));
        ExpectShownFrom(nId, QPoint(16, 32));
    }
    // The 450 x 350 plane moves half as many of its samples.
    EXPECT_EQ(FirstShown(IDC_COMPRESSED), QPoint(8, 16));
    ExpectShownFrom(IDC_COMPRESSED, QPoint(8, 16));
    // An arrow in the compressed pane moves 16 of its samples: 32 pixels.
    Key(IDC_COMPRESSED, Qt::Key_Left);
    EXPECT_EQ(m_pProbe->Views().View(), QPoint(0, 32));

    // Tooltips name the pixel under the pointer and what is in view.
    const PicturePane& pane = *Pane(IDC_ORIGINAL_TOP);
    const QRect inView = pane.PixelsInView();
    EXPECT_EQ(TipAt(IDC_ORIGINAL_TOP, {5, 40}),
              Lines({"Column 5, row 40", Rgb(m_picture.Seen(5, 40)), InViewText(inView, QSize(1200, 1000))}));
    EXPECT_TRUE(TipAt(IDC_ORIGINAL_TOP, {5, 40}).contains(QString("Columns 0 to %1 of 1200").arg(inView.right())));

    // Shift moves by what a pane shows; the view stops at the picture's end;
    // Home goes back.
    for (int i = 0; i < 5; ++i) Key(IDC_ORIGINAL_TOP, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(FirstShown(IDC_ORIGINAL_TOP).x(), 1200 - inView.width());
    EXPECT_EQ(pane.PixelsInView().right(), 1199);
    Key(IDC_ORIGINAL_TOP, Qt::Key_Home);
    for (int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED})
        EXPECT_EQ(FirstShown(nId), QPoint(0, 0));
}

TEST_F(MovingTheViewAtEveryScale, TheViewStaysWhereItWasThroughTheNextApply)
{
    Key(IDC_ORIGINAL_TOP, Qt::Key_Right);
    Key(IDC_ORIGINAL_TOP, Qt::Key_Down);
    Press("Cb", "4:1:0");
    EXPECT_EQ(FirstShown(IDC_RECONSTRUCTED), QPoint(16, 16));
    // 225 x 350 samples: a quarter of the columns and half of the rows.
    // Where all 225 fit across, the plane cannot move sideways.
    const PaneView view = Pane(IDC_COMPRESSED)->WindowPlacement().view;
    const int across = view.room.width() / view.scale;
    const QPoint expected(225 > across ? 4 : 0, 8);
    EXPECT_EQ(FirstShown(IDC_COMPRESSED), expected);
    ExpectShownFrom(IDC_COMPRESSED, expected);
}

TEST_F(MovingTheViewAtEveryScale, DraggingInAPaneMovesThePictureWithThePointer)
{
    Press("Y", "4:4:4");
    QDialog* window = m_pDlg->GetDialogWindow();
    const QPointF from = WindowPos(IDC_COMPRESSED, Pane(IDC_COMPRESSED)->PixelsInView().center());
    const int scale = PixelScale(*Pane(IDC_COMPRESSED));
    const qreal dpr = window->devicePixelRatioF();
    // 30 device pixels left and 10 up: the view moves right and down by as
    // many picture pixels as that covers.
    const QPointF to = from - QPointF(30, 10) / dpr;
    const QString before = m_pProbe->ToolTipAt(from).section('\n', 0, 0);
    ASSERT_TRUE(before.startsWith("Column "));
    SendMouse(window, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    SendMouse(window, QEvent::MouseMove, from - QPointF(10, 0) / dpr, Qt::NoButton, Qt::LeftButton);
    SendMouse(window, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window->cursor().shape(), Qt::ClosedHandCursor) << "the picture is held";
    SendMouse(window, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor) << "and let go";
    Settle();
    EXPECT_EQ(m_pProbe->Views().View(), QPoint(30 / scale, 10 / scale));
    for (int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED})
        ExpectShownFrom(nId, m_pProbe->Views().View());
    // The pixel under the pointer is the one that was there at the press.
    EXPECT_EQ(m_pProbe->ToolTipAt(to).section('\n', 0, 0), before);
}

// Zoom windows on a picture larger than the panes.
class ZoomsOnALargePictureAtEveryScale : public MovingTheViewAtEveryScale {};

TEST_F(ZoomsOnALargePictureAtEveryScale, AZoomMovesOverTheWholePictureNotOnlyWhatThePaneShows)
{
    DoubleClickAt(m_pDlg->GetDialogWindow(), WindowPos(IDC_ORIGINAL_TOP, {10, 10}));
    Settle();
    ZoomWindow* zoom = PixelProbe::Find(*m_pDlg)->ZoomOf(*Pane(IDC_ORIGINAL_TOP));
    ASSERT_NE(zoom, nullptr);
    zoom->SetCentre({890, 680});
    EXPECT_EQ(zoom->Centre(), QPoint(890, 680));
    zoom->SetCentre({1300, 1300});
    EXPECT_EQ(zoom->Centre(), QPoint(1199, 999)) << "but stays on the picture";
    const QSize size = zoom->Render().size();
    zoom->PointAt((QPointF(size.width() / 2, size.height() / 2) / zoom->View()->devicePixelRatioF()).toPoint());
    EXPECT_TRUE(zoom->StatusText().startsWith("Column 1199, row 999; ")) << zoom->StatusText().toStdString();
}

TEST_F(ZoomWindowsAtEveryScale, ASecondDoubleClickRaisesThePanesZoomInsteadOfOpeningAnother)
{
    ZoomWindow* first = DoubleClick(IDC_ORIGINAL_TOP, {4, 4});
    ASSERT_NE(first, nullptr);
    first->SetZoom(16);
    DoubleClickAt(m_pDlg->GetDialogWindow(), WindowPos(IDC_ORIGINAL_TOP, {21, 12}));
    Settle();
    ASSERT_EQ(Zooms().size(), 1u);
    EXPECT_EQ(first->Centre(), QPoint(21, 12)) << "it moves to the pixel double-clicked";
    EXPECT_EQ(first->Zoom(), 16) << "and keeps its zoom";
    EXPECT_EQ(PixelProbe::Find(*m_pDlg)->ZoomOf(*Pane(IDC_ORIGINAL_TOP)), first);

    QWidget* pane = Widget(IDC_ORIGINAL_TOP);
    pane->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pane, Qt::Key_Z);
    Settle();
    EXPECT_EQ(Zooms().size(), 1u) << "Z raises the same one";

    // The other "Original Image" pane has a zoom of its own.
    EXPECT_NE(DoubleClick(IDC_ORIGINAL_BOTTOM, {4, 4}), nullptr);
    EXPECT_EQ(Zooms().size(), 2u);
}

TEST_F(ZoomWindowsAtEveryScale, TitlesPutWhatTellsThemApartFirstWithOneDashStyle)
{
    Press("Cr", "4:2:0");
    QStringList titles;
    for (int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED}) {
        ZoomWindow* zoom = DoubleClick(nId, {3, 3});
        ASSERT_NE(zoom, nullptr);
        titles << zoom->windowTitle();
    }
    EXPECT_EQ(titles,
              QStringList({"Upper Original Image - 8 times - Ortavel", "Compressed Image - 8 times - Ortavel",
                           "Lower Original Image - 8 times - Ortavel", "Re-Constructed Image - 8 times - Ortavel"}));
    // A task bar that shows only the first dozen characters still tells them apart.
    QStringList shortened;
    for (const QString& title : titles) shortened << title.left(12);
    shortened.removeDuplicates();
    EXPECT_EQ(shortened.size(), 4);

    Zooms().front()->ZoomIn();
    EXPECT_EQ(Zooms().front()->windowTitle(), "Upper Original Image - 12 times - Ortavel");
}

// True when the text breaks only after a comma or semicolon outside parentheses.
bool BreaksOnlyBetweenValues(const QString& text)
{
    // Counts the open parentheses, so that a space inside "(268, wrapped)" is refused although it
    // follows a comma.
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')') --depth;
        // Only ordinary spaces are tested, since a no-break space is a different character and
        // offers no break. The check for i == 0 comes before the look at the previous character,
        // which would otherwise be read before the start of the text.
        if (text[i] == ' ' && (depth > 0 || i == 0 || (text[i - 1] != ',' && text[i - 1] != ';'))) return false;
    }
    return true;
}

TEST_F(ZoomWindowsAtEveryScale, TheStatusLineBreaksOnlyBetweenValuesAndNeverResizesTheView)
{
    Press("Cr", "4:1:0");
    ZoomWindow* zoom = DoubleClick(IDC_RECONSTRUCTED, {20, 14});
    ASSERT_NE(zoom, nullptr);
    zoom->SetZoom(2);  // many pixels in view
    Settle();
    QWidget* view = zoom->View();
    auto* status = zoom->findChild<QLabel*>();
    ASSERT_NE(status, nullptr);
    const QSize viewSize = view->size(), statusSize = status->size();
    int wrappedShown = 0;
    for (int y = 2; y < view->height(); y += 9) {
        for (int x = 2; x < view->width(); x += 11) {
            zoom->PointAt(QPoint(x, y));
            const QString text = status->text();
            wrappedShown += text.contains("wrapped");
            ASSERT_TRUE(BreaksOnlyBetweenValues(text)) << text.toStdString();
            ASSERT_LE(status->heightForWidth(status->width()), status->height())
                << "room for all of " << text.toStdString();
        }
    }
    Settle();
    EXPECT_GT(wrappedShown, 0) << "the longest texts were among them";
    EXPECT_EQ(view->size(), viewSize);
    EXPECT_EQ(status->size(), statusSize);
}
