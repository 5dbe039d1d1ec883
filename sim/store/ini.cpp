// INI text and the value forms of the state files.
#include "sim/store/ini.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lw::sim {

std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

bool ini_parse(const std::string& text, std::vector<IniSection>& sections, std::string& why) {
    int line_number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++line_number;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                why = "line " + std::to_string(line_number) + ": a section name needs [ and ]";
                return false;
            }
            sections.push_back({trim(line.substr(1, line.size() - 2)), {}, line_number});
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            why = "line " + std::to_string(line_number) + ": expected key = value";
            return false;
        }
        if (sections.empty()) {
            why = "line " + std::to_string(line_number) + ": a value before the first section";
            return false;
        }
        sections.back().entries.push_back(
            {trim(line.substr(0, equals)), trim(line.substr(equals + 1)), line_number});
    }
    return true;
}

std::string at_line(const IniEntry& entry) {
    return "line " + std::to_string(entry.line) + ": ";
}

bool ini_safe(const std::string& text) {
    return text.find('\n') == std::string::npos && text.find('\r') == std::string::npos &&
           trim(text) == text;
}

bool parse_unsigned(const std::string& text, unsigned long max, unsigned long& value, int radix) {
    // strtoul would also take blanks and a sign in front.
    unsigned char first = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    if (!(radix == 16 ? std::isxdigit(first) : std::isdigit(first))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long parsed = std::strtoul(text.c_str(), &end, radix);
    if (errno != 0 || *end != '\0' || parsed > max) return false;
    value = parsed;
    return true;
}

bool parse_rate(const std::string& text, double& rate) {
    if (text.empty()) return false;
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(parsed) || parsed < 0.0 || parsed > 1.0) return false;
    rate = parsed;
    return true;
}

bool parse_yes_no(const std::string& text, bool& value) {
    if (text == "yes") {
        value = true;
        return true;
    }
    if (text == "no") {
        value = false;
        return true;
    }
    return false;
}

const char* yes_no(bool value) { return value ? "yes" : "no"; }

bool parse_number_list(const std::string& text, unsigned long max, std::vector<unsigned long>& numbers) {
    numbers.clear();
    if (text == "none") return true;
    for (size_t pos = 0; pos <= text.size();) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        unsigned long number = 0;
        if (!parse_unsigned(trim(text.substr(pos, comma - pos)), max, number)) return false;
        numbers.push_back(number);
        pos = comma + 1;
    }
    return true;
}

std::string format_double(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string format_hex(unsigned long value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lX", value);
    return text;
}

}  // namespace lw::sim
