// Numbers in option texts and filter descriptions always use a point: the C
// library's strtod and printf follow LC_NUMERIC, which the user's locale may
// set to a comma.
#pragma once

#include <charconv>
#include <cstring>
#include <string>

namespace engine {

// Reads a real number at the start of text (an optional sign, digits, a point,
// an exponent). Returns the first character after it, or text when there is
// no number.
inline const char *readReal(const char *text, double &value)
{
    const char *begin = text;
    if (*begin == '+') {
        ++begin;
    }
    const auto res = std::from_chars(begin, begin + std::strlen(begin), value, std::chars_format::general);
    if (res.ec == std::errc::invalid_argument || (res.ec != std::errc() && res.ptr == begin)) {
        return text;
    }
    return res.ptr;
}

// The shortest text that reads back as the same value.
inline std::string realText(double value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

} // namespace engine
