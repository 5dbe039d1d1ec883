// INI text as the state files keep it: sections "[name]" or "[kind name]", lines
// "key = value", full-line comments with ';' or '#'. Entries keep their order; a key may
// repeat only where the reader allows it. Also the value forms that the state files and
// latchsim share: numbers, rates, yes or no, lists.
#pragma once
#include <string>
#include <vector>

namespace lw::sim {

struct IniEntry {
    std::string key;
    std::string value;
    int line;
};

struct IniSection {
    std::string name;
    std::vector<IniEntry> entries;
    int line;
};

// Appends the sections of text; false with why ("line 3: ...") at the first bad line.
bool ini_parse(const std::string& text, std::vector<IniSection>& sections, std::string& why);
std::string at_line(const IniEntry& entry);  // "line 7: ", to start a message with
// A value written into an INI line must come back as written.
bool ini_safe(const std::string& text);
std::string trim(const std::string& text);   // without leading and trailing blanks

// Unsigned, decimal or 0x hex (radix 0) or in the radix given, at most max; no blanks
// and no sign.
bool parse_unsigned(const std::string& text, unsigned long max, unsigned long& value,
                    int radix = 0);
// A fraction from 0 to 1.
bool parse_rate(const std::string& text, double& rate);
bool parse_yes_no(const std::string& text, bool& value);
const char* yes_no(bool value);
// Numbers as parse_unsigned takes them, separated by commas, or "none" for no number.
bool parse_number_list(const std::string& text, unsigned long max,
                       std::vector<unsigned long>& numbers);
std::string format_double(double value);      // nine significant digits
std::string format_hex(unsigned long value);  // "0x1F"

}  // namespace lw::sim
