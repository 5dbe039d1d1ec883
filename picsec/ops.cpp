// The operations run in the frame's device-operation dialog; a step is one entry into
// the programming mode around one walk.
#include "picsec/ops.h"

#include "frontend/device_ops.h"
#include "frontend/mcu_screen.h"
#include "picsec/device.h"
#include "picsec/picsec.h"
#include "picsec/serial.h"
#include "picsec/wiring.h"

namespace lw {

namespace {

void power(uint16_t vdd) { prog_mode(vdd, vdd != 0 ? vpp_level : 0); }

uint16_t supply(StepSupply which) {
    switch (which) {
    case StepSupply::Min: return selected_device().vdd_min;
    case StepSupply::Max: return selected_device().vdd_max;
    case StepSupply::Nominal: break;
    }
    return vdd_nominal;
}

bool erase() { return erase_device() != 0; }

// The steps of the selected type: the one-time programmable parts have no erase.
DeviceSteps steps() {
    return {
        .power = power,
        .supply = supply,
        .blank = [] { return blank_walk() != 0; },
        .program = [] { return program_walk() != 0; },
        .protect = [] { return id_config_walk() != 0; },
        .read = [] { read_walk(0); },
        .verify = [] { return read_walk(1) != 0; },
        .erase = selected_device().erase_class == EraseClass::none ? nullptr : erase,
        .failed_at = [] { return pic_address; },
        .show_counter = mcu_show_counter,
        .show_read = show_config,
    };
}

}  // namespace

void op_blank_check() { device_operation(DeviceOp::BlankCheck, steps()); }
void op_program() { device_operation(DeviceOp::Program, steps()); }
void op_id_config() { device_operation(DeviceOp::Protect, steps()); }
void op_read() { device_operation(DeviceOp::Read, steps()); }
void op_verify() { device_operation(DeviceOp::Verify, steps()); }
void op_erase() { device_operation(DeviceOp::Erase, steps()); }
void op_auto() { device_operation(DeviceOp::Auto, steps()); }

}  // namespace lw
