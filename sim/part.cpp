// Injected part faults.
#include <algorithm>

#include "sim/part.h"

namespace lw::sim {

namespace {

// A well-mixed 32-bit hash (the finaliser of MurmurHash3) of seed and address, so that
// a seeded fault picks the same cells on every run.
uint32_t mix(uint32_t seed, uint32_t address) {
    uint32_t h = seed ^ (address * 0x9E3779B9u);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

}  // namespace

bool PartFaults::any() const {
    return dead || busy_stuck || !weak_cells.empty() || weak_rate > 0.0 || flip_rate > 0.0 ||
           protected_sectors != 0;
}

bool PartFaults::weak(uint32_t address) const {
    if (std::find(weak_cells.begin(), weak_cells.end(), address) != weak_cells.end()) return true;
    if (weak_rate <= 0.0) return false;
    return mix(weak_seed, address) < weak_rate * 4294967296.0;
}

}  // namespace lw::sim
