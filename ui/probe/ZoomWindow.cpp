#include "ZoomWindow.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "Enlarge.h"
#include "PixelProbe.h"
#include "pane/DevicePixels.h"
#include "pane/PicturePane.h"

namespace {

// The view's size at first: 33 pixels across at 8 times.
constexpr int kViewSize = 264;

// The status line has room for this many lines, the most a pixel's
// description takes, so that no text changes the view's size.
constexpr int kStatusLines = 5;

// A status text that may break only between values: after a comma or a
// semicolon outside parentheses ("R 12 (268, wrapped), G 5" breaks after
// "wrapped),", never inside "(268, wrapped)").
QString BreakingBetweenValues(const QString& text)
{
    // Each space is either left as a break point or replaced by a non-breaking one, so the length
    // and indices stay the same during the loop. A stray closing parenthesis cannot push the depth
    // below zero.
    QString out = text;
    int depth = 0;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c == QLatin1Char('(')) ++depth;
        if (c == QLatin1Char(')')) depth = std::max(0, depth - 1);
        if (c != QLatin1Char(' ')) continue;
        const QChar before = i > 0 ? out[i - 1] : QChar();
        if (depth > 0 || (before != QLatin1Char(',') && before != QLatin1Char(';'))) out[i] = QChar::Nbsp;
    }
    return out;
}

// Division rounded toward minus infinity for a positive b. C++ truncates toward zero, which would
// turn -1 / 8 into 0 and report column 0 for a point just left of the picture; here it gives -1.
int FloorDiv(int a, int b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// Where the left (top) edge of picture column (row) 0 lands in the view.
int Origin(int viewLength, int centre, int zoom)
{
    // Puts the middle of the centre pixel at the middle of the view. With length 264, centre 10
    // and zoom 8 the result is 132 - 80 - 4 = 48, so pixel 10 covers 128 to 135.
    return viewLength / 2 - centre * zoom - zoom / 2;
}

// Grid lines darken light pixels and lighten dark ones, so they show on both.
QRgb GridShade(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    // The weights add up to 1000, so the brightness stays within 0 to 255. White becomes 191 and
    // black becomes 85.
    if ((r * 299 + g * 587 + b * 114) / 1000 >= 128) return qRgb(r * 3 / 4, g * 3 / 4, b * 3 / 4);
    return qRgb(r + (255 - r) / 3, g + (255 - g) / 3, b + (255 - b) / 3);
}

}  // namespace

QImage RenderZoom(const PanePicture& picture, QPoint centre, int zoom, QSize size, QColor background)
{
    QImage out(size, QImage::Format_RGB32);
    if (out.isNull()) return out;
    out.fill(background);
    if (zoom < 1) return out;
    const int originX = Origin(size.width(), centre.x(), zoom);
    const int originY = Origin(size.height(), centre.y(), zoom);
    // The picture pixels of which some part falls into the view.
    const QRect inView =
        QRect(QPoint(FloorDiv(-originX, zoom), FloorDiv(-originY, zoom)),
              QPoint(FloorDiv(size.width() - 1 - originX, zoom), FloorDiv(size.height() - 1 - originY, zoom))) &
        picture.Rect();
    if (inView.isEmpty()) return out;
    const QImage part = EnlargedNearest(picture.Part(inView), QRect(QPoint(0, 0), inView.size()), inView.size() * zoom);
    if (part.isNull()) return {};
    const QPoint at(originX + inView.left() * zoom, originY + inView.top() * zoom);
    QPainter(&out).drawImage(at, part);
    if (zoom < kGridZoom) return out;
    const QRect drawn = QRect(at, part.size()) & out.rect();
    for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
        const bool gridRow = (y - originY) % zoom == 0;
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = drawn.left(); x <= drawn.right(); ++x)
            if (gridRow || (x - originX) % zoom == 0) row[x] = GridShade(row[x]);
    }
    return out;
}

// The inverse of RenderZoom's mapping; both must use the same Origin. Points beyond the picture
// give negative or too large coordinates, which the caller has to check.
QPoint ZoomedPixelAt(QPoint point, QPoint centre, int zoom, QSize size)
{
    return QPoint(FloorDiv(point.x() - Origin(size.width(), centre.x(), zoom), zoom),
                  FloorDiv(point.y() - Origin(size.height(), centre.y(), zoom), zoom));
}

// The enlarged picture; the pointer over it names its pixel, and dragging it
// moves the picture.
class ZoomView : public QWidget {
public:
    explicit ZoomView(ZoomWindow& owner) : QWidget(&owner), m_owner(owner)
    {
        // Without tracking, move events would arrive only while a button is held, and the status
        // could not follow the pointer.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(64, 64);
    }

    QSize DeviceSize() const { return QSize(ToDevice(*this, width()), ToDevice(*this, height())); }

protected:
    QSize sizeHint() const override { return QSize(kViewSize, kViewSize); }

    void paintEvent(QPaintEvent*) override
    {
        QImage image = m_owner.Render();
        // The image is already in device pixels; the ratio keeps drawImage from enlarging it a
        // second time on a scaled screen.
        image.setDevicePixelRatio(devicePixelRatioF());
        QPainter(this).drawImage(QPointF(0, 0), image);
    }

    void mousePressEvent(QMouseEvent* pEvent) override
    {
        if (pEvent->button() == Qt::LeftButton) m_owner.m_dragFrom = DevicePixelAt(*this, pEvent->position());
    }

    void mouseReleaseEvent(QMouseEvent*) override { m_owner.m_dragFrom.reset(); }

    void mouseMoveEvent(QMouseEvent* pEvent) override
    {
        const QPoint at = DevicePixelAt(*this, pEvent->position());
        if (m_owner.m_dragFrom && (pEvent->buttons() & Qt::LeftButton)) {
            // Whole enlarged pixels only, so the picture moves with the pointer.
            const int step = m_owner.m_nZoom;
            const QPoint dragged = *m_owner.m_dragFrom - at;
            const QPoint moved(dragged.x() / step, dragged.y() / step);
            if (!moved.isNull()) {
                m_owner.SetCentre(m_owner.m_centre + moved);
                *m_owner.m_dragFrom -= moved * step;
            }
        }
        m_owner.PointAt(pEvent->position());
    }

    void wheelEvent(QWheelEvent* pEvent) override
    {
        m_owner.TurnWheel(pEvent->angleDelta().y());
        // Accepting keeps the event from going on to the parent window, whose own wheelEvent would
        // count the same turn twice.
        pEvent->accept();
    }

    void leaveEvent(QEvent*) override
    {
        m_owner.m_pointer.reset();
        m_owner.UpdateStatus();
    }

private:
    ZoomWindow& m_owner;
};

ZoomWindow::ZoomWindow(PicturePane& pane, PixelProbe& probe, QPoint centre, QWidget* pParent)
    : QWidget(pParent, Qt::Window), m_pPane(&pane), m_pProbe(&probe), m_centre(centre)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_pView = new ZoomView(*this);
    m_pView->setAccessibleName(QStringLiteral("Zoom of %1").arg(pane.Text()));
    m_pStatus = new QLabel(this);
    m_pStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_pStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A fixed height, wrapped between values: long texts neither widen the
    // window nor take room from the view.
    m_pStatus->setWordWrap(true);
    m_pStatus->setMinimumWidth(1);
    m_pStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pStatus->setFixedHeight(kStatusLines * m_pStatus->fontMetrics().lineSpacing() + 2 * m_pStatus->frameWidth());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pView, 1);
    layout->addWidget(m_pStatus);
    if (QWidget* window = pane.window(); window && !window->windowIcon().isNull()) setWindowIcon(window->windowIcon());

    pane.WatchPicture(this, [this] { PictureChanged(); });
    SetCentre(centre);
    UpdateTitle();
    UpdateStatus();
    m_pView->setFocus();
}

QWidget* ZoomWindow::View() const
{
    return m_pView;
}

// The whole picture, also what the pane has no room for.
QRect ZoomWindow::Visible() const
{
    return m_pPane ? m_pPane->Picture().Rect() : QRect();
}

void ZoomWindow::SetZoom(int nZoom)
{
    // On a tie min_element keeps the first of the equally near factors.
    const int* nearest = std::min_element(std::begin(kZoomFactors), std::end(kZoomFactors),
                                          [nZoom](int a, int b) { return std::abs(a - nZoom) < std::abs(b - nZoom); });
    if (*nearest == m_nZoom) return;
    m_nZoom = *nearest;
    UpdateTitle();
    UpdateStatus();
    m_pView->update();
}

void ZoomWindow::ZoomIn()
{
    // The binary searches here and in ZoomOut need kZoomFactors in ascending order. At either end
    // of the table the zoom stays as it is.
    const int* next = std::upper_bound(std::begin(kZoomFactors), std::end(kZoomFactors), m_nZoom);
    if (next != std::end(kZoomFactors)) SetZoom(*next);
}

void ZoomWindow::ZoomOut()
{
    const int* next = std::lower_bound(std::begin(kZoomFactors), std::end(kZoomFactors), m_nZoom);
    if (next != std::begin(kZoomFactors)) SetZoom(*(next - 1));
}

// The centre stays on the picture, whatever it is moved by.
void ZoomWindow::SetCentre(QPoint centre)
{
    const QRect visible = Visible();
    if (!visible.isEmpty()) {
        centre.setX(std::clamp(centre.x(), visible.left(), visible.right()));
        centre.setY(std::clamp(centre.y(), visible.top(), visible.bottom()));
    }
    // While the window is hidden, as during construction, the work is done even for an unchanged
    // centre.
    if (centre == m_centre && isVisible()) return;
    m_centre = centre;
    UpdateStatus();
    m_pView->update();
}

QImage ZoomWindow::Render() const
{
    const QSize size = m_pView->DeviceSize();
    if (!m_pPane) {
        QImage empty(size, QImage::Format_RGB32);
        empty.fill(palette().color(QPalette::Window));
        return empty;
    }
    return RenderZoom(m_pPane->Picture(), m_centre, m_nZoom, size, m_pPane->palette().color(QPalette::Window));
}

void ZoomWindow::PointAt(QPointF viewPos)
{
    m_pointer = DevicePixelAt(*m_pView, viewPos);
    UpdateStatus();
}

QString ZoomWindow::StatusText() const
{
    if (m_pointer && m_pPane && m_pProbe) {
        const QPoint pixel = ZoomedPixelAt(*m_pointer, m_centre, m_nZoom, m_pView->DeviceSize());
        if (Visible().contains(pixel)) {
            const QStringList lines = m_pProbe->Describe(*m_pPane, pixel);
            if (!lines.isEmpty()) return lines.join(QStringLiteral("; "));
        }
    }
    return QStringLiteral("%1 times. Wheel or + and - zoom, arrow keys or dragging move, Esc closes.").arg(m_nZoom);
}

void ZoomWindow::UpdateStatus()
{
    m_pStatus->setText(BreakingBetweenValues(StatusText()));
}

void ZoomWindow::UpdateTitle()
{
    const QString pane = m_pPane && m_pProbe ? m_pProbe->PaneTitle(*m_pPane) : QString();
    setWindowTitle(QStringLiteral("%1 - %2 times - Ortavel").arg(pane).arg(m_nZoom));
}

// The pane is in the middle of drawing: only schedule the work.
void ZoomWindow::PictureChanged()
{
    m_pView->update();
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Clamps the old centre again, as the new picture may be smaller. An unchanged centre
            // returns early there, so the status is refreshed separately for the new pixel values.
            SetCentre(m_centre);
            UpdateStatus();
        },
        Qt::QueuedConnection);
}

void ZoomWindow::keyPressEvent(QKeyEvent* pEvent)
{
    const int step = (pEvent->modifiers() & Qt::ShiftModifier) ? 8 : 1;
    switch (pEvent->key()) {
        case Qt::Key_Escape:
            close();
            return;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            ZoomIn();
            return;
        case Qt::Key_Minus:
            ZoomOut();
            return;
        case Qt::Key_Left:
            SetCentre(m_centre - QPoint(step, 0));
            return;
        case Qt::Key_Right:
            SetCentre(m_centre + QPoint(step, 0));
            return;
        case Qt::Key_Up:
            SetCentre(m_centre - QPoint(0, step));
            return;
        case Qt::Key_Down:
            SetCentre(m_centre + QPoint(0, step));
            return;
        default:
            QWidget::keyPressEvent(pEvent);
    }
}

void ZoomWindow::wheelEvent(QWheelEvent* pEvent)
{
    TurnWheel(pEvent->angleDelta().y());
    pEvent->accept();
}

// One step a notch (120 eighths of a degree), however finely the wheel reports.
void ZoomWindow::TurnWheel(int nDelta)
{
    // The remainder is kept between events: three turns of 50 add up to 150, zoom in once and
    // leave 30.
    m_nWheel += nDelta;
    for (; m_nWheel >= 120; m_nWheel -= 120) ZoomIn();
    for (; m_nWheel <= -120; m_nWheel += 120) ZoomOut();
}
