// Draws the README's picture of the dialog: the bundled picture after an
// Apply of Cr at 4:2:0, as the window paints itself on the offscreen
// platform (no window frame), at a display scale of 1 and the template's
// size.
//
//   make_dialog_shot RES_FOLDER OUT.png
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <cstdio>
#include <filesystem>

#include "DialogTemplate.h"
#include "OrtavelDlg.h"
#include "Resource.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_dialog_shot RES_FOLDER OUT.png\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    const std::filesystem::path out = std::filesystem::absolute(argv[2]);
    std::filesystem::current_path(argv[1]);  // where fenwo.bmp lies

    COrtavelDlg dialog;
    if (!dialog.Create()) return 1;
    dialog.ShowWindow(true);
    // At the template's size, which the offscreen platform's small screen
    // would not leave it.
    const DialogTemplate* dialogTemplate = FindDialogTemplate(IDD_MAIN_DIALOG);
    if (!dialogTemplate) return 1;
    CRect client{0, 0, dialogTemplate->cx, dialogTemplate->cy};
    dialog.MapDialogRect(&client);
    dialog.GetDialogWindow()->resize(client.Width(), client.Height());
    auto* type = qobject_cast<QComboBox*>(dialog.GetDlgItem(IDC_IMAGE_TYPE)->GetWidget());
    auto* sampling = qobject_cast<QComboBox*>(dialog.GetDlgItem(IDC_SAMPLING)->GetWidget());
    type->setEditText(QStringLiteral("Cr"));
    sampling->setEditText(QStringLiteral("4:2:0"));
    dialog.SendCommand(IDC_APPLY, BN_CLICKED);
    while (dialog.ApplyRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The focus where a click on Apply leaves it, not in a blinking edit field.
    dialog.GetDlgItem(IDC_APPLY)->GetWidget()->setFocus();
    QApplication::processEvents();
    const QImage shot = dialog.GetDialogWindow()->grab().toImage();
    if (!shot.save(QString::fromStdString(out.string()))) {
        std::fprintf(stderr, "make_dialog_shot: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
