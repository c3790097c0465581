/*
 * Draws a status line from a background thread while workers advance atomic counters. Start, Next
 * and Finish update an input's slot; Show wakes on a schedule and draws the first running slot.
 * The mutex guards the step texts, m_shown and the terminal, and Clear hands it to the caller so
 * that no redraw falls into other output.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stop_token>
#include <system_error>

bool ShowsProgress(bool quiet)
{
    return !quiet && isatty(STDERR_FILENO) == 1;
}

namespace {

// " (12.3 MB)" for the bytes a step has moved, "" before it has moved any.
std::string Moved(std::uint64_t bytes)
{
    if (bytes == 0) return {};
    char text[32];
    // Counts in millions of bytes: 12,345,678 gives " (12.3 MB)".
    std::snprintf(text, sizeof text, " (%.1f MB)", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

std::string NoteText(const std::string& input, const std::string& note)
{
    return "\"" + input + "\": " + note + ".";
}

ProgressTiming RunTiming()
{
    ProgressTiming timing;
    if (const char* text = std::getenv("ORTAVEL_PROGRESS_DELAY_MS")) {
        int milliseconds = 0;
        const char* end = text + std::strlen(text);
        // The whole text must be a number: "250ms", "-5" and an empty value leave the default
        // delay.
        if (const auto [at, error] = std::from_chars(text, end, milliseconds);
            error == std::errc() && at == end && milliseconds >= 0)
            timing.delay = std::chrono::milliseconds(milliseconds);
    }
    return timing;
}

ProgressLine::ProgressLine(bool enabled, std::vector<std::string> inputs, ProgressTiming timing)
    : m_inputs(std::move(inputs)), m_timing(timing), m_slots(std::make_unique<Slot[]>(m_inputs.size()))
{
    if (!enabled) return;
    // A thread that cannot be had (too little memory) costs the line, not
    // the run.
    try {
        // The thread uses the other members at once, so m_thread has to stay the last one
        // declared.
        m_thread = std::jthread([this](std::stop_token stop) { Show(stop); });
    } catch (const std::system_error&) {
    }
}

ProgressLine::~ProgressLine()
{
    // Joining comes before the last Clear; otherwise Show could draw the line again after it.
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    Clear();
}

StepProgress& ProgressLine::Start(std::size_t input, std::string what)
{
    Slot& slot = m_slots[input];
    {
        const std::lock_guard lock(m_mutex);
        slot.what = std::move(what);
    }
    // Set after the text, so that Show does not draw a newly started slot with no text.
    slot.running = true;
    return slot.progress;
}

StepProgress& ProgressLine::Next(std::size_t input, std::string what)
{
    StepProgress& progress = m_slots[input].progress;
    // A total of 0 reads as 0 % in Show, which may draw between these stores.
    progress.total = 0;
    progress.done = 0;
    progress.bytes = 0;
    return Start(input, std::move(what));
}

void ProgressLine::Finish(std::size_t input)
{
    m_slots[input].running = false;
}

std::unique_lock<std::mutex> ProgressLine::Clear()
{
    // A caller that drops the returned lock releases the mutex at once.
    std::unique_lock lock(m_mutex);
    if (m_shown) std::fputs("\r\x1b[K", stderr);
    m_shown = false;
    return lock;
}

void ProgressLine::Show(std::stop_token stop)
{
    const auto start = std::chrono::steady_clock::now();
    std::condition_variable_any wake;
    std::unique_lock lock(m_mutex);
    // First at the delay, then once a period.
    for (auto next = start + m_timing.delay;; next += m_timing.period) {
        // The predicate is always false, so a spurious wake-up draws nothing; the wait ends at the
        // time or on a stop request. The mutex is free while waiting.
        wake.wait_until(lock, stop, next, [] { return false; });
        if (stop.stop_requested()) return;
        for (std::size_t i = 0; i < m_inputs.size(); ++i) {
            const Slot& slot = m_slots[i];
            if (!slot.running) continue;
            const std::size_t total = slot.progress.total, done = slot.progress.done;
            // 3 of 8 gives 37; the clamp keeps the result at 100 or below.
            const int percent = total == 0 ? 0 : static_cast<int>(100 * std::min(done, total) / total);
            const std::string count =
                m_inputs.size() > 1 ? std::to_string(i + 1) + " of " + std::to_string(m_inputs.size()) + "  " : "";
            std::fprintf(stderr, "\r%s%s  %s%s  %d%%\x1b[K", count.c_str(), m_inputs[i].c_str(), slot.what.c_str(),
                         Moved(slot.progress.bytes).c_str(), percent);
            std::fflush(stderr);
            m_shown = true;
            break;
        }
    }
}
