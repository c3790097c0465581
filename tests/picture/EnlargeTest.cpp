// The one nearest-neighbour enlargement: whole factors repeat each pixel as
// a square block, a part is taken from where it lies, and nothing is made of
// an empty part.
#include <gtest/gtest.h>

#include <QImage>

#include "Enlarge.h"

namespace {

// Every pixel a colour of its own.
QImage Numbered(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // 7 and 11 are odd, so up to 256 pixels each way red alone tells the column and green alone
    // the row. A pixel taken from the wrong place therefore shows.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 7 % 256, y * 11 % 256, (x + y) % 256));
    return image;
}

}  // namespace

TEST(EnlargedNearest, RepeatsEachPixelOfThePartAsABlockOfTheWholeFactor)
{
    const QImage picture = Numbered(37, 23);
    struct Case {
        QRect part;
        int across, down;
    };
    // Besides plain factors, these cover the last pixel alone, a part touching the right edge, and
    // factors that differ across and down.
    const Case cases[] = {{{0, 0, 37, 23}, 1, 1}, {{0, 0, 37, 23}, 2, 2}, {{5, 3, 10, 7}, 3, 3},
                          {{36, 22, 1, 1}, 8, 8}, {{1, 2, 9, 4}, 4, 2},   {{20, 0, 17, 23}, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.part.x() << "," << c.part.y() << " " << c.part.width() << " x "
                                        << c.part.height() << " by " << c.across << " x " << c.down);
        const QImage enlarged =
            EnlargedNearest(picture, c.part, QSize(c.part.width() * c.across, c.part.height() * c.down));
        ASSERT_EQ(enlarged.size(), QSize(c.part.width() * c.across, c.part.height() * c.down));
        int mismatches = 0;
        for (int y = 0; y < enlarged.height(); ++y)
            for (int x = 0; x < enlarged.width(); ++x) {
                // Whole division finds the source pixel: with the part at 5,3 and a factor of 3,
                // pixel 29,20 comes from 5 + 9, 3 + 6, which is 14,9.
                const QPoint source = c.part.topLeft() + QPoint(x / c.across, y / c.down);
                // Counted rather than asserted one by one, so a wrong case gives one failure
                // instead of thousands.
                mismatches += QColor(enlarged.pixel(x, y)) != QColor(picture.pixel(source));
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(EnlargedNearest, AnEmptyPartOrSizeGivesNothing)
{
    const QImage picture = Numbered(8, 8);
    EXPECT_TRUE(EnlargedNearest(picture, QRect(), QSize(4, 4)).isNull());
    // Columns run from 0 to 7, so a part starting at 8 shares nothing with the picture.
    EXPECT_TRUE(EnlargedNearest(picture, QRect(8, 0, 3, 3), QSize(4, 4)).isNull()) << "outside the picture";
    // A default QSize is -1 x -1, which counts as empty.
    EXPECT_TRUE(EnlargedNearest(picture, QRect(0, 0, 2, 2), QSize()).isNull());
    EXPECT_TRUE(EnlargedNearest(QImage(), QRect(0, 0, 2, 2), QSize(4, 4)).isNull());
    // Only columns and rows 6 and 7 exist, so 4 x 4 is cut to 2 x 2, and the result still has the
    // size asked for.
    EXPECT_EQ(EnlargedNearest(picture, QRect(6, 6, 4, 4), QSize(2, 2)).size(), QSize(2, 2))
        << "a part reaching past the picture is cut to it";
}
