#include "Enlarge.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>

QImage EnlargedNearest(const QImage& picture, QRect part, QSize size)
{
    part &= picture.rect();
    if (part.isEmpty() || size.isEmpty()) return {};
    const QImage source = part == picture.rect() ? picture : picture.copy(part);
    if (source.isNull()) return {};
    if (source.size() == size) return source;
    // Qt's fast transformation samples at the centre of each target pixel.
    // It paints a large target with threads of its own pool and waits for
    // them, for ever where none can be started (too little memory); a strip
    // of few rows it paints on the calling thread. So the same scaling is
    // painted a strip at a time, each clipped to its rows.
    // Qt's painter paints onto 16 bits a pixel and more, not into palettes.
    QImage enlarged(size, source.depth() >= 16 ? source.format() : QImage::Format_RGB32);
    if (enlarged.isNull()) return {};
    constexpr int kStripRows = 64;
    QPainter painter(&enlarged);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QTransform scale =
        QTransform::fromScale(double(size.width()) / source.width(), double(size.height()) / source.height());
    for (int top = 0; top < size.height(); top += kStripRows) {
        painter.resetTransform();
        painter.setClipRect(QRect(0, top, size.width(), std::min(kStripRows, size.height() - top)));
        painter.setTransform(scale);
        painter.drawImage(QPointF(0, 0), source);
    }
    return enlarged;
}
