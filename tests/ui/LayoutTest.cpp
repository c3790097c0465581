// The main dialog's layout at any display scale: the 1x layout enlarged, on
// the screen, never smaller than it starts. CTest runs this at several scales
// (QT_SCALE_FACTOR 1, 1.5 and 2, and a screen with a device pixel ratio of its
// own).
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <set>

#include "UiFixture.h"

using namespace uitest;

namespace {

using Pair = std::pair<std::string, std::string>;

// Where OnShowWindow puts the panes, in the template's units.
struct PanePlace {
    int nId;
    QRect rect;
};
// 20 + 336 = 356, so the right pane of a row starts on the first column after the left one and the
// two touch without overlapping. Between the rows 415 - (35 + 336) = 44 units stay free.
const PanePlace kPanes[] = {
    {IDC_ORIGINAL_TOP, QRect(20, 35, 336, 336)},
    {IDC_COMPRESSED, QRect(356, 35, 336, 336)},
    {IDC_ORIGINAL_BOTTOM, QRect(20, 415, 336, 336)},
    {IDC_RECONSTRUCTED, QRect(356, 415, 336, 336)},
};

// Pairs of controls that overlap at scale 1, each pair sorted: every one is
// a control inside a group box.
const std::set<Pair> kOverlapsAtScale1 = {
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
    {"Compression", "Croma Sampling (choices)"},
    {"Compression", "Image Type (choices)"},
    {"Compression", "choices box"},
    {"Croma Sampling (choices)", "choices box"},
    {"Croma Sampling (used)", "Re-Construction"},
    {"Croma Sampling (used)", "used box"},
    {"Image Type (choices)", "choices box"},
    {"Re-Construction", "used box"},
};

}  // namespace

class Layout : public DialogTest {
protected:
    void SetUp() override { OpenWith(MakePicture(40, 30)); }

    QDialog* Window() { return m_pDlg->GetDialogWindow(); }

    // A name for each control of the window, stable across scales.
    std::string NameOf(QWidget* widget)
    {
        // Relies on the ids from IDC_ORIGINAL_TOP to IDC_USED_SAMPLING being consecutive. The
        // panes are CStaticWnd too, so this lookup by number has to come before the cast to
        // CStaticWnd below.
        for (int nId = IDC_ORIGINAL_TOP; nId <= IDC_USED_SAMPLING; ++nId)
            if (Widget(nId) == widget) return std::to_string(nId);
        // The same label or an untitled box can occur in both halves of the window. A control
        // whose centre lies above the lower edge of Apply counts as the upper one, which keeps the
        // two names apart.
        const bool upper = widget->geometry().center().y() < Widget(IDC_APPLY)->geometry().bottom();
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            return box->title().isEmpty() ? (upper ? "choices box" : "used box") : box->title().toStdString();
        if (auto* text = dynamic_cast<CStaticWnd*>(widget))
            return text->Text().toStdString() + (upper ? " (choices)" : " (used)");
        // Controls of the same class that get this far share one name. No such name is in
        // kOverlapsAtScale1, so an overlap of theirs fails the test.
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
};

TEST_F(Layout, PanesSitAtTheirRectanglesInTheTemplatesUnits)
{
    SCOPED_TRACE(testing::Message() << "device pixel ratio " << Window()->devicePixelRatioF());
    for (const PanePlace& pane : kPanes) {
        // Qt gives geometry in logical pixels, so the same numbers hold at every QT_SCALE_FACTOR.
        EXPECT_EQ(Widget(pane.nId)->geometry(), pane.rect) << pane.nId;
        CRect rect;
        Item(pane.nId)->GetWindowRect(&rect);
        // The size alone is compared here, so the place of the window on the screen does not
        // matter.
        EXPECT_EQ(QSize(rect.Width(), rect.Height()), pane.rect.size()) << pane.nId;
    }
}

TEST_F(Layout, EveryPaneLiesInsideItsGroupBoxAndEveryControlInsideTheWindow)
{
    SCOPED_TRACE(testing::Message() << "device pixel ratio " << Window()->devicePixelRatioF());
    QGroupBox* compression = GroupBox("Compression");
    QGroupBox* reconstruction = GroupBox("Re-Construction");
    // Stops the test here when a box is missing, since both pointers are dereferenced below.
    ASSERT_TRUE(compression && reconstruction);
    for (int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED})
        EXPECT_TRUE(compression->geometry().contains(Widget(nId)->geometry())) << nId;
    for (int nId : {IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED})
        EXPECT_TRUE(reconstruction->geometry().contains(Widget(nId)->geometry())) << nId;
    for (QWidget* control : Controls()) EXPECT_TRUE(Window()->rect().contains(control->geometry())) << NameOf(control);
}

TEST_F(Layout, NoControlsOverlapThatDoNotAtScale1)
{
    SCOPED_TRACE(testing::Message() << "device pixel ratio " << Window()->devicePixelRatioF());
    const std::vector<QWidget*> controls = Controls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // Starting at i + 1 meets each pair once and never compares a control with itself.
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            // Rectangles that merely touch do not intersect: a pane at x = 20 covers columns 20 to
            // 355, and its neighbour begins at 356.
            if (!controls[i]->geometry().intersects(controls[j]->geometry())) continue;
            const std::string a = NameOf(controls[i]), b = NameOf(controls[j]);
            // Sorted as in the table, so the order of the window's children does not matter.
            // Digits sort before letters and capitals before small letters, hence "1000" before
            // "Compression" before "choices box".
            const Pair pair = a < b ? Pair(a, b) : Pair(b, a);
            // The check goes one way: a new overlap fails, while a listed pair that no longer
            // overlaps passes.
            EXPECT_TRUE(kOverlapsAtScale1.contains(pair)) << pair.first << " overlaps " << pair.second;
        }
    }
}

TEST_F(Layout, TheWindowStartsInsideTheScreensAvailableArea)
{
    const QRect area = Window()->screen()->availableGeometry();
    // The frame includes the title bar and borders, which have to be on the screen as well.
    const QRect frame = Window()->frameGeometry();
    SCOPED_TRACE(testing::Message() << "area " << area.width() << " x " << area.height() << ", frame " << frame.width()
                                    << " x " << frame.height());
    // Checks one axis at a time. In an area starting at 0 with length 1000, a window of length 800
    // may start anywhere from 0 to 200; one of length 1200 has to start at exactly 0.
    auto expectInside = [](int start, int length, int areaStart, int areaLength) {
        if (length > areaLength) {
            EXPECT_EQ(start, areaStart) << "a larger window starts at the area's corner";
        } else {
            EXPECT_GE(start, areaStart);
            EXPECT_LE(start + length, areaStart + areaLength);
        }
    };
    expectInside(frame.x(), frame.width(), area.x(), area.width());
    expectInside(frame.y(), frame.height(), area.y(), area.height());
}

TEST_F(Layout, TheWindowNeverShrinksBelowItsInitialSize)
{
    QDialog* window = Window();
    const QSize initial = window->size();
    EXPECT_EQ(window->minimumSize(), initial);
    // Smaller than the layout both ways, as the panes alone reach to 356 + 336 = 692 across and
    // 415 + 336 = 751 down. The minimum size has to hold the window at its initial size.
    window->resize(415, 328);
    Settle();
    EXPECT_EQ(window->size(), initial);
    const QWidget* apply = Widget(IDC_APPLY);
    EXPECT_TRUE(window->rect().contains(apply->geometry())) << "Apply stays in reach";
}
