#include "WorkerThread.h"

#include <QCoreApplication>
#include <exception>

#include "Tasks.h"

namespace {

bool g_bOnCallingThread = false;

}  // namespace

BandRunner WorkerThread::Bands()
{
    return g_bOnCallingThread ? BandRunner(::RunOnCallingThread) : SchedulerBands();
}

void WorkerThread::SetWorkOnCallingThread(bool bOnCallingThread)
{
    g_bOnCallingThread = bOnCallingThread;
}

WorkerThread::~WorkerThread()
{
    *m_pSelf = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void WorkerThread::Start(std::function<void()> work, std::function<void()> finished)
{
    auto piece = std::make_shared<Piece>(Piece{std::move(work), std::move(finished)});
    if (m_bRunning)
        m_next = std::move(piece);
    else
        Run(std::move(piece));
}

void WorkerThread::Run(std::shared_ptr<Piece> piece)
{
    m_bRunning = true;
    if (!g_bOnCallingThread && HandOver(piece)) return;
    piece->work();
    Finished(piece);
}

// Gives the piece to the worker's thread, started the first time; false
// where no thread can be had.
bool WorkerThread::HandOver(const std::shared_ptr<Piece>& piece)
{
    try {
        if (!m_thread.joinable()) m_thread = std::thread([this] { Loop(); });
    } catch (const std::exception&) {
        return false;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_handed = piece;
    }
    m_wake.notify_one();
    return true;
}

// The worker's thread: each piece handed over, until the worker goes. The
// ending goes to the application object, which outlives every window, and
// runs there only while the worker lives.
void WorkerThread::Loop()
{
    const std::weak_ptr<WorkerThread*> self = m_pSelf;
    for (;;) {
        std::shared_ptr<Piece> piece;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_bStop || m_handed; });
            if (m_bStop) return;
            piece = std::move(m_handed);
        }
        piece->work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [piece, self] {
                if (const auto alive = self.lock(); alive && *alive) (*alive)->Finished(piece);
            },
            Qt::QueuedConnection);
    }
}

void WorkerThread::Finished(const std::shared_ptr<Piece>& piece)
{
    m_bRunning = false;
    piece->finished();
    if (m_next && !m_bRunning) Run(std::exchange(m_next, nullptr));
}
