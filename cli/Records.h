// How measurements are written: the table for people, JSON Lines and CSV for
// scripts. The numbers in JSON and CSV keep what they mean: PSNR to the last
// bit of the double, SSIM to the six decimals its arithmetic in floats
// supports; the table rounds for the eye, but never a share up to 100 % or
// down to 0 %, nor an SSIM up to 1, when they are not.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "Metrics.h"

using Json = nlohmann::ordered_json;

// One JSON object on one line of standard output (JSON Lines).
void PrintRecord(const Json& record);

// Flushes standard output at the end of the records; when it could not take
// them (a full disk, a closed pipe) says so and gives false.
bool FinishRecords();

// A text as JSON and CSV carry it: UTF-8 as it is, a backslash doubled, and
// each byte that is not part of valid UTF-8 written as \xHH (two upper-case
// hex digits), so that any file name can be recovered byte for byte.
std::string RecordText(std::string_view text);

// The help's lines on how numbers and texts are written in JSON and CSV.
std::string RecordsHelp();

// SSIM rounded to six decimals; a picture that is not identical never shows 1.
double SsimRounded(double ssim);

// The shortest text that reads back as the same double.
std::string Number(double value);

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string CsvField(std::string_view text);

// The metrics as JSON: "psnr", "ssim" (each "r", "g", "b", "all"),
// "max_error" ("r", "g", "b") and "changed". An infinite PSNR is null.
Json MetricsJson(const PictureMetrics& m);

// The same as CSV fields, in the order of kMetricsCsvHeader, with "inf" for
// an infinite PSNR, and no leading or trailing comma.
inline constexpr std::string_view kMetricsCsvHeader =
    "psnr_r,psnr_g,psnr_b,psnr_all,ssim_r,ssim_g,ssim_b,ssim_all,max_error_r,max_error_g,max_error_b,changed";
std::string MetricsCsv(const PictureMetrics& m);
// As many empty fields, for a row that has no metrics.
std::string EmptyMetricsCsv();

// A PSNR in dB with two decimals, "inf" for identical pictures.
std::string Decibels(double psnr);

// The table's columns of metrics: a header and one row, each without a line
// break. PSNR with two decimals ("inf" for identical pictures), SSIM with
// four, the share changed as a percentage with two.
std::string MetricsTableHeader();
std::string MetricsTableRow(const PictureMetrics& m);

// "93.75%", or ">99.99%" and "<0.01%" where two decimals would round to
// 100 % or 0 % a share that is neither.
std::string TablePercent(double share);
