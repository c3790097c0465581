/*
 * Holds the table of named conversions and the word lists of their options, and translates both
 * ways between a user's words and a Conversion. Forward, ParseConversion finds the name, turns
 * each option word into an index, and uses that index in the value array running parallel to the
 * word list. Backward, WordsOf searches the same tables for the entry and words that would give a
 * Conversion, and DescribeConversion puts them into a caption. Everything shared is constant, so
 * calls need no order, and the string views handed out point at literals that live as long as the
 * program.
 */
#include "ConversionNames.h"

#include <array>
#include <utility>
#include <vector>

namespace {

// The defaults of the conversions that take options. Each must agree with the first word of its
// option's list (limited, triangle, left), which the header promises is the default.
constexpr Conversion Video(ColourMatrix matrix)
{
    return {
        matrix, CodeRange::Limited, Arithmetic::Double, Downsampler::Triangle, Upsampler::Bilinear, ChromaSiting::Left};
}

constexpr Conversion kJpeg{ColourMatrix::Bt601,  CodeRange::Full,      Arithmetic::Libjpeg,
                           Downsampler::Libjpeg, Upsampler::Replicate, ChromaSiting::Centre};
// Differs from kJpeg in the upsampler alone, so WordsOf can tell the two apart only by comparing
// whole conversions.
constexpr Conversion kJpegSmooth{ColourMatrix::Bt601,  CodeRange::Full,         Arithmetic::Libjpeg,
                                 Downsampler::Libjpeg, Upsampler::LibjpegFancy, ChromaSiting::Centre};

// The order here is the order in messages and help, and classic must stay first. Entries that take
// options must differ from each other in matrix or arithmetic, because WordsOf settles on the
// first that agrees in both.
constexpr std::array kNamed{
    NamedConversion{"classic",
                    "the program's own analogue YUV conversion: results truncated and stored modulo 256 (strong "
                    "colours wrap around), one sample kept per block and repeated over it on the way back",
                    false, kClassicConversion},
    NamedConversion{"jpeg",
                    "JPEG as libjpeg-turbo makes it: BT.601 weights in full range in its fixed-point arithmetic, "
                    "each block averaged, each pixel given its block's sample on the way back",
                    false, kJpeg},
    NamedConversion{"jpeg-smooth",
                    "JPEG as libjpeg-turbo decodes it by default: jpeg with its smoothing (\"fancy\") upsampling, "
                    "which blends each pixel's chroma with the nearest neighbouring sample",
                    false, kJpegSmooth},
    NamedConversion{"bt601",
                    "standard-definition video (BT.601 weights), computed exactly and rounded once; by default "
                    "studio range, chroma filtered by a triangle and sited left, rebuilt bilinearly",
                    true, Video(ColourMatrix::Bt601)},
    NamedConversion{"bt709", "high-definition video (BT.709 weights), otherwise as bt601", true,
                    Video(ColourMatrix::Bt709)},
    NamedConversion{"bt2020",
                    "ultra-high-definition video (BT.2020 weights, non-constant luminance), otherwise as bt601", true,
                    Video(ColourMatrix::Bt2020)},
};

constexpr std::array kRanges{
    OptionChoice{"limited", "studio range: Y from 16 to 235, Cb and Cr from 16 to 240"},
    OptionChoice{"full", "full range: 0 to 255 for all three"},
};
constexpr std::array kFilters{
    OptionChoice{"triangle", "a triangle filter on the way down, bilinear on the way back"},
    OptionChoice{"box", "the mean of each block on the way down, repeated over it on the way back"},
};
constexpr std::array kSitings{
    OptionChoice{"left", "with the left column of its block, between its rows (MPEG-2, H.264)"},
    OptionChoice{"centre", "in the middle of its block (JPEG, MPEG-1)"},
    OptionChoice{"top-left", "on the top-left pixel of its block (BT.2020, HEVC)"},
};

// The value of each option word, in the order of the choice lists.
constexpr std::array kRangeValues{CodeRange::Limited, CodeRange::Full};
// Only the downsampler is listed; the upsampler that goes with it is set in ParseConversion and
// checked in WordsOf. A word added to a choice list needs its value at the same place here, since
// an index found in one array is used unchecked in the other.
constexpr std::array kFilterValues{Downsampler::Triangle, Downsampler::Box};
constexpr std::array kSitingValues{ChromaSiting::Left, ChromaSiting::Centre, ChromaSiting::TopLeft};

// "a, b or c" (or "a, b and c").
std::string Join(const std::vector<std::string_view>& words, std::string_view last = " or ")
{
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The last separator replaces the comma: three words give "a, b or c", two give "a or b",
        // and a single word gets none.
        if (i > 0) list += i + 1 == words.size() ? last : ", ";
        list += words[i];
    }
    return list;
}

// The index of a word among an option's choices.
std::optional<std::size_t> IndexOf(ConversionOption option, std::string_view word)
{
    const auto choices = OptionChoices(option);
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].word == word) return i;
    return std::nullopt;
}

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// The named conversions that take options: "bt601, bt709 and bt2020".
std::string TakingOptions()
{
    std::vector<std::string_view> names;
    for (const NamedConversion& n : kNamed)
        if (n.takesOptions) names.push_back(n.name);
    return Join(names, " and ");
}

// The word of an option given, checked against its choices.
Result<std::optional<std::size_t>> OptionIndex(ConversionOption option, const std::optional<std::string_view>& word)
{
    // Three outcomes: a failure for an unknown word, a success holding an empty optional for an
    // option not given, and a success holding the index otherwise.
    if (!word) return std::optional<std::size_t>{};
    if (const auto index = IndexOf(option, *word)) return index;
    return Failure("unknown " + std::string(OptionName(option)) + " " + Quoted(*word) + ": choose " +
                   OptionChoiceList(option) + ".");
}

// A template because each value array has its own type. The "?" is for a value that no word stands
// for, such as the libjpeg downsampler; WordsOf rules that out before it asks.
template <typename Values>
std::string_view WordFor(ConversionOption option, const Values& values, typename Values::value_type value)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) return OptionChoices(option)[i].word;
    return "?";
}

}  // namespace

std::span<const NamedConversion> ConversionNames()
{
    return kNamed;
}

std::string_view OptionName(ConversionOption option)
{
    switch (option) {
        case ConversionOption::Range:
            return "range";
        case ConversionOption::Filter:
            return "filter";
        case ConversionOption::Siting:
            return "siting";
    }
    return "?";
}

std::span<const OptionChoice> OptionChoices(ConversionOption option)
{
    switch (option) {
        case ConversionOption::Range:
            return kRanges;
        case ConversionOption::Filter:
            return kFilters;
        case ConversionOption::Siting:
            return kSitings;
    }
    // Reached only by a value outside the enumeration; the empty list then makes every word
    // unknown.
    return {};
}

std::string_view OptionDescription(ConversionOption option)
{
    switch (option) {
        case ConversionOption::Range:
            return "the codes Y, Cb and Cr take";
        case ConversionOption::Filter:
            return "how the chroma is thinned out and brought back";
        case ConversionOption::Siting:
            return "where each chroma sample sits among the pixels it stands for (triangle filter only)";
    }
    return "?";
}

std::string ConversionNameList()
{
    std::vector<std::string_view> names;
    for (const NamedConversion& n : kNamed) names.push_back(n.name);
    return Join(names);
}

std::string OptionChoiceList(ConversionOption option)
{
    std::vector<std::string_view> words;
    for (const OptionChoice& c : OptionChoices(option)) words.push_back(c.word);
    return Join(words);
}

Result<Conversion> ParseConversion(const ConversionChoice& choice)
{
    const NamedConversion* named = nullptr;
    for (const NamedConversion& n : kNamed)
        if (n.name == choice.name) named = &n;
    if (named == nullptr)
        return Failure("unknown conversion " + Quoted(choice.name) + ": choose " + ConversionNameList() + ".");

    // Words are checked before whether the conversion takes options at all, so jpeg with a
    // misspelt range is told of the unknown word first. Each error is wrapped anew because the
    // result types differ.
    const auto range = OptionIndex(ConversionOption::Range, choice.range);
    if (!range) return Failure(range.error());
    const auto filter = OptionIndex(ConversionOption::Filter, choice.filter);
    if (!filter) return Failure(filter.error());
    const auto siting = OptionIndex(ConversionOption::Siting, choice.siting);
    if (!siting) return Failure(siting.error());

    const std::pair<ConversionOption, bool> given[] = {{ConversionOption::Range, range->has_value()},
                                                       {ConversionOption::Filter, filter->has_value()},
                                                       {ConversionOption::Siting, siting->has_value()}};
    // The first option given, in the order range, filter, siting, is the one named: "the jpeg
    // conversion takes no range: only bt601, bt709 and bt2020 do."
    for (const auto& [option, isGiven] : given)
        if (isGiven && !named->takesOptions)
            return Failure("the " + std::string(named->name) + " conversion takes no " +
                           std::string(OptionName(option)) + ": only " + TakingOptions() + " do.");

    Conversion c = named->conversion;
    // The first star opens the Result, the second the optional. The test is for presence, not
    // value, so index 0 ("limited") counts as given.
    if (*range) c.range = kRangeValues[**range];
    // Only box needs work, as the table's entries already hold the triangle pair. Both halves
    // change together, or WordsOf would not recognise the outcome. Thus bt709 with full and box
    // becomes Bt709, Full, Box and Replicate, its siting left at the default.
    if (*filter && kFilterValues[**filter] == Downsampler::Box) {
        if (*siting) return Failure("the box filter takes no siting: only the triangle filter does.");
        c.downsampler = Downsampler::Box;
        c.upsampler = Upsampler::Replicate;
    }
    if (*siting) c.siting = kSitingValues[**siting];
    return c;
}

std::optional<ConversionWords> WordsOf(const Conversion& c)
{
    for (const NamedConversion& n : kNamed) {
        if (!n.takesOptions) {
            // Without options nothing may vary, so every field has to match.
            if (n.conversion == c) return ConversionWords{n.name, {}, {}, {}};
            continue;
        }
        // The arithmetic matters as much as the matrix: jpeg and bt601 share Bt601 and differ
        // here.
        if (c.matrix != n.conversion.matrix || c.arithmetic != n.conversion.arithmetic) continue;
        const bool box = c.downsampler == Downsampler::Box && c.upsampler == Upsampler::Replicate;
        const bool triangle = c.downsampler == Downsampler::Triangle && c.upsampler == Upsampler::Bilinear;
        // A mixed pair, such as triangle down and replicate up, has no filter word. No later entry
        // could fit either, so the search ends.
        if (!box && !triangle) return std::nullopt;
        ConversionWords words{n.name, WordFor(ConversionOption::Range, kRangeValues, c.range),
                              WordFor(ConversionOption::Filter, kFilterValues, c.downsampler), std::nullopt};
        // Siting stays empty for box, so that these words, given back to ParseConversion, are
        // accepted.
        if (triangle) words.siting = WordFor(ConversionOption::Siting, kSitingValues, c.siting);
        return words;
    }
    return std::nullopt;
}

std::string DescribeConversion(const Conversion& c)
{
    const auto words = WordsOf(c);
    if (!words) return "a conversion of its own";
    std::string text(words->name);
    // WordsOf fills range and filter together or not at all, so this one test covers both.
    if (!words->range) return text;
    text += " (" + std::string(*words->range) + " range, " + std::string(*words->filter) + " filter";
    if (words->siting) text += ", " + std::string(*words->siting) + " siting";
    return text + ")";
}
