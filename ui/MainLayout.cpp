#include "MainLayout.h"

#include <algorithm>

namespace {

// Rounded toward minus infinity, also for negative numbers.
int FloorHalf(int value)
{
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

MainLayout::MainLayout(QSize templateSize, std::vector<Item> items, Limits limits)
    : m_template(templateSize), m_items(std::move(items)), m_limits(limits), m_rightPane(m_items.size())
{
    const std::size_t count = m_items.size();
    auto top = [&](std::size_t i) { return m_items[i].rect.top(); };
    // The frames, top first; every other item belongs to the frame its
    // centre lies in.
    std::vector<std::size_t> frames;
    for (std::size_t i = 0; i < count; ++i)
        if (m_items[i].kind == Kind::Frame) frames.push_back(i);
    std::ranges::sort(frames, {}, top);
    for (std::size_t g = 0; g < 2 && g < frames.size(); ++g) m_groups[g].nFrame = frames[g];

    int paneRight = 0, sideLeft = templateSize.width();
    for (Group& group : m_groups) {
        if (group.nFrame == kNone) continue;
        const QRect frame = m_items[group.nFrame].rect;
        auto inFrame = [&](std::size_t i, Kind kind) {
            return m_items[i].kind == kind && frame.contains(m_items[i].rect.center());
        };
        std::vector<std::size_t> panes;
        for (std::size_t i = 0; i < count; ++i) {
            if (inFrame(i, Kind::Pane)) panes.push_back(i);
            if (inFrame(i, Kind::Side) && (group.nBox == kNone || m_items[i].rect.contains(m_items[group.nBox].rect)))
                group.nBox = i;
        }
        for (std::size_t i = 0; i < count; ++i)
            if (inFrame(i, Kind::Side) && i != group.nBox) group.side.push_back(i);
        std::ranges::sort(group.side, {}, top);
        std::ranges::sort(panes, {}, [&](std::size_t i) { return m_items[i].rect.left(); });
        group.nPaneTop = frame.bottom();
        for (std::size_t k = 0; k < panes.size(); ++k) {
            const QRect pane = m_items[panes[k]].rect;
            group.nPaneTop = std::min(group.nPaneTop, pane.top());
            group.nPaneBottom = std::max(group.nPaneBottom, pane.bottom());
            paneRight = std::max(paneRight, pane.right());
            m_nPaneWidth = pane.width();
            m_rightPane[panes[k]] = k > 0;
        }
        for (std::size_t i = 0; i < count; ++i)
            if (inFrame(i, Kind::Side)) sideLeft = std::min(sideLeft, m_items[i].rect.left());
        const int insets = frame.height() - (group.nPaneBottom - group.nPaneTop + 1);
        group.nMinHeight = insets + std::max(m_limits.pane.height(), BoxLeast(group));
    }
    m_nSlackRoom = std::max(0, sideLeft - paneRight - 1 - m_limits.nSlack);
}

std::vector<int> MainLayout::Gaps(const Group& group) const
{
    std::vector<int> gaps;
    int previous = m_items[group.nBox].rect.top();
    for (std::size_t i : group.side) {
        gaps.push_back(m_items[i].rect.top() - previous);
        previous = m_items[i].rect.bottom() + 1;
    }
    gaps.push_back(m_items[group.nBox].rect.bottom() + 1 - previous);
    return gaps;
}

// The least height of a group's side box: its controls at their own heights,
// and the least gaps between them and around them.
int MainLayout::BoxLeast(const Group& group) const
{
    if (group.nBox == kNone) return 0;
    int least = 0;
    for (std::size_t i : group.side) least += m_items[i].rect.height();
    for (int gap : Gaps(group)) least += LeastGap(gap);
    return least;
}

QSize MainLayout::MinimumSize() const
{
    int height = m_template.height();
    for (const Group& group : m_groups)
        if (group.nFrame != kNone) height += group.nMinHeight - m_items[group.nFrame].rect.height();
    const int paneCut = std::max(0, m_nPaneWidth - m_limits.pane.width());
    return QSize(m_template.width() - m_nSlackRoom - 2 * paneCut, height);
}

// What each pane's width changes by when the client area is dx wider: all of
// a growth is the panes'; a cut narrows the gap before the side columns
// first.
int MainLayout::PaneGrowth(int dx) const
{
    if (dx >= 0) return dx / 2;
    const int rest = -dx - std::min(-dx, m_nSlackRoom);
    return -((rest + 1) / 2);
}

std::vector<QRect> MainLayout::Place(QSize client) const
{
    const int dx = client.width() - m_template.width();
    const int dy = client.height() - m_template.height();
    const int pane = PaneGrowth(dx);

    // The groups share the height between them, each keeping its least.
    int grow[2] = {FloorHalf(dy), dy - FloorHalf(dy)};
    for (std::size_t g = 0; g < 2; ++g) {
        const Group& group = m_groups[g];
        if (group.nFrame == kNone) continue;
        const int deficit = group.nMinHeight - (m_items[group.nFrame].rect.height() + grow[g]);
        if (deficit <= 0) continue;
        grow[g] += deficit;
        grow[1 - g] -= deficit;
    }

    std::vector<QRect> rects;
    for (const Item& item : m_items) rects.push_back(item.rect);
    int shift = 0;  // how far a group moves down: the growth of the group above it
    for (std::size_t g = 0; g < 2; ++g) {
        const Group& group = m_groups[g];
        if (group.nFrame == kNone) continue;
        const QRect frame = m_items[group.nFrame].rect;
        rects[group.nFrame] = frame.adjusted(0, shift, dx, shift + grow[g]);
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            const QRect rect = m_items[i].rect;
            if (m_items[i].kind != Kind::Pane || !frame.contains(rect.center())) continue;
            // The left pane keeps its left edge, the right one follows the left one's growth.
            rects[i] = QRect(rect.left() + (m_rightPane[i] ? pane : 0), rect.top() + shift, rect.width() + pane,
                             rect.height() + grow[g]);
        }
        const int paneHeight = group.nPaneBottom - group.nPaneTop + 1 + grow[g];
        PlaceSide(group, rects[group.nFrame], group.nPaneTop + shift, paneHeight, dx, rects);
        shift += grow[g];
    }
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].kind == Kind::Foot) rects[i] = m_items[i].rect.adjusted(0, dy, dx, dy);
    return rects;
}

// A side column in its placed frame: the box as high as the template has it
// where the panes' height allows, as far down the frame in proportion; the
// controls it frames keep their distances, or share out the gaps that the
// box has left.
void MainLayout::PlaceSide(const Group& group, QRect frame, int paneTop, int paneHeight, int dx,
                           std::vector<QRect>& rects) const
{
    if (group.nBox == kNone) return;
    const QRect box0 = m_items[group.nBox].rect;
    const QRect frame0 = m_items[group.nFrame].rect;
    const int height = std::clamp(paneHeight, BoxLeast(group), box0.height());
    // The room above the box keeps its share of the frame's free height.
    const int free0 = frame0.height() - box0.height(), free = frame.height() - height;
    const int above = free0 > 0 ? (box0.top() - frame0.top()) * free / free0 : 0;
    const int top = std::clamp(frame.top() + above, paneTop, std::max(paneTop, paneTop + paneHeight - height));
    rects[group.nBox] = QRect(box0.left() + dx, top, box0.width(), height);

    // The gaps keep their least and share out what the box has left of the
    // rest, in proportion to what each had; the shares are rounded so that
    // they add up exactly.
    const std::vector<int> gaps = Gaps(group);
    int squeezable = 0;
    for (int gap : gaps) squeezable += gap - LeastGap(gap);
    const int kept = std::max(0, squeezable - (box0.height() - height));
    int y = top, had = 0, shared = 0;
    for (std::size_t k = 0; k < group.side.size(); ++k) {
        had += gaps[k] - LeastGap(gaps[k]);
        const int share = squeezable > 0 ? kept * had / squeezable : 0;
        y += LeastGap(gaps[k]) + share - shared;
        shared = share;
        const QRect rect0 = m_items[group.side[k]].rect;
        rects[group.side[k]] = QRect(rect0.left() + dx, y, rect0.width(), rect0.height());
        y += rect0.height();
    }
}
