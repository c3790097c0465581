#include "MessageBoxes.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>

#include "Report.h"
#include "winsys/App.h"

namespace {

// Lets Qt wrap a run of letters without a blank (a path, a long typed text)
// too: a zero-width space after every 30 of its letters.
QString BreakableWords(const QString& text)
{
    constexpr int kRun = 30;
    QString broken;
    int run = 0;
    for (const QChar c : text) {
        broken += c;
        run = c.isSpace() ? 0 : run + 1;
        if (run == kRun) {
            broken += QChar(0x200B);
            run = 0;
        }
    }
    return broken;
}

// Qt wraps a message box's text at half the screen's width, 500 pixels at
// most. A short text still gets a box as wide as its title, so that a window
// manager need not squeeze the title.
void FitMessageBox(QMessageBox& box)
{
    box.setText(BreakableWords(box.text()));
    // The title bar's buttons and margins take about as much as a dozen
    // letters.
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    const int titleWidth = title.horizontalAdvance(box.windowTitle()) + 12 * title.averageCharWidth();
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

}  // namespace

int ShowFittedMessageBox(const CString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), ToQString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    FitMessageBox(box);
    box.exec();
    return IDOK;
}

void UseFittedMessageBoxes()
{
    SetMessageBoxHandler(ShowFittedMessageBox);
}

void ReportThroughMessageBoxes()
{
    SetReportHandler([](const std::wstring& message) { AfxMessageBox(message); });
}
