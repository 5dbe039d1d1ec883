#include "c051sec/ops.h"

#include "c051sec/device.h"
#include "c051sec/interface.h"
#include "frontend/device_ops.h"
#include "frontend/mcu_screen.h"

namespace lw {

namespace {

uint16_t supply(StepSupply which) {
    switch (which) {
    case StepSupply::Min: return selected_c051_type().vdd_min;
    case StepSupply::Max: return selected_c051_type().vdd_max;
    case StepSupply::Nominal: break;
    }
    return kOperatingVcc;
}

// L writes both lock bits with the texts of Program; a read finds nothing besides the
// code, and chip erase cannot fail.
constexpr DeviceSteps kSteps = {
    .power = socket_power,
    .supply = supply,
    .blank = [] { return scan_device(ScanKind::Blank) != 0; },
    .program = [] { return program_bytes() != 0; },
    .protect = [] { return write_lock_bits() != 0; },
    .read = [] { scan_device(ScanKind::Read); },
    .verify = [] { return scan_device(ScanKind::Verify) != 0; },
    .erase = [] { return chip_erase() != 0; },
    .failed_at = [] { return current_address; },
    .show_counter = mcu_show_counter,
    .show_read = nullptr,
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
