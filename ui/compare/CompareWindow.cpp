/*
 * Shows how well each sampling scheme keeps the dialog's picture: a table of error figures, and
 * the amplified difference between the original and the selected scheme's reconstruction. Measure
 * takes the current picture and starts two background jobs, one for the figures of all schemes and
 * one, through Rebuild, for the selected reconstruction. Each job fills a result it shares with
 * its ending, and the ending, on the interface's thread, moves it into the members and redraws.
 * Two counters let an ending notice that a newer picture, conversion or scheme has overtaken it. A
 * new gain just redraws the difference.
 */
#include "CompareWindow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimerEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <new>

#include "ApplyJob.h"
#include "ConversionNames.h"
#include "Difference.h"
#include "MetricsText.h"
#include "Resource.h"
#include "pane/DevicePixels.h"
#include "pane/PicturePane.h"
#include "probe/PixelProbe.h"
#include "winsys/Dialog.h"

namespace {

// The order is that of the titles in kHeaders; kColumns counts the others and has to stay last.
enum Column { kScheme, kBits, kPsnr, kSsim, kLargest, kChanged, kColumns };
const char* const kHeaders[kColumns] = {"Scheme", "Bits a pixel", "PSNR (dB)", "SSIM", "Largest error", "Changed"};

// How often the heading tells how far measuring has come.
constexpr int kProgressMilliseconds = 100;

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// A scheme's number is its place in kSamplingSchemes and also its row in the table. It is not
// checked here, so callers keep it in range.
QString SchemeName(int nScheme)
{
    return ToQString(kSamplingSchemes[static_cast<std::size_t>(nScheme)].name);
}

// "R 38.21, G 40.10, B 37.02": a metric per channel, for a cell's tooltip.
template <class Value, class Format>
QString PerChannel(const std::array<Value, 3>& values, Format format)
{
    return QStringLiteral("R %1, G %2, B %3").arg(format(values[0]), format(values[1]), format(values[2]));
}

// Pixels are stored blue first, so red is read from the third byte.
QString Rgb(const std::uint8_t* bgr)
{
    return QStringLiteral("R %1, G %2, B %3").arg(bgr[2]).arg(bgr[1]).arg(bgr[0]);
}

QString Signed(int value)
{
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

// The source panes show the grey placeholder when there is no picture.
bool HasPicture(const CDialogEx& dialog)
{
    // A dialog without a probe, or a pane without a meaning, counts as having no picture.
    const PixelProbe* probe = PixelProbe::Find(dialog);
    const PaneMeaning* meaning = probe ? probe->Meaning(IDC_ORIGINAL_TOP) : nullptr;
    return meaning && meaning->kind == PaneMeaning::Kind::Picture;
}

}  // namespace

CompareWindow::CompareWindow(CDialogEx& dialog, PicturePane& source, const Conversion& conversion, int nScheme)
    : QWidget(dialog.GetDialogWindow(), Qt::Window),
      m_dialog(dialog),
      m_pSource(&source),
      m_conversion(conversion),
      m_nScheme(nScheme)
{
    QWidget* pParent = parentWidget();
    // Closing destroys the window, so its address is not to be kept; Find looks it up afresh among
    // the dialog window's children.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Compare All Schemes"));
    if (pParent && !pParent->windowIcon().isNull()) setWindowIcon(pParent->windowIcon());

    m_pHeading = new QLabel(this);
    m_pHeading->setWordWrap(true);
    m_pTable = new QTableWidget(static_cast<int>(kSamplingSchemes.size()), kColumns, this);
    for (int column = 0; column < kColumns; ++column)
        m_pTable->setHorizontalHeaderItem(column, new QTableWidgetItem(QString::fromLatin1(kHeaders[column])));
    m_pTable->verticalHeader()->hide();
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int row = 0; row < m_pTable->rowCount(); ++row)
        for (int column = 0; column < kColumns; ++column) {
            auto* item = new QTableWidgetItem(column == kScheme ? SchemeName(row) : QString());
            item->setTextAlignment(column == kScheme ? Qt::AlignLeft | Qt::AlignVCenter
                                                     : Qt::AlignRight | Qt::AlignVCenter);
            m_pTable->setItem(row, column, item);
        }
    m_pTable->resizeColumnsToContents();
    // With the vertical scroll bar off, the table has to be tall enough for every row. A header of
    // 25 pixels, 6 rows of 30 and a frame of 1 would give 25 + 180 + 2 = 207.
    m_pTable->setFixedHeight(m_pTable->horizontalHeader()->sizeHint().height() +
                             m_pTable->rowCount() * m_pTable->verticalHeader()->defaultSectionSize() +
                             2 * m_pTable->frameWidth());
    m_pTable->setCurrentCell(m_nScheme, kScheme);
    // SelectScheme stores the new number before it moves the current cell, so the comparison here
    // keeps that move from starting a second rebuild. The row is -1 when no cell is current.
    QObject::connect(m_pTable, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0 && row != m_nScheme) SelectScheme(row);
    });

    auto* gainLabel = new QLabel(QStringLiteral("Difference &gain:"), this);
    m_pGain = new QSpinBox(this);
    m_pGain->setRange(kMinDifferenceGain, kMaxDifferenceGain);
    m_pGain->setValue(kInitialDifferenceGain);
    m_pGain->setPrefix(QStringLiteral("\u00d7"));
    gainLabel->setBuddy(m_pGain);
    // Connected after setValue, whose signal would otherwise run ShowDifference before the
    // difference pane exists.
    QObject::connect(m_pGain, &QSpinBox::valueChanged, this, [this] { ShowDifference(); });

    m_pDifference = new PicturePane(this, QStringLiteral("Difference from the original"));
    m_pDifference->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    m_pDifference->setMinimumSize(m_pTable->sizeHint().width(), 200);
    m_pDifference->installEventFilter(this);
    setMouseTracking(true);

    auto* gainRow = new QHBoxLayout;
    gainRow->addWidget(gainLabel);
    gainRow->addWidget(m_pGain);
    gainRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pHeading);
    layout->addWidget(m_pTable);
    layout->addLayout(gainRow);
    layout->addWidget(m_pDifference, 1);

    // Another picture in the dialog is measured afresh, once it is shown.
    source.WatchPicture(this, [this] {
        // A queued call is dropped if this window is destroyed before its turn comes.
        QMetaObject::invokeMethod(
            this, [this] { Measure(); }, Qt::QueuedConnection);
    });
    Measure();
}

CompareWindow::~CompareWindow() = default;

// A dialog has one such window at a time. One that is already open comes to the front as it is,
// and the conversion and scheme given here count just for a new one. Returns null when the dialog
// has no window or no source pane.
CompareWindow* CompareWindow::Open(CDialogEx& dialog, const Conversion& conversion, const SamplingScheme& scheme)
{
    CompareWindow* window = Find(dialog);
    PicturePane* source = PaneOf(dialog.GetDlgItem(IDC_ORIGINAL_TOP));
    if (!window && source && dialog.GetDialogWindow()) {
        const auto at = std::ranges::find(kSamplingSchemes, scheme.name, &SamplingScheme::name);
        // A scheme name that is not in the table selects the first row.
        const int nScheme = at == kSamplingSchemes.end() ? 0 : static_cast<int>(at - kSamplingSchemes.begin());
        window = new CompareWindow(dialog, *source, conversion, nScheme);
    }
    if (!window) return nullptr;
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

CompareWindow* CompareWindow::Find(const CDialogEx& dialog)
{
    QDialog* parent = dialog.GetDialogWindow();
    if (!parent) return nullptr;
    for (QObject* child : parent->children())
        if (auto* window = dynamic_cast<CompareWindow*>(child)) return window;
    return nullptr;
}

// Another conversion makes both the figures and the reconstruction void, so everything starts
// over; the same one again costs nothing.
void CompareWindow::SetConversion(const Conversion& conversion)
{
    if (conversion == m_conversion) return;
    m_conversion = conversion;
    Measure();
}

// The figures cover all schemes already, so a new selection needs just another reconstruction. A
// number out of range is ignored.
void CompareWindow::SelectScheme(int nScheme)
{
    if (nScheme < 0 || nScheme >= static_cast<int>(kSamplingSchemes.size())) return;
    m_nScheme = nScheme;
    if (m_pTable->currentRow() != nScheme) m_pTable->setCurrentCell(nScheme, kScheme);
    Rebuild();
}

bool CompareWindow::Working() const
{
    return m_measurer.Busy() || m_rebuilder.Busy();
}

QString CompareWindow::Heading() const
{
    return m_pHeading->text();
}

// The numbers of the source picture as it is now; those of an earlier one
// that come late are of no use.
void CompareWindow::Measure()
{
    // Raised before anything else, so that a measurement under way is known as outdated even if
    // there is no picture now to start a new one.
    ++m_nMeasures;
    m_metrics.clear();
    m_original = m_pSource && HasPicture(m_dialog) ? m_pSource->Picture() : PanePicture();
    ShowMetrics();
    // Called without a picture too, since it is what empties the difference pane.
    Rebuild();
    if (m_original.IsNull()) return;
    auto progress = std::make_shared<MeasureProgress>();
    auto result = std::make_shared<std::optional<std::vector<PictureMetrics>>>();
    // Runs on another thread, so it captures its own picture and conversion and the shared
    // results, but not this window: members and widgets belong to the interface's thread.
    std::function<void()> work = [picture = m_original, conversion = m_conversion, progress, result] {
        try {
            *result = MeasureSchemes(picture.Pixels(), picture.Width(), picture.Height(), kSamplingSchemes, conversion,
                                     progress.get());
        } catch (const std::bad_alloc&) {
            // An exception that left the work would end the program, as the worker's loop catches
            // none. The empty result tells the ending instead.
            result->reset();
        }
    };
    // Say the picture changes twice while measurement 3 runs. Measurement 4 waits and is replaced
    // by 5, so it never runs; the ending of 3 finds the counter at 5 and returns, leaving
    // m_pProgress to the newer one; then 5 runs and is shown.
    std::function<void()> finished = [this, generation = m_nMeasures, result] {
        if (generation != m_nMeasures) return;
        m_pProgress.reset();
        m_bOutOfMemory = !result->has_value();
        if (*result) m_metrics = std::move(**result);
        ShowMetrics();
    };
    // Both members are set before Start. Where the work runs on the calling thread, its ending has
    // already come when Start returns, and setting them later would undo what it stored.
    m_pProgress = progress;
    m_bOutOfMemory = false;
    m_measurer.Start(std::move(work), std::move(finished));
    // No timer is needed if the ending has already cleared m_pProgress, and one left from an
    // earlier measurement goes on serving.
    if (m_pProgress && !m_nProgressTimer) m_nProgressTimer = startTimer(kProgressMilliseconds);
    ShowProgress();
}

// Rows without figures are blanked, so an empty m_metrics clears the table. The cell for the
// largest error holds the worst channel and its tooltip all three: errors of 12, 7 and 31 show 31
// over "R 12, G 7, B 31".
void CompareWindow::ShowMetrics()
{
    for (int row = 0; row < m_pTable->rowCount(); ++row) {
        const bool known = static_cast<std::size_t>(row) < m_metrics.size();
        const PictureMetrics m = known ? m_metrics[static_cast<std::size_t>(row)] : PictureMetrics{};
        const SamplingScheme& scheme = kSamplingSchemes[static_cast<std::size_t>(row)];
        auto set = [&](int column, const QString& text, const QString& tip = {}) {
            QTableWidgetItem* item = m_pTable->item(row, column);
            item->setText(known ? text : QString());
            item->setToolTip(known ? tip : QString());
        };
        set(kBits, QString::number(BitsPerPixel(scheme)));
        set(kPsnr, Text(DecibelsText(m.psnrAll)),
            PerChannel(m.psnr, [](double v) { return Text(DecibelsText(v)); }) + QStringLiteral(" dB"));
        set(kSsim, Text(SsimText(m.ssimAll)), PerChannel(m.ssim, [](double v) { return Text(SsimText(v)); }));
        set(kLargest, QString::number(*std::ranges::max_element(m.maxError)),
            PerChannel(m.maxError, [](int v) { return QString::number(v); }));
        set(kChanged, Text(ShareText(m.changed)));
    }
    ShowProgress();
}

// The heading says what the numbers are of, or how far measuring has come.
void CompareWindow::ShowProgress()
{
    const QString conversion = Text(DescribeConversion(m_conversion));
    if (m_original.IsNull()) {
        m_pHeading->setText(QStringLiteral("There is no picture to compare."));
    } else if (m_bOutOfMemory) {
        m_pHeading->setText(QStringLiteral("There is not enough memory to measure the %1 x %2 picture.")
                                .arg(m_original.Width())
                                .arg(m_original.Height()));
    } else if (m_pProgress) {
        // The total is 0 until the work has set it, which shows as 0%. The division drops
        // fractions: 37 of 120 gives 30%.
        const std::size_t total = m_pProgress->total.load(), done = m_pProgress->done.load();
        m_pHeading->setText(QStringLiteral("Measuring the %1 x %2 picture under the %3 conversion: %4%")
                                .arg(m_original.Width())
                                .arg(m_original.Height())
                                .arg(conversion)
                                .arg(total ? 100 * done / total : 0));
    } else {
        m_pHeading->setText(
            QStringLiteral("The %1 x %2 picture under the %3 conversion, rebuilt under each scheme, against the "
                           "original:")
                .arg(m_original.Width())
                .arg(m_original.Height())
                .arg(conversion));
    }
    // The timer ends here, at the first call after an ending has cleared m_pProgress. An id of 0
    // means that none runs, which lets Measure start the next.
    if (!m_pProgress && m_nProgressTimer) {
        killTimer(m_nProgressTimer);
        m_nProgressTimer = 0;
    }
}

// The selected scheme's reconstruction, for the difference.
void CompareWindow::Rebuild()
{
    // Counted apart from the measurements, because choosing another scheme rebuilds without
    // measuring.
    ++m_nRebuilds;
    // Emptied at once, so that the old scheme's difference does not stand under the new scheme's
    // name while the work runs.
    m_rebuilt = PanePicture();
    ShowDifference();
    if (m_original.IsNull()) return;
    // The request has to name a component, but just the reconstruction is taken from the result.
    ApplyRequest request{m_original, L"Y", std::wstring(kSamplingSchemes[static_cast<std::size_t>(m_nScheme)].name),
                         m_conversion};
    auto result = std::make_shared<ApplyResult>();
    std::function<void()> work = [request = std::move(request), result] {
        *result = RunApply(request, WorkerThread::Bands());
    };
    std::function<void()> finished = [this, generation = m_nRebuilds, result] {
        if (generation != m_nRebuilds) return;
        m_rebuilt = result->reconstructed;
        ShowDifference();
    };
    m_rebuilder.Start(std::move(work), std::move(finished));
}

void CompareWindow::ShowDifference()
{
    // The part of the picture in view is read first and handed back with the new picture, so that
    // changing the scheme or the gain keeps the place.
    const QRect region = m_pDifference->Region();
    m_pDifference->setAccessibleName(QStringLiteral("Difference of %1 from the original, times %2")
                                         .arg(SchemeName(m_nScheme))
                                         .arg(m_pGain->value()));
    // Both pictures are read over the same number of bytes below, so their sizes must agree.
    if (m_rebuilt.IsNull() || m_rebuilt.Size() != m_original.Size()) {
        m_pDifference->ShowPicture(PanePicture(), region);
        return;
    }
    // Three bytes a pixel, multiplied as size_t: a picture of 30000 x 30000 needs 2,700,000,000,
    // more than a 32-bit int holds.
    const std::size_t bytes =
        3 * static_cast<std::size_t>(m_original.Width()) * static_cast<std::size_t>(m_original.Height());
    try {
        auto difference = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        DifferenceBytes(m_original.Pixels(), m_rebuilt.Pixels(), bytes, m_pGain->value(), difference.get());
        m_pDifference->ShowPicture(PanePicture::Adopt(std::move(difference), m_original.Width(), m_original.Height()),
                                   region);
    } catch (const std::bad_alloc&) {
        // Too little memory leaves the pane empty rather than letting the exception out into Qt's
        // event handling.
        m_pDifference->ShowPicture(PanePicture(), region);
    }
}

QString CompareWindow::ToolTipAt(QPointF windowPos) const
{
    // The position and the pane's geometry are both in this window's coordinates.
    if (!QRectF(m_pDifference->geometry()).contains(windowPos) || m_rebuilt.IsNull()) return {};
    const std::optional<QPoint> pixel = m_pDifference->PixelAt(windowPos);
    if (!pixel || !m_original.Rect().contains(*pixel)) return {};
    // The difference is rebuilt minus original, before the gain: red 200 rebuilt as 188 reads "R
    // -12".
    const std::uint8_t* o = m_original.At(*pixel);
    const std::uint8_t* r = m_rebuilt.At(*pixel);
    return QStringList({QStringLiteral("Column %1, row %2").arg(pixel->x()).arg(pixel->y()),
                        QStringLiteral("Original: ") + Rgb(o),
                        QStringLiteral("Rebuilt at %1: ").arg(SchemeName(m_nScheme)) + Rgb(r),
                        QStringLiteral("Difference: R %1, G %2, B %3 (shown times %4)")
                            .arg(Signed(r[2] - o[2]), Signed(r[1] - o[1]), Signed(r[0] - o[0]))
                            .arg(m_pGain->value())})
        .join(QLatin1Char('\n'));
}

bool CompareWindow::event(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::Timer && static_cast<QTimerEvent*>(pEvent)->timerId() == m_nProgressTimer) {
        ShowProgress();
        return true;
    }
    if (pEvent->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(pEvent);
        const QString tip = ToolTipAt(help->pos());
        // Without a tip of its own the window leaves the event to QWidget.
        if (tip.isEmpty()) return QWidget::event(pEvent);
        QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(pEvent);
}

// Dragging in the difference moves it with the pointer, in whole device
// pixels.
bool CompareWindow::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // Returns false throughout, so the pane still handles the events it is watched for.
    if (pWatched != m_pDifference) return false;
    const QEvent::Type type = pEvent->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(pEvent);
    // Measured against this window, which stays put while the picture moves in its pane.
    const QPoint device = DevicePixelAt(*this, m_pDifference->mapTo(this, mouse->position()));
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        m_dragFrom = device;
    } else if (type == QEvent::MouseButtonRelease) {
        // The release of any button ends the drag.
        m_dragFrom.reset();
    } else if (m_dragFrom && (mouse->buttons() & Qt::LeftButton)) {
        // Device pixels for one picture pixel, and at least 1 because it divides below.
        const int scale = std::max(1, PixelScale(*m_pDifference));
        // Start minus pointer, since dragging to the right brings what lies further left into
        // view.
        const QPoint away = *m_dragFrom - device;
        const QPoint moved(away.x() / scale, away.y() / scale);
        if (!moved.isNull()) {
            // The start moves by whole picture pixels and the rest waits for the next move. At
            // scale 4, from 100 to 110: -10 / 4 gives -2, the offset falls by 2 and the start
            // becomes 108, so 2 device pixels are carried over.
            m_pDifference->SetViewOffset(m_pDifference->ViewOffset() + moved);
            *m_dragFrom -= moved * scale;
        }
    }
    return false;
}
