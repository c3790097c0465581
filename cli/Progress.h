// What a command tells on standard error while it works, besides its errors:
// a progress line on a terminal and notes about the pictures it read; both
// hidden by --quiet.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SchemeMeasure.h"

// Whether a run shows its progress: on a terminal, unless quiet.
bool ShowsProgress(bool quiet);

// A note about an input as printed: "IN": note.
std::string NoteText(const std::string& input, const std::string& note);

// How far one input's work has come: the counters of the percent, and the
// bytes a long read or write has moved so far (shown while not 0).
struct StepProgress : MeasureProgress {
    std::atomic<std::uint64_t> bytes{0};
};

// When the progress line first shows, and how often it is drawn again.
struct ProgressTiming {
    std::chrono::milliseconds delay{1000};
    std::chrono::milliseconds period{200};
};

// The timing of a run: the defaults, with the delay in milliseconds taken
// from ORTAVEL_PROGRESS_DELAY_MS when that is set (tests set 0, so that a
// short run shows its line too).
ProgressTiming RunTiming();

// The progress of a run, one line on standard error rewritten in place:
// "n of N" where there are several inputs (n the input shown, the first one
// still at work), the input, what is being done, the bytes moved, percent.
// Shown only when enabled (see ShowsProgress), and only once the run has
// taken the timing's delay. Every
// other line on standard error or output goes through Clear first, so the
// line never gets mixed into them; the line is cleared at the end.
class ProgressLine {
public:
    ProgressLine(bool enabled, std::vector<std::string> inputs, ProgressTiming timing = RunTiming());
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The input's work begins, or goes on with another step: `what` is shown
    // beside it, the counters give the percent.
    StepProgress& Start(std::size_t input, std::string what);
    // The input's work goes on with a step that counts from 0.
    StepProgress& Next(std::size_t input, std::string what);
    void Finish(std::size_t input);

    // Removes the line; the caller then writes under the lock it gives.
    std::unique_lock<std::mutex> Clear();

private:
    struct Slot {
        std::atomic<bool> running{false};
        std::string what;  // under m_mutex
        StepProgress progress;
    };

    void Show(std::stop_token stop);

    const std::vector<std::string> m_inputs;
    const ProgressTiming m_timing;
    std::unique_ptr<Slot[]> m_slots;
    std::mutex m_mutex;
    bool m_shown = false;
    std::jthread m_thread;
};
