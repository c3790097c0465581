// How operations outside the fixed class interfaces report failure: a value
// or the reason it could not be made, in words for the user. Nothing is
// thrown for an expected failure, and callers decide how to show it.
#pragma once

#include <expected>
#include <string>
#include <utility>

template <class T = void>
using Result = std::expected<T, std::string>;

// The failed result, with why: `return Failure("cannot open ...");`
inline std::unexpected<std::string> Failure(std::string why)
{
    return std::unexpected<std::string>(std::move(why));
}
