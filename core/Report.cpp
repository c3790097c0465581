/*
 * Keeps one process-wide handler, empty at first, which installing swaps and reporting calls;
 * while it is empty, the message goes to stderr as one UTF-8 line.
 */
#include "Report.h"

#include <cstdio>
#include <utility>

#include "Text.h"

namespace {

ReportHandler& CurrentHandler()
{
    // Built on first use, so code running during static initialisation already finds it.
    static ReportHandler handler;
    return handler;
}

}  // namespace

ReportHandler SetReportHandler(ReportHandler handler)
{
    return std::exchange(CurrentHandler(), std::move(handler));
}

void ReportMessage(const std::wstring& message)
{
    if (const ReportHandler& handler = CurrentHandler()) {
        handler(message);
        return;
    }
    std::fprintf(stderr, "%s\n", NarrowToUtf8(message).c_str());
}
