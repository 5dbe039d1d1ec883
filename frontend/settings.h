// The settings file: I/O base digit, manufacturer and type index, two reserved lines.
#pragma once
#include <cstdint>
#include <string>

namespace lw {

extern uint16_t mfr_index;
extern uint16_t type_index;

// The file name DOS would give: argv[0]'s base name, upper case, extension ".DAT".
std::string settings_file_name(const char* program_path);
void settings_set_program(const char* program_path);
void settings_read();
void settings_write();

}  // namespace lw
