// What is drawn under the pointer is what the pointer names, at every
// display scale (CTest runs these at each): every device pixel of the
// window's panes, grabbed as the window paints itself, shows the colour of
// the picture pixel that the tooltip names there; every device pixel of a
// picture pixel's block names that pixel, and opens the zoom window there.
#include <QScreen>
#include <QToolTip>

#include "UiFixture.h"
#include "pane/DevicePixels.h"
#include "probe/PixelProbe.h"
#include "probe/ViewController.h"
#include "probe/ZoomWindow.h"

using namespace uitest;

namespace {

// The logical position of the middle of a window's device pixel.
QPointF Middle(const QWidget& window, QPoint device)
{
    return (QPointF(device) + QPointF(0.5, 0.5)) / window.devicePixelRatioF();
}

// The colour a picture pixel has, as seen.
QColor ColourOf(const PanePicture& picture, QPoint pixel)
{
    const std::uint8_t* p = picture.At(pixel);
    return QColor(p[2], p[1], p[0]);
}

}  // namespace

class ExactPixelsAtEveryScale : public DialogTest {
protected:
    void SetUp() override
    {
        OpenWith(MakeColourfulPicture(1300, 1100));
        Press("Cr", "4:2:0");
        m_pProbe = PixelProbe::Find(*m_pDlg);
        ASSERT_NE(m_pProbe, nullptr);
        // A view moved by an odd number of pixels, so that the compressed
        // pane's own offset is no plain half of the others'.
        m_pProbe->Views().SetView({37, 23});
        Settle();
    }

    // Every device pixel of a line through a pane, across and down, where
    // the pane shows its picture: the grab's colour is that of the pixel the
    // pane names there, and the pixels named go up one by one, each taking
    // `scale` device pixels.
    void ExpectLinesExact(int nId)
    {
        QDialog* window = m_pDlg->GetDialogWindow();
        // The window as it paints itself, in its device pixels.
        const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        PicturePane* pane = Pane(nId);
        const PicturePane::Placement at = pane->WindowPlacement();
        const QRect shown = at.view.Shown().translated(at.start);
        ASSERT_FALSE(shown.isEmpty());
        ASSERT_TRUE(shot.rect().contains(shown));
        const int scale = PixelScale(*pane);
        for (const bool across : {true, false}) {
            const QPoint first =
                shown.topLeft() + (across ? QPoint(0, shown.height() / 2) : QPoint(shown.width() / 3, 0));
            const QPoint step = across ? QPoint(1, 0) : QPoint(0, 1);
            int run = 0, mismatches = 0;
            std::optional<QPoint> previous;
            for (QPoint device = first; shown.contains(device); device += step) {
                const std::optional<QPoint> pixel = pane->PixelAt(Middle(*window, device));
                ASSERT_TRUE(pixel.has_value()) << device.x() << ", " << device.y();
                if (QColor(shot.pixel(device)) != ColourOf(pane->Picture(), *pixel) && ++mismatches < 4)
                    ADD_FAILURE() << "pane " << nId << ": device pixel " << device.x() << ", " << device.y()
                                  << " shows another colour than pixel " << pixel->x() << ", " << pixel->y();
                if (previous && *previous != *pixel) {
                    EXPECT_EQ(*pixel, *previous + step) << "no pixel is skipped";
                    EXPECT_EQ(run, scale) << "each takes " << scale << " device pixels";
                    run = 0;
                }
                previous = pixel;
                ++run;
            }
            EXPECT_EQ(mismatches, 0) << "pane " << nId << (across ? ", across" : ", down");
        }
    }

    PixelProbe* m_pProbe = nullptr;
};

TEST_F(ExactPixelsAtEveryScale, EveryDevicePixelOfEveryPaneShowsThePixelItNames)
{
    for (int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED}) {
        SCOPED_TRACE(nId);
        ExpectLinesExact(nId);
    }
}

// The tooltip at every device pixel of a few picture pixels (the first in
// view, one inside, one at the pane's far corner) names that pixel, also
// from the rounded position of Qt's tooltip request.
TEST_F(ExactPixelsAtEveryScale, TheTooltipNamesThePixelAtEveryOneOfItsDevicePixels)
{
    QDialog* window = m_pDlg->GetDialogWindow();
    for (int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_RECONSTRUCTED}) {
        PicturePane* pane = Pane(nId);
        const PicturePane::Placement at = pane->WindowPlacement();
        const QRect inView = at.view.PixelsInView();
        const int scale = at.view.scale;
        for (const QPoint pixel : {inView.topLeft(), inView.center(), inView.bottomRight() - QPoint(1, 1)}) {
            const QPoint block = at.start + (pixel - at.view.offset) * scale;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx) {
                    SCOPED_TRACE(testing::Message() << "pane " << nId << ", pixel " << pixel.x() << ", " << pixel.y()
                                                    << ", device pixel +" << dx << ", +" << dy);
                    HoverAt(window, Middle(*window, block + QPoint(dx, dy)));
                    ASSERT_TRUE(QToolTip::isVisible());
                    EXPECT_EQ(QToolTip::text().section('\n', 0, 0),
                              QString("Column %1, row %2").arg(pixel.x()).arg(pixel.y()));
                }
        }
    }
    QToolTip::hideText();
}

// A double-click at every device pixel of a picture pixel opens the pane's
// zoom window on that pixel (the one zoom window of the pane, moved away
// between the clicks).
TEST_F(ExactPixelsAtEveryScale, AZoomOpensOnThePixelAtEveryOneOfItsDevicePixels)
{
    QDialog* window = m_pDlg->GetDialogWindow();
    for (int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED}) {
        PicturePane* pane = Pane(nId);
        const PicturePane::Placement at = pane->WindowPlacement();
        const int scale = at.view.scale;
        const QPoint pixel = at.view.PixelsInView().center();
        const QPoint block = at.start + (pixel - at.view.offset) * scale;
        for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) {
                SCOPED_TRACE(testing::Message() << "pane " << nId << ", device pixel +" << dx << ", +" << dy);
                DoubleClickAt(window, Middle(*window, block + QPoint(dx, dy)));
                Settle();
                ZoomWindow* zoom = m_pProbe->ZoomOf(*pane);
                ASSERT_NE(zoom, nullptr);
                EXPECT_EQ(zoom->Centre(), pixel);
                zoom->SetCentre({0, 0});
            }
    }
}

// Maximised, the window's panes grow and show more of a picture larger
// than they are. (Where the screen has little room beyond the least size,
// the gaps between controls take it back first, so a pane may grow in one
// direction only.)
TEST_F(ExactPixelsAtEveryScale, AMaximisedWindowShowsMoreOfALargePicture)
{
    QDialog* window = m_pDlg->GetDialogWindow();
    window->resize(window->minimumSize());
    Settle();
    const PicturePane& pane = *Pane(IDC_ORIGINAL_TOP);
    const QRect before = pane.PixelsInView();
    const QSize least = pane.size();
    window->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() != window->minimumSize(); }, 5000));
    Settle();
    const QRect after = pane.PixelsInView();
    const QSize grown = pane.size() - least;
    ASSERT_TRUE(grown.width() > 0 || grown.height() > 0) << "the pane grows";
    EXPECT_EQ(after.width() > before.width(), grown.width() > 0);
    EXPECT_EQ(after.height() > before.height(), grown.height() > 0);
    ExpectLinesExact(IDC_ORIGINAL_TOP);
}
