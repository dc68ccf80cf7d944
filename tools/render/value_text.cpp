/*
 * Turns typed values and a plugin's display texts into numbers and units that can be compared.
 * readTypedNumber cleans its input with plainText and splits it into a number, a prefix scale and
 * a lowercased unit; sameValue then compares two such results. decimalPointFor and
 * withoutRatioTail pick up spellings that readTypedNumber refuses, such as "-20,5" and "4:1". A
 * text that does not fit gives an empty optional, not an error, and no state is kept between
 * calls.
 */
#include "tools/render/value_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace render {

namespace {

constexpr const char* unicodeMinus = "\xE2\x88\x92";

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The metric prefixes that parameter texts use.
double prefixScale(char prefix) {
    // Zero means "not a prefix", which readTypedNumber tests for. Case matters, 'M' being a
    // million and 'm' a thousandth, so a text must not be lowercased before this lookup.
    switch (prefix) {
    case 'k': return 1e3;
    case 'M': return 1e6;
    case 'm': return 1e-3;
    default: return 0.0;
    }
}

// The tolerance is relative, so a scaled product such as 3 * 0.001 matches 0.003 despite rounding;
// zero equals only zero.
bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)); }

// strtod reads hexadecimal, "inf" and "nan" too; a typed value is a plain decimal.
bool startsAsDecimal(const char* text) {
    // One sign and one point at most are skipped: "-.5" passes, "inf" does not, and an empty text
    // stops at its terminator.
    if (*text == '+' || *text == '-') ++text;
    if (*text == '.') ++text;
    return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

}  // namespace

std::string lowercaseWithoutBlanks(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (!isBlank(c)) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<MisreadNumber> decimalPointFor(const std::string& text) {
    const std::string plain = plainText(text);
    const char* begin = plain.c_str();
    if (!startsAsDecimal(begin)) return std::nullopt;
    char* end = nullptr;
    std::strtod(begin, &end);
    const size_t numberEnd = size_t(end - begin);
    size_t next = numberEnd;
    // For "-20,5dB" numberEnd is 3, the comma moves next to 4, and the result is "-20" and
    // "-20.5dB". Without a comma or blank, next stays at numberEnd and nothing is returned. next
    // may equal the size, where a std::string yields a null character.
    if (plain[next] == ',') ++next;
    else while (next < plain.size() && isBlank(plain[next])) ++next;
    if (next == numberEnd || !std::isdigit(static_cast<unsigned char>(plain[next]))) return std::nullopt;
    return MisreadNumber {plain.substr(0, numberEnd), plain.substr(0, numberEnd) + "." + plain.substr(next)};
}

std::optional<std::string> withoutRatioTail(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || lowercaseWithoutBlanks(text.substr(colon + 1)) != "1")
        return std::nullopt;
    return plainText(text.substr(0, colon));
}

// An empty result differs from false, so callers must check that there is a value before reading
// it.
std::optional<bool> switchWord(const std::string& text) {
    const std::string word = lowercaseWithoutBlanks(text);
    if (word == "on" || word == "yes" || word == "true") return true;
    if (word == "off" || word == "no" || word == "false") return false;
    return std::nullopt;
}

size_t editDistance(const std::string& a, const std::string& b) {
    // One row of the table is enough: before pass i, row[j] is the distance from the first i - 1
    // letters of a to the first j of b. diagonal keeps the upper-left cell, which the pass has
    // already overwritten.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t substituted = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            diagonal = row[j];
            row[j] = std::min({substituted, row[j] + 1, row[j - 1] + 1});
        }
    }
    return row[b.size()];
}

std::string plainText(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, 3, unicodeMinus) == 0) {
            out += '-';
            at += 3;
        } else {
            out += text[at++];
        }
    }
    const size_t first = out.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \t") - first + 1);
}

bool sameWords(const std::string& a, const std::string& b) { return lowercaseWithoutBlanks(a) == lowercaseWithoutBlanks(b); }

std::optional<TypedNumber> readTypedNumber(const std::string& text) {
    const std::string plain = plainText(text);
    const char* begin = plain.c_str();
    if (!startsAsDecimal(begin)) return std::nullopt;
    char* end = nullptr;
    TypedNumber typed;
    typed.number = std::strtod(begin, &end);
    // strtod stops before an exponent that has no digits, so "5e" is refused while "1e3" reads as
    // 1000. A number too large for a double becomes infinite and is refused too.
    if (end == begin || !std::isfinite(typed.number) || (*end == 'e' || *end == 'E')) return std::nullopt;
    std::string rest(end);
    rest.erase(0, rest.find_first_not_of(" \t"));
    // "ms", "kHz", "k": a prefix is a prefix when a unit follows it or nothing does, so
    // "m" alone stays a unit ("3 m") and "dB" is never "deci-B".
    if (!rest.empty() && prefixScale(rest[0]) != 0.0 && (rest.size() == 1 || std::isalpha(static_cast<unsigned char>(rest[1])))) {
        const bool prefixAlone = rest.size() == 1;
        // "3 ms" leaves "ms": "s" is known, so the scale becomes 0.001 and the unit "s". "5 min"
        // keeps scale 1 and unit "min", as "in" is not known.
        const bool knownUnitAfter = !prefixAlone && (lowercaseWithoutBlanks(rest.substr(1)) == "hz" ||
                                                     lowercaseWithoutBlanks(rest.substr(1)) == "s");
        if (prefixAlone || knownUnitAfter) {
            typed.scale = prefixScale(rest[0]);
            rest.erase(0, 1);
        }
    }
    // A second number refuses the whole text: "+4.0  +4.5 dB" gives nothing here and needs
    // nthNumber.
    for (const char c : rest)
        if (!std::isalpha(static_cast<unsigned char>(c)) && !isBlank(c)) return std::nullopt;
    typed.unit = lowercaseWithoutBlanks(rest);
    return typed;
}

bool sameValue(const TypedNumber& typed, const TypedNumber& shown) {
    if (!typed.unit.empty() || typed.scale != 1.0) {
        // A prefix without a unit, as in "12k", skips this check and is compared by size alone.
        if (!typed.unit.empty() && typed.unit != shown.unit) return false;
        return nearlyEqual(typed.number * typed.scale, shown.number * shown.scale);
    }
    return nearlyEqual(typed.number, shown.number) || nearlyEqual(typed.number, shown.number * shown.scale);
}

std::optional<double> nthNumber(const std::string& text, int n) {
    const char* at = text.c_str();
    for (int found = 0; *at;) {
        // A digit is certain here, so strtod moves forward and the loop ends. n counts from zero.
        if (startsAsDecimal(at)) {
            char* end = nullptr;
            const double value = std::strtod(at, &end);
            if (found++ == n) return value;
            at = end;
        } else {
            ++at;
        }
    }
    return std::nullopt;
}

int countNumbers(const std::string& text) {
    // The loop tests whether a number was found, not its value, so a shown 0 counts as well.
    int count = 0;
    while (nthNumber(text, count)) ++count;
    return count;
}

}  // namespace render
