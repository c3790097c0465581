// How the imaging core tells the user about a failure. The core knows no
// windows: the user interface installs a handler that shows a message box;
// until then messages go to standard error.
#pragma once

#include <functional>
#include <string>

using ReportHandler = std::function<void(const std::wstring& message)>;

// Installs the handler and gives back the one it replaces. An empty handler
// restores the default (standard error).
ReportHandler SetReportHandler(ReportHandler handler);

// Passes one message to the installed handler.
void ReportMessage(const std::wstring& message);
