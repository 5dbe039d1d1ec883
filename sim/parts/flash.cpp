// The flash part on the socket: supply checks, bus cycles from pin edges, data outputs,
// the cells with their NOR semantics, protection and injected faults.
#include "sim/parts/flash.h"

#include <bit>
#include <cstdio>
#include <strings.h>
#include <utility>

namespace lw::sim {

namespace {

// VSS counts as ground within this much of 0 V.
constexpr double kGroundToleranceV = 0.3;

// splitmix64: one well-mixed value per read, so a seeded flip rate picks the same reads
// on every run.
uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::string volts(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f V", v);
    return text;
}

class FlashPart final : public Part, private FlashPlanner {
public:
    explicit FlashPart(const FlashType& type)
        : type_(type), name_(type.name), sector_shift_(flash_sector_shift(type)) {
        memories_.push_back(Memory{.name = "flash",
                                   .bytes = std::vector<uint8_t>(type.size, 0xFF),
                                   .erased = 0xFF});
    }

    const std::string& type_name() const override { return name_; }
    int pin_count() const override { return 32; }

    void attach(PartPins* pins) override {
        power_down();  // releases the outputs on the socket it leaves
        pins_ = pins;
        if (!pins_) return;
        ce_ = pins_->level(flash_pin::ce);
        we_ = pins_->level(flash_pin::we);
        settle();
    }

    void pins_changed(PinMask) override { settle(); }
    void update() override { tick(); }

    std::vector<Memory>& memories() override { return memories_; }

    std::map<std::string, std::string> state() const override {
        std::string bits;
        for (int sector = 7; sector >= 0; --sector) bits += (protect_ >> sector) & 1 ? '1' : '0';
        return {{"protect", bits}};
    }

    bool set_state(const std::string& name, const std::string& value) override {
        if (name != "protect") return false;
        uint8_t mask = 0;
        if (!parse_protect(value, mask)) return false;
        if (mask != protect_) dirty_ = true;
        protect_ = mask;
        return true;
    }

    bool damaged() const override { return damaged_; }
    // The socket calls this when a supply drives a pin beyond max_voltage; the store
    // when it restores a part. Damage stops any operation and all later writes.
    void set_damaged(bool damaged) override {
        if (damaged == damaged_) return;
        dirty_ = true;
        damaged_ = damaged;
        if (!damaged_) return;
        state_ = FlashState{};
        write_open_ = false;
        if (pins_) pins_->fault(name_ + " damaged: " + overstress());
    }
    PartFaults& faults() override { return faults_; }
    bool dirty() const override { return dirty_; }
    void clear_dirty() override { dirty_ = false; }

    double max_voltage(int part_pin) const override {
        if (part_pin == flash_pin::vcc) return type_.vcc_abs_max_mv / 1000.0;
        if (part_pin == flash_pin::a9 || part_pin == flash_pin::oe)
            return type_.high_voltage_abs_max_mv / 1000.0;
        return type_.input_abs_max_mv / 1000.0;
    }
    int sector_count() const override { return 8; }

private:
    // ---- FlashPlanner: what these cells make of an operation ----
    FlashOutcome program(uint32_t address, uint8_t data) const override {
        if (faults_.busy_stuck) return {kFlashNever, false};
        if (is_protected(address)) return {type_.protected_program_us, false};
        const uint8_t cell = cells()[address];
        const bool needs_erase = (data & ~cell) != 0;           // a 1 over a 0
        const bool cell_stuck = faults_.weak(address) && (cell & ~data) != 0;
        if (needs_erase || cell_stuck) return {type_.program_max_us, true};
        return {type_.program_typ_us, false};
    }

    FlashOutcome erase(uint8_t sectors, bool whole_chip) const override {
        if (faults_.busy_stuck) return {kFlashNever, false};
        const uint8_t live = sectors & ~effective_protect();
        if (live == 0) return {type_.protected_erase_us, false};
        const uint64_t count = static_cast<uint64_t>(std::popcount(live));
        bool stuck = false;
        for_each_cell(live, [&](uint32_t a) { stuck = stuck || cell_cannot_erase(a); });
        if (stuck)
            return {whole_chip ? type_.chip_erase_max_us : count * type_.sector_erase_max_us, true};
        return {whole_chip ? type_.chip_erase_typ_us : count * type_.sector_erase_typ_us, false};
    }

    // ---- the cells ----
    const std::vector<uint8_t>& cells() const { return memories_.front().bytes; }
    std::vector<uint8_t>& cells() { return memories_.front().bytes; }

    uint8_t effective_protect() const {
        return static_cast<uint8_t>(protect_ | faults_.protected_sectors);
    }
    bool is_protected(uint32_t address) const {
        return (effective_protect() >> ((address >> sector_shift_) & 7)) & 1;
    }
    bool cell_cannot_erase(uint32_t address) const {
        return cells()[address] != 0xFF && faults_.weak(address);
    }

    template <typename Fn>
    void for_each_cell(uint8_t sectors, Fn fn) const {
        const uint32_t sector_size = 1u << sector_shift_;
        for (uint32_t sector = 0; sector < 8; ++sector) {
            if (!((sectors >> sector) & 1)) continue;
            for (uint32_t a = sector * sector_size; a < (sector + 1) * sector_size; ++a) fn(a);
        }
    }

    // Programming can only clear bits; protected sectors and weak cells keep theirs.
    void apply(FlashEffect effect, const FlashState& operation) {
        std::vector<uint8_t>& bytes = cells();
        if (effect == FlashEffect::program) {
            const uint32_t a = operation.address & (type_.size - 1);
            if (is_protected(a) || faults_.weak(a)) return;
            const uint8_t value = bytes[a] & operation.data;
            if (value != bytes[a]) dirty_ = true;
            bytes[a] = value;
        } else if (effect == FlashEffect::erase) {
            for_each_cell(operation.sectors & ~effective_protect(), [&](uint32_t a) {
                if (bytes[a] == 0xFF || faults_.weak(a)) return;
                bytes[a] = 0xFF;
                dirty_ = true;
            });
        }
    }

    // ---- supplies ----
    double voltage(int pin) const { return pins_->voltage(pin); }
    static int millivolts(double v) { return static_cast<int>(v * 1000.0 + (v < 0 ? -0.5 : 0.5)); }

    struct Supply {
        bool alive;      // the command register and embedded algorithms run (VCC >= VLKO)
        bool answering;  // outputs answer (VCC inside the operating range)
    };
    Supply supply() const {
        const double vss = voltage(flash_pin::vss);
        // A pull-up on the supply pin cannot power the part: only a supply counts.
        const int vcc = pins_->supplied(flash_pin::vcc) ? millivolts(voltage(flash_pin::vcc)) : 0;
        const bool ground = vss < kGroundToleranceV && vss > -kGroundToleranceV;
        const bool on = !faults_.dead && ground;
        return {on && vcc >= type_.vlko_mv,
                on && vcc >= type_.vcc_min_mv && vcc <= type_.vcc_max_mv};
    }

    // Which supplied pin is beyond its rating, as the damage record says: the supply and
    // high-voltage pins first, as the likeliest.
    std::string overstress() const {
        std::vector<int> order = {flash_pin::vcc, flash_pin::a9, flash_pin::oe};
        for (int pin = 1; pin <= 32; ++pin)
            if (pin != flash_pin::vcc && pin != flash_pin::a9 && pin != flash_pin::oe)
                order.push_back(pin);
        for (int pin : order) {
            const double v = voltage(pin);
            if (!pins_->supplied(pin) || millivolts(v) <= millivolts(max_voltage(pin))) continue;
            const std::string what = pin == flash_pin::vcc ? "VCC"
                                   : pin == flash_pin::a9  ? "A9"
                                   : pin == flash_pin::oe  ? "OE#"
                                                           : "pin " + std::to_string(pin);
            return what + " at " + volts(v) + " above its absolute maximum " +
                   volts(max_voltage(pin));
        }
        return "a pin beyond its absolute maximum";
    }

    // ---- bus ----
    uint32_t sampled_address() const {
        uint32_t address = 0;
        for (size_t i = 0; i < flash_pin::address.size(); ++i)
            if (pins_->level(flash_pin::address[i])) address |= 1u << i;
        return address & (type_.size - 1);  // lines above the part's size are not connected
    }
    uint8_t sampled_data() const {
        uint8_t data = 0;
        for (size_t i = 0; i < flash_pin::data.size(); ++i)
            if (pins_->level(flash_pin::data[i])) data |= static_cast<uint8_t>(1u << i);
        return data;
    }
    bool a9_at_vid() const {
        const int mv = millivolts(voltage(flash_pin::a9));
        return mv >= type_.vid_min_mv && mv <= type_.vid_max_mv;
    }

    // Power lost or part removed: the command register resets and an embedded operation
    // stops where it is, leaving the cells as they were.
    void power_down() {
        state_ = FlashState{};
        alive_ = false;
        write_open_ = false;
        if (reading_ && pins_) release_outputs();
        reading_ = false;
    }

    void step(const FlashStep& s) {
        const FlashState operation = state_;
        state_ = s.state;
        apply(s.effect, operation);
    }

    // Pins or supplies changed: supplies first, then the bus edges, then the outputs.
    void settle() {
        if (!pins_ || settling_) return;
        settling_ = true;
        const Supply power = supply();
        if (!power.alive && alive_) power_down();  // it powers up again reading array data
        alive_ = power.alive;
        answering_ = power.answering;
        const uint64_t now = pins_->now_us();
        if (alive_) step(flash_advance(state_, now, *this));
        settled_us_ = now;

        const bool ce = pins_->level(flash_pin::ce);
        const bool oe = pins_->level(flash_pin::oe);
        const bool we = pins_->level(flash_pin::we);
        // A write cycle runs while CE# and WE# are both low: the address is latched on
        // the later falling edge, the data on the earlier rising edge. OE# low at any
        // time during the cycle inhibits it.
        const bool selected = !ce && !we;
        const bool was_selected = !ce_ && !we_;
        if (selected && !was_selected) {
            write_open_ = oe;
            write_address_ = sampled_address();
        } else if (selected && !oe) {
            write_open_ = false;
        } else if (!selected && was_selected && write_open_) {
            write_open_ = false;
            if (alive_ && !damaged_)
                step(flash_write(state_, write_address_, sampled_data(), now, sector_shift_, *this));
        }
        ce_ = ce;
        we_ = we;
        const bool enabled = answering_ && !ce && !oe && we;
        drive_outputs(enabled ? sampled_address() : 0, enabled);
        settling_ = false;
    }

    // Only time moves between pin changes: let due operations end and refresh a read.
    void tick() {
        if (!pins_ || settling_) return;
        const uint64_t now = pins_->now_us();
        if (now == settled_us_) return;
        settled_us_ = now;
        if (!alive_) return;
        settling_ = true;
        step(flash_advance(state_, now, *this));
        if (reading_) drive_outputs(read_address_, true);
        settling_ = false;
    }

    void drive_outputs(uint32_t address, bool enabled) {
        if (!enabled) {
            if (reading_) release_outputs();
            reading_ = false;
            return;
        }
        const bool new_cycle = !reading_;
        if (new_cycle) ++read_count_;  // DQ6 toggles once per OE# or CE# read cycle
        if (new_cycle || address != read_address_) roll_flip();
        reading_ = true;
        read_address_ = address;
        const uint8_t value = output(address);
        if (new_cycle || value != driven_) {
            for (size_t i = 0; i < flash_pin::data.size(); ++i)
                pins_->drive(flash_pin::data[i], (value >> i) & 1);
            driven_ = value;
        }
    }

    void release_outputs() {
        for (int pin : flash_pin::data) pins_->drive(pin, -1);
    }

    uint8_t output(uint32_t address) const {
        if (flash_shows_status(state_.mode))
            return flash_status(state_, address, read_count_, sector_shift_, type_.toggle_bit2);
        const bool hardware_autoselect = a9_at_vid() && !pins_->level(flash_pin::address[6]);
        if (hardware_autoselect || state_.mode == FlashMode::autoselect)
            return flash_autoselect_code(type_, address, effective_protect());
        return cells()[address] ^ flip_mask_;
    }

    // A seeded share of array reads returns one bit flipped.
    void roll_flip() {
        flip_mask_ = 0;
        if (faults_.flip_rate <= 0.0) return;
        const uint64_t h = mix64((static_cast<uint64_t>(faults_.flip_seed) << 32) ^ array_reads_++);
        if (static_cast<double>(h >> 11) * 0x1.0p-53 < faults_.flip_rate)
            flip_mask_ = static_cast<uint8_t>(1u << (h & 7));
    }

    static bool parse_protect(const std::string& value, uint8_t& mask) {
        if (value.size() == 8 && value.find_first_not_of("01") == std::string::npos) {
            mask = 0;
            for (char c : value) mask = static_cast<uint8_t>((mask << 1) | (c == '1'));
            return true;
        }
        std::string hex = value;
        if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex = hex.substr(2);
        if (hex.empty() || hex.size() > 2 || hex.find_first_not_of("0123456789abcdefABCDEF") !=
                                                 std::string::npos)
            return false;
        mask = static_cast<uint8_t>(std::stoul(hex, nullptr, 16));
        return true;
    }

    const FlashType& type_;
    const std::string name_;
    const int sector_shift_;
    std::vector<Memory> memories_;
    uint8_t protect_ = 0;
    bool damaged_ = false;
    bool dirty_ = false;
    PartFaults faults_;

    PartPins* pins_ = nullptr;
    bool settling_ = false;  // the socket may call back while we drive pins
    bool alive_ = false;
    bool answering_ = false;
    uint64_t settled_us_ = 0;
    FlashState state_;
    bool ce_ = true, we_ = true;  // CE# and WE# at the last settle
    bool write_open_ = false;
    uint32_t write_address_ = 0;
    bool reading_ = false;
    uint32_t read_address_ = 0;
    uint8_t driven_ = 0;
    uint64_t read_count_ = 0;
    uint64_t array_reads_ = 0;
    uint8_t flip_mask_ = 0;
};

template <size_t I>
std::unique_ptr<Part> create_flash() {
    return std::make_unique<FlashPart>(kFlashTypes[I]);
}

template <size_t... I>
std::vector<PartModel> models(std::index_sequence<I...>) {
    return {PartModel{kFlashTypes[I].name, "DIP32", 32, &create_flash<I>}...};
}

}  // namespace

const FlashType* find_flash_type(const std::string& name) {
    for (const FlashType& type : kFlashTypes)
        if (strcasecmp(type.name, name.c_str()) == 0) return &type;
    return nullptr;
}

int flash_sector_shift(const FlashType& type) {
    return std::countr_zero(type.size / 8);
}

std::unique_ptr<Part> make_flash_part(const std::string& name) {
    const FlashType* type = find_flash_type(name);
    if (!type) return nullptr;
    return std::make_unique<FlashPart>(*type);
}

std::vector<PartModel> flash_part_models() {
    return models(std::make_index_sequence<kFlashTypes.size()>{});
}

}  // namespace lw::sim
