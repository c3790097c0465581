// The committed icons in res/icons are the output of tools/make_icon: the SVG
// byte for byte, the PNGs pixel for pixel (PNG bytes may vary with the zlib
// in use), each PNG square at its size with a see-through corner and sharp
// cells.

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>

#include <sys/wait.h>
#include <cstdlib>
#include <string>

#include "BmpFixture.h"

namespace {

const QString kCommitted = QStringLiteral(ORTAVEL_SOURCE_DIR "/res/icons/");

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class IconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string command = std::string("'") + ORTAVEL_MAKE_ICON + "' '" + m_dir.Path().string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    }
    QString Fresh(const char* name) const { return QString::fromStdString((m_dir.Path() / name).string()); }

    fixture::TempDir m_dir;
};

TEST_F(IconTest, SvgEqualsTheCommittedFile)
{
    const QByteArray committed = ReadAll(kCommitted + "ortavel.svg");
    ASSERT_FALSE(committed.isEmpty());
    EXPECT_EQ(ReadAll(Fresh("ortavel.svg")), committed) << "rebuild res/icons with the update_icons target";
}

TEST_F(IconTest, PngsEqualTheCommittedPicturesAndStaySharp)
{
    for (int size : {16, 24, 32, 48, 256}) {
        SCOPED_TRACE(size);
        const std::string name = "ortavel-" + std::to_string(size) + ".png";
        const QImage committed =
            QImage(kCommitted + QString::fromStdString(name)).convertToFormat(QImage::Format_ARGB32);
        const QImage fresh = QImage(Fresh(name.c_str())).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(committed.size(), QSize(size, size));
        EXPECT_EQ(fresh, committed) << "rebuild res/icons with the update_icons target";

        // Rounded corners are (mostly) see-through; the cells sit on whole pixels, so
        // the pixels on either side of a cell edge are each one flat colour.
        EXPECT_LT(qAlpha(committed.pixel(0, 0)), 64);
        const int unit = size / 8;
        EXPECT_EQ(committed.pixel(3 * unit - 1, unit), committed.pixel(2 * unit, unit));          // inside one Y cell
        EXPECT_NE(committed.pixel(3 * unit - 1, unit), committed.pixel(3 * unit, unit));          // Y | Cb edge
        EXPECT_EQ(committed.pixel(3 * unit, unit), committed.pixel(5 * unit - 1, 3 * unit - 1));  // one Cb block
    }
}

}  // namespace
