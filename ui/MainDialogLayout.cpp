// The main dialog's layout: the template's controls, the panes at their
// rectangles and the status line, placed for every size of the window.
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

#include "OrtavelDlg.h"
#include "Resource.h"
#include "WindowPlacement.h"
#include "pane/PicturePane.h"
#include "winsys/DialogTemplate.h"

namespace {

// Where OnShowWindow puts the panes: pixels of the client area at the
// template's own font, whose base units are 7 x 13 pixels. Another font (a
// desktop's larger text) scales them with the rest of the template.
struct PanePlace {
    int nId;
    int x, y;
};
constexpr PanePlace kPanePlaces[] = {
    {IDC_ORIGINAL_BOTTOM, 20, 415},
    {IDC_ORIGINAL_TOP, 20, 35},
    {IDC_COMPRESSED, 356, 35},
    {IDC_RECONSTRUCTED, 356, 415},
};
constexpr int kPaneSize = 336;
constexpr QSize kPlaceBaseUnits(7, 13);

// Dialog units of the least sizes.
constexpr int kSlackUnits = 4;  // across, between the panes and the side columns
constexpr int kGapUnits = 2;    // down, between the controls of a side column

QRect PaneRect(const PanePlace& place, QSize baseUnits)
{
    auto across = [&](int x) {
        return (x * baseUnits.width() + kPlaceBaseUnits.width() / 2) / kPlaceBaseUnits.width();
    };
    auto down = [&](int y) {
        return (y * baseUnits.height() + kPlaceBaseUnits.height() / 2) / kPlaceBaseUnits.height();
    };
    return QRect(QPoint(across(place.x), down(place.y)),
                 QPoint(across(place.x + kPaneSize) - 1, down(place.y + kPaneSize) - 1));
}

bool IsTitledGroupBox(const DialogItem& item)
{
    return item.kind == ControlKind::Button && (item.style & 0xF) == BS_GROUPBOX && !item.text.empty();
}

}  // namespace

// The template's controls where the window put them from the template,
// the panes where OnShowWindow puts them, and the status line in the
// margin below the groups.
void COrtavelDlg::BuildLayout()
{
    QDialog* window = GetDialogWindow();
    const DialogTemplate* dialogTemplate = FindDialogTemplate(GetTemplateId());
    if (!window || !dialogTemplate) return;
    CRect units{0, 0, 4, 8};
    MapDialogRect(&units);
    const QSize baseUnits(units.Width(), units.Height());

    std::vector<MainLayout::Item> items;
    QRect lowest;
    for (std::size_t i = 0; i < dialogTemplate->items.size(); ++i) {
        const DialogItem& control = dialogTemplate->items[i];
        const QWidget* widget = GetControl(i) ? GetControl(i)->GetWidget() : nullptr;
        MainLayout::Kind kind = IsTitledGroupBox(control) ? MainLayout::Kind::Frame : MainLayout::Kind::Side;
        QRect rect = widget ? widget->geometry() : QRect();
        for (const PanePlace& place : kPanePlaces)
            if (place.nId == control.nId) {
                kind = MainLayout::Kind::Pane;
                rect = PaneRect(place, baseUnits);
            }
        if (kind == MainLayout::Kind::Frame && rect.bottom() > lowest.bottom()) lowest = rect;
        items.push_back({kind, rect});
    }
    const QSize client = window->size();
    const QRect status(lowest.left(), lowest.bottom() + 2, lowest.width(), client.height() - lowest.bottom() - 4);
    items.push_back({MainLayout::Kind::Foot, status});

    const QFontMetrics metrics = window->fontMetrics();
    int caption = 0;
    for (const PanePlace& place : kPanePlaces)
        if (const PicturePane* pane = PaneOf(GetDlgItem(place.nId)))
            caption = std::max(caption, metrics.horizontalAdvance(pane->Text()));
    CRect least{0, 0, kSlackUnits, kGapUnits};
    MapDialogRect(&least);
    const MainLayout::Limits limits{QSize(caption + 12, 5 * metrics.height()), least.Width(), least.Height()};
    m_layout.emplace(client, std::move(items), limits);
    window->setMinimumSize(m_layout->MinimumSize());
}

void COrtavelDlg::PlaceControls()
{
    QDialog* window = GetDialogWindow();
    if (!window || !m_layout) return;
    const std::vector<QRect> rects = m_layout->Place(window->size().expandedTo(m_layout->MinimumSize()));
    for (std::size_t i = 0; i + 1 < rects.size(); ++i)
        if (CWnd* control = GetControl(i); control && control->GetWidget()) control->GetWidget()->setGeometry(rects[i]);
    if (m_pStatusLine) m_pStatusLine->setGeometry(rects.back());
}
