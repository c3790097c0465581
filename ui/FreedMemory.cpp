#include "FreedMemory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void KeepFreedMemory()
{
#if defined(__GLIBC__)
    // Blocks up to 1 GiB come from the heap, and freed memory at its top
    // stays there (up to 1 GiB) rather than going back at every free. A
    // fixed threshold also stops glibc from moving it on its own.
    constexpr int kHeapBlocks = 1 << 30;
    mallopt(M_MMAP_THRESHOLD, kHeapBlocks);
    mallopt(M_TRIM_THRESHOLD, kHeapBlocks);
#endif
}

void ReturnFreedMemoryAfter(std::chrono::milliseconds idle)
{
    // One timer for the program, restarted by each call; it goes with the
    // application object.
    static QPointer<QTimer> timer;
    if (timer == nullptr) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [] {
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
        });
    }
    timer->start(idle);
}
