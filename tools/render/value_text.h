#pragma once
// Parameter values in the forms users type, compared with the texts a plugin shows:
// "150", "150Hz", "150 Hz", "12k", "3ms", "0.6", "−3 dB" (a Unicode minus), "L 50".

#include <cstddef>
#include <optional>
#include <string>

namespace render {

// text with a Unicode minus (U+2212) as '-' and the blanks around it trimmed.
std::string plainText(const std::string& text);

// text lowercased, every blank left out: "LM Freq" is "lmfreq".
std::string lowercaseWithoutBlanks(const std::string& text);

// A number written with a decimal comma or a blank inside it ("-20,5", "-20 5",
// "-20,5dB"), which would otherwise read as its first part ("-20"): that part, and the
// text with a decimal point instead ("-20.5"); nothing for any other text.
struct MisreadNumber {
    std::string firstPart;
    std::string corrected;
};
std::optional<MisreadNumber> decimalPointFor(const std::string& text);

// "4:1" and "4 : 1", the way ratios are written: "4"; nothing for other texts.
std::optional<std::string> withoutRatioTail(const std::string& text);

// The words people use for a switch: on/yes/true (true) and off/no/false (false), in
// any case; nothing for other texts.
std::optional<bool> switchWord(const std::string& text);

// Letters to insert, delete or replace to turn a into b (Levenshtein distance).
size_t editDistance(const std::string& a, const std::string& b);

// Two texts that differ only in case and blanks: "eq > comp" and "EQ>Comp", "l50" and "L 50".
bool sameWords(const std::string& a, const std::string& b);

// A number with an optional metric prefix and unit: "12k" is 12 with scale 1000 and no
// unit, "3 ms" is 3 with scale 0.001 and unit "s", "-3 dB" is -3 in "db". The unit is
// lowercased; text after the unit is not allowed.
struct TypedNumber {
    double number = 0.0;
    double scale = 1.0;
    std::string unit;
};
std::optional<TypedNumber> readTypedNumber(const std::string& text);

// Whether what the user typed names the same value as a text the plugin shows: equal
// numbers in the same unit after their prefixes ("12k" = "12 kHz" = "12000 Hz"); a bare
// number is the shown number ("150" = "150 Hz", "0.6" = "0.6 s") or the value in the
// shown unit without its prefix ("12000" = "12 kHz").
bool sameValue(const TypedNumber& typed, const TypedNumber& shown);

// The numbers a display text shows, in order: "+4.0  +4.5 dB" has two, a band gain's knob
// position and its gain in dB.
int countNumbers(const std::string& text);
std::optional<double> nthNumber(const std::string& text, int n);

}  // namespace render
