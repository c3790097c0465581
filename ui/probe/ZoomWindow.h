// A small non-modal window that shows the region around a pixel of a pane
// enlarged, nearest neighbour, with a pixel grid from 8 times up and the
// values of the pixel under the pointer in its status line. It follows its
// pane: a new picture in the pane shows at once.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

class PanePicture;
class PicturePane;
class PixelProbe;
class QLabel;
class ZoomView;

// The factors the zoom steps through, from 2 to 32 times.
inline constexpr int kZoomFactors[] = {2, 3, 4, 6, 8, 12, 16, 24, 32};
inline constexpr int kInitialZoom = 8;
// From this factor up, a grid separates the pixels.
inline constexpr int kGridZoom = 8;

// The enlargement of `picture` into an image of `size` device pixels: `zoom`
// device pixels a picture pixel, pixel `centre` in the middle, `background`
// beyond the picture. The grid, when drawn, takes the first row and column of
// each enlarged pixel, leaving the rest of it the pixel's own colour.
QImage RenderZoom(const PanePicture& picture, QPoint centre, int zoom, QSize size, QColor background);

// The picture pixel under a point (device pixels) of such an enlargement.
QPoint ZoomedPixelAt(QPoint point, QPoint centre, int zoom, QSize size);

class ZoomWindow : public QWidget {
public:
    ZoomWindow(PicturePane& pane, PixelProbe& probe, QPoint centre, QWidget* pParent);

    int Zoom() const { return m_nZoom; }
    void SetZoom(int nZoom);  // to the nearest of kZoomFactors
    void ZoomIn();
    void ZoomOut();
    QPoint Centre() const { return m_centre; }
    void SetCentre(QPoint centre);

    // What the view shows, in device pixels, and the status line's text.
    QImage Render() const;
    QString StatusText() const;
    // The status line for the pointer at a point of the view (logical, with
    // the fractions pointer events carry).
    void PointAt(QPointF viewPos);
    QWidget* View() const;
    PicturePane* Pane() const { return m_pPane; }

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;

private:
    friend class ZoomView;
    QRect Visible() const;
    void PictureChanged();
    void TurnWheel(int nDelta);
    void UpdateTitle();
    void UpdateStatus();

    QPointer<PicturePane> m_pPane;
    QPointer<PixelProbe> m_pProbe;
    QPoint m_centre;
    int m_nZoom = kInitialZoom;
    std::optional<QPoint> m_pointer;   // the device pixel of the view under the pointer, while it is over it
    std::optional<QPoint> m_dragFrom;  // the device pixel where a drag that moves the picture last was
    int m_nWheel = 0;                  // wheel turns not yet used, in eighths of a degree
    ZoomView* m_pView;
    QLabel* m_pStatus;
};
