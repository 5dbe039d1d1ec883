// The simulated socket's state as any socket.ini and two image files beside it (the
// input: the text, a NUL, the first image's length in two bytes, low byte first, then
// both images). A state that does not load leaves an empty socket and one line that
// says why; a state that loads saves and loads again as the same socket.
#include <cstring>
#include <string>

#include "fuzz/scratch.h"
#include "fuzz/target.h"
#include "sim/store.h"

namespace {

using namespace lw::sim;

// What of a loaded socket the store keeps.
std::string kept(const SocketState& state) {
    std::string text = std::to_string(static_cast<int>(state.contents)) + " " +
                       std::to_string(state.card.base) + " " + board_name(state.card.board) +
                       "\n" + card_faults_ini(state.card.faults);
    if (!state.part) return text;
    Part& part = *state.part;
    text += part.type_name() + (part.damaged() ? " damaged\n" : "\n") + faults_ini(part.faults());
    for (const auto& [key, value] : part.state()) text += key + "=" + value + "\n";
    for (const Memory& memory : part.memories())
        text += memory.name + ":" + std::string(memory.bytes.begin(), memory.bytes.end()) + "\n";
    return text;
}

}  // namespace

LATCHWORK_FUZZ_TARGET(socket_ini) {
    using namespace lw;
    fuzz::scratch_enter();
    const std::string dir = fuzz::scratch_path("sim"), again = fuzz::scratch_path("sim-again");
    fuzz::fresh_folder(dir);
    fuzz::fresh_folder(again);
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t text_size = nul ? static_cast<size_t>(nul - data) : size;
    fuzz::write_host(dir + "/socket.ini", data, text_size);
    if (nul) {
        const uint8_t* images = nul + 1;
        size_t left = size - text_size - 1;
        size_t first = left >= 2 ? images[0] | size_t{images[1]} << 8 : 0;
        images += left >= 2 ? 2 : left;
        left -= left >= 2 ? 2 : left;
        if (first > left) first = left;
        fuzz::write_host(dir + "/a.bin", images, first);
        fuzz::write_host(dir + "/b.bin", images + first, left - first);
    }

    SocketState state;
    std::string why;
    if (!store_load(dir, state, why)) {
        fuzz::check(state.contents == SocketContents::Empty && !state.part,
                    "a state that did not load left something in the socket");
        fuzz::check(!why.empty() && why.find('\n') == std::string::npos,
                    "a state that did not load is not said in one line: " + why);
        return;
    }
    fuzz::check((state.contents == SocketContents::Inserted) == (state.part != nullptr),
                "a loaded socket's part does not match its contents");
    fuzz::check(store_save(again, state.contents, state.card, state.part.get(), why),
                "a loaded socket does not save: " + why);
    SocketState reloaded;
    fuzz::check(store_load(again, reloaded, why), "a saved socket does not load: " + why);
    fuzz::check(kept(reloaded) == kept(state), "a saved socket loads as another");
}
