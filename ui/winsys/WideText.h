// The layer's wide texts (CString and its views) as Qt strings.
#pragma once

#include <QString>
#include <string_view>

inline QString ToQString(std::wstring_view text)
{
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}
