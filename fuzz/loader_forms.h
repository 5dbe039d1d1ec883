// The loaders' fuzz targets share one check: a file loads the same into the memory form
// and into the C:\BUFF.TMP form of the data buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend/loader.h"

namespace lw::fuzz {

using Loader = LoadResult (*)(const std::string& file_name, uint32_t load_address);

// The input's first byte picks the buffer size and the load address, the rest is the
// file. It is loaded into a buffer of 0xFF bytes in either form; both loads must give
// the same result, check sum and buffer bytes.
void load_in_both_forms(Loader load, const uint8_t* data, size_t size);

}  // namespace lw::fuzz
