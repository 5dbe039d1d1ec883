// Far memory: heap blocks counted against a budget, so a program meets a short far heap
// the way it did under DOS.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/dos.h"

namespace lw {

namespace {

constexpr uint64_t kDefaultFarHeap = 1048576;

struct FarHeap {
    bool budget_read = false;
    uint64_t budget = kDefaultFarHeap;
    uint64_t used = 0;
    std::unordered_map<uint8_t*, uint32_t> blocks;  // block -> size
};

FarHeap heap;

// LATCHWORK_FAR_HEAP: decimal or 0x hexadecimal bytes, optionally followed by K or M.
// Anything unreadable leaves the default.
uint64_t budget_from_environment() {
    const char* text = std::getenv("LATCHWORK_FAR_HEAP");
    if (!text || !*text) return kDefaultFarHeap;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (end == text || errno == ERANGE || *text == '-') return kDefaultFarHeap;
    uint64_t scale = 1;
    if (*end == 'K' || *end == 'k') {
        scale = 1024;
        ++end;
    } else if (*end == 'M' || *end == 'm') {
        scale = 1024 * 1024;
        ++end;
    }
    if (*end != '\0') return kDefaultFarHeap;
    constexpr uint64_t kMax = 0xFFFFFFFFu;
    return value > kMax / scale ? kMax : value * scale;
}

FarHeap& far_heap() {
    if (!heap.budget_read) {
        heap.budget = budget_from_environment();
        heap.budget_read = true;
    }
    return heap;
}

}  // namespace

uint32_t far_available() {
    FarHeap& h = far_heap();
    return static_cast<uint32_t>(h.budget - h.used);
}

uint8_t* far_alloc(uint32_t size) {
    FarHeap& h = far_heap();
    if (size == 0 || size > h.budget - h.used) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    if (!block) return nullptr;
    h.blocks[block] = size;
    h.used += size;
    return block;
}

uint8_t* far_realloc(uint8_t* block, uint32_t size) {
    if (!block) return far_alloc(size);
    FarHeap& h = far_heap();
    auto found = h.blocks.find(block);
    // A size of 0 is refused rather than freeing: a caller that reads nullptr as
    // "failed, old block kept" must not be left holding a freed block.
    if (found == h.blocks.end() || size == 0) return nullptr;
    uint32_t old_size = found->second;
    if (size > old_size && size - old_size > h.budget - h.used) return nullptr;
    auto* moved = static_cast<uint8_t*>(std::realloc(block, size));
    if (!moved) return nullptr;
    h.blocks.erase(found);
    h.blocks[moved] = size;
    h.used = h.used - old_size + size;
    return moved;
}

void far_free(uint8_t* block) {
    FarHeap& h = far_heap();
    auto found = h.blocks.find(block);
    if (found == h.blocks.end()) return;
    h.used -= found->second;
    h.blocks.erase(found);
    std::free(block);
}

void far_reset() {
    for (auto& [block, size] : heap.blocks) std::free(block);
    heap.blocks.clear();
    heap.used = 0;
    heap.budget = budget_from_environment();
    heap.budget_read = true;
}

}  // namespace lw
