// Draws the bundled picture "fenwo.bmp": a test card made so that every
// chroma sampling scheme loses something visible, and something different.
//
//   rows   0- 39  saturated colour bars
//   rows  40-135  fine lines and checkers of two colours of nearly equal
//                 luma, 1, 2 and 4 pixels wide: vertical lines suffer from
//                 horizontal thinning (4:2:2, 4:1:1), horizontal lines from
//                 vertical thinning (4:4:0), checkers from both
//   rows 136-183  small coloured text on coloured backgrounds
//   rows 184-223  hue sweep, fading towards grey further down
//   rows 224-255  skin tones, light to dark
//   rows 256-311  ramps from grey to full red, magenta, green and cyan;
//                 near full strength their Cr value leaves the byte range
//
// Everything is integer arithmetic, so the output is the same on every
// machine and compiler. Pattern edges sit on multiples of 4 pixels, in line
// with the groups that the subsampler works on.
//
// Usage: make_test_card OUTPUT.bmp

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SaveFile.h"

namespace {

constexpr int kWidth = 332;
constexpr int kHeight = 312;

struct Rgb {
    int r, g, b;
};

// (a * (n - t) + b * t) / n, rounded: a step of a smooth ramp.
constexpr int Mix(int a, int b, int t, int n)
{
    return (a * (n - t) + b * t + n / 2) / n;
}
constexpr Rgb Mix(Rgb a, Rgb b, int t, int n)
{
    return {Mix(a.r, b.r, t, n), Mix(a.g, b.g, t, n), Mix(a.b, b.b, t, n)};
}

// A fully saturated colour on the hue circle, h in [0, 1536).
constexpr Rgb Hue(int h)
{
    const int f = h % 256;
    switch (h / 256) {
        case 0:
            return {255, f, 0};
        case 1:
            return {255 - f, 255, 0};
        case 2:
            return {0, 255, f};
        case 3:
            return {0, 255 - f, 255};
        case 4:
            return {f, 0, 255};
        default:
            return {255, 0, 255 - f};
    }
}

// A 5 x 7 pixel font, just the characters the card writes.
struct Glyph {
    char ch;
    std::array<std::string_view, 7> rows;
};

// clang-format off
constexpr Glyph kFont[] = {
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {':', {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."}},
    {'-', {".....", ".....", ".....", ".###.", ".....", ".....", "....."}},
};
// clang-format on

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kAdvance = kGlyphWidth + 1;

constexpr int TextWidth(std::string_view text)
{
    return static_cast<int>(text.size()) * kAdvance - 1;
}

const Glyph& FindGlyph(char ch)
{
    for (const Glyph& glyph : kFont)
        if (glyph.ch == ch) return glyph;
    return kFont[0];  // anything unknown is a blank
}

// The picture in reading order: row 0 is the top.
class Canvas {
public:
    void Set(int x, int y, Rgb c)
    {
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) m_pixels[static_cast<std::size_t>(y * kWidth + x)] = c;
    }

    void Fill(int x0, int y0, int x1, int y1, Rgb c)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) Set(x, y, c);
    }

    void Text(int x, int y, std::string_view text, Rgb c)
    {
        for (char ch : text) {
            const Glyph& glyph = FindGlyph(ch);
            for (int gy = 0; gy < kGlyphHeight; ++gy)
                for (int gx = 0; gx < kGlyphWidth; ++gx)
                    if (glyph.rows[static_cast<std::size_t>(gy)][static_cast<std::size_t>(gx)] == '#')
                        Set(x + gx, y + gy, c);
            x += kAdvance;
        }
    }

    // White text on a black box, one pixel of margin: a label that reads on
    // any background and carries no chroma of its own.
    void Label(int x, int y, std::string_view text)
    {
        Fill(x, y, x + TextWidth(text) + 2, y + kGlyphHeight + 2, {0, 0, 0});
        Text(x + 1, y + 1, text, {255, 255, 255});
    }

    // The bitmap's pixel block: blue, green, red, the bottom row first.
    std::vector<std::uint8_t> BottomUpBgr() const
    {
        std::vector<std::uint8_t> out;
        out.reserve(std::size_t{3} * kWidth * kHeight);
        for (int y = kHeight - 1; y >= 0; --y)
            for (int x = 0; x < kWidth; ++x) {
                const Rgb& c = m_pixels[static_cast<std::size_t>(y * kWidth + x)];
                out.push_back(static_cast<std::uint8_t>(c.b));
                out.push_back(static_cast<std::uint8_t>(c.g));
                out.push_back(static_cast<std::uint8_t>(c.r));
            }
        return out;
    }

private:
    std::vector<Rgb> m_pixels = std::vector<Rgb>(std::size_t{kWidth} * kHeight, Rgb{128, 128, 128});
};

// Column edges of the three-panel rows, on multiples of 4.
constexpr std::array<int, 4> kPanelEdges{0, 112, 220, kWidth};

void DrawColourBars(Canvas& canvas, int top, int bottom)
{
    constexpr std::array<Rgb, 8> kBars{{
        {255, 255, 255},
        {255, 255, 0},
        {0, 255, 255},
        {0, 255, 0},
        {255, 0, 255},
        {255, 0, 0},
        {0, 0, 255},
        {0, 0, 0},
    }};
    const int n = static_cast<int>(kBars.size());
    for (int i = 0; i < n; ++i)
        canvas.Fill(i * kWidth / n, top, (i + 1) * kWidth / n, bottom, kBars[static_cast<std::size_t>(i)]);
}

enum class Pattern { VerticalLines, HorizontalLines, Checkers };

// One row of three panels, stripes or squares 1, 2 and 4 pixels wide. The
// phase follows the picture's own coordinates so that the subsampler's
// groups of 2 or 4 pixels start on a stripe edge.
void DrawPatternRow(Canvas& canvas, int top, int bottom, Pattern pattern, Rgb a, Rgb b, std::string_view name)
{
    constexpr std::array<int, 3> kPitches{1, 2, 4};
    for (std::size_t panel = 0; panel < kPitches.size(); ++panel) {
        const int pitch = kPitches[panel];
        for (int y = top; y < bottom; ++y)
            for (int x = kPanelEdges[panel]; x < kPanelEdges[panel + 1]; ++x) {
                int phase = 0;
                switch (pattern) {
                    case Pattern::VerticalLines:
                        phase = x / pitch;
                        break;
                    case Pattern::HorizontalLines:
                        phase = y / pitch;
                        break;
                    case Pattern::Checkers:
                        phase = x / pitch + y / pitch;
                        break;
                }
                canvas.Set(x, y, phase % 2 == 0 ? a : b);
            }
        const char digit[] = {static_cast<char>('0' + pitch), '\0'};
        std::string label{name};
        label += ' ';
        label += digit;
        canvas.Label(kPanelEdges[panel] + 2, top + 2, label);
    }
}

struct TextSample {
    std::string_view text;
    Rgb ink, paper;
};

// Light inks on dark papers, strong but just inside the byte range of every
// component, so that these rows show the loss of chroma detail and nothing
// else.
constexpr Rgb kLightRed{255, 80, 80};
constexpr Rgb kLightGreen{110, 240, 110};
constexpr Rgb kLightCyan{100, 240, 240};
constexpr Rgb kLightMagenta{250, 110, 250};
constexpr Rgb kYellow{230, 210, 30};
constexpr Rgb kDarkRed{170, 20, 20};
constexpr Rgb kDarkGreen{20, 120, 20};
constexpr Rgb kDarkMagenta{150, 20, 150};
constexpr Rgb kBlue{30, 50, 200};

void DrawTextRow(Canvas& canvas, int top, int bottom, std::span<const TextSample, 3> samples)
{
    for (std::size_t panel = 0; panel < samples.size(); ++panel) {
        const TextSample& s = samples[panel];
        const int x0 = kPanelEdges[panel];
        const int x1 = kPanelEdges[panel + 1];
        canvas.Fill(x0, top, x1, bottom, s.paper);
        // Left edge on a multiple of 4 too, so each scheme cuts the letters the same way.
        const int x = (x0 + (x1 - x0 - TextWidth(s.text)) / 2) / 4 * 4;
        canvas.Text(x, top + (bottom - top - kGlyphHeight) / 2, s.text, s.ink);
    }
}

void DrawHueSweep(Canvas& canvas, int top, int bottom)
{
    constexpr Rgb kGrey{160, 160, 160};
    const int rows = bottom - top;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Full saturation at the top, four fifths of the way to grey at the bottom.
            canvas.Set(x, y, Mix(Hue(x * 1536 / kWidth), kGrey, 4 * (y - top), 5 * (rows - 1)));
        }
}

void DrawSkinTones(Canvas& canvas, int top, int bottom)
{
    constexpr std::array<Rgb, 7> kTones{{
        {255, 224, 200},
        {241, 194, 167},
        {224, 172, 138},
        {198, 134, 103},
        {161, 102, 72},
        {120, 78, 56},
        {82, 52, 40},
    }};
    constexpr int kSpans = static_cast<int>(kTones.size()) - 1;
    const int rows = bottom - top;
    for (int x = 0; x < kWidth; ++x) {
        // Position along the chain of tones, in 1/(kWidth - 1) steps.
        const int pos = x * kSpans;
        const int span = pos / (kWidth - 1) < kSpans ? pos / (kWidth - 1) : kSpans - 1;
        const Rgb tone = Mix(kTones[static_cast<std::size_t>(span)], kTones[static_cast<std::size_t>(span) + 1],
                             pos - span * (kWidth - 1), kWidth - 1);
        for (int y = top; y < bottom; ++y) {
            // A little darker towards the bottom, as a face in side light.
            canvas.Set(x, y, Mix(tone, Rgb{tone.r * 3 / 4, tone.g * 3 / 4, tone.b * 3 / 4}, y - top, rows - 1));
        }
    }
}

void DrawRamps(Canvas& canvas, int top, int bottom)
{
    // From neutral grey, where both chroma values are 128, out to the edge of
    // the colour cube, where Cr runs out of the byte range.
    constexpr Rgb kMidGrey{128, 128, 128};
    constexpr std::array<Rgb, 4> kFull{{{255, 0, 0}, {255, 0, 255}, {0, 255, 0}, {0, 255, 255}}};
    const int band = (bottom - top) / static_cast<int>(kFull.size());
    for (std::size_t i = 0; i < kFull.size(); ++i) {
        const int y0 = top + static_cast<int>(i) * band;
        for (int x = 0; x < kWidth; ++x) canvas.Fill(x, y0, x + 1, y0 + band, Mix(kMidGrey, kFull[i], x, kWidth - 1));
    }
}

Canvas DrawTestCard()
{
    Canvas canvas;
    DrawColourBars(canvas, 0, 40);
    // Colour pairs of nearly the same luma: once the chroma is thinned they
    // run together, while a luma edge would still show the pattern.
    DrawPatternRow(canvas, 40, 72, Pattern::VerticalLines, {220, 40, 40}, {30, 150, 150}, "VERT");
    DrawPatternRow(canvas, 72, 104, Pattern::HorizontalLines, {200, 40, 200}, {40, 170, 40}, "HORZ");
    DrawPatternRow(canvas, 104, 136, Pattern::Checkers, {220, 200, 40}, {100, 190, 250}, "CHECK");
    constexpr std::array<TextSample, 3> kUpper{{
        {"RED ON BLUE", kLightRed, kBlue},
        {"GREEN ON MAGENTA", kLightGreen, kDarkMagenta},
        {"BLUE ON YELLOW", kBlue, kYellow},
    }};
    constexpr std::array<TextSample, 3> kLower{{
        {"CYAN ON RED", kLightCyan, kDarkRed},
        {"MAGENTA ON GREEN", kLightMagenta, kDarkGreen},
        {"YELLOW ON BLUE", kYellow, kBlue},
    }};
    DrawTextRow(canvas, 136, 160, kUpper);
    DrawTextRow(canvas, 160, 184, kLower);
    DrawHueSweep(canvas, 184, 224);
    DrawSkinTones(canvas, 224, 256);
    DrawRamps(canvas, 256, kHeight);
    return canvas;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.bmp\n", argc > 0 ? argv[0] : "make_test_card");
        return 2;
    }
    const std::vector<std::uint8_t> pixels = DrawTestCard().BottomUpBgr();
    const Result<void> saved = SaveBmp24(argv[1], pixels.data(), kWidth, kHeight);
    if (!saved) {
        std::fprintf(stderr, "make_test_card: %s\n", saved.error().c_str());
        return 1;
    }
    return 0;
}
