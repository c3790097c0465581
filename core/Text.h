// Conversions between the wide strings the program shows and the UTF-8 bytes
// that file names and terminals use. Both directions are lenient: a byte or a
// code point that cannot be converted becomes U+FFFD instead of an error, so
// that a message about a badly named file can always be shown.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

std::wstring WidenUtf8(std::string_view text);
std::string NarrowToUtf8(std::wstring_view text);

// A system error number (errno) in plain words for the user, ending with a
// full stop: "no such file.", "permission denied.", "it is a folder.".
std::string DescribeSystemError(int error);

// The extension of a file name in lower case, without its dot: "png" for
// "x/Picture.PNG", empty for "x.d/picture".
std::string LowerExtension(const std::filesystem::path& name);
