#include "method_flags.h"

#include <cstdint>
#include <string_view>

#include "shared_records.h"

namespace hostlayout {
namespace {

// The module's table, compiled here from its own source into a namespace of its own: its names
// have internal linkage here, so nothing of the module is defined twice, and its rows are
// constexpr, for the check below.
namespace moduletable {
#include "module/method_table.cpp"
}  // namespace moduletable

constexpr bool callsThroughTable(MethodAction action) {
    return action == MethodAction::tableRecord || action == MethodAction::tablePortValue;
}

// Whether the tools' row for the flag at `index` is the module's: the same action, the slot the
// module calls through at the described offset of the slot the row names, and for a slot the
// module's text for an absent method naming the row's host method.
constexpr bool sameAsModule(uint32_t index) {
    const FlagRow& tool = flagRows[index];
    const MethodRow& module = moduletable::methodTable[index];
    if (tool.action != module.action) return false;
    if (tool.slot == nullptr) return module.slotOffset == 0 && (tool.hostMethod == nullptr) == (module.action == MethodAction::storeText);
    const Field* slot = fieldNamed(callsThroughTable(tool.action) ? portMethodTableTable : blockRecordTable, tool.slot);
    if (slot == nullptr || slot->role != Role::methodSlot || slot->offset != module.slotOffset) return false;
    constexpr std::string_view absentPrefix = "Unexpected call to ";
    const std::string_view absent = module.absentText;
    return tool.hostMethod != nullptr && absent.starts_with(absentPrefix) && absent.substr(absentPrefix.size()) == tool.hostMethod;
}

// The first flag whose row differs from the module's; 0 when none does.
constexpr int firstDifferingFlag() {
    for (uint32_t index = 0; index < methodRowCount; ++index) {
        if (!sameAsModule(index)) return firstFlag + static_cast<int>(index);
    }
    return 0;
}
// A failure names the flag: "HeldToModule<111>".
template <int flag>
struct HeldToModule {
    static_assert(flag == 0, "the tools' row for a flag differs from module/method_table.cpp: action, slot or host method");
    static constexpr bool value = true;
};
static_assert(HeldToModule<firstDifferingFlag()>::value);

}  // namespace

std::string flagsCalling(const char* slot, bool inPortMethodTable) {
    std::string flags;
    unsigned count = 0;
    for (uint32_t index = 0; index < methodRowCount; ++index) {
        const FlagRow& row = flagRows[index];
        if (row.slot == nullptr || callsThroughTable(row.action) != inPortMethodTable) continue;
        if (std::string_view(row.slot) != slot) continue;
        flags += (count++ == 0 ? "" : ", ") + std::to_string(firstFlag + static_cast<int>(index));
    }
    if (count == 0) return flags;
    return (count == 1 ? "flag " : "flags ") + flags + (count == 1 ? " calls it" : " call it");
}

std::string flagsReading(const char* modelInfoField) {
    std::string flags;
    unsigned count = 0;
    for (uint32_t index = 0; index < methodRowCount;) {
        if (!passesArgument(flagRows[index].action, modelInfoField)) {
            ++index;
            continue;
        }
        uint32_t end = index + 1;
        while (end < methodRowCount && passesArgument(flagRows[end].action, modelInfoField)) ++end;
        const int first = firstFlag + static_cast<int>(index), last = firstFlag + static_cast<int>(end) - 1;
        count += end - index;
        if (!flags.empty()) flags += ", ";
        if (last - first >= 2) flags += std::to_string(first) + " to " + std::to_string(last);
        else for (int flag = first; flag <= last; ++flag) flags += (flag == first ? "" : ", ") + std::to_string(flag);
        index = end;
    }
    if (count == 0) return flags;
    return (count == 1 ? "read at flag " : "read at flags ") + flags;
}

const char* flagMethod(int flag) {
    return flag < firstFlag || flag > lastFlag ? nullptr : flagRows[flag - firstFlag].hostMethod;
}

}  // namespace hostlayout
