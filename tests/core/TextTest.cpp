/*
 * Pins down the text helpers: UTF-8 to wide text and back, system error numbers as sentences, and
 * file extensions in lower case.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "Text.h"

namespace {

TEST(Text, Utf8RoundTripAndReplacementOfBadBytes)
{
    EXPECT_EQ(WidenUtf8("f\xC3\xA9nwo \xE5\x9B\xBE \xF0\x9F\x8E\xA8"), L"f\u00E9nwo \u56FE \U0001F3A8");
    EXPECT_EQ(NarrowToUtf8(L"f\u00E9nwo \u56FE \U0001F3A8"), "f\xC3\xA9nwo \xE5\x9B\xBE \xF0\x9F\x8E\xA8");
    // The literal is split because a b straight after \xFF would be read as another hex digit.
    EXPECT_EQ(WidenUtf8("a\xFF"
                        "b"),
              L"a\uFFFDb");
    EXPECT_EQ(WidenUtf8("\xC3"), L"\uFFFD");                      // cut short
    EXPECT_EQ(WidenUtf8("\xC0\xAF"), L"\uFFFD\uFFFD");            // overlong form
    // Each rejected byte gives its own replacement character, not one for the whole sequence.
    EXPECT_EQ(WidenUtf8("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");  // surrogate
}

TEST(Text, SystemErrorsInPlainWords)
{
    EXPECT_EQ(DescribeSystemError(ENOENT), "no such file.");
    EXPECT_EQ(DescribeSystemError(ENOTDIR), "no such file.");
    EXPECT_EQ(DescribeSystemError(EACCES), "permission denied.");
    EXPECT_EQ(DescribeSystemError(EISDIR), "it is a folder.");
    // This expectation depends on the C library's wording for EIO.
    EXPECT_EQ(DescribeSystemError(EIO), "input/output error.");  // the system's words, lower case
}

TEST(Text, LowerExtensionWithoutItsDot)
{
    // The first entry names std::pair so that the bare braces after it can take its type. A dot in
    // a folder name or at the start of a file name begins no extension.
    for (const auto& [name, extension] : {std::pair{"x/Picture.PNG", "png"},
                                          {"x.d/picture", ""},
                                          {"a.tar.GZ", "gz"},
                                          {".hidden", ""},
                                          {"trailing.", ""}})
        EXPECT_EQ(LowerExtension(name), extension) << name;
}

}  // namespace
