/*
 * Prints each value rounded, then compares that text with the exact value, so that rounding alone
 * cannot claim a perfect or an empty result.
 */
#include "MetricsText.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Fixed(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string DecibelsText(double psnr)
{
    return std::isinf(psnr) ? "inf" : Fixed("%.2f", psnr);
}

std::string SsimText(double ssim)
{
    const std::string text = Fixed("%.4f", ssim);
    return text == "1.0000" && ssim < 1 ? ">0.9999" : text;
}

std::string ShareText(double share)
{
    // A share of 0.99996 rounds to 100.00 and one of 0.00004 to 0.00; both give way to a bound.
    const std::string percent = Fixed("%.2f", share * 100);
    if (percent == "100.00" && share < 1) return ">99.99%";
    if (percent == "0.00" && share > 0) return "<0.01%";
    return percent + "%";
}

int BitsPerPixel(const SamplingScheme& scheme)
{
    return 8 + scheme.nVertKeep * scheme.nHorzKeep;
}
