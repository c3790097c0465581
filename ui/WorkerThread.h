// A thread of its own for long work of the dialog (an Apply, a save), so
// that the interface never waits for it: one piece of work at a time, each
// piece's ending run afterwards on the interface's thread. Tests of failing
// allocations run the work on the calling thread instead, where their
// allocator counts.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Parallel.h"

class WorkerThread {
public:
    WorkerThread() = default;
    // Waits for the piece that runs, whose ending then never comes.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs `work` on the worker's thread, and `finished` on the interface's
    // thread once it is done (while the worker lives). A piece started while
    // another runs waits for it: the later one replaces any that waits. Where
    // no thread can be had, the work runs on the calling thread.
    void Start(std::function<void()> work, std::function<void()> finished);

    // Whether a piece runs or waits.
    bool Busy() const { return m_bRunning || m_next != nullptr; }

    // The bands a piece of work hands its rows to: the task scheduler's.
    static BandRunner Bands();

    // For tests: work runs at once on the calling thread, its bands too, and
    // so does its ending, while set.
    static void SetWorkOnCallingThread(bool bOnCallingThread);

private:
    struct Piece {
        std::function<void()> work;
        std::function<void()> finished;
    };
    void Run(std::shared_ptr<Piece> piece);
    bool HandOver(const std::shared_ptr<Piece>& piece);
    void Loop();
    void Finished(const std::shared_ptr<Piece>& piece);

    // The interface's thread's own.
    std::shared_ptr<Piece> m_next;
    bool m_bRunning = false;
    // Tells an ending that arrives after the worker has gone to do nothing.
    std::shared_ptr<WorkerThread*> m_pSelf = std::make_shared<WorkerThread*>(this);

    // Shared with the worker's thread, under the mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::shared_ptr<Piece> m_handed;
    bool m_bStop = false;
    std::thread m_thread;  // started with the first piece
};
