#include "ApplyWorker.h"

#include <QCoreApplication>
#include <exception>

#include "Tasks.h"

namespace {

bool g_bOnCallingThread = false;

}  // namespace

BandRunner ApplyWorker::Bands()
{
    return g_bOnCallingThread ? BandRunner(::RunOnCallingThread) : SchedulerBands();
}

void ApplyWorker::SetWorkOnCallingThread(bool bOnCallingThread)
{
    g_bOnCallingThread = bOnCallingThread;
}

ApplyWorker::~ApplyWorker()
{
    *m_pSelf = nullptr;
    if (m_thread.joinable()) m_thread.join();
}

void ApplyWorker::Start(std::function<void()> work, std::function<void()> finished)
{
    auto piece = std::make_unique<Piece>(Piece{std::move(work), std::move(finished)});
    if (m_bRunning) {
        m_next = std::move(piece);
        return;
    }
    Run(std::move(piece));
}

void ApplyWorker::Run(std::unique_ptr<Piece> next)
{
    if (m_thread.joinable()) m_thread.join();  // the last piece's thread, done by now
    const std::shared_ptr<Piece> piece(std::move(next));
    m_bRunning = true;
    if (!g_bOnCallingThread) {
        try {
            // The ending goes to the application object, which outlives every
            // window, and runs there only while this worker lives.
            m_thread = std::thread([piece, self = std::weak_ptr<ApplyWorker*>(m_pSelf)] {
                piece->work();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [piece, self] {
                        if (const auto alive = self.lock(); alive && *alive) (*alive)->Finished(piece->finished);
                    },
                    Qt::QueuedConnection);
            });
            return;
        } catch (const std::exception&) {
            // No thread to be had (or no memory for one): the work runs here.
        }
    }
    piece->work();
    Finished(piece->finished);
}

void ApplyWorker::Finished(const std::function<void()>& finished)
{
    m_bRunning = false;
    finished();
    if (m_next && !m_bRunning) Run(std::move(m_next));
}
