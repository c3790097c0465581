// The dialog program on Qt's offscreen platform: one whole Apply, from the
// press until both result panes show it (the conversion on the worker's
// thread and the repaint of the panes), on the bundled picture, on a 4096 x
// 4096 one and on a 6000 x 4000 photograph; the first Apply after opening a
// picture, whose planes take memory fresh from the system; a repaint of the
// whole dialog; and start-up from constructing the main dialog to its first
// painted source pane; opening a large bitmap or PNG. The allocator keeps
// freed memory as the program has it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

#include "App.h"
#include "FreedMemory.h"
#include "MessageBoxes.h"
#include "OrtavelDlg.h"
#include "PhotoLikePicture.h"
#include "Picture.h"
#include "Report.h"
#include "Resource.h"
#include "SaveFile.h"

namespace {

// The pictures the benchmarks open, by range(): 0 the bundled one.
struct PictureSize {
    std::int32_t width, height;
};
constexpr PictureSize kSizes[] = {{0, 0}, {4096, 4096}, {6000, 4000}};

// A scratch folder holding a large photograph-like picture under the
// bundled picture's name, written at the first use and removed at exit.
struct LargePicture {
    std::filesystem::path folder;
    explicit LargePicture(PictureSize size)
        : folder(std::filesystem::temp_directory_path() /
                 ("ortavel-ui-bench-" + std::to_string(getpid()) + "-" + std::to_string(size.width)))
    {
        std::filesystem::create_directories(folder);
        const auto pixels = PhotoLikePicture(size.width, size.height);
        if (const auto saved = SaveBmp24(folder / "fenwo.bmp", pixels.get(), size.width, size.height); !saved) {
            std::fprintf(stderr, "%s\n", saved.error().c_str());
            std::exit(1);
        }
        // The same picture as a PNG, for opening.
        const auto png = EncodePicture(pixels.get(), size.width, size.height, "png");
        if (!png) {
            std::fprintf(stderr, "%s\n", png.error().c_str());
            std::exit(1);
        }
        std::ofstream(folder / "photo.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
    ~LargePicture() { std::filesystem::remove_all(folder); }
};

// Runs a benchmark in the folder of the picture, where the program looks for it.
struct InPictureFolder {
    explicit InPictureFolder(std::int64_t picture)
    {
        static std::map<std::int64_t, std::unique_ptr<LargePicture>> pictures;
        if (picture == 0) {
            std::filesystem::current_path(std::filesystem::path(ORTAVEL_PICTURE).parent_path());
            return;
        }
        auto& large = pictures[picture];
        if (!large) large = std::make_unique<LargePicture>(kSizes[picture]);
        std::filesystem::current_path(large->folder);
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

// Until the work of the last press has ended and its result is in the panes.
void WaitForApply(const COrtavelDlg& dlg)
{
    while (dlg.ApplyRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

// Two choices in turn, so that both result panes change every time.
void Choose(COrtavelDlg& dlg, int turn)
{
    const char* choices[2][2] = {{"Cr", "4:2:0"}, {"Cb", "4:1:1"}};
    qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_IMAGE_TYPE)->GetWidget())->setEditText(choices[turn % 2][0]);
    qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_SAMPLING)->GetWidget())->setEditText(choices[turn % 2][1]);
}

// range(0): the picture; range(1) == 1: the panes are repainted too, as the
// screen shows them.
void BM_Apply(benchmark::State& state)
{
    const bool repaint = state.range(1) != 0;
    InPictureFolder folder(state.range(0));
    COrtavelDlg dlg;
    dlg.Create();
    dlg.ShowWindow(true);
    Settle();
    int turn = 0;
    for (auto _ : state) {
        Choose(dlg, turn++);
        dlg.SendCommand(IDC_APPLY, BN_CLICKED);
        WaitForApply(dlg);
        if (repaint) Settle();
    }
    Settle();
    state.SetLabel(PictureSize(dlg) + (repaint ? ", repainted" : ", conversion only"));
}
BENCHMARK(BM_Apply)
    ->ArgNames({"picture", "repaint"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The first Apply after a picture was opened, its memory fresh from the
// system, until both panes show it.
void BM_FirstApply(benchmark::State& state)
{
    InPictureFolder folder(state.range(0));
    std::string label;
    for (auto _ : state) {
        state.PauseTiming();
        auto dlg = std::make_unique<COrtavelDlg>();
        dlg->Create();
        dlg->ShowWindow(true);
        Settle();
        const int returns = FreedMemoryReturns();
        ReturnFreedMemoryAfter(std::chrono::milliseconds(0));
        while (FreedMemoryReturns() == returns) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Choose(*dlg, 0);
        state.ResumeTiming();
        dlg->SendCommand(IDC_APPLY, BN_CLICKED);
        WaitForApply(*dlg);
        Settle();
        state.PauseTiming();
        label = PictureSize(*dlg);
        dlg.reset();
        Settle();
        state.ResumeTiming();
    }
    state.SetLabel(label + ", repainted");
}
BENCHMARK(BM_FirstApply)->ArgName("picture")->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A repaint of the whole dialog after one Apply, as when it is uncovered.
void BM_Repaint(benchmark::State& state)
{
    InPictureFolder folder(state.range(0));
    COrtavelDlg dlg;
    dlg.Create();
    dlg.ShowWindow(true);
    Settle();
    dlg.SendCommand(IDC_APPLY, BN_CLICKED);
    WaitForApply(dlg);
    Settle();
    QWidget* window = dlg.GetDlgItem(IDC_APPLY)->GetWidget()->window();
    for (auto _ : state) {
        window->update();
        Settle();
    }
    state.SetLabel(PictureSize(dlg));
}
BENCHMARK(BM_Repaint)->ArgName("picture")->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

// Opening a picture (range(1): 0 the bitmap, 1 the PNG) until the source
// panes show it: the reading (which a drop or the file dialog does on a
// thread of its own) and the showing; with range(2) == 1 after an Apply,
// which opening makes again for the new picture.
void BM_OpenPicture(benchmark::State& state)
{
    InPictureFolder folder(state.range(0));
    const std::filesystem::path file = state.range(1) == 0 ? "fenwo.bmp" : "photo.png";
    COrtavelDlg dlg;
    dlg.Create();
    dlg.ShowWindow(true);
    Settle();
    if (state.range(2) != 0) {
        Choose(dlg, 0);
        dlg.SendCommand(IDC_APPLY, BN_CLICKED);
        WaitForApply(dlg);
        Settle();
    }
    for (auto _ : state) {
        if (!dlg.OpenPicture(file)) {
            state.SkipWithError("the picture did not open");
            break;
        }
        Settle();
    }
    state.SetLabel(PictureSize(dlg) + (state.range(1) == 0 ? " BMP" : " PNG") +
                   (state.range(2) != 0 ? ", applied again" : ""));
}
BENCHMARK(BM_OpenPicture)
    ->ArgNames({"picture", "png", "applied"})
    ->ArgsProduct({{2}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_StartUpToFirstFrame(benchmark::State& state)
{
    InPictureFolder folder(0);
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
