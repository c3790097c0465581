#include "ViewStatus.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>

#include "PixelProbe.h"
#include "Resource.h"
#include "ViewController.h"
#include "pane/PicturePane.h"
#include "winsys/Dialog.h"

namespace {

QString PaneName(CDialogEx& dialog, const QWidget* focused)
{
    for (int nId : kPaneIds) {
        const PicturePane* pane = PaneOf(dialog.GetDlgItem(nId));
        if (pane && pane == focused) {
            const QString where = nId == IDC_ORIGINAL_TOP      ? QStringLiteral("upper ")
                                  : nId == IDC_ORIGINAL_BOTTOM ? QStringLiteral("lower ")
                                                               : QString();
            return where + pane->Text();
        }
    }
    return {};
}

}  // namespace

QString StatusText(QSize picture, QRect inView, const QString& focused, const QString& work)
{
    QStringList parts;
    if (!work.isEmpty()) parts << work;
    if (picture.isEmpty()) {
        parts << QStringLiteral("No picture: name one on the command line, drop one here or press Ctrl+O");
    } else if (inView.isEmpty() || inView == QRect(QPoint(0, 0), picture)) {
        parts << QStringLiteral("Picture %1 x %2, all of it in view").arg(picture.width()).arg(picture.height());
    } else {
        parts << QStringLiteral(
                     "Picture %1 x %2: columns %3 to %4, rows %5 to %6 in view; drag a pane, or use "
                     "its arrow keys, to move")
                     .arg(picture.width())
                     .arg(picture.height())
                     .arg(inView.left())
                     .arg(inView.right())
                     .arg(inView.top())
                     .arg(inView.bottom());
    }
    if (!focused.isEmpty()) parts << QStringLiteral("The keys act on the %1 pane (Z zooms)").arg(focused);
    return parts.join(QStringLiteral(". ")) + QLatin1Char('.');
}

ViewStatus::ViewStatus(CDialogEx& dialog, QLabel& line) : QObject(&line), m_dialog(dialog), m_pLine(&line)
{
    line.setTextFormat(Qt::PlainText);
    line.setAccessibleName(QStringLiteral("Status"));
    line.installEventFilter(this);
    for (int nId : kPaneIds) {
        PicturePane* pane = PaneOf(dialog.GetDlgItem(nId));
        if (!pane) continue;
        pane->installEventFilter(this);
        pane->WatchPicture(this, [this] { Update(); });
    }
    if (ViewController* views = ViewController::Find(dialog)) views->OnViewChanged([this] { Update(); });
    Update();
}

ViewStatus* ViewStatus::Attach(CDialogEx& dialog, QLabel& line)
{
    if (ViewStatus* existing = Find(dialog)) return existing;
    return new ViewStatus(dialog, line);
}

ViewStatus* ViewStatus::Find(const CDialogEx& dialog)
{
    QDialog* window = dialog.GetDialogWindow();
    if (!window) return nullptr;
    for (QLabel* label : window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        for (QObject* child : label->children())
            if (auto* status = dynamic_cast<ViewStatus*>(child)) return status;
    return nullptr;
}

void ViewStatus::SetWork(Work kind, const QString& work)
{
    m_works[static_cast<int>(kind)] = work;
    Update();
}

// A pane that takes or loses the keyboard, or a pane or the line resized.
bool ViewStatus::eventFilter(QObject*, QEvent* pEvent)
{
    const QEvent::Type type = pEvent->type();
    if (type == QEvent::FocusIn || type == QEvent::FocusOut || type == QEvent::Resize) Update();
    return false;
}

// The line shows as much of the text as it has room for, all of it in its
// tooltip.
void ViewStatus::Update()
{
    if (!m_pLine) return;
    const PicturePane* source = PaneOf(m_dialog.GetDlgItem(IDC_ORIGINAL_TOP));
    const QWidget* focused = m_pLine->window()->focusWidget();
    // The grey placeholder is no picture.
    const PixelProbe* probe = PixelProbe::Find(m_dialog);
    const PaneMeaning* meaning = probe ? probe->Meaning(IDC_ORIGINAL_TOP) : nullptr;
    const bool none = !source || (meaning && meaning->kind == PaneMeaning::Kind::Placeholder);
    const QSize picture = none ? QSize() : source->Picture().Size();
    QStringList works;
    for (const QString& work : m_works)
        if (!work.isEmpty()) works << work;
    m_text = StatusText(picture, none ? QRect() : source->PixelsInView(), PaneName(m_dialog, focused),
                        works.join(QStringLiteral("; ")));
    const QString shown = m_pLine->fontMetrics().elidedText(m_text, Qt::ElideRight, m_pLine->width());
    m_pLine->setText(shown);
    m_pLine->setToolTip(shown == m_text ? QString() : m_text);
}
