// The transcript's names for values: a word that holds a number the case made from arbitrary
// bytes is said as that number even where it happens to fall inside a region or the module,
// which lie elsewhere in another process; the same value read from any other word is named by
// where it points.
#include <gtest/gtest.h>

#include "naming/transcript_names.h"

namespace qvhost {
namespace {

int moduleStandIn() { return 0; }

TEST(AddressNamer, AMadeWordIsNamedAsTheNumberItHoldsWhereverThatFalls) {
    alignas(4) static unsigned char region[64];
    alignas(4) static const void* madeWords[2];
    alignas(4) static const void* otherWord;
    const auto regionWord = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(region + 8));
    const auto moduleWord = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&moduleStandIn));
    AddressNamer names(reinterpret_cast<const void*>(&moduleStandIn));
    names.addRegion(region, sizeof region, "record 0");
    const auto* inRegion = reinterpret_cast<const void*>(static_cast<uintptr_t>(regionWord));
    const auto* inModule = reinterpret_cast<const void*>(static_cast<uintptr_t>(moduleWord));
    EXPECT_EQ(names.name(inRegion, PointerKind::data), "record 0+8");
    EXPECT_EQ(names.name(inModule, PointerKind::method), "module method #1");

    names.addMadeWord(&madeWords[0]);
    names.addMadeWord(&madeWords[1]);
    EXPECT_EQ(names.name(inRegion, PointerKind::data, &madeWords[0]), hexWord(regionWord) + " (host fill, edited)");
    EXPECT_EQ(names.name(inModule, PointerKind::method, &madeWords[1]), hexWord(moduleWord) + " (host fill, edited)");
    EXPECT_EQ(names.name(inRegion, PointerKind::data, &otherWord), "record 0+8") << "the same value in another word";
    EXPECT_EQ(names.name(inRegion, PointerKind::data), "record 0+8");

    // A word a call wrote holds the call's value.
    names.forgetMadeWord(&madeWords[0]);
    EXPECT_EQ(names.name(inRegion, PointerKind::data, &madeWords[0]), "record 0+8");

    // Each case starts afresh.
    names.clearRegions();
    names.addRegion(region, sizeof region, "record 0");
    EXPECT_EQ(names.name(inRegion, PointerKind::data, &madeWords[1]), "record 0+8");
}

}  // namespace
}  // namespace qvhost
