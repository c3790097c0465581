/*
 * Formats picture metrics and texts as JSON, CSV and table rows. MetricsJson and MetricsCsv share
 * SsimRounded, so both show the same SSIM, while the table functions round further through Fixed.
 * RecordText makes any byte string valid UTF-8 before it goes into a record, and CsvField adds the
 * quoting that CSV needs on top. PrintRecord does not look at write errors; FinishRecords reports
 * them once at the end.
 */
#include "Records.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "Commands.h"

namespace {

// The length of the valid UTF-8 sequence at the start of the text, or 0: no
// overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t Utf8Sequence(std::string_view text)
{
    // Plain char may be signed, and then no byte from 0x80 up would pass the comparisons below.
    // The text must not be empty.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 followed by less than A0 would be overlong; ED followed by more than 9F would be a
        // surrogate, from U+D800 on.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 followed by less than 90 would be overlong; F4 followed by more than 8F would pass
        // U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off at the end of the text is refused before its
    // missing bytes are read.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

std::string Fixed(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

void PrintRecord(const Json& record)
{
    // The texts are valid UTF-8 (RecordText): nothing is replaced.
    std::printf("%s\n", record.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
}

bool FinishRecords()
{
    // fflush reports what was still buffered, ferror a write that failed earlier in the run.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    PrintError("cannot write to standard output.");
    return false;
}

std::string RecordText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = Utf8Sequence(text);
        if (length == 0) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[0]));
            out += hex;
            // Only one byte is dropped before trying again, so a cut-off E2 82 comes out as
            // \xE2\x82 and a valid character after it is kept.
            text.remove_prefix(1);
            continue;
        }
        // Without the doubling, a name that really contains the four characters \xFF would read
        // like an escaped byte.
        if (text[0] == '\\') out += '\\';
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::string RecordsHelp()
{
    return "  Numbers: PSNR in dB with every digit of the double (null in JSON, inf in CSV, for an identical "
           "channel), SSIM rounded to six decimals (1 only for identical pictures), changed as a share from 0 to "
           "1.\n"
           "  Texts: UTF-8; a backslash is doubled and each byte that is not UTF-8 is written \\xHH (two hex "
           "digits), so that undoing the two gives back any file name byte for byte.\n";
}

double SsimRounded(double ssim)
{
    const double rounded = std::round(ssim * 1e6) / 1e6;
    // 0.9999997 rounds to 1 and is written as 0.999999 instead.
    return rounded >= 1 && ssim < 1 ? 0.999999 : rounded;
}

std::string Number(double value)
{
    char text[32];
    // The shortest form of a double takes at most 24 characters, so the buffer suffices and the
    // result needs no error check.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string CsvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    // say "hi" becomes "say ""hi""".
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

Json MetricsJson(const PictureMetrics& m)
{
    // JSON has no number for infinity.
    const auto psnr = [](double value) { return std::isinf(value) ? Json(nullptr) : Json(value); };
    return {
        {"psnr", {{"r", psnr(m.psnr[0])}, {"g", psnr(m.psnr[1])}, {"b", psnr(m.psnr[2])}, {"all", psnr(m.psnrAll)}}},
        {"ssim",
         {{"r", SsimRounded(m.ssim[0])},
          {"g", SsimRounded(m.ssim[1])},
          {"b", SsimRounded(m.ssim[2])},
          {"all", SsimRounded(m.ssimAll)}}},
        {"max_error", {{"r", m.maxError[0]}, {"g", m.maxError[1]}, {"b", m.maxError[2]}}},
        {"changed", m.changed},
    };
}

std::string MetricsCsv(const PictureMetrics& m)
{
    std::string row;
    // The comma depends on the row having text already, so the first field must not be empty.
    const auto add = [&row](const std::string& field) { row += (row.empty() ? "" : ",") + field; };
    for (const double psnr : {m.psnr[0], m.psnr[1], m.psnr[2], m.psnrAll}) add(std::isinf(psnr) ? "inf" : Number(psnr));
    for (const double ssim : {m.ssim[0], m.ssim[1], m.ssim[2], m.ssimAll}) add(Number(SsimRounded(ssim)));
    for (const int e : m.maxError) add(std::to_string(e));
    add(Number(m.changed));
    return row;
}

std::string EmptyMetricsCsv()
{
    std::string commas;
    // The header's 12 names have 11 commas between them, which a CSV reader takes as 12 empty
    // fields.
    for (const char c : kMetricsCsvHeader)
        if (c == ',') commas += ',';
    return commas;
}

std::string Decibels(double psnr)
{
    return std::isinf(psnr) ? "inf" : Fixed("%.2f", psnr);
}

std::string TablePercent(double share)
{
    const std::string percent = Fixed("%.2f", share * 100);
    // A share of 0.99996 prints as "100.00" and becomes ">99.99%"; 0.00004 prints as "0.00" and
    // becomes "<0.01%".
    if (percent == "100.00" && share < 1) return ">99.99%";
    if (percent == "0.00" && share > 0) return "<0.01%";
    return percent + "%";
}

std::string MetricsTableHeader()
{
    char text[128];
    std::snprintf(text, sizeof text, "%8s %8s %8s %8s %7s %5s %5s %5s %8s", "PSNR R", "PSNR G", "PSNR B", "PSNR",
                  "SSIM", "max R", "max G", "max B", "changed");
    return text;
}

std::string MetricsTableRow(const PictureMetrics& m)
{
    // Four decimals for the eye, never 1.0000 for pictures that differ.
    std::string ssim = Fixed("%.4f", m.ssimAll);
    if (ssim == "1.0000" && m.ssimAll < 1) ssim = ">0.9999";
    char text[128];
    // The widths repeat those of MetricsTableHeader and must change together with them, or the
    // columns drift apart.
    std::snprintf(text, sizeof text, "%8s %8s %8s %8s %7s %5d %5d %5d %8s", Decibels(m.psnr[0]).c_str(),
                  Decibels(m.psnr[1]).c_str(), Decibels(m.psnr[2]).c_str(), Decibels(m.psnrAll).c_str(), ssim.c_str(),
                  m.maxError[0], m.maxError[1], m.maxError[2], TablePercent(m.changed).c_str());
    return text;
}
