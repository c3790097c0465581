// Where the main dialog's controls go at any size of its client area.
//
// At the template's size every control is where the template puts it. The
// window may then be enlarged or shrunk: the picture panes take the whole
// difference, so they show more or less of the picture; the group frames
// stretch with them; each group's side column (a box and the controls it
// frames) keeps to the right edge and to its place in the group's height.
// Shrinking first narrows the gap between the panes and the side columns, and
// squeezes a side box's gaps only once its group has no more height to give.
// Nothing ever overlaps that does not at the template's size, and no control
// gets smaller than its own size.
#pragma once

#include <QRect>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <vector>

class MainLayout {
public:
    enum class Kind {
        Frame,  // a group's frame; it holds two panes and a side column
        Pane,   // a picture pane
        Side,   // a control of a group's side column: its box, and what the box frames
        Foot,   // a line below the groups, across the window
    };
    struct Item {
        Kind kind;
        QRect rect;  // at the template's size, pixels of the client area
    };
    struct Limits {
        QSize pane;  // the least size of a pane
        int nSlack;  // the least gap between the panes and a side column
        int nGap;    // the least gap between the controls of a side column, and around them
    };

    // The items at the template's size: two frames, each holding two panes
    // side by side and one side column to their right.
    MainLayout(QSize templateSize, std::vector<Item> items, Limits limits);

    QSize TemplateSize() const { return m_template; }
    QSize MinimumSize() const;
    // Every item's rectangle for a client area of `client` (at least the
    // minimum size), in the order they were given.
    std::vector<QRect> Place(QSize client) const;

private:
    static constexpr std::size_t kNone = SIZE_MAX;
    struct Group {
        std::size_t nFrame = kNone;
        std::size_t nBox = kNone;       // the side box: the side item that holds the others
        std::vector<std::size_t> side;  // the other side items, top to bottom
        int nPaneTop = 0;               // the panes' top, bottom and height at the template's size
        int nPaneBottom = 0;
        int nMinHeight = 0;  // the least height of the frame
    };
    // The gaps above, between and below a side box's controls at the
    // template's size, and the least each may shrink to.
    std::vector<int> Gaps(const Group& group) const;
    int LeastGap(int gap) const { return std::min(gap, m_limits.nGap); }
    int BoxLeast(const Group& group) const;
    int PaneGrowth(int dx) const;
    void PlaceSide(const Group& group, QRect frame, int paneTop, int paneHeight, int dx,
                   std::vector<QRect>& rects) const;

    QSize m_template;
    std::vector<Item> m_items;
    Limits m_limits;
    Group m_groups[2];
    std::vector<bool> m_rightPane;  // by item: a pane right of another
    int m_nPaneWidth = 0;           // at the template's size
    int m_nSlackRoom = 0;           // how much the gap before the side columns may narrow
};
