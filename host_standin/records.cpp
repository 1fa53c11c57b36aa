// Host records built the way the host builds them.
#include <cstring>

#include "state.h"

namespace standin {

HostRecord makeHostRecord(const char* blockName) {
    HostRecord host{};
    host.record = static_cast<BlockRecord*>(detail::ownedCalloc(1, sizeof(BlockRecord)));
    host.modelInfo = static_cast<ModelInfo*>(detail::ownedCalloc(1, sizeof(ModelInfo)));
    host.portMethods = static_cast<PortMethodTable*>(detail::ownedCalloc(1, sizeof(PortMethodTable)));
    host.sampleTimes = static_cast<double*>(detail::ownedCalloc(sampleTimeElements, sizeof(double)));
    host.offsetTimes = static_cast<double*>(detail::ownedCalloc(sampleTimeElements, sizeof(double)));
    // The fill has to come before the fields are set below, or it would wipe the pointers and
    // nulls they hold.
    std::memset(host.record, hostFillByte, sizeof(BlockRecord));
    std::memset(host.modelInfo, hostFillByte, sizeof(ModelInfo));
    std::memset(host.portMethods, hostFillByte, sizeof(PortMethodTable));
    for (size_t i = 0; i < sampleTimeElements; ++i) host.sampleTimes[i] = host.offsetTimes[i] = sampleTimeSentinel;

    // The extra byte holds the terminator: the default name of 21 characters takes 22 bytes, and
    // an empty name takes one.
    const size_t nameBytes = std::strlen(blockName) + 1;
    char* name = static_cast<char*>(detail::ownedCalloc(nameBytes, 1));
    std::memcpy(name, blockName, nameBytes);

    BlockRecord& r = *host.record;
    host.name = name;
    r.blockName = name;
    r.blockPath = name;
    r.root = host.record;
    r.errorText = nullptr;
    std::memset(r.sizes, 0, sizeof r.sizes);
    r.portMethods = host.portMethods;
    r.modelInfo = host.modelInfo;
    r.sampleTimes = host.sampleTimes;
    r.offsetTimes = host.offsetTimes;
    // Named method slots start empty; the unnamed slot positions keep the fill like any host byte.
    r.sizesMethod = nullptr;
    r.inputWidthMethod.widthMethod = nullptr;
    r.outputWidthMethod.widthMethod = nullptr;
    r.inputDataTypeMethod = nullptr;
    r.outputDataTypeMethod = nullptr;
    r.sampleTimesMethod = nullptr;
    r.inputSampleTimeMethod = nullptr;
    r.outputSampleTimeMethod = nullptr;
    r.workWidthsMethod = nullptr;
    r.checkParamsMethod = nullptr;
    r.varHitMethod = nullptr;
    r.outputsMethod = nullptr;
    r.zeroCrossingsMethod = nullptr;
    r.terminateMethod = nullptr;
    r.inputComplexMethod = nullptr;
    r.outputComplexMethod = nullptr;

    ModelInfo& m = *host.modelInfo;
    m.simMode = 0;
    m.dimsArg = nullptr;
    m.methodArg = 0;
    m.sampleTimeArg = 0.0;
    m.offsetTimeArg = 0.0;

    PortMethodTable& t = *host.portMethods;
    t.inputFrameDataMethod = nullptr;
    t.defaultDimsMethod = nullptr;
    t.defaultDataTypesMethod = nullptr;
    t.defaultComplexMethod = nullptr;
    return host;
}

mxArray* makeRecordCarrier(const BlockRecord* record) {
    // Only the low 32 bits of the address survive, so in a 64-bit process the record can be found
    // again only if it lies below 4 GiB.
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
    // An address in the upper half turns negative: 0xF0001000 becomes -268431360. A double holds
    // any 32-bit integer exactly, so nothing is lost in this step.
    const double column[2] = {static_cast<double>(static_cast<int32_t>(address)),
                              static_cast<double>(recordVersion)};
    return makeColumn(column, 2);
}

}  // namespace standin
