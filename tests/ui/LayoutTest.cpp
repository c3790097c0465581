// The main dialog's layout at every size it can take, at every display scale
// and desktop text scale, and on laptops' screens (CTest runs this suite at
// each): at the template's size the template's placement; smaller and
// larger, the panes take the difference, every control stays inside its
// group and the window, nothing overlaps that does not at the template's
// size, and the window fits the screens people have and starts inside them.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <map>
#include <set>

#include "UiFixture.h"
#include "WindowPlacement.h"

using namespace uitest;

namespace {

using Pair = std::pair<std::string, std::string>;

// Pairs of controls that overlap at the template's size, each pair sorted:
// every one is a control inside a group box.
const std::set<Pair> kNested = {
    {"1000", "Compression"},
    {"1001", "Compression"},
    {"1002", "Re-Construction"},
    {"1003", "Re-Construction"},
    {"1004", "Compression"},
    {"1004", "choices box"},
    {"1005", "Compression"},
    {"1005", "choices box"},
    {"1006", "Compression"},
    {"1006", "choices box"},
    {"1007", "Re-Construction"},
    {"1007", "used box"},
    {"1008", "Compression"},
    {"1008", "choices box"},
    {"Compression", "Conversion (choices)"},
    {"Compression", "Croma Sampling (choices)"},
    {"Compression", "Image Type (choices)"},
    {"Compression", "choices box"},
    {"Conversion (choices)", "choices box"},
    {"Croma Sampling (choices)", "choices box"},
    {"Croma Sampling (used)", "Re-Construction"},
    {"Croma Sampling (used)", "used box"},
    {"Image Type (choices)", "choices box"},
    {"Re-Construction", "used box"},
};

// Screens of laptops and desktops, in device pixels.
const QSize kScreens[] = {{1024, 600}, {1366, 768}, {1920, 1080}, {3840, 2160}};

}  // namespace

class LayoutAtEveryTextScale : public DialogTest {
protected:
    void SetUp() override
    {
        OpenWith(MakePicture(40, 30));
        const DialogTemplate* dialogTemplate = FindDialogTemplate(IDD_MAIN_DIALOG);
        ASSERT_NE(dialogTemplate, nullptr);
        CRect client{0, 0, dialogTemplate->cx, dialogTemplate->cy};
        m_pDlg->MapDialogRect(&client);
        m_template = QSize(client.Width(), client.Height());
        for (QWidget* control : Controls())
            if (!dynamic_cast<PicturePane*>(control) && !qobject_cast<QGroupBox*>(control))
                m_heights[control] = control->height();
    }

    QDialog* Window() { return m_pDlg->GetDialogWindow(); }

    // A name for each control of the window, stable across sizes.
    std::string NameOf(QWidget* widget)
    {
        for (int nId = IDC_ORIGINAL_TOP; nId <= IDC_CONVERSION; ++nId)
            if (Widget(nId) == widget) return std::to_string(nId);
        const bool upper = widget->geometry().center().y() < Widget(IDC_APPLY)->geometry().bottom();
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            return box->title().isEmpty() ? (upper ? "choices box" : "used box") : box->title().toStdString();
        if (auto* text = qobject_cast<QLabel*>(widget))
            return text->text().toStdString() + (upper ? " (choices)" : " (used)");
        return widget->metaObject()->className();
    }

    std::vector<QWidget*> Controls()
    {
        std::vector<QWidget*> controls;
        // Only direct children are taken: geometry() is relative to the parent, so rectangles of
        // widgets nested deeper, such as a combo box's line edit, could not be compared with
        // these.
        for (QWidget* child : Window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible()) controls.push_back(child);
        return controls;
    }

    QGroupBox* GroupBox(const QString& title)
    {
        for (QGroupBox* box : Window()->findChildren<QGroupBox*>())
            if (box->title() == title) return box;
        // A title that no box carries gives null, which callers have to check before using the
        // box.
        return nullptr;
    }

    // The window's client area resized, and its controls placed for it.
    void ResizeTo(QSize size)
    {
        Window()->resize(size);
        Settle();
    }

    // Everything that must hold at any size.
    void ExpectSoundLayout()
    {
        const QSize size = Window()->size();
        SCOPED_TRACE(testing::Message() << "window " << size.width() << " x " << size.height()
                                        << ", device pixel ratio " << Window()->devicePixelRatioF() << ", font height "
                                        << Window()->fontMetrics().height());
        const std::vector<QWidget*> controls = Controls();
        for (QWidget* control : controls)
            EXPECT_TRUE(Window()->rect().contains(control->geometry())) << NameOf(control) << " is clipped";
        for (std::size_t i = 0; i < controls.size(); ++i)
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                const QRect a = controls[i]->geometry(), b = controls[j]->geometry();
                if (!a.intersects(b)) continue;
                const std::string first = NameOf(controls[i]), second = NameOf(controls[j]);
                const Pair pair = first < second ? Pair(first, second) : Pair(second, first);
                EXPECT_TRUE(kNested.contains(pair) && (a.contains(b) || b.contains(a)))
                    << pair.first << " overlaps " << pair.second;
            }
        // Each group's panes below its title and side by side, the same size.
        for (const auto& [title, panes] :
             {std::pair("Compression", std::pair(IDC_ORIGINAL_TOP, IDC_COMPRESSED)),
              std::pair("Re-Construction", std::pair(IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED))}) {
            QGroupBox* group = GroupBox(title);
            ASSERT_NE(group, nullptr);
            const QRect inside = group->contentsRect().translated(group->pos());
            const QRect left = Widget(panes.first)->geometry(), right = Widget(panes.second)->geometry();
            EXPECT_TRUE(inside.contains(left) && inside.contains(right))
                << "the panes lie below the title of " << title;
            EXPECT_EQ(left.size(), right.size()) << title;
            EXPECT_EQ(left.right() + 1, right.left()) << title;
            EXPECT_EQ(left.top(), right.top()) << title;
        }
        // A pane's caption fits on one line, with room for a picture below it.
        for (int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED}) {
            const PicturePane* pane = Pane(nId);
            const QFontMetrics metrics(pane->font());
            EXPECT_GE(pane->contentsRect().width(), metrics.horizontalAdvance(pane->Text())) << nId;
            EXPECT_GE(pane->contentsRect().height(), 3 * metrics.height()) << nId;
        }
        // Nothing but the panes and the frames ever shrinks.
        for (QWidget* control : controls) {
            if (!m_heights.contains(control)) continue;
            EXPECT_EQ(control->height(), m_heights.at(control)) << NameOf(control);
        }
    }

    QSize m_template;
    std::map<QWidget*, int> m_heights;  // at the template's size, of what keeps its height
};

// At its own size the template's placement: every control where the
// template's dialog units put it, and at the template's own font the panes
// at their rectangles in pixels.
TEST_F(LayoutAtEveryTextScale, AtTheTemplatesSizeEveryControlIsWhereTheTemplatePutsIt)
{
    ResizeTo(m_template);
    const DialogTemplate* dialogTemplate = FindDialogTemplate(IDD_MAIN_DIALOG);
    for (std::size_t i = 0; i < dialogTemplate->items.size(); ++i) {
        const DialogItem& item = dialogTemplate->items[i];
        if (item.nId >= IDC_ORIGINAL_TOP && item.nId <= IDC_RECONSTRUCTED) continue;
        CRect rect{item.x, item.y, item.x + item.cx, item.y + item.cy};
        m_pDlg->MapDialogRect(&rect);
        const QRect placed = m_pDlg->GetControl(i)->GetWidget()->geometry();
        EXPECT_EQ(placed.topLeft(), QPoint(rect.left, rect.top)) << "item " << i;
        EXPECT_EQ(placed.width(), rect.Width()) << "item " << i;
    }
    CRect units{0, 0, 4, 8};
    m_pDlg->MapDialogRect(&units);
    if (QSize(units.Width(), units.Height()) == QSize(7, 13)) {
        EXPECT_EQ(Widget(IDC_ORIGINAL_TOP)->geometry(), QRect(20, 35, 336, 336));
        EXPECT_EQ(Widget(IDC_COMPRESSED)->geometry(), QRect(356, 35, 336, 336));
        EXPECT_EQ(Widget(IDC_ORIGINAL_BOTTOM)->geometry(), QRect(20, 415, 336, 336));
        EXPECT_EQ(Widget(IDC_RECONSTRUCTED)->geometry(), QRect(356, 415, 336, 336));
    }
    ExpectSoundLayout();
}

// Every size from the least to far larger than the template keeps the
// layout sound, and the panes take the difference.
TEST_F(LayoutAtEveryTextScale, EverySizeFromTheLeastToAMaximisedOneIsSound)
{
    const QSize least = Window()->minimumSize();
    ASSERT_TRUE(least.width() < m_template.width() && least.height() < m_template.height())
        << "the window can shrink below the template's size";
    const QSize sizes[] = {least,
                           least + QSize(1, 1),
                           QSize(least.width(), m_template.height()),
                           QSize(m_template.width(), least.height()),
                           (least + m_template) / 2,
                           m_template - QSize(1, 1),
                           m_template + QSize(1, 1),
                           m_template + QSize(333, 77),
                           m_template * 2};
    for (QSize size : sizes) {
        ResizeTo(size);
        ASSERT_EQ(Window()->size(), size);
        ExpectSoundLayout();
        const QSize upper = Widget(IDC_ORIGINAL_TOP)->size(), lower = Widget(IDC_ORIGINAL_BOTTOM)->size();
        ResizeTo(size + QSize(10, 10));
        const QSize upperNow = Widget(IDC_ORIGINAL_TOP)->size(), lowerNow = Widget(IDC_ORIGINAL_BOTTOM)->size();
        EXPECT_TRUE(upperNow.width() >= upper.width() && upperNow.height() >= upper.height() &&
                    lowerNow.height() >= lower.height())
            << "a larger window makes no pane smaller";
        EXPECT_EQ(upperNow.height() + lowerNow.height(), upper.height() + lower.height() + 10)
            << "the panes take all of the height";
        if (size.width() >= m_template.width() && size.height() >= m_template.height()) {
            EXPECT_EQ(upperNow, upper + QSize(5, 5)) << "beyond the template's size, half each";
        }
    }
    ResizeTo(least - QSize(50, 50));
    EXPECT_EQ(Window()->size(), least) << "never smaller than the least";
}

// The window at the largest size each screen's available area allows at
// this scale (without a frame of 30 pixels' title and 4 pixels' borders),
// if the template is larger, keeps a sound layout. Whether it fits is
// asked of the screens people have at their usual scales.
TEST_F(LayoutAtEveryTextScale, TheWindowFitsTheScreensPeopleHave)
{
    const qreal dpr = Window()->devicePixelRatioF();
    const QSize least = Window()->minimumSize();
    const QMargins frame(4, 30, 4, 4);
    for (QSize screen : kScreens) {
        const QSize room = (QSizeF(screen) / dpr).toSize().shrunkBy(frame);
        SCOPED_TRACE(testing::Message() << "screen " << screen.width() << " x " << screen.height());
        // A text scale grows the template in proportion; a screen this
        // large at this display and text scale must hold the whole window.
        const qreal text = Window()->fontMetrics().height() / 13.0;
        const bool usual = screen.width() / dpr >= 1000 * text && screen.height() / dpr >= 580 * text;
        if (usual) {
            EXPECT_TRUE(least.width() <= room.width() && least.height() <= room.height());
        }
        if (least.width() > room.width() || least.height() > room.height()) continue;
        ResizeTo(m_template.boundedTo(room));
        ExpectSoundLayout();
    }
}

TEST_F(LayoutAtEveryTextScale, TheWindowStartsInsideTheScreensAvailableArea)
{
    const QRect area = Window()->screen()->availableGeometry();
    const QRect frame = Window()->frameGeometry();
    SCOPED_TRACE(testing::Message() << "area " << area.width() << " x " << area.height() << ", frame " << frame.width()
                                    << " x " << frame.height());
    if (Window()->minimumSize().width() <= area.width() && Window()->minimumSize().height() <= area.height()) {
        EXPECT_TRUE(area.contains(frame));
    } else {
        EXPECT_EQ(frame.topLeft(), area.topLeft()) << "a larger window starts at the area's corner";
    }
    if (m_template.width() < area.width() - 8 && m_template.height() < area.height() - 34) {
        EXPECT_EQ(Window()->size(), m_template) << "the template's size, where it fits";
    }
    // Each length the template's, where the frame around it fits the area,
    // else the whole of the area's, as on a laptop's screen.
    const QSize margins = frame.size() - Window()->size();
    const QSize least = Window()->minimumSize();
    if (least.width() + margins.width() <= area.width()) {
        if (m_template.width() + margins.width() <= area.width())
            EXPECT_EQ(Window()->width(), m_template.width());
        else
            EXPECT_EQ(frame.width(), area.width()) << "as wide as the area";
    }
    if (least.height() + margins.height() <= area.height()) {
        if (m_template.height() + margins.height() <= area.height())
            EXPECT_EQ(Window()->height(), m_template.height());
        else
            EXPECT_EQ(frame.height(), area.height()) << "as tall as the area";
    }
}

// Without any screen: the window's size for an available area.
TEST(WindowPlacement, TakesTheWantedSizeWhereItFitsElseTheRoomButNeverLessThanTheLeast)
{
    struct Case {
        QSize wanted, least, room, expected;
    };
    const Case cases[] = {
        {{1010, 783}, {500, 300}, {1900, 1040}, {1010, 783}},
        {{1010, 783}, {500, 300}, {1016, 566}, {1010, 566}},
        {{1010, 783}, {500, 300}, {800, 400}, {800, 400}},
        {{1010, 783}, {500, 300}, {400, 200}, {500, 300}},
    };
    for (const Case& c : cases) EXPECT_EQ(FittedSize(c.wanted, c.least, c.room), c.expected);
}
