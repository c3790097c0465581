// Writes seeds for the picture reader's fuzz target into the folder named on
// the command line: small pictures of every kind Qt's readers take, each on
// a path the reader or its end checks take differently.
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Both ramps divide by the size, so they stop short of 255: at width 17 the last column's red is
// 16 * 255 / 17 = 240. Alpha starts at 128; formats without alpha drop it. The format must hold
// direct colours, because setPixelColor refuses palette images, so callers convert to those
// afterwards.
QImage Gradient(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(x * 255 / width, y * 255 / height, (x + y) % 256, 128 + x % 128));
    return image;
}

// Takes the format from the caller, not from the file suffix. The first failed write ends the
// program with status 1 and leaves the seeds written before it in place.
void Write(const std::filesystem::path& dir, const std::string& name, const QImage& image, const char* format,
           int quality = -1, bool progressive = false)
{
    QImageWriter writer(QString::fromStdString((dir / name).string()), format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", name.c_str(), qPrintable(writer.errorString()));
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    Write(dir, "rgb.png", Gradient(17, 9, QImage::Format_RGB32), "PNG");
    Write(dir, "alpha.png", Gradient(9, 5, QImage::Format_ARGB32), "PNG");
    Write(dir, "deep.png", Gradient(6, 4, QImage::Format_RGBA64), "PNG");
    Write(dir, "grey.png", Gradient(8, 3, QImage::Format_Grayscale8), "PNG");
    Write(dir, "palette.png", Gradient(8, 8, QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8), "PNG");
    // 33 x 17 is one past a multiple of 8 both ways, so the last JPEG blocks are only partly
    // filled.
    Write(dir, "baseline.jpg", Gradient(33, 17, QImage::Format_RGB32), "JPEG", 80);
    Write(dir, "progressive.jpg", Gradient(24, 16, QImage::Format_RGB32), "JPEG", 80, true);
    Write(dir, "grey.jpg", Gradient(16, 8, QImage::Format_Grayscale8), "JPEG", 60);
    // Rows of 7 one-byte pixels are padded to 8 bytes; the 13-bit rows of the next seed take 2
    // bytes, padded to 4.
    Write(dir, "pal8.bmp", Gradient(7, 5, QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8), "BMP");
    Write(dir, "mono.bmp", Gradient(13, 3, QImage::Format_RGB32).convertToFormat(QImage::Format_Mono), "BMP");
    Write(dir, "rgb.ppm", Gradient(5, 4, QImage::Format_RGB32), "PPM");
    return 0;
}
