// The option texts: ExtOptions lines, numbers, durations and the small value
// parsers every reader of the records uses.
#include "engine/optionparse.h"

#include "engine/numtext.h"
#include "engine/optiondetail.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace engine {
namespace options {

// Narrows a half-open range [b, e) from both ends, so text that is all white space gives an empty
// string. The casts to unsigned char are needed because isspace is undefined for negative values,
// which bytes above 127 become where char is signed.
std::string trim(const std::string &s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return s.substr(b, e - b);
}

std::string lower(std::string s)
{
    for (char &c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// fmt must take exactly one string, since a is the only argument passed. snprintf cuts the result
// to 1023 characters and the terminator.
std::string format(const char *fmt, const std::string &a)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, fmt, a.c_str());
    return buf;
}

// Empty text counts as true, so a line "name=" read through here switches on just like a bare
// "name", which splitExtOptions gives the value "1". value is left alone when the text is refused.
bool parseBool(const std::string &text, bool &value)
{
    const std::string t = lower(trim(text));
    if (t.empty() || t == "1" || t == "true" || t == "yes" || t == "on") {
        value = true;
        return true;
    }
    if (t == "0" || t == "false" || t == "no" || t == "off") {
        value = false;
        return true;
    }
    // Any other number is true unless it is zero: "2" gives true, "0.0" gives false.
    double d = 0;
    if (parseNumber(t, d)) {
        value = d != 0;
        return true;
    }
    return false;
}

// Goes through parseNumber, so suffixes and fractions are accepted: "1.5M" gives 1500000 and "2.6"
// rounds to 3. The range is tested while the value is still a double, because the cast could not
// hold anything outside it.
bool parseInt(const std::string &text, int32_t &value)
{
    double d = 0;
    if (!parseNumber(text, d) || d < -2147483648.0 || d > 2147483647.0) {
        return false;
    }
    value = static_cast<int32_t>(std::llround(d));
    return true;
}

// A four-character code, or a number written as the tool accepts it.
bool parseTag(const std::string &text, uint32_t &tag)
{
    if (text.empty()) {
        tag = 0;
        return true;
    }
    char *end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 0);
    // The digit test turns away signs and leading blanks, which strtoul would accept. Numbers win
    // over codes, so "1234" is the number 1234 and not four characters; base 0 also reads "0x31"
    // as 49.
    if (end && *end == '\0' && !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        tag = static_cast<uint32_t>(n);
        return true;
    }
    if (text.size() != 4) {
        return false;
    }
    // The first character goes into the lowest byte: "DIVX" gives 0x58564944.
    tag = MKTAG(text[0], text[1], text[2], text[3]);
    return true;
}

// Display aspect as "N:M" or a decimal number.
bool parseAspect(const std::string &text, AVRational &aspect)
{
    const std::string t = trim(text);
    double value = 0;
    const size_t colon = t.find(':');
    if (colon != std::string::npos) {
        double n = 0;
        double d = 0;
        if (!parseNumber(t.substr(0, colon), n) || !parseNumber(t.substr(colon + 1), d) || d == 0) {
            return false;
        }
        value = n / d;
    } else if (!parseNumber(t, value)) {
        return false;
    }
    if (!(value > 0) || value > 1000) {
        return false;
    }
    // Keeping both terms within 255 brings rounded decimals back to the simple ratio: "16:9" and
    // "1.7778" both come out as 16/9.
    aspect = ff::av_d2q(value, 255);
    return aspect.num > 0 && aspect.den > 0;
}

} // namespace options

using namespace options;

// Works in two passes: the literal break marks become '\n' first, then the text is cut at each CR
// or LF. Pairs stay in the order given, and repeated names are all kept.
OptionList splitExtOptions(const std::string &text)
{
    // The literal "<CRLF>" is a line break too.
    std::string t;
    t.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        if (text.compare(pos, 6, "<CRLF>") == 0) {
            t += '\n';
            pos += 6;
        } else {
            t += text[pos++];
        }
    }
    OptionList result;
    size_t start = 0;
    // The empty line between the CR and LF of a pair is skipped below. After the last line, start
    // is t.size() + 1, which ends the loop.
    while (start <= t.size()) {
        size_t end = t.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = t.size();
        }
        std::string line = trim(t.substr(start, end - start));
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        // Only the first '=' splits, so a value may contain more of them: "--vf = a=b" gives the
        // name "vf" and the value "a=b".
        const size_t eq = line.find('=');
        std::string name = trim(line.substr(0, eq));
        std::string value = eq == std::string::npos ? "1" : trim(line.substr(eq + 1));
        while (!name.empty() && name[0] == '-') {
            name.erase(0, 1);
        }
        if (!name.empty()) {
            result.emplace_back(name, value);
        }
    }
    return result;
}

// Fails on empty text, unknown suffixes and trailing characters, and writes value only on success.
// "2MB" gives 2000000 and "1.5Ki" gives 1536.
bool parseNumber(const std::string &text, double &value)
{
    const std::string t = trim(text);
    if (t.empty()) {
        return false;
    }
    double v = 0;
    const char *end = readReal(t.c_str(), v);
    if (end == t.c_str()) {
        return false;
    }
    std::string rest = end;
    if (!rest.empty()) {
        const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        const bool binary = rest.size() > 1 && rest[1] == 'i';
        const double base = binary ? 1024.0 : 1000.0;
        double mul = 0;
        if (unit == 'K') {
            mul = base;
        } else if (unit == 'M') {
            mul = base * base;
        } else if (unit == 'G') {
            mul = base * base * base;
        } else {
            return false;
        }
        // A "B" may follow the unit, but nothing else may. The unit letter can be in either case,
        // while "i" and "B" are case-sensitive.
        rest.erase(0, binary ? 2 : 1);
        if (!rest.empty() && rest != "B") {
            return false;
        }
        v *= mul;
    }
    // from_chars also reads "inf" and "nan", and the multiplication can overflow, so the finished
    // value is what gets tested.
    if (!std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

// The sign is taken off once at the front and put back at the end, so it covers the whole time; a
// minus inside a later part is refused.
bool parseDuration(const std::string &text, int64_t &us)
{
    std::string t = trim(text);
    if (t.empty()) {
        return false;
    }
    bool negative = false;
    if (t[0] == '-') {
        negative = true;
        t.erase(0, 1);
    }
    double seconds = 0;
    size_t pos = 0;
    int parts = 0;
    while (true) {
        const size_t colon = t.find(':', pos);
        const std::string piece = t.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        double v = 0;
        const char *end = readReal(piece.c_str(), v);
        if (piece.empty() || end == piece.c_str() || (*end && std::string(end) != "s") || v < 0) {
            return false;
        }
        // Each further part moves the earlier ones up by a factor of 60: "1:02:03.5" runs 1, 62,
        // 3723.5 and ends as 3723500000 µs. Parts are not limited to 59, so "90:00" is 5400
        // seconds.
        seconds = seconds * 60 + v;
        ++parts;
        if (colon == std::string::npos) {
            break;
        }
        pos = colon + 1;
    }
    if (parts > 3) {
        return false;
    }
    us = static_cast<int64_t>(std::llround(seconds * 1000000.0)) * (negative ? -1 : 1);
    return true;
}

// Assigning a fresh record restores the initialisers in options.h, so a new field needs its
// default set only there.
void InitInputOptions(TInputOptions &options)
{
    options = TInputOptions();
}

void InitOutputOptions(TOutputOptions &options)
{
    options = TOutputOptions();
}

} // namespace engine
