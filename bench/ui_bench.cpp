// The dialog program on Qt's offscreen platform: one whole Apply (the command
// and the repaint of its panes) and a repaint of the whole dialog, on the
// bundled picture and on a 4096 x 4096 one, and start-up from constructing
// the main dialog to its first painted source pane. The allocator keeps
// freed memory as the program has it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "App.h"
#include "SaveFile.h"
#include "FreedMemory.h"
#include "OrtavelDlg.h"
#include "PhotoLikePicture.h"
#include "Report.h"
#include "Resource.h"

namespace {

constexpr std::int32_t kLargeSide = 4096;

// A scratch folder holding a large photograph-like picture under the
// bundled picture's name, written at the first use and removed at exit.
struct LargePicture {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ortavel-ui-bench-" + std::to_string(getpid()));
    LargePicture()
    {
        std::filesystem::create_directories(folder);
        const auto pixels = PhotoLikePicture(kLargeSide, kLargeSide);
        if (const auto saved = SaveBmp24(folder / "fenwo.bmp", pixels.get(), kLargeSide, kLargeSide); !saved) {
            std::fprintf(stderr, "%s\n", saved.error().c_str());
            std::exit(1);
        }
    }
    ~LargePicture() { std::filesystem::remove_all(folder); }
};

const std::filesystem::path& LargePictureFolder()
{
    static const LargePicture picture;
    return picture.folder;
}

// Runs a benchmark in the folder of the picture, where the program looks for
// it: the bundled one, or the large one.
struct InPictureFolder {
    explicit InPictureFolder(bool large = false)
    {
        std::filesystem::current_path(large ? LargePictureFolder()
                                            : std::filesystem::path(ORTAVEL_PICTURE).parent_path());
    }
};

// "W x H" of the dialog's source picture.
std::string PictureSize(const COrtavelDlg& dlg)
{
    return std::to_string(dlg.m_image.m_infoHeader.biWidth) + " x " + std::to_string(dlg.m_image.m_infoHeader.biHeight);
}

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

// With range(0) == 1 the panes are repainted after each command as well;
// range(1) == 1 applies on the large picture.
void BM_Apply(benchmark::State& state)
{
    const bool repaint = state.range(0) != 0;
    InPictureFolder folder(state.range(1) != 0);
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
    state.SetLabel(PictureSize(dlg) + (repaint ? ", repainted" : ", command only"));
}
BENCHMARK(BM_Apply)->ArgNames({"repaint", "large"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

// A repaint of the whole dialog after one Apply, as when it is uncovered;
// range(0) == 1 on the large picture.
void BM_Repaint(benchmark::State& state)
{
    InPictureFolder folder(state.range(0) != 0);
    COrtavelDlg dlg;
    dlg.Create();
    dlg.ShowWindow(true);
    Settle();
    dlg.SendCommand(IDC_APPLY, BN_CLICKED);
    Settle();
    QWidget* window = dlg.GetDlgItem(IDC_APPLY)->GetWidget()->window();
    for (auto _ : state) {
        window->update();
        Settle();
    }
    state.SetLabel(PictureSize(dlg));
}
BENCHMARK(BM_Repaint)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
    KeepFreedMemory();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ReportThroughMessageBoxes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
