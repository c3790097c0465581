// Helper of the end-to-end test, run on the test's X server:
//   ui_e2e_probe layout [<width> <height>]
//     prints where the main dialog's controls are, in pixels of its client
//     area of that size (or the template's): "<name> <x> <y>" for the centres
//     of the two combo boxes and the Apply button and for the first pixel of
//     the pictures of panes 1001, 1003 and 1000 (the upper Original Image
//     pane), "<pane>_room <width> <height>" for the pixels each pane has for
//     its picture, and "minimum <width> <height>" for the least size of the
//     client area.
//   ui_e2e_probe expect <picture.bmp> <image type> <scheme> <width> <height> <out.ppm> [compressed]
//     writes what pane 1003 (or with "compressed" pane 1001) shows after
//     Apply, as the core computes it: the top-left <width> x <height> pixels
//     of the rebuilt picture (or of the component), as seen.
//   ui_e2e_probe picture <out.bmp> <width> <height>
//     writes a picture whose neighbouring pixels all differ.
//   ui_e2e_probe crop <picture.bmp> <left> <top> <width> <height> <out.ppm>
//     writes <width> x <height> pixels of a picture as seen, from (<left>, <top>).
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <vector>

#include "App.h"
#include "ApplySteps.h"
#include "Display.h"
#include "OrtavelDlg.h"
#include "Report.h"
#include "Resource.h"
#include "SaveFile.h"
#include "Text.h"
#include "YCbCrConverter.h"
#include "pane/DevicePixels.h"
#include "pane/PicturePane.h"

namespace {

// The layout depends on the fonts of the display, so it takes a real dialog
// (never shown) on that display.
int PrintLayout(int argc, char** argv)
{
    // Without a picture here the reader's message is of no interest.
    SetReportHandler([](const std::wstring&) {});
    COrtavelDlg dlg;
    if (!dlg.Create()) return 1;
    QWidget* window = dlg.GetDialogWindow();
    // The layout for the size given, as the shown window has it.
    if (argc == 4) window->resize(std::atoi(argv[2]), std::atoi(argv[3]));
    dlg.OnSize(SIZE_RESTORED, window->width(), window->height());
    auto print = [&](const char* name, QPoint at) {
        std::printf("%s %d %d\n", name, ToDevice(*window, at.x()), ToDevice(*window, at.y()));
    };
    auto* type = qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_IMAGE_TYPE)->GetWidget());
    auto* sampling = qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_SAMPLING)->GetWidget());
    // Into the edit fields, away from the drop-down arrows.
    print("image_type", type->mapToParent(type->lineEdit()->geometry().center()));
    print("sampling", sampling->mapToParent(sampling->lineEdit()->geometry().center()));
    print("apply", dlg.GetDlgItem(IDC_APPLY)->GetWidget()->geometry().center());
    for (const auto& [name, nId] :
         {std::pair("compressed", IDC_COMPRESSED), std::pair("reconstructed", IDC_RECONSTRUCTED),
          std::pair("original_top", IDC_ORIGINAL_TOP)}) {
        // A pixel painted as the program paints, so that the pane has its region.
        const std::uint8_t pixel[3] = {};
        const std::int32_t one = 1;
        CBmpImage dot;
        dot.SetPixels(pixel, &one, &one);
        CWnd* pane = dlg.GetDlgItem(nId);
        CRect rect;
        pane->GetWindowRect(&rect);
        dot.Draw(pane->m_hWnd, rect.Width(), rect.Height());
        const PicturePane::Placement at = PaneOf(pane)->WindowPlacement();
        std::printf("%s %d %d\n%s_room %d %d\n", name, at.start.x(), at.start.y(), name, at.view.room.width(),
                    at.view.room.height());
    }
    print("minimum", QPoint(window->minimumWidth(), window->minimumHeight()));
    return 0;
}

// Writes w x h pixels of a packed bottom-up BGR picture, as seen from
// (left, top), as a PPM file.
bool WritePpm(const char* file, const std::uint8_t* pixels, int fullWidth, int fullHeight, int left, int top, int w,
              int h)
{
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int y = top; y < top + h; ++y) {
        for (int x = left; x < left + w; ++x) {
            const std::uint8_t* p = pixels + (static_cast<std::size_t>(fullHeight - 1 - y) * fullWidth + x) * 3;
            const char rgb[3] = {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
            out.write(rgb, 3);
        }
    }
    return static_cast<bool>(out);
}

int WritePicture(char** argv)
{
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    if (w <= 0 || h <= 0) return 1;
    std::vector<std::uint8_t> bgr;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            bgr.push_back(static_cast<std::uint8_t>(x * 37 + row * 11));
            bgr.push_back(static_cast<std::uint8_t>((x * 13) ^ (row * 29)));
            bgr.push_back(static_cast<std::uint8_t>(x + row * 3));
        }
    return SaveBmp24(argv[2], bgr.data(), w, h) ? 0 : 1;
}

int WriteCrop(char** argv)
{
    CBmpImage source;
    if (!source.Load(argv[2]) || !source.HasPixels()) return 1;
    const int fullWidth = source.m_infoHeader.biWidth, fullHeight = source.m_infoHeader.biHeight;
    const int left = std::atoi(argv[3]), top = std::atoi(argv[4]);
    const int w = std::atoi(argv[5]), h = std::atoi(argv[6]);
    if (left < 0 || top < 0 || w <= 0 || h <= 0 || left + w > fullWidth || top + h > fullHeight) return 1;
    return WritePpm(argv[7], source.m_pPixels.get(), fullWidth, fullHeight, left, top, w, h) ? 0 : 1;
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
    const CBmpImage& shown = argv[8] && std::strcmp(argv[8], "compressed") == 0 ? compressed : reconstructed;

    const int w = std::min(std::atoi(argv[5]), shown.m_infoHeader.biWidth);
    const int h = std::min(std::atoi(argv[6]), shown.m_infoHeader.biHeight);
    const int fullWidth = shown.m_infoHeader.biWidth, fullHeight = shown.m_infoHeader.biHeight;
    if (!WritePpm(argv[7], shown.m_pPixels.get(), fullWidth, fullHeight, 0, 0, w, h)) return 1;
    std::printf("%d %d\n", w, h);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if ((argc == 2 || argc == 4) && std::strcmp(argv[1], "layout") == 0) {
        PreferDevicePixels();
        QApplication application(argc, argv);
        return PrintLayout(argc, argv);
    }
    if ((argc == 8 || argc == 9) && std::strcmp(argv[1], "expect") == 0) return WriteExpected(argv);
    if (argc == 5 && std::strcmp(argv[1], "picture") == 0) return WritePicture(argv);
    if (argc == 8 && std::strcmp(argv[1], "crop") == 0) return WriteCrop(argv);
    std::fprintf(
        stderr,
        "usage: ui_e2e_probe layout [WIDTH HEIGHT] | expect PICTURE TYPE SCHEME WIDTH HEIGHT OUT.ppm [compressed]"
        " | picture OUT.bmp WIDTH HEIGHT | crop PICTURE LEFT TOP WIDTH HEIGHT OUT.ppm\n");
    return 2;
}
