#include "PixelProbe.h"

#include <QDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ChromaSample.h"
#include "ColourTables.h"
#include "Kernels.h"
#include "Resource.h"
#include "YCbCrConverter.h"
#include "ZoomWindow.h"
#include "winsys/Dialog.h"

namespace {

// The panes in the order their captions come in the template, which is also
// the order they take the keyboard focus in.
constexpr int kPaneIds[] = {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED};

const QString kZoomHint = QStringLiteral("Double-click, or press Z when the pane has the focus, to zoom");

// How far an arrow key moves the view, in pixels of the focused pane's picture.
constexpr int kArrowStep = 16;

QString FromWide(std::wstring_view text)
{
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

struct Bgr {
    int b, g, r;
};

Bgr BgrAt(const QImage& image, QPoint pixel)
{
    const uchar* p = image.constScanLine(pixel.y()) + 3 * pixel.x();
    return {p[0], p[1], p[2]};
}

// The kept pictures are 24-bit B, G, R rows; anything else is not ours.
bool Readable(const QImage& image, QPoint pixel)
{
    return image.format() == QImage::Format_BGR888 && image.rect().contains(pixel);
}

// Channels in the order people read them.
QString RgbText(Bgr p)
{
    return QStringLiteral("R %1, G %2, B %3").arg(p.r).arg(p.g).arg(p.b);
}

// A stored byte, and the value it came from when that lay outside 0..255.
QString StoredValue(int stored, int exact)
{
    return exact == stored ? QString::number(stored) : QStringLiteral("%1 (%2, wrapped)").arg(stored).arg(exact);
}

QString RgbText(Bgr p, ExactBgr exact)
{
    return QStringLiteral("R %1, G %2, B %3")
        .arg(StoredValue(p.r, exact.r), StoredValue(p.g, exact.g), StoredValue(p.b, exact.b));
}

int ExactComponent(const ExactSamples& s, const QString& component)
{
    if (component == QStringLiteral("Cb")) return s.cb;
    if (component == QStringLiteral("Cr")) return s.cr;
    return s.y;
}

// The source pixels (as seen on screen) whose samples the subsampler took
// into the sample in column g and on-screen row `row` of a plane: with one
// row a step, the mean of its group's pixels; with two, the mean of the first
// pixel of its group in both rows of its pair.
std::vector<QPoint> FeedingPixels(QPoint sample, QSize planeSize, const PaneMeaning& meaning)
{
    const int h = meaning.fullSize.height();
    const int storedRow = planeSize.height() - 1 - sample.y();
    const int left = sample.x() * meaning.nHorzStep;
    std::vector<QPoint> pixels;
    if (meaning.nVertStep == 1) {
        for (int k = 0; k < meaning.nHorzStep; ++k) pixels.emplace_back(left + k, h - 1 - storedRow);
    } else {
        for (int k = 0; k < meaning.nVertStep; ++k)
            pixels.emplace_back(left, h - 1 - (storedRow * meaning.nVertStep + k));
    }
    return pixels;
}

// "Cr 139", and where a value was stored modulo 256 what it was: "Cr 28 (284,
// wrapped)", or for a mean "Cr 139 (mean of 28 (284, wrapped) and 250)".
QString SampleText(const QImage& image, const PaneMeaning& meaning, QPoint sample, int stored)
{
    QString text = QStringLiteral("%1 %2").arg(meaning.component).arg(stored);
    if (meaning.original.size() != meaning.fullSize) return text;
    const std::vector<QPoint> pixels = FeedingPixels(sample, image.size(), meaning);
    QStringList values;
    bool wrapped = false;
    for (QPoint p : pixels) {
        if (!Readable(meaning.original, p)) return text;
        const uchar* bgr = meaning.original.constScanLine(p.y()) + 3 * p.x();
        const int exact = ExactComponent(ExactForward(bgr[0], bgr[1], bgr[2]), meaning.component);
        const int low = exact & 0xFF;
        wrapped = wrapped || exact != low;
        values << StoredValue(low, exact);
    }
    if (!wrapped) return text;
    if (values.size() == 1) return QStringLiteral("%1 %2").arg(meaning.component, values.front());
    const QString last = values.takeLast();
    return text + QStringLiteral(" (mean of %1 and %2)").arg(values.join(QStringLiteral(", ")), last);
}

// A rebuilt pixel's colour before it was stored modulo 256. The chroma
// samples it took are made again by the converter itself, from the group of
// source pixels they came from taken as a picture of its own: that picture
// subsamples to exactly the one sample.
std::optional<ExactBgr> ExactRebuilt(const PaneMeaning& meaning, QPoint pixel)
{
    const QImage& original = meaning.original;
    const int hstep = meaning.nHorzStep, vstep = meaning.nVertStep;
    if (!Readable(original, pixel) || hstep < 1 || vstep < 1) return std::nullopt;
    const int w = original.width(), h = original.height();
    const int subWidth = w / hstep, subHeight = h / vstep;
    std::uint8_t cb = 128, cr = 128;  // neutral chroma where nothing was kept
    if (subWidth > 0 && subHeight > 0) {
        // The reconstructor's rule: the last sample also serves what lies
        // beyond the whole groups.
        const int g = std::min(pixel.x() / hstep, subWidth - 1);
        const int subRow = std::min((h - 1 - pixel.y()) / vstep, subHeight - 1);
        std::vector<std::uint8_t> group(static_cast<std::size_t>(3 * hstep * vstep));
        for (int r = 0; r < vstep; ++r)
            std::memcpy(group.data() + 3 * hstep * r,
                        original.constScanLine(h - 1 - (subRow * vstep + r)) + 3 * g * hstep,
                        static_cast<std::size_t>(3 * hstep));
        CYCbCrConverter converter;
        if (!converter.Convert(group.data(), hstep, vstep, meaning.scheme)) return std::nullopt;
        std::int32_t sw = 0, sh = 0;
        const std::uint8_t* cbSample = converter.SubsampleCb(&sw, &sh);
        if (sw != 1 || sh != 1) return std::nullopt;
        cb = cbSample[0];
        cr = converter.SubsampleCr(&sw, &sh)[0];
    }
    const uchar* bgr = original.constScanLine(pixel.y()) + 3 * pixel.x();
    return ExactInverse(kernels::ForwardPixel(bgr[0], bgr[1], bgr[2]).y, cb, cr);
}

QString Signed(int value)
{
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

// "column 4" or "columns 4 to 7".
QString Span(const QString& singular, const QString& plural, int first, int last)
{
    return first == last ? QStringLiteral("%1 %2").arg(singular).arg(first)
                         : QStringLiteral("%1 %2 to %3").arg(plural).arg(first).arg(last);
}

// The pixels of the full picture (as seen on screen) that the sample in
// column g and on-screen row `row` of a plane of planeSize stands for: the
// reconstruction gives the last sample of a row or column also the pixels
// beyond the whole groups.
QRect BlockOfSample(QPoint sample, QSize planeSize, const PaneMeaning& meaning)
{
    const int w = meaning.fullSize.width(), h = meaning.fullSize.height();
    const int storedRow = planeSize.height() - 1 - sample.y();
    const PixelSpan columns = ChromaAxis{meaning.nHorzStep, planeSize.width()}.PixelsOf(sample.x(), w);
    const PixelSpan rows = ChromaAxis{meaning.nVertStep, planeSize.height()}.PixelsOf(storedRow, h);
    // Stored rows count from the bottom of the picture on screen.
    return QRect(QPoint(columns.first, h - 1 - rows.last), QPoint(columns.last, h - 1 - rows.first));
}

// A point of the pane (logical) in device pixels of its client area.
QPoint ClientPoint(const CStaticWnd& pane, QPointF panePos)
{
    const QPointF p = panePos - QPointF(pane.contentsRect().topLeft());
    const qreal dpr = pane.devicePixelRatioF();
    return QPoint(static_cast<int>(std::floor(p.x() * dpr)), static_cast<int>(std::floor(p.y() * dpr)));
}

}  // namespace

namespace {

// A matrix row times a column of three values.
double Product(const double (&row)[3], double first, double second, double third)
{
    return row[0] * first + row[1] * second + row[2] * third;
}

// The value that the converter stored as `stored`: its exact result has
// those low eight bits and lies within one of `approx`, the same product in
// any order, so it is the one of those values nearest to `approx`.
int Unwrapped(std::uint8_t stored, double approx)
{
    return stored + 256 * static_cast<int>(std::lround((approx - stored) / 256.0));
}

}  // namespace

// The bytes come from the converter's own per-pixel functions, so the
// rounding and truncation are exactly its own.
ExactSamples ExactForward(std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    const kernels::Samples stored = kernels::ForwardPixel(b, g, r);
    const auto& m = kForwardMatrix;
    return {Unwrapped(stored.y, Product(m[0], r, g, b)), Unwrapped(stored.cb, Product(m[1], r, g, b) + kChromaOffset),
            Unwrapped(stored.cr, Product(m[2], r, g, b) + kChromaOffset)};
}

ExactBgr ExactInverse(std::uint8_t y, std::uint8_t cb, std::uint8_t cr)
{
    const kernels::Bgr stored = kernels::InversePixel(y, cb, cr);
    const auto& m = kInverseMatrix;
    const double Cb = cb - 128.0, Cr = cr - 128.0;
    return {Unwrapped(stored.b, Product(m[2], y, Cb, Cr)), Unwrapped(stored.g, Product(m[1], y, Cb, Cr)),
            Unwrapped(stored.r, Product(m[0], y, Cb, Cr))};
}

QSize PaneClientSize(const CStaticWnd& pane)
{
    return pane.ClientSize();
}

std::optional<QPoint> PixelAt(const CStaticWnd::Picture& picture, QSize clientSize, QPoint clientPoint)
{
    return picture.PixelAt(clientSize, clientPoint);
}

QRect VisiblePixels(const CStaticWnd::Picture& picture, QSize clientSize)
{
    return picture.PixelsInView(clientSize);
}

QString InViewText(QRect inView, QSize pictureSize)
{
    if (inView.isEmpty() || inView == QRect(QPoint(0, 0), pictureSize)) return {};
    return QStringLiteral(
               "Columns %1 to %2 of %3 and rows %4 to %5 of %6 in view; drag, or use the arrow keys, "
               "to move")
        .arg(inView.left())
        .arg(inView.right())
        .arg(pictureSize.width())
        .arg(inView.top())
        .arg(inView.bottom())
        .arg(pictureSize.height());
}

QStringList DescribePixel(const QImage& image, const PaneMeaning& meaning, QPoint pixel)
{
    if (meaning.kind == PaneMeaning::Kind::Nothing || !Readable(image, pixel)) return {};
    QStringList lines{QStringLiteral("Column %1, row %2").arg(pixel.x()).arg(pixel.y())};
    const Bgr p = BgrAt(image, pixel);
    switch (meaning.kind) {
        case PaneMeaning::Kind::Nothing:
            break;
        case PaneMeaning::Kind::Picture:
            lines << RgbText(p);
            break;
        case PaneMeaning::Kind::Reconstruction:
            if (const auto exact = ExactRebuilt(meaning, pixel))
                lines << RgbText(p, *exact);
            else
                lines << RgbText(p);
            if (Readable(meaning.original, pixel)) {
                const Bgr o = BgrAt(meaning.original, pixel);
                lines << QStringLiteral("Original: ") + RgbText(o);
                lines << QStringLiteral("Difference: R %1, G %2, B %3")
                             .arg(Signed(p.r - o.r), Signed(p.g - o.g), Signed(p.b - o.b));
            }
            break;
        case PaneMeaning::Kind::Plane: {
            // Grey triples: the sample is the first byte.
            lines << SampleText(image, meaning, pixel, p.b);
            if (meaning.nHorzStep > 1 || meaning.nVertStep > 1) {
                const QRect block = BlockOfSample(pixel, image.size(), meaning);
                lines << QStringLiteral("Stands for %1, %2 (%3 x %4 pixels)")
                             .arg(
                                 Span(QStringLiteral("column"), QStringLiteral("columns"), block.left(), block.right()),
                                 Span(QStringLiteral("row"), QStringLiteral("rows"), block.top(), block.bottom()))
                             .arg(block.width())
                             .arg(block.height());
            }
            break;
        }
        case PaneMeaning::Kind::Placeholder:
            // Its position and grey values would describe a picture that is not there.
            lines = QStringList{QStringLiteral("No picture: ") + meaning.note};
            break;
    }
    return lines;
}

PaneMeaning ComponentMeaning(std::wstring_view imageType, std::wstring_view scheme, QSize fullSize)
{
    PaneMeaning meaning;
    meaning.fullSize = fullSize;
    if (imageType == kComponentY) {
        meaning.kind = PaneMeaning::Kind::Plane;  // always full size
    } else if (imageType == kComponentCb || imageType == kComponentCr) {
        meaning.kind = PaneMeaning::Kind::Plane;
        if (const auto found = FindSamplingScheme(scheme)) {
            meaning.nHorzStep = found->nHorzStep;
            meaning.nVertStep = found->nVertStep;
        }
    } else {
        meaning.kind = PaneMeaning::Kind::Placeholder;
    }
    if (meaning.kind == PaneMeaning::Kind::Plane)
        meaning.component = FromWide(imageType);
    else
        meaning.note = QStringLiteral("\"%1\" names none of Y, Cb and Cr, so the pane shows a grey placeholder")
                           .arg(FromWide(imageType));
    meaning.scheme = std::wstring(scheme);
    return meaning;
}

PixelProbe::PixelProbe(CDialogEx& dialog, QDialog& window) : QObject(&window), m_dialog(dialog), m_window(window)
{
    for (int nId : kPaneIds) {
        CWnd* pWnd = dialog.GetDlgItem(nId);
        auto* pane = pWnd ? dynamic_cast<CStaticWnd*>(pWnd->GetWidget()) : nullptr;
        if (!pane) continue;
        PaneMeaning meaning;
        if (nId == IDC_ORIGINAL_TOP || nId == IDC_ORIGINAL_BOTTOM) meaning.kind = PaneMeaning::Kind::Picture;
        m_panes.push_back(PaneEntry{nId, pane, std::move(meaning)});
        pane->setAccessibleName(pane->Text());
        pane->setAccessibleDescription(kZoomHint);
        pane->installEventFilter(this);
    }
    // The panes let the mouse through to the dialog, so the dialog's window
    // sees the pointer over them.
    window.setMouseTracking(true);
    window.installEventFilter(this);
}

PixelProbe* PixelProbe::Attach(CDialogEx& dialog)
{
    QDialog* window = dialog.GetDialogWindow();
    if (!window) return nullptr;
    if (PixelProbe* existing = Find(dialog)) return existing;
    return new PixelProbe(dialog, *window);
}

PixelProbe* PixelProbe::Find(const CDialogEx& dialog)
{
    QDialog* window = dialog.GetDialogWindow();
    if (!window) return nullptr;
    for (QObject* child : window->children())
        if (auto* inspector = dynamic_cast<PixelProbe*>(child)) return inspector;
    return nullptr;
}

void PixelProbe::SetMeaning(int nPaneId, PaneMeaning meaning)
{
    for (PaneEntry& entry : m_panes)
        if (entry.nId == nPaneId) {
            entry.meaning = std::move(meaning);
            break;  // ids are unique; stop before a second use of the moved value
        }
    ApplyView();  // a plane's steps may have changed
}

const PaneMeaning* PixelProbe::Meaning(int nPaneId) const
{
    for (const PaneEntry& entry : m_panes)
        if (entry.nId == nPaneId) return &entry.meaning;
    return nullptr;
}

QPoint PixelProbe::StepsOf(const CStaticWnd& pane) const
{
    const PaneEntry* entry = EntryOf(pane);
    if (!entry || entry->meaning.kind != PaneMeaning::Kind::Plane) return QPoint(1, 1);
    return QPoint(std::max(1, entry->meaning.nHorzStep), std::max(1, entry->meaning.nVertStep));
}

void PixelProbe::SetView(QPoint view)
{
    // The source panes show the whole picture's size: they bound the view.
    const CStaticWnd* source = Pane(IDC_ORIGINAL_TOP);
    m_view = source ? source->KeptPicture().ClampedOffset(view, source->ClientSize()) : QPoint();
    ApplyView();
}

void PixelProbe::MoveView(const CStaticWnd& pane, QPoint by)
{
    const QPoint steps = StepsOf(pane);
    SetView(m_view + QPoint(by.x() * steps.x(), by.y() * steps.y()));
}

void PixelProbe::ApplyView()
{
    for (const PaneEntry& entry : m_panes) {
        if (!entry.pPane) continue;
        const QPoint steps = StepsOf(*entry.pPane);
        entry.pPane->SetViewOffset(QPoint(m_view.x() / steps.x(), m_view.y() / steps.y()));
    }
}

CStaticWnd* PixelProbe::Pane(int nPaneId) const
{
    for (const PaneEntry& entry : m_panes)
        if (entry.nId == nPaneId) return entry.pPane;
    return nullptr;
}

const PixelProbe::PaneEntry* PixelProbe::EntryOf(const CStaticWnd& pane) const
{
    for (const PaneEntry& entry : m_panes)
        if (entry.pPane == &pane) return &entry;
    return nullptr;
}

QStringList PixelProbe::Describe(const CStaticWnd& pane, QPoint pixel) const
{
    const PaneEntry* entry = EntryOf(pane);
    return entry ? DescribePixel(pane.KeptPicture().image, entry->meaning, pixel) : QStringList();
}

std::optional<std::pair<CStaticWnd*, QPoint>> PixelProbe::HitTest(QPointF windowPos) const
{
    for (const PaneEntry& entry : m_panes) {
        CStaticWnd* pane = entry.pPane;
        if (!pane || !pane->isVisible() || !QRectF(pane->geometry()).contains(windowPos)) continue;
        const QPoint client = ClientPoint(*pane, windowPos - QPointF(pane->pos()));
        if (const auto pixel = PixelAt(pane->KeptPicture(), PaneClientSize(*pane), client))
            return std::make_pair(pane, *pixel);
        return std::nullopt;  // panes do not overlap
    }
    return std::nullopt;
}

QString PixelProbe::ToolTipAt(QPointF windowPos) const
{
    const auto hit = HitTest(windowPos);
    if (!hit) return {};
    const CStaticWnd& pane = *hit->first;
    QStringList lines = Describe(pane, hit->second);
    if (lines.isEmpty()) return {};
    const PaneEntry* entry = EntryOf(pane);
    if (entry && entry->meaning.kind == PaneMeaning::Kind::Placeholder) return lines.join(QLatin1Char('\n'));
    const CStaticWnd::Picture& picture = pane.KeptPicture();
    if (const QString inView = InViewText(VisiblePixels(picture, PaneClientSize(pane)), picture.image.size());
        !inView.isEmpty())
        lines << inView;
    lines << kZoomHint;
    return lines.join(QLatin1Char('\n'));
}

bool PixelProbe::ShowToolTip(QPointF windowPos, QPoint globalPos) const
{
    const QString text = ToolTipAt(windowPos);
    if (text.isEmpty()) {
        QToolTip::hideText();
        return false;
    }
    // The tip goes away by itself once the pointer leaves the picture.
    const auto hit = HitTest(windowPos);
    CStaticWnd& pane = *hit->first;
    const CStaticWnd::Picture& picture = pane.KeptPicture();
    const QRect shown = picture.Shown(PaneClientSize(pane));
    const QPoint client = pane.contentsRect().topLeft();
    const QRect logical(client + QPoint(ToLogical(pane, shown.left()), ToLogical(pane, shown.top())),
                        QSize(ToLogical(pane, shown.width()), ToLogical(pane, shown.height())));
    QToolTip::showText(globalPos, text, &m_window, logical.translated(pane.pos()));
    return true;
}

ZoomWindow* PixelProbe::ZoomOf(const CStaticWnd& pane) const
{
    for (QObject* child : m_window.children())
        if (auto* zoom = dynamic_cast<ZoomWindow*>(child); zoom && zoom->Pane() == &pane) return zoom;
    return nullptr;
}

// The distinguishing part first, so that a shortened title still tells the
// two "Original Image" panes apart.
QString PixelProbe::PaneTitle(const CStaticWnd& pane) const
{
    const PaneEntry* entry = EntryOf(pane);
    if (entry && entry->nId == IDC_ORIGINAL_TOP) return QStringLiteral("Upper ") + pane.Text();
    if (entry && entry->nId == IDC_ORIGINAL_BOTTOM) return QStringLiteral("Lower ") + pane.Text();
    return pane.Text();
}

ZoomWindow* PixelProbe::OpenZoom(CStaticWnd& pane, QPoint centre)
{
    ZoomWindow* zoom = ZoomOf(pane);
    if (zoom)
        zoom->SetCentre(centre);
    else
        zoom = new ZoomWindow(pane, *this, centre, &m_window);
    zoom->show();
    zoom->raise();
    zoom->activateWindow();
    return zoom;
}

// The panes join the keyboard's tab order after the template's controls.
// This waits until the dialog is first shown, so that the first focus still
// goes to the first control of the template.
void PixelProbe::TakeKeyboardFocus()
{
    if (m_bFocusTaken) return;
    m_bFocusTaken = true;
    CWnd* pLast = m_dialog.GetDlgItem(IDC_USED_SAMPLING);
    QWidget* previous = pLast ? pLast->GetWidget() : nullptr;
    for (const PaneEntry& entry : m_panes) {
        if (!entry.pPane) continue;
        entry.pPane->setFocusPolicy(Qt::TabFocus);
        if (previous) QWidget::setTabOrder(previous, entry.pPane);
        previous = entry.pPane;
    }
}

bool PixelProbe::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == &m_window) {
        switch (pEvent->type()) {
            case QEvent::Show:
                TakeKeyboardFocus();
                break;
            case QEvent::ToolTip: {
                auto* help = static_cast<QHelpEvent*>(pEvent);
                if (HitTest(QPointF(help->pos())) || QToolTip::isVisible()) {
                    ShowToolTip(help->pos(), help->globalPos());
                    return true;
                }
                break;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
                WindowMouse(pEvent);
                break;
            case QEvent::MouseMove: {
                if (WindowMouse(pEvent)) return true;
                // A tip already showing follows the pointer from pixel to pixel.
                auto* mouse = static_cast<QMouseEvent*>(pEvent);
                if (QToolTip::isVisible() && mouse->buttons() == Qt::NoButton)
                    ShowToolTip(mouse->position(), mouse->globalPosition().toPoint());
                break;
            }
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(pEvent);
                if (mouse->button() != Qt::LeftButton) break;
                if (const auto hit = HitTest(mouse->position())) {
                    QToolTip::hideText();
                    OpenZoom(*hit->first, hit->second);
                    return true;
                }
                break;
            }
            default:
                break;
        }
        return false;
    }

    if (pEvent->type() == QEvent::KeyPress)
        if (auto* pane = dynamic_cast<CStaticWnd*>(pWatched)) return PaneKey(*pane, *static_cast<QKeyEvent*>(pEvent));
    return false;
}

// Z zooms; the arrow keys move the view, with Shift by what the pane shows,
// and Home takes it back to the top left.
bool PixelProbe::PaneKey(CStaticWnd& pane, const QKeyEvent& key)
{
    const auto modifiers = key.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers != Qt::NoModifier) return false;
    const QRect shown = VisiblePixels(pane.KeptPicture(), PaneClientSize(pane));
    const bool page = key.modifiers() & Qt::ShiftModifier;
    const int across = page ? std::max(1, shown.width()) : kArrowStep;
    const int down = page ? std::max(1, shown.height()) : kArrowStep;
    switch (key.key()) {
        case kZoomKey:
            if (!shown.isEmpty()) OpenZoom(pane, shown.center());
            return true;
        case Qt::Key_Left:
            MoveView(pane, QPoint(-across, 0));
            return true;
        case Qt::Key_Right:
            MoveView(pane, QPoint(across, 0));
            return true;
        case Qt::Key_Up:
            MoveView(pane, QPoint(0, -down));
            return true;
        case Qt::Key_Down:
            MoveView(pane, QPoint(0, down));
            return true;
        case Qt::Key_Home:
            SetView(QPoint());
            return true;
        default:
            return false;
    }
}

void PixelProbe::EndDrag()
{
    if (m_drag) m_window.unsetCursor();
    m_drag.reset();
}

// Dragging with the left button in a pane moves the view with the pointer,
// by whole pixels of that pane's picture. Gives true while a drag uses the
// event.
bool PixelProbe::WindowMouse(QEvent* pEvent)
{
    auto* mouse = static_cast<QMouseEvent*>(pEvent);
    const QPointF at = mouse->position();
    if (pEvent->type() == QEvent::MouseButtonPress) {
        EndDrag();
        if (mouse->button() != Qt::LeftButton) return false;
        for (const PaneEntry& entry : m_panes)
            if (entry.pPane && entry.pPane->isVisible() && QRectF(entry.pPane->geometry()).contains(at)) {
                m_drag = Drag{entry.pPane, ClientPoint(*entry.pPane, at - QPointF(entry.pPane->pos()))};
                break;  // panes do not overlap
            }
        return false;
    }
    if (pEvent->type() == QEvent::MouseButtonRelease) {
        if (mouse->button() == Qt::LeftButton) EndDrag();
        return false;
    }
    if (!m_drag || !m_drag->pPane || !(mouse->buttons() & Qt::LeftButton)) return false;
    CStaticWnd& pane = *m_drag->pPane;
    const QPoint now = ClientPoint(pane, at - QPointF(pane.pos()));
    const int scale = pane.KeptPicture().scale;
    const QPoint dragged = m_drag->last - now;
    const QPoint moved(dragged.x() / scale, dragged.y() / scale);
    if (!moved.isNull()) {
        QToolTip::hideText();
        m_window.setCursor(Qt::ClosedHandCursor);  // the picture is held
        MoveView(pane, moved);
        m_drag->last -= moved * scale;
    }
    return true;
}

void NoteSourcePicture(CDialogEx& dialog, bool bHasPicture)
{
    PixelProbe* inspector = PixelProbe::Find(dialog);
    if (!inspector) return;
    PaneMeaning source;
    source.kind = PaneMeaning::Kind::Picture;
    if (!bHasPicture) {
        source.kind = PaneMeaning::Kind::Placeholder;
        source.note = QStringLiteral("the picture could not be read, so a grey placeholder stands in for it");
    }
    for (int nId : {IDC_ORIGINAL_TOP, IDC_ORIGINAL_BOTTOM}) inspector->SetMeaning(nId, source);
    inspector->SetView(QPoint());
}

void NoteAppliedPictures(CDialogEx& dialog, std::wstring_view imageType, std::wstring_view scheme)
{
    PixelProbe* inspector = PixelProbe::Find(dialog);
    if (!inspector) return;
    try {
        // Both source panes show the same picture; the reconstruction has its size.
        const CStaticWnd* source = inspector->Pane(IDC_ORIGINAL_TOP);
        const QImage original = source ? source->KeptPicture().image : QImage();
        const PaneMeaning* sourceMeaning = inspector->Meaning(IDC_ORIGINAL_TOP);
        if (sourceMeaning && sourceMeaning->kind == PaneMeaning::Kind::Placeholder) {
            // Converting the placeholder makes pictures of nothing.
            PaneMeaning nothing;
            nothing.kind = PaneMeaning::Kind::Placeholder;
            nothing.note = QStringLiteral("the grey placeholder was converted, as there is no picture");
            inspector->SetMeaning(IDC_COMPRESSED, nothing);
            inspector->SetMeaning(IDC_RECONSTRUCTED, nothing);
            return;
        }
        PaneMeaning compressed = ComponentMeaning(imageType, scheme, original.size());
        compressed.original = original;
        inspector->SetMeaning(IDC_COMPRESSED, std::move(compressed));
        // The chroma steps of the scheme, as a chroma plane has them.
        const PaneMeaning chroma = ComponentMeaning(kComponentCr, scheme, original.size());
        PaneMeaning rebuilt;
        rebuilt.kind = PaneMeaning::Kind::Reconstruction;
        rebuilt.original = original;
        rebuilt.scheme = std::wstring(scheme);
        rebuilt.nHorzStep = chroma.nHorzStep;
        rebuilt.nVertStep = chroma.nVertStep;
        inspector->SetMeaning(IDC_RECONSTRUCTED, std::move(rebuilt));
    } catch (const std::bad_alloc&) {
        // The Apply has succeeded: rather no tooltips than wrong ones.
        inspector->SetMeaning(IDC_COMPRESSED, PaneMeaning{});
        inspector->SetMeaning(IDC_RECONSTRUCTED, PaneMeaning{});
    }
}
