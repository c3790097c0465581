#include "Enlarge.h"

QImage EnlargedNearest(const QImage& picture, QRect part, QSize size)
{
    part &= picture.rect();
    if (part.isEmpty() || size.isEmpty()) return {};
    const QImage source = part == picture.rect() ? picture : picture.copy(part);
    if (source.isNull()) return {};
    // Qt's fast transformation samples at the centre of each target pixel.
    return source.size() == size ? source : source.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}
