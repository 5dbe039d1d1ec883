// The simulator's part registry: every chip model a socket can hold, one family's
// table after the other.
#include <strings.h>

#include "sim/part.h"
#include "sim/parts/at89cx051.h"
#include "sim/parts/at89s8253.h"
#include "sim/parts/flash.h"
#include "sim/parts/pic.h"

namespace lw::sim {

const std::vector<PartModel>& part_models() {
    // Built once from the families' constant tables; nothing in it changes afterwards.
    static const std::vector<PartModel> models = [] {
        std::vector<PartModel> all;
        const std::vector<PartModel> families[] = {
            flash_part_models(),
            at89s8253_part_models(),
            pic_part_models(),
            at89cx051_part_models(),
        };
        for (const std::vector<PartModel>& family : families)
            all.insert(all.end(), family.begin(), family.end());
        return all;
    }();
    return models;
}

const PartModel* find_part_model(const std::string& name) {
    for (const PartModel& model : part_models())
        if (::strcasecmp(model.name, name.c_str()) == 0) return &model;
    return nullptr;
}

}  // namespace lw::sim
