// Drawing records into panes: the placeholder and its sizes, the position,
// orientation and clipping of a picture, and what a pane keeps.
#include <cmath>

#include "UiFixture.h"
#include "pane/DevicePixels.h"
#include "probe/PixelProbe.h"
#include "probe/ViewController.h"

using namespace uitest;

// Panes 1001 and 1003 of a dialog without a picture of its own; nothing but
// the test draws into them.
class PainterAtEveryScale : public DialogTest {
protected:
    void SetUp() override
    {
        Open();
        m_messages.Clear();
        m_background = At(GrabClient(Item(IDC_COMPRESSED)), 100, 100);
    }
    HWND Pane() { return Item(IDC_COMPRESSED)->m_hWnd; }
    PicturePane* PaneWidget() { return DialogTest::Pane(IDC_COMPRESSED); }
    QImage Shown()
    {
        Settle();
        return GrabClient(Item(IDC_COMPRESSED));
    }
    // Lengths of the layout (logical pixels) in device pixels of the pane.
    int Device(int nLogical)
    {
        return static_cast<int>(std::lround(nLogical * Widget(IDC_COMPRESSED)->devicePixelRatioF()));
    }
    // The picture's top in device pixels: 20 logical ones below the caption,
    // more at a larger text scale.
    int Top() { return ClientPlacement(*PaneWidget()).start.y(); }
    // Device pixels a picture pixel takes: the whole part of the display scale.
    int Scale() { return PixelScale(*Widget(IDC_COMPRESSED)); }
    // What a grab shows at picture pixel (x, y) of a picture drawn into the pane.
    QColor PixelOf(const QImage& shown, int x, int y) { return At(shown, Scale() * x, Top() + Scale() * y); }
    QColor m_background;
};

TEST_F(PainterAtEveryScale, AnEmptyRecordBecomesTheGreyPlaceholderOnce)
{
    CBmpImage image;
    image.Draw(Pane(), 336, 336);
    EXPECT_EQ(image.m_infoHeader.biWidth, 333);
    EXPECT_EQ(image.m_infoHeader.biHeight, 333);
    EXPECT_EQ(image.m_infoHeader.biBitCount, 24);
    EXPECT_EQ(image.m_infoHeader.biPlanes, 1);
    EXPECT_EQ(image.m_infoHeader.biSize, 40u);
    ASSERT_EQ(image.PixelBytes(), 332667u);
    EXPECT_TRUE(std::all_of(image.m_pPixels.get(), image.m_pPixels.get() + 332667, [](auto b) { return b == 100; }));

    const QImage shown = Shown();
    EXPECT_EQ(At(shown, 0, Top()), kGrey);
    // Its last pixel, or the pane's last one where the pane clips it.
    EXPECT_EQ(At(shown, std::min(332, shown.width() - 1), std::min(Top() + 332, shown.height() - 1)), kGrey);
    EXPECT_EQ(At(shown, 0, Top() - 1), m_background);

    // A later draw into another size rebuilds nothing.
    const std::uint8_t* buffer = image.m_pPixels.get();
    image.Draw(Pane(), 200, 100);
    EXPECT_EQ(image.m_infoHeader.biWidth, 333);
    EXPECT_EQ(image.m_infoHeader.biHeight, 333);
    EXPECT_EQ(image.m_pPixels.get(), buffer);
}

TEST_F(PainterAtEveryScale, TinyPanesGiveAnEmptyPlaceholderAndNoNegativeSize)
{
    struct Case {
        int a, b, width, height;
    };
    for (const Case& c : {Case{336, 3, 333, 0}, Case{3, 336, 0, 333}, Case{2, 1, 0, 0}, Case{-5, -7, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.a << " x " << c.b);
        CBmpImage image;
        image.Draw(Pane(), c.a, c.b);
        EXPECT_EQ(image.m_infoHeader.biWidth, c.width);
        EXPECT_EQ(image.m_infoHeader.biHeight, c.height);
        EXPECT_EQ(image.PixelBytes(), 0u);
        EXPECT_EQ(image.IsEmpty(), c.height == 0) << "a height of 0 stays empty, to be built again next time";
    }
    EXPECT_EQ(At(Shown(), 0, Top()), m_background);
}

TEST_F(PainterAtEveryScale, APictureIsShownUnscaledAtTwentyPixelsDownFirstStoredRowAtTheBottom)
{
    // 256 x 256 pixels fit at one device pixel each; enlarged, proportionally fewer.
    const int fits = 256 / Scale();
    for (const Picture& picture : {MakePicture(fits, fits), MakePicture(5, 3, 9), MakePicture(7, 2, 30)}) {
        SCOPED_TRACE(testing::Message() << picture.width << " x " << picture.height);
        CBmpImage image;
        Fill(image, picture);
        image.Draw(Pane(), 336, 336);
        const QImage shown = Shown();
        for (int y = 0; y < picture.height; y += std::max(1, picture.height / 7))
            for (int x = 0; x < picture.width; x += std::max(1, picture.width / 9))
                ASSERT_EQ(PixelOf(shown, x, y), picture.Seen(x, y)) << x << ", " << y;
        EXPECT_EQ(PixelOf(shown, picture.width - 1, picture.height - 1),
                  picture.Seen(picture.width - 1, picture.height - 1));
        EXPECT_EQ(PixelOf(shown, picture.width, 0), m_background);
        EXPECT_EQ(PixelOf(shown, 0, picture.height), m_background);
    }
}

TEST_F(PainterAtEveryScale, OnlyTheRegionOfWidthMinus3AndHeightPlus3IsShown)
{
    const Picture picture = MakePicture(512, 512);
    CBmpImage image;
    Fill(image, picture);
    image.Draw(Pane(), 336, 336);
    QImage shown = Shown();
    // The region (333 x 339) is larger than the client area: the pane clips,
    // to the device pixels that lie wholly inside it.
    const qreal dpr = PaneWidget()->devicePixelRatioF();
    const QSize client = PaneWidget()->contentsRect().size();
    const int right = std::min(int(std::floor(client.width() * dpr)), picture.width * Scale()) - 1;
    const int bottom = std::min(int(std::floor(client.height() * dpr)), Top() + picture.height * Scale()) - 1;
    EXPECT_EQ(At(shown, right, bottom), picture.Seen(right / Scale(), (bottom - Top()) / Scale()));
    EXPECT_EQ(PixelOf(shown, 0, 0), picture.Seen(0, 0));

    image.Draw(Pane(), 100, 50);  // region 97 x 53 of the layout
    shown = Shown();
    // The region is in the layout's units; the picture's pixels take whole
    // device pixels within it.
    const int regionWidth = int(std::floor(97 * dpr)), regionHeight = int(std::floor(53 * dpr));
    EXPECT_EQ(At(shown, regionWidth - 1, Top()), picture.Seen((regionWidth - 1) / Scale(), 0));
    EXPECT_EQ(At(shown, regionWidth, Top()), m_background);
    EXPECT_EQ(At(shown, 0, Top() + regionHeight - 1), picture.Seen(0, (regionHeight - 1) / Scale()));
    EXPECT_EQ(At(shown, 0, Top() + regionHeight), m_background);
}

TEST_F(PainterAtEveryScale, TheSamePictureAgainSchedulesNoRepaint)
{
    const Picture picture = MakePicture(20, 10);
    CBmpImage image;
    Fill(image, picture);
    image.Draw(Pane(), 336, 336);
    image.Draw(Pane(), 336, 336);
    CBmpImage copy;
    Fill(copy, picture);
    copy.Draw(Pane(), 336, 336);
    EXPECT_EQ(PaneWidget()->PictureChanges(), 1);

    const Picture other = MakePicture(20, 10, 1);
    CBmpImage changed;
    Fill(changed, other);
    changed.Draw(Pane(), 336, 336);
    EXPECT_EQ(PaneWidget()->PictureChanges(), 2);
    EXPECT_EQ(PixelOf(Shown(), 3, 4), other.Seen(3, 4));
}

// Drawing an unchanged picture again does not read its pixels; a record
// given other pixels must still show them, even in a buffer at the address
// of one the pane has shown (as the allocator gives a block of the size just
// freed).
TEST_F(PainterAtEveryScale, OtherPixelsInAReusedBufferAreShown)
{
    const Picture first = MakePicture(20, 10), second = MakePicture(20, 10, 1);
    {
        CBmpImage image;
        Fill(image, first);
        image.Draw(Pane(), 336, 336);
        image.Draw(Pane(), 336, 336);
    }
    CBmpImage image;
    Fill(image, second);
    image.Draw(Pane(), 336, 336);
    EXPECT_EQ(PaneWidget()->PictureChanges(), 2);
    EXPECT_EQ(PixelOf(Shown(), 3, 4), second.Seen(3, 4));
}

TEST_F(PainterAtEveryScale, ARecordWithAHeightButNoPixelsShowsNothing)
{
    CBmpImage image;
    Fill(image, MakePicture(20, 10));
    image.Draw(Pane(), 336, 336);
    image.m_pPixels.reset();  // what a load that failed half-way can leave
    image.Draw(Pane(), 336, 336);
    EXPECT_FALSE(image.IsEmpty());
    EXPECT_EQ(At(Shown(), 0, Top()), m_background);
}

TEST_F(PainterAtEveryScale, DrawingIntoAnythingButAStaticDoesNothing)
{
    CBmpImage image;
    image.Draw(Item(IDC_APPLY)->m_hWnd, 50, 20);
    image.Draw(nullptr, 50, 20);
    EXPECT_EQ(image.m_infoHeader.biWidth, 47) << "the placeholder is still made";
}

// The panes grow with the layout; a picture pixel takes the whole part of the
// display scale in device pixels, each way: crisp at every scale.
class PaintingAtEveryScale : public PainterAtEveryScale {};

// A record's picture as seen on screen, enlarged `scale` times by repeating
// each pixel.
QImage Enlarged(const CBmpImage& image, int scale)
{
    const int w = image.m_infoHeader.biWidth, h = image.m_infoHeader.biHeight;
    QImage seen(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = image.m_pPixels.get() + 3 * (static_cast<std::size_t>(h - 1 - y) * w + x);
            seen.setPixel(x, y, qRgb(p[2], p[1], p[0]));
        }
    return seen.scaled(w * scale, h * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

TEST_F(PaintingAtEveryScale, PanesArePixelsOfTheLayoutAndPicturesTakeWholeDevicePixels)
{
    QWidget* pane = Widget(IDC_COMPRESSED);
    const QImage whole = pane->grab().toImage();
    EXPECT_EQ(whole.size(), QSize(Device(pane->width()), Device(pane->height())));
    CRect rect;
    Item(IDC_COMPRESSED)->GetWindowRect(&rect);
    EXPECT_EQ(QSize(rect.Width(), rect.Height()), pane->size());

    const qreal dpr = pane->devicePixelRatioF();
    ASSERT_EQ(Scale(), std::max(1, int(dpr))) << "the whole part of " << dpr;
    const Picture picture = MakePicture(64, 48);
    CBmpImage image;
    Fill(image, picture);
    image.Draw(Pane(), rect.Width(), rect.Height());
    const QImage shown = Shown();
    EXPECT_EQ(shown.copy(0, Top(), 64 * Scale(), 48 * Scale()), Enlarged(image, Scale()));
    EXPECT_EQ(PixelOf(shown, 64, 0), m_background);
    EXPECT_EQ(PixelOf(shown, 0, 48), m_background);
}

// Every pane of the dialog after an Apply, against the core's pictures.
class PanesAtEveryTextScale : public DialogTest {};

TEST_F(PanesAtEveryTextScale, EachPanesPictureIsPixelExactAtItsWholeScale)
{
    OpenWith(MakeColourfulPicture(42, 30));
    Type("Cr", "4:2:0");
    QTest::mouseClick(Widget(IDC_APPLY), Qt::LeftButton);
    ASSERT_TRUE(WaitForApply(*m_pDlg));
    CBmpImage compressed, reconstructed;
    ComputeExpected(m_pDlg->m_image, L"Cr", L"4:2:0", compressed, reconstructed);
    const std::pair<int, const CBmpImage*> panes[] = {{IDC_ORIGINAL_TOP, &m_pDlg->m_image},
                                                      {IDC_ORIGINAL_BOTTOM, &m_pDlg->m_image},
                                                      {IDC_COMPRESSED, &compressed},
                                                      {IDC_RECONSTRUCTED, &reconstructed}};
    for (const auto& [nId, image] : panes) {
        SCOPED_TRACE(testing::Message() << "pane " << nId);
        QWidget* pane = Widget(nId);
        const int scale = PixelScale(*pane);
        const int top = ClientPlacement(*Pane(nId)).start.y();
        const QImage expected = Enlarged(*image, scale);
        const QImage shown = GrabClient(Item(nId));
        EXPECT_EQ(shown.copy(QRect(QPoint(0, top), expected.size())), expected);
    }
}

// A picture larger than the panes, its view moved: each pane shows the
// enlarged part of its own picture from its own offset, the compressed plane
// (also larger than its pane, at every text scale) from half the view's.
TEST_F(PanesAtEveryTextScale, AMovedViewIsPixelExactToo)
{
    OpenWith(MakeColourfulPicture(2400, 2000));
    Type("Cr", "4:2:0");
    QTest::mouseClick(Widget(IDC_APPLY), Qt::LeftButton);
    ASSERT_TRUE(WaitForApply(*m_pDlg));
    PixelProbe* probe = PixelProbe::Find(*m_pDlg);
    ASSERT_NE(probe, nullptr);
    probe->Views().SetView({101, 61});
    Settle();
    CBmpImage compressed, reconstructed;
    ComputeExpected(m_pDlg->m_image, L"Cr", L"4:2:0", compressed, reconstructed);
    const std::tuple<int, const CBmpImage*, QPoint> panes[] = {{IDC_ORIGINAL_TOP, &m_pDlg->m_image, {101, 61}},
                                                               {IDC_ORIGINAL_BOTTOM, &m_pDlg->m_image, {101, 61}},
                                                               {IDC_COMPRESSED, &compressed, {50, 30}},
                                                               {IDC_RECONSTRUCTED, &reconstructed, {101, 61}}};
    for (const auto& [nId, image, first] : panes) {
        SCOPED_TRACE(testing::Message() << "pane " << nId);
        PicturePane* pane = DialogTest::Pane(nId);
        const int scale = PixelScale(*pane);
        const PicturePane::Placement at = ClientPlacement(*pane);
        const QRect shown = at.view.Shown().translated(at.start);
        ASSERT_FALSE(shown.isEmpty());
        const QImage expected = Enlarged(*image, scale).copy(QRect(first * scale, shown.size()));
        EXPECT_EQ(GrabClient(Item(nId)).copy(shown), expected);
    }
}
