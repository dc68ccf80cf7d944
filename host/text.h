#pragma once
// Texts without the process locale: hosts call setlocale(LC_ALL, ""), yet every text the
// plugin shows or reads must be the C-locale one ("-6.5", never "-6,5").

#include <cstddef>
#include <cstdint>

// Copies src up to its terminating zero, at most maxChars characters, and always writes a
// terminating zero after them (so at most maxChars + 1 bytes). A null src gives "".
void copyText(char* dest, const char* src, size_t maxChars);

// Appends printf-style pieces into a fixed buffer; like snprintf, output beyond the
// buffer is cut off and the text stays zero-terminated.
class TextWriter {
public:
    TextWriter(char* buffer, size_t capacity);

    TextWriter& text(const char* s);
    // "%.*f" (precision < 0 means 6, as printf); with showSign "%+.*f".
    TextWriter& fixed(double value, int32_t precision, bool showSign = false);
    // "%d".
    TextWriter& integer(long value);

    size_t length() const { return length_; }

private:
    void append(const char* s, size_t count);
    char* buffer_;
    size_t capacity_;
    size_t length_ = 0;
};

// Reads a number from the start of text as strtod does in the C locale (leading blanks,
// sign, decimal or hex digits, inf/nan). Returns false when no character was read.
bool readLeadingNumber(const char* text, double& value);
