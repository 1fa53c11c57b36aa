// The transcript's names for values: a number the case made from arbitrary bytes stays that
// number even where it happens to fall inside a region or the module, which lie elsewhere in
// another process.
#include <gtest/gtest.h>

#include "transcript_names.h"

namespace qvhost {
namespace {

int moduleStandIn() { return 0; }

TEST(AddressNamer, AMadeNumberIsNamedAsItselfWhereverItFalls) {
    alignas(4) static unsigned char region[64];
    const auto regionWord = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(region + 8));
    const auto moduleWord = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&moduleStandIn));
    AddressNamer names(reinterpret_cast<const void*>(&moduleStandIn));
    names.addRegion(region, sizeof region, "record 0");
    const auto* inRegion = reinterpret_cast<const void*>(static_cast<uintptr_t>(regionWord));
    const auto* inModule = reinterpret_cast<const void*>(static_cast<uintptr_t>(moduleWord));
    EXPECT_EQ(names.name(inRegion, PointerKind::data), "record 0+8");
    EXPECT_EQ(names.name(inModule, PointerKind::method), "module method #1");

    names.addMadeNumber(regionWord);
    names.addMadeNumber(moduleWord);
    EXPECT_EQ(names.name(inRegion, PointerKind::data), hexWord(regionWord) + " (host fill, edited)");
    EXPECT_EQ(names.name(inModule, PointerKind::method), hexWord(moduleWord) + " (host fill, edited)");

    // Each case starts afresh.
    names.clearRegions();
    names.addRegion(region, sizeof region, "record 0");
    EXPECT_EQ(names.name(inRegion, PointerKind::data), "record 0+8");
}

}  // namespace
}  // namespace qvhost
