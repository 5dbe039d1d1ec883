#include "s8253sec/ops.h"

#include "frontend/device_ops.h"
#include "s8253sec/device.h"
#include "s8253sec/loops.h"
#include "s8253sec/parallel.h"

namespace lw {

namespace {

constexpr uint16_t kNominalSupply = 50;  // 5.0 V

uint16_t supply(StepSupply which) {
    switch (which) {
    case StepSupply::Min: return selected_type().vdd_min;
    case StepSupply::Max: return selected_type().vdd_max;
    case StepSupply::Nominal: break;
    }
    return kNominalSupply;
}

// A read takes the lock bits, fuses and device ID with the memories.
void read_part() {
    scan_device(ScanKind::Read);
    read_lock_fuse_id();
}

constexpr DeviceSteps kSteps = {
    .power = socket_power,
    .supply = supply,
    .blank = [] { return scan_device(ScanKind::Blank) != 0; },
    .program = [] { return program_pages() != 0; },
    .protect = [] { return write_lock_fuse() != 0; },
    .read = read_part,
    .verify = [] { return scan_device(ScanKind::Verify) != 0; },
    .erase = [] { return chip_erase() != 0; },
    .failed_at = [] { return current_address; },
    .show_counter = show_counter,
    .show_read = show_config,
};

}  // namespace

void op_blank() { device_operation(DeviceOp::BlankCheck, kSteps); }
void op_program() { device_operation(DeviceOp::Program, kSteps); }
void op_lock_fuse() { device_operation(DeviceOp::Protect, kSteps); }
void op_read() { device_operation(DeviceOp::Read, kSteps); }
void op_verify() { device_operation(DeviceOp::Verify, kSteps); }
void op_erase() { device_operation(DeviceOp::Erase, kSteps); }
void op_auto() { device_operation(DeviceOp::Auto, kSteps); }

}  // namespace lw
