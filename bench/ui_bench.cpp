// The dialog program on Qt's offscreen platform: one whole Apply on the
// bundled picture (the command and the repaint of its panes), and start-up
// from constructing the main dialog to its first painted source pane.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <filesystem>
#include <memory>

#include "App.h"
#include "OrtavelDlg.h"
#include "Report.h"
#include "Resource.h"

namespace {

// Runs the benchmarks in the folder of the bundled picture, where the
// program looks for it.
struct InPictureFolder {
    InPictureFolder() { std::filesystem::current_path(std::filesystem::path(ORTAVEL_PICTURE).parent_path()); }
};

void Settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Notes the first paint of a widget.
struct PaintWatch : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// With range(0) == 1 the panes are repainted after each command as well.
void BM_Apply(benchmark::State& state)
{
    const bool repaint = state.range(0) != 0;
    InPictureFolder folder;
    COrtavelDlg dlg;
    dlg.Create();
    dlg.ShowWindow(true);
    Settle();
    auto* type = qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_IMAGE_TYPE)->GetWidget());
    auto* sampling = qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_SAMPLING)->GetWidget());
    // Two choices in turn, so that both result panes change every time.
    const char* choices[2][2] = {{"Cr", "4:2:0"}, {"Cb", "4:1:1"}};
    int turn = 0;
    for (auto _ : state) {
        type->setEditText(choices[turn][0]);
        sampling->setEditText(choices[turn][1]);
        turn ^= 1;
        dlg.SendCommand(IDC_APPLY, BN_CLICKED);
        if (repaint) Settle();
    }
    Settle();
    state.SetLabel(std::to_string(dlg.m_image.m_infoHeader.biWidth) + " x " +
                   std::to_string(dlg.m_image.m_infoHeader.biHeight) + (repaint ? ", repainted" : ", command only"));
}
BENCHMARK(BM_Apply)->ArgName("repaint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_StartUpToFirstFrame(benchmark::State& state)
{
    InPictureFolder folder;
    for (auto _ : state) {
        auto dlg = std::make_unique<COrtavelDlg>();
        dlg->Create();
        PaintWatch watch;
        dlg->GetDlgItem(IDC_ORIGINAL_TOP)->GetWidget()->installEventFilter(&watch);
        dlg->ShowWindow(true);
        while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        dlg.reset();
        Settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ReportThroughMessageBoxes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
