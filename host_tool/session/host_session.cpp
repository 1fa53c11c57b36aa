#include "session/host_session.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "session/file_kind.h"
#include "session/file_system.h"
#include "processes/module_crash.h"

namespace qvhost {
namespace {

constexpr size_t sizesVectorLength = 38;

const mxArray* emptyArray() { return standin::makeArray(standin::ArrayClass::doubleClass, 0, 0); }

// Reads left-hand slot 1 after a completed sizes call. The module owes us a real 38x1 double
// column; anything else is reported rather than read.
void takeVector(const mxArray* vector, SizesResult& result) {
    if (vector == nullptr) {
        result.vectorProblem = "the module returned no sizes vector in left-hand slot 1";
        return;
    }
    if (!standin::isStandinArray(vector)) {
        result.vectorProblem = "left-hand slot 1 does not hold an array of the host";
        return;
    }
    const size_t rows = mxGetM(vector), columns = mxGetN(vector);
    if (standin::arrayClass(vector) != standin::ArrayClass::doubleClass || rows != sizesVectorLength ||
        columns != 1 || standin::imagData(vector) != nullptr) {
        char text[160];
        std::snprintf(text, sizeof text, "the sizes vector is not a real 38x1 double column (%lux%lu)",
                      static_cast<unsigned long>(rows), static_cast<unsigned long>(columns));
        result.vectorProblem = text;
        return;
    }
    const auto* data = static_cast<const double*>(standin::realData(vector));
    result.words.assign(data, data + sizesVectorLength);
}

standin::CallOutcome recordedCall(MexEntryPoint entry, int leftCount, mxArray* leftSlots[],
                                  std::vector<const mxArray*>& rightArgs, CallRecorder* recorder) {
    if (recorder != nullptr) {
        recorder->nameArguments(rightArgs);
        recorder->begin(rightArgs);
    } else {
        // Unrecorded, the host's logs are read by no one: they hold one call at a time.
        standin::clearLogs();
    }
    standin::CallOutcome outcome;
    {
        const ModuleRunning running;
        standin::callModuleInto(&outcome, entry, leftCount, leftSlots, static_cast<int>(rightArgs.size()),
                                rightArgs.data());
    }
    if (recorder != nullptr) recorder->finish();
    return outcome;
}

SizesResult sizesCall(MexEntryPoint entry, std::vector<const mxArray*> rightArgs, CallRecorder* recorder) {
    SizesResult result;
    mxArray* leftSlots[2] = {nullptr, nullptr};
    const standin::CallOutcome outcome = recordedCall(entry, 1, leftSlots, rightArgs, recorder);
    if (outcome.raisedError) {
        result.raisedError = true;
        result.message = outcome.message;
        return result;
    }
    takeVector(leftSlots[0], result);
    return result;
}

// The host's name for the block of the module file at `path`.
std::string blockNameOf(const std::string& path) {
    std::string name = fileNameOf(path);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return name;
}

}  // namespace

bool openModule(const std::string& path, Module& module, std::string& whyNot) {
    whyNot = notLoadableReason(path, fileKindOf(path));
    if (!whyNot.empty()) return false;
    module.path = path;
    module.baseName = blockNameOf(path);
    // A bare file name would send the loader searching the library path; the user means this folder.
    const std::string loadPath = path.find_first_of("/\\") == std::string::npos ? inThisFolder(path) : path;
    {
        const ModuleLoading loading("the loading of " + fileNameOf(path));
        module.loaded = standin::loadModule(loadPath.c_str());
    }
    if (module.loaded.handle == nullptr || module.loaded.entry == nullptr) {
        whyNot = module.loaded.error;
        // Said of the path as the user gave it.
        for (size_t at = whyNot.find(loadPath); loadPath != path && at != std::string::npos; at = whyNot.find(loadPath, at + path.size())) {
            whyNot.replace(at, loadPath.size(), path);
        }
        // The loader's reason may span lines (dlerror texts do not, some Windows ones do).
        for (char& c : whyNot) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        standin::unloadModule(module.loaded);
        return false;
    }
    setCrashModule(reinterpret_cast<const void*>(module.loaded.entry), fileNameOf(path));
    return true;
}

void closeModule(Module& module) { standin::unloadModule(module.loaded); }

// Each argument an array of its own, so that a record of the call tells them apart.
SizesResult commandLineSizes(MexEntryPoint entry, double flag, const std::vector<const mxArray*>& params,
                             CallRecorder* recorder) {
    std::vector<const mxArray*> rightArgs = {emptyArray(), emptyArray(), emptyArray(), standin::makeScalar(flag)};
    rightArgs.insert(rightArgs.end(), params.begin(), params.end());
    return sizesCall(entry, rightArgs, recorder);
}

SizesResult hostSizes(MexEntryPoint entry, const BlockRecord* record, CallRecorder* recorder) {
    return sizesCall(entry, {emptyArray(), standin::makeRecordCarrier(record), emptyArray(), standin::makeScalar(0.0)},
                     recorder);
}

standin::CallOutcome methodCall(MexEntryPoint entry, BlockRecord* record, double flag, CallRecorder* recorder,
                                MethodArguments* reused) {
    mxArray* leftSlots[3] = {nullptr, reinterpret_cast<mxArray*>(record), nullptr};
    std::vector<const mxArray*> fresh;
    std::vector<const mxArray*>& rightArgs = reused != nullptr ? reused->arrays : fresh;
    if (rightArgs.empty()) {
        rightArgs = {emptyArray(), emptyArray(), emptyArray(), standin::makeScalar(flag)};
    } else {
        static_cast<double*>(standin::realData(rightArgs[3]))[0] = flag;
    }
    return recordedCall(entry, -1, leftSlots, rightArgs, recorder);
}

}  // namespace qvhost
