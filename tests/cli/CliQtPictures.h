// The tests' pictures as Qt images and in the formats Qt writes, for the
// inputs that Qt's readers decode.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <cerrno>

#include "CliPictures.h"
#include "CliProcess.h"

namespace cli {

// The pixels of a picture as a Qt image, top row first.
inline QImage AsQImage(const Picture& p)
{
    QImage image(p.width, p.height, QImage::Format_RGB888);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* px = &p.pixels[(std::size_t(p.height - 1 - y) * p.width + x) * 3];
            image.setPixel(x, y, qRgb(px[2], px[1], px[0]));
        }
    return image;
}

inline Bytes Saved(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(bytes.begin(), bytes.end());
}

// Qt's JPEG writer, run in a child process: the plugin it loads makes the
// leak checker of a sanitizer build crash when this test program ends.
inline Bytes JpegOf(const QImage& image)
{
    const fixture::TempDir dir;
    const fs::path file = dir.Path() / "picture.jpg";
    const pid_t pid = fork();
    if (pid == 0) _exit(image.save(QString::fromStdString(file.string()), "JPEG") ? 0 : 1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string bytes = cli::ReadAll(file);
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace cli
