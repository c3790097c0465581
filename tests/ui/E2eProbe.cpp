// Helper of the end-to-end test, run on the test's X server:
//   ui_e2e_probe layout
//     prints where the main dialog's controls are, in pixels of its client
//     area: "<name> <x> <y>" for the centres of the two combo boxes and the
//     Apply button and for the top-left corners of the client areas of panes
//     1003 and 1000.
//   ui_e2e_probe expect <picture.bmp> <image type> <scheme> <width> <height> <out.ppm>
//     writes what pane 1003 shows after Apply, as the core computes it: the
//     top-left <width> x <height> pixels of the rebuilt picture, as seen.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "App.h"
#include "ApplySteps.h"
#include "OrtavelDlg.h"
#include "Report.h"
#include "Resource.h"
#include "Text.h"
#include "YCbCrConverter.h"

namespace {

// The layout depends on the fonts of the display, so it takes a real dialog
// (never shown) on that display.
int PrintLayout()
{
    // Without a picture here the reader's message is of no interest.
    SetReportHandler([](const std::wstring&) {});
    COrtavelDlg dlg;
    if (!dlg.Create()) return 1;
    dlg.OnShowWindow(TRUE, 0);
    auto print = [&](const char* name, QPoint at) {
        QWidget* window = dlg.GetDialogWindow();
        std::printf("%s %d %d\n", name, ToDevice(*window, at.x()), ToDevice(*window, at.y()));
    };
    auto* type = qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_IMAGE_TYPE)->GetWidget());
    auto* sampling = qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_SAMPLING)->GetWidget());
    // Into the edit fields, away from the drop-down arrows.
    print("image_type", type->mapToParent(type->lineEdit()->geometry().center()));
    print("sampling", sampling->mapToParent(sampling->lineEdit()->geometry().center()));
    print("apply", dlg.GetDlgItem(IDC_APPLY)->GetWidget()->geometry().center());
    QWidget* pane = dlg.GetDlgItem(IDC_RECONSTRUCTED)->GetWidget();
    print("reconstructed", pane->mapToParent(pane->contentsRect().topLeft()));
    QWidget* original = dlg.GetDlgItem(IDC_ORIGINAL_TOP)->GetWidget();
    print("original_top", original->mapToParent(original->contentsRect().topLeft()));
    return 0;
}

int WriteExpected(char** argv)
{
    CBmpImage source;
    if (!source.Load(argv[2])) return 1;
    CYCbCrConverter converter;
    if (!converter.Convert(source.m_pPixels.get(), source.m_infoHeader.biWidth, source.m_infoHeader.biHeight,
                           WidenUtf8(argv[4])))
        return 1;
    CBmpImage compressed, reconstructed;
    ShowComponent(converter, WidenUtf8(argv[3]), compressed);
    ShowReconstruction(converter, reconstructed);

    const int w = std::min(std::atoi(argv[5]), reconstructed.m_infoHeader.biWidth);
    const int h = std::min(std::atoi(argv[6]), reconstructed.m_infoHeader.biHeight);
    std::ofstream out(argv[7], std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    const int fullWidth = reconstructed.m_infoHeader.biWidth, fullHeight = reconstructed.m_infoHeader.biHeight;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p =
                reconstructed.m_pPixels.get() + (static_cast<std::size_t>(fullHeight - 1 - y) * fullWidth + x) * 3;
            const char rgb[3] = {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
            out.write(rgb, 3);
        }
    }
    std::printf("%d %d\n", w, h);
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "layout") == 0) {
        PreferDevicePixels();
        QApplication application(argc, argv);
        return PrintLayout();
    }
    if (argc == 8 && std::strcmp(argv[1], "expect") == 0) return WriteExpected(argv);
    std::fprintf(stderr, "usage: ui_e2e_probe layout | expect PICTURE TYPE SCHEME WIDTH HEIGHT OUT.ppm\n");
    return 2;
}
