// The world a fuzz target runs in: a scratch directory (in memory where /dev/shm is
// there) that is drive C: and the current directory, no other drive mapped, the
// virtual clock, the console model without a backend, and scripted exits.
#pragma once
#include <string>
#include <vector>

namespace lw::fuzz {

// Puts the scratch world in force, before each input: the replay test runs several
// targets in one process. Returns the directory's host path.
const std::string& scratch_enter();

// Host files of the scratch directory (or below it).
std::string scratch_path(const std::string& name);
void write_host(const std::string& path, const void* data, size_t size);
std::vector<unsigned char> read_host(const std::string& path);
// Empties a folder of the scratch directory, creating it when it is missing.
void fresh_folder(const std::string& path);

}  // namespace lw::fuzz
