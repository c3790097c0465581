#include "DecoderMessages.h"

#include <QLoggingCategory>
#include <QString>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

thread_local DecoderMessages* t_current = nullptr;
QtMessageHandler g_previous = nullptr;

// Qt's image readers log under qt.gui.imageio (libpng through Qt's PNG
// handler) and qt.gui.imageio.jpeg (libjpeg).
bool FromImageReaders(const QMessageLogContext& context)
{
    return context.category != nullptr && std::string_view(context.category).starts_with("qt.gui.imageio");
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (t_current != nullptr && FromImageReaders(context)) {
        t_current->Keep(message.toStdString());
        return;
    }
    if (g_previous != nullptr) {
        g_previous(type, context, message);
        return;
    }
    // Qt's own handler, which installing ours has replaced: its line on
    // standard error.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type == QtFatalMsg) std::abort();
}

void InstallOnce()
{
    static std::once_flag installed;
    std::call_once(installed, [] { g_previous = qInstallMessageHandler(Handle); });
}

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.starts_with(start);
}

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// libjpeg's warnings about the coded data (its JWRN_ messages that mean
// data is missing or damaged), and libpng's about the image data.
bool TellsOfDamage(std::string_view message)
{
    if (StartsWith(message, "Corrupt JPEG data")) return !Contains(message, "ICC");  // a profile loses no pixel
    if (StartsWith(message, "Premature end of JPEG file") || StartsWith(message, "Inconsistent progression"))
        return true;
    if (StartsWith(message, "libpng"))
        for (const std::string_view part : {"IDAT", "image data", "compressed data", "data check", "Read Error"})
            if (Contains(message, part)) return true;
    return false;
}

}  // namespace

DecoderMessages::DecoderMessages() : m_outer(t_current)
{
    InstallOnce();
    t_current = this;
}

DecoderMessages::~DecoderMessages()
{
    t_current = m_outer;
}

DecoderMessages::Verdict DecoderMessages::Judge() const
{
    Verdict verdict;
    for (const std::string& message : m_messages) {
        if (verdict.damage.empty() && TellsOfDamage(message))
            verdict.damage = message;
        else
            verdict.others.push_back(message);
    }
    return verdict;
}
