#include "FreedMemory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <new>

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
    // One heap for every thread: the Apply's worker makes its planes in the
    // same heap, where a thread's own would map every block above 64 MiB
    // afresh.
    mallopt(M_ARENA_MAX, 1);
#endif
}

namespace {

std::chrono::milliseconds g_keepFor = std::chrono::seconds(10);
int g_returns = 0;

void ReturnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    ++g_returns;
}

}  // namespace

std::chrono::milliseconds KeepFreedMemoryFor()
{
    return g_keepFor;
}

void SetKeepFreedMemoryFor(std::chrono::milliseconds idle)
{
    g_keepFor = idle;
}

std::uint64_t KeptFreedBytes() noexcept
{
#if defined(__GLIBC__)
    return mallinfo2().keepcost;
#else
    return 0;
#endif
}

int FreedMemoryReturns()
{
    return g_returns;
}

void ReturnFreedMemoryAfter(std::chrono::milliseconds idle) noexcept
{
    // One timer for the program, restarted by each call; it goes with the
    // application object.
    static QPointer<QTimer> timer;
    try {
        if (timer == nullptr) {
            // Kept only once it is whole.
            auto made = std::make_unique<QTimer>();
            made->setSingleShot(true);
            QObject::connect(made.get(), &QTimer::timeout, ReturnFreedMemory);
            made->setParent(QCoreApplication::instance());
            timer = made.release();
        }
        timer->start(idle);
    } catch (const std::bad_alloc&) {
        // No memory for the timer: none is kept either.
        ReturnFreedMemory();
    }
}
