#include "host/text.h"

#include <charconv>
#include <cstdlib>
#include <locale.h>

void copyText(char* dest, const char* src, size_t maxChars) {
    size_t n = 0;
    if (src) {
        while (n < maxChars && src[n] != '\0') {
            dest[n] = src[n];
            ++n;
        }
    }
    dest[n] = '\0';
}

TextWriter::TextWriter(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {
    if (capacity_ > 0) buffer_[0] = '\0';
}

void TextWriter::append(const char* s, size_t count) {
    if (capacity_ == 0) return;
    for (size_t i = 0; i < count && length_ + 1 < capacity_; ++i) buffer_[length_++] = s[i];
    buffer_[length_] = '\0';
}

TextWriter& TextWriter::text(const char* s) {
    size_t n = 0;
    while (s[n] != '\0') ++n;
    append(s, n);
    return *this;
}

TextWriter& TextWriter::fixed(double value, int32_t precision, bool showSign) {
    // Beyond 80 decimals the visible prefix no longer changes (the writers' buffers are
    // at most 64 bytes), so cap it to keep the scratch buffer small.
    if (precision < 0) precision = 6;
    if (precision > 80) precision = 80;
    char scratch[160];
    auto result = std::to_chars(scratch, scratch + sizeof scratch, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc{}) return *this;
    if (showSign && scratch[0] != '-') append("+", 1);
    append(scratch, static_cast<size_t>(result.ptr - scratch));
    return *this;
}

TextWriter& TextWriter::integer(long value) {
    char scratch[24];
    auto result = std::to_chars(scratch, scratch + sizeof scratch, value);
    append(scratch, static_cast<size_t>(result.ptr - scratch));
    return *this;
}

namespace {
// glibc always has the C locale built in; newlocale of "C" does not fail in practice,
// and if it ever did, text entry would refuse rather than read with the host's locale.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
}  // namespace

bool readLeadingNumber(const char* text, double& value) {
    locale_t locale = cLocale();
    if (!text || !locale) return false;
    char* end = nullptr;
    double parsed = strtod_l(text, &end, locale);
    if (end == text) return false;
    value = parsed;
    return true;
}
