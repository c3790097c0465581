/*
 * Converts between UTF-8 and wide strings, and words system errors and file extensions for the
 * program. WidenUtf8 decodes and checks one sequence at a time, while NarrowToUtf8 hands each wide
 * character to AppendUtf8 as a whole code point. Both put kReplacement where a value is not valid
 * Unicode, so neither reports failure. The functions share no state.
 */
#include "Text.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    // Surrogates and values past the Unicode range have no UTF-8 form, so they are replaced before
    // a length is chosen.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 gives C3 A9: the top bits 3 join C0, the low six bits 29 join 80.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::wstring WidenUtf8(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        // The smallest code point that needs this length; C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1, cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07, minimum = 0x10000;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = IsContinuation(next);
            cp = (cp << 6) | (next & 0x3F);
        }
        valid = valid && cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!valid) {
            out += static_cast<wchar_t>(kReplacement);
            // Skipping one byte, not the claimed length, keeps good text after a broken sequence:
            // E2 82 41 gives two replacements, then "A".
            ++i;  // resynchronise on the next byte
            continue;
        }
        out += static_cast<wchar_t>(cp);
        i += length;
    }
    return out;
}

std::string NarrowToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    // Going through uint32_t turns a negative wchar_t into a value above 0x10FFFF, which
    // AppendUtf8 replaces.
    for (const wchar_t ch : text) AppendUtf8(out, static_cast<char32_t>(static_cast<std::uint32_t>(ch)));
    return out;
}

std::string DescribeSystemError(int error)
{
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "no such file.";
        case EACCES:
        case EPERM:
            return "permission denied.";
        case EISDIR:
            return "it is a folder.";
        default:
            break;
    }
    // The system's own words, in the lower case of the rest of the sentence.
    std::string text = std::strerror(error);
    // tolower is undefined for negative values other than EOF, hence the unsigned char.
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text + ".";
}

std::string LowerExtension(const std::filesystem::path& name)
{
    std::string extension = name.extension().string();
    // extension() keeps the dot and takes only the last part, so "a.tar.GZ" ends as "gz".
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}
