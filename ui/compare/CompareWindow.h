// The Compare All Schemes window: how far the picture rebuilt under each of
// the six schemes is from the original (PSNR, SSIM, largest error, the share
// of pixels changed), measured by the metrics library that ortavel-cli
// compare uses, under the conversion chosen in the dialog; and below, the
// difference of the selected scheme's reconstruction from the original,
// times a gain, to be moved over by dragging. It measures again whenever the
// source picture or the conversion changes; the work runs off the
// interface's thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "ColourTables.h"
#include "Conversion.h"
#include "Metrics.h"
#include "SchemeMeasure.h"
#include "WorkerThread.h"
#include "pane/PanePicture.h"

class CDialogEx;
class PicturePane;
class QLabel;
class QSpinBox;
class QTableWidget;

// The gain the difference starts with.
inline constexpr int kInitialDifferenceGain = 8;

class CompareWindow : public QWidget {
public:
    // Opens the window on a dialog's source picture, the scheme `scheme`
    // selected, or raises the one that is open.
    static CompareWindow* Open(CDialogEx& dialog, const Conversion& conversion, const SamplingScheme& scheme);
    static CompareWindow* Find(const CDialogEx& dialog);
    ~CompareWindow() override;

    // Measures again under another conversion.
    void SetConversion(const Conversion& conversion);
    // Shows the difference of a scheme's reconstruction (an index into
    // kSamplingSchemes).
    void SelectScheme(int nScheme);

    // Whether numbers or a reconstruction are being worked out.
    bool Working() const;
    // The numbers shown, one a scheme; empty while there are none.
    const std::vector<PictureMetrics>& Metrics() const { return m_metrics; }
    QString Heading() const;
    QTableWidget* Table() const { return m_pTable; }
    QSpinBox* Gain() const { return m_pGain; }
    PicturePane* Difference() const { return m_pDifference; }
    // The tooltip at a point of the window (logical coordinates).
    QString ToolTipAt(QPointF windowPos) const;

protected:
    bool event(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    CompareWindow(CDialogEx& dialog, PicturePane& source, const Conversion& conversion, int nScheme);
    void Measure();
    void ShowMetrics();
    void Rebuild();
    void ShowDifference();
    void ShowProgress();

    CDialogEx& m_dialog;
    QPointer<PicturePane> m_pSource;
    Conversion m_conversion;
    int m_nScheme;
    PanePicture m_original;  // what the numbers and the difference are of
    std::vector<PictureMetrics> m_metrics;
    PanePicture m_rebuilt;                           // under m_nScheme, once worked out
    std::shared_ptr<MeasureProgress> m_pProgress;    // while measuring
    bool m_bOutOfMemory = false;                     // measuring could not have its memory
    std::uint64_t m_nMeasures = 0, m_nRebuilds = 0;  // tell a late result from the latest
    std::optional<QPoint> m_dragFrom;                // the device pixel a drag was last on
    QLabel* m_pHeading;
    QTableWidget* m_pTable;
    QSpinBox* m_pGain;
    PicturePane* m_pDifference;
    int m_nProgressTimer = 0;
    // Last, so that work under way ends before the rest goes.
    WorkerThread m_measurer, m_rebuilder;
};
