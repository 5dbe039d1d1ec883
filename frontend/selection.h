// The device selection every section program shares: its manufacturer table of
// Manufacturer records over a span of its own type records, the validation of
// mfr_index and type_index against it, and the manufacturer and type screens.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "frontend/operation.h"
#include "frontend/settings.h"

namespace lw {

// One manufacturer of a section's table; Type is the section's device record, which
// has a name (FlashType, PicDevice, S8253Type, C051Type).
template <typename Type>
struct Manufacturer {
    char name[20];
    std::span<const Type> types;
};

template <typename Type>
using ManufacturerTable = std::span<const Manufacturer<Type>>;

// Indexes outside the table become 0 (the manufacturer first, then the type within it);
// they are unsigned, so a negative index from an old settings file is outside too.
template <typename Type>
void selection_validate(ManufacturerTable<Type> table) {
    if (mfr_index >= table.size()) mfr_index = 0;
    if (type_index >= table[mfr_index].types.size()) type_index = 0;
}

// The selection; an index outside the table stands for its first entry.
template <typename Type>
const Manufacturer<Type>& selected_manufacturer(ManufacturerTable<Type> table) {
    return table[mfr_index < table.size() ? mfr_index : 0];
}
template <typename Type>
const Type& selected_type(ManufacturerTable<Type> table) {
    const std::span<const Type> types = selected_manufacturer(table).types;
    return types[type_index < types.size() ? type_index : 0];
}

// The selection screen in a window from (dialog.top, 40), or from (dialog.top, 0) with
// columns as wide as the longest name when there are more than 14: the title, the names
// numbered from 0 seven to a column, and a number typed at "SELECT NUMBER ?". Returns
// the number, inside the list, or -1 after Esc.
int select_number(Dialog dialog, const char* title, std::span<const char* const> names);

// The manufacturer screen: true when a manufacturer was chosen; the type falls back to 0
// when the new manufacturer does not have it. The caller shows the new selection.
template <typename Type>
bool mfr_select(ManufacturerTable<Type> table, Dialog dialog) {
    std::vector<const char*> names;
    for (const Manufacturer<Type>& mfr : table) names.push_back(mfr.name);
    const int n = select_number(dialog, "  MFR SELECT:", names);
    if (n < 0) return false;
    mfr_index = static_cast<uint16_t>(n);
    if (type_index >= table[mfr_index].types.size()) type_index = 0;
    return true;
}

// The type screen of the selected manufacturer: true when a type was chosen.
template <typename Type>
bool type_select(ManufacturerTable<Type> table, Dialog dialog) {
    std::vector<const char*> names;
    for (const Type& type : selected_manufacturer(table).types) names.push_back(type.name);
    const int n = select_number(dialog, "  TYPE SELECT:", names);
    if (n < 0) return false;
    type_index = static_cast<uint16_t>(n);
    return true;
}

}  // namespace lw
