#include "PixelProbe.h"

#include <QDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <cmath>
#include <new>

#include "ChromaSample.h"
#include "ColourTables.h"
#include "Resource.h"
#include "ZoomWindow.h"
#include "winsys/Dialog.h"

namespace {

// The panes in the order their captions come in the template, which is also
// the order they take the keyboard focus in.
constexpr int kPaneIds[] = {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED};

const QString kZoomHint = QStringLiteral("Double-click, or press Z when the pane has the focus, to zoom");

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

QString BgrText(Bgr p)
{
    return QStringLiteral("B %1, G %2, R %3").arg(p.b).arg(p.g).arg(p.r);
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

QSize PaneClientSize(const CStaticWnd& pane)
{
    const QRect client = pane.contentsRect();
    return QSize(ToDevice(pane, client.width()), ToDevice(pane, client.height()));
}

std::optional<QPoint> PixelAt(const CStaticWnd::Picture& picture, QSize clientSize, QPoint clientPoint)
{
    if (!QRect(QPoint(0, 0), clientSize).contains(clientPoint) || !picture.region.contains(clientPoint))
        return std::nullopt;
    const QPoint pixel = clientPoint - picture.origin;
    if (!picture.image.rect().contains(pixel)) return std::nullopt;
    return pixel;
}

QRect VisiblePixels(const CStaticWnd::Picture& picture, QSize clientSize)
{
    const QRect shown =
        picture.image.rect().translated(picture.origin) & picture.region & QRect(QPoint(0, 0), clientSize);
    return shown.translated(-picture.origin);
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
            lines << BgrText(p);
            break;
        case PaneMeaning::Kind::Reconstruction:
            lines << BgrText(p);
            if (Readable(meaning.original, pixel)) {
                const Bgr o = BgrAt(meaning.original, pixel);
                lines << QStringLiteral("Original: ") + BgrText(o);
                lines << QStringLiteral("Difference: B %1, G %2, R %3")
                             .arg(Signed(p.b - o.b), Signed(p.g - o.g), Signed(p.r - o.r));
            }
            break;
        case PaneMeaning::Kind::Plane: {
            // Grey triples: the sample is the first byte.
            lines << QStringLiteral("%1 %2").arg(meaning.component).arg(p.b);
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
            lines << QStringLiteral("Grey placeholder: \"%1\" names none of Y, Cb and Cr").arg(meaning.imageType);
            lines << BgrText(p);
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
        meaning.imageType = FromWide(imageType);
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
            return;  // ids are unique; stop before a second use of the moved value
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
    QStringList lines = Describe(*hit->first, hit->second);
    if (lines.isEmpty()) return {};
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
    const QRect shown = VisiblePixels(picture, PaneClientSize(pane)).translated(picture.origin);
    const QPoint client = pane.contentsRect().topLeft();
    const QRect logical(client + QPoint(ToLogical(pane, shown.left()), ToLogical(pane, shown.top())),
                        QSize(ToLogical(pane, shown.width()), ToLogical(pane, shown.height())));
    QToolTip::showText(globalPos, text, &m_window, logical.translated(pane.pos()));
    return true;
}

ZoomWindow* PixelProbe::OpenZoom(CStaticWnd& pane, QPoint centre)
{
    auto* zoom = new ZoomWindow(pane, *this, centre, &m_window);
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
            case QEvent::MouseMove: {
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

    if (pEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(pEvent);
        const auto modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        auto* pane = dynamic_cast<CStaticWnd*>(pWatched);
        if (pane && key->key() == kZoomKey && modifiers == Qt::NoModifier) {
            const QRect shown = VisiblePixels(pane->KeptPicture(), PaneClientSize(*pane));
            if (!shown.isEmpty()) OpenZoom(*pane, shown.center());
            return true;
        }
    }
    return false;
}

void NoteAppliedPictures(CDialogEx& dialog, std::wstring_view imageType, std::wstring_view scheme)
{
    PixelProbe* inspector = PixelProbe::Find(dialog);
    if (!inspector) return;
    try {
        // Both source panes show the same picture; the reconstruction has its size.
        const CStaticWnd* source = inspector->Pane(IDC_ORIGINAL_TOP);
        const QImage original = source ? source->KeptPicture().image : QImage();
        inspector->SetMeaning(IDC_COMPRESSED, ComponentMeaning(imageType, scheme, original.size()));
        PaneMeaning rebuilt;
        rebuilt.kind = PaneMeaning::Kind::Reconstruction;
        rebuilt.original = original;
        inspector->SetMeaning(IDC_RECONSTRUCTED, std::move(rebuilt));
    } catch (const std::bad_alloc&) {
        // The Apply has succeeded: rather no tooltips than wrong ones.
        inspector->SetMeaning(IDC_COMPRESSED, PaneMeaning{});
        inspector->SetMeaning(IDC_RECONSTRUCTED, PaneMeaning{});
    }
}
