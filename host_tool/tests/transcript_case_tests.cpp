// The transcript's decoded cases as built, before any module runs: what their host side is
// called. A number an input's bytes made is told by the word it was written to, never by its
// value, which a real address may share: otherwise a host text that one run's heap happens to
// put where an edited word points is written as a number, and the case set's fingerprint
// changes now and then.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "session/call_recorder.h"
#include "transcripts/transcript_case.h"
#include "naming/transcript_names.h"
#include "naming/transcript_records.h"

namespace qvhost {
namespace {

// Input bytes whose only edit sets record 0's byte at `offset` to `value`.
std::vector<uint8_t> oneEditOfRecord0(size_t offset, uint8_t value) {
    return {
        0x01,  // left-hand count 0; nothing injected, no limit, longjmp
        6,     // right-hand count 4
        1, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8), value,  // record 0: one edit
        0,     // no whole sizes words
        0,     // ModelInfo.sampleTimeArg as the host left it
        2,     // named "QUORVANE_SFUN_AUTODOC", so that blockName shows
        0,     // blockName, root, modelInfo, portMethods, errorText as a host keeps them
        0, 0,  // no host methods
    };  // record 1, the arguments: the zeros past the input's end
}

TEST(DecodedCase, AnEditOfBlockPathMakesNoAddressANumber) {
    const std::string hostName = "name of record 0 \"quorvane_sfun_autodoc\"";
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE("blockPath's lowest byte set to " + std::to_string(value));
        standin::reset();
        Scene scene;
        decodedCase("one edit of blockPath", oneEditOfRecord0(offsetof(BlockRecord, blockPath), static_cast<uint8_t>(value)))
            .build(scene);
        const standin::HostRecord& host = scene.world.host[0];
        ASSERT_EQ(host.record->blockPath, host.name) << "the transcript's cases keep the host's text in blockPath";
        // What the edit made of blockPath: the address of the host's text with its lowest byte
        // changed, or that address itself.
        const auto made = (reinterpret_cast<uintptr_t>(host.name) & ~uintptr_t{0xFF}) | static_cast<uintptr_t>(value);
        AddressNamer names(nullptr);
        CallRecorder recorder(names);
        nameHostSide(scene, names, recorder);
        // Something of the host's that happens to lie where the made number points, as the text
        // of a record's name may in one run and not the next.
        const bool elsewhere = made != reinterpret_cast<uintptr_t>(host.name);
        if (elsewhere) names.addRegion(reinterpret_cast<const void*>(made), 1, "what lies there");

        EXPECT_EQ(names.name(host.name, PointerKind::text), hostName);
        EXPECT_EQ(names.name(reinterpret_cast<const void*>(made), PointerKind::text), elsewhere ? "what lies there" : hostName);
        const std::string preset = describePreset(host, names);
        EXPECT_EQ(preset.find("blockPath"), std::string::npos) << preset;
        EXPECT_EQ(preset.find("edited"), std::string::npos) << preset;
    }
    standin::reset();
}

// The words that do hold the input's numbers stay numbers, wherever they point.
TEST(DecodedCase, AnEditOfAnUnnamedSlotIsANumberWhereverItPoints) {
    constexpr size_t unnamedSlot = offsetof(BlockRecord, sizesMethod) + 4;  // the slot after sizesMethod
    standin::reset();
    Scene scene;
    decodedCase("one edit of a slot", oneEditOfRecord0(unnamedSlot, 0x12)).build(scene);
    AddressNamer names(nullptr);
    CallRecorder recorder(names);
    nameHostSide(scene, names, recorder);
    const auto* slot = reinterpret_cast<const unsigned char*>(scene.world.host[0].record) + unnamedSlot;
    const uint32_t made = 0xA5A5A512u;
    ASSERT_EQ(std::memcmp(slot, &made, 4), 0);
    names.addRegion(reinterpret_cast<const void*>(uintptr_t{made}), 1, "what lies there");
    EXPECT_NE(describePreset(scene.world.host[0], names).find("unnamed slot 0xa5a5a512 (host fill, edited)"), std::string::npos)
        << describePreset(scene.world.host[0], names);
    standin::reset();
}

}  // namespace
}  // namespace qvhost
