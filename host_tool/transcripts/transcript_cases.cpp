// The systematic cases of a transcript: every method flag in every state of its slot, of
// portFlags bit 0 and of the root; every check of the sizes call; second arguments of every
// class and shape; dialog parameters; the count hooks at their edges; and a model run.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <tuple>

#include "host/block_record.h"
#include "transcripts/kept_pages.h"
#include "transcripts/transcript_case.h"
#include "naming/transcript_names.h"

namespace qvhost {
namespace {

using standin::ArrayClass;

// These values go into flags, tags and sample times; NaN compares unequal to everything, itself
// included, so a range check written as two comparisons turns it away.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The second row of a host sizes call's right-hand argument 2: the record version as a double.
constexpr double recordTag = recordVersion;
// The limits of a 32-bit count or flag; cases use them directly and also one step outside, as the
// doubles 2147483648 and -2147483649.
constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();

// The position in this table is also the value cast to ArrayClass: the loops name a case by
// classNames[cls] and build its array with static_cast<ArrayClass>(cls). The order must therefore
// follow the enum, or a case's name would describe another class than the one it sends.
const char* const classNames[] = {"double", "single", "int8",   "uint8", "int16",   "uint16", "int32",
                                  "uint32", "int64",  "uint64", "char",  "logical", "cell"};
// Must equal the number of entries in classNames; it bounds the class loops and is the modulus by
// which parameter() cycles through the classes.
constexpr int classCount = 13;

// ---- Arrays ------------------------------------------------------------------------------------
const mxArray* empty() { return standin::makeArray(ArrayClass::doubleClass, 0, 0); }
const mxArray* scalar(double value) { return standin::makeScalar(value); }

// Elements are filled in storage order; values missing at the end become 0 and surplus ones are
// dropped. A 3x3 array made from {104, 1, 2} holds 104, 1, 2 and then six zeros, so its first
// element is 104.
const mxArray* doubles(size_t rows, size_t columns, const std::vector<double>& values) {
    mxArray* array = standin::makeArray(ArrayClass::doubleClass, rows, columns);
    auto* data = static_cast<double*>(standin::realData(array));
    // The null test covers an array that has no data to fill; the second test keeps the read of
    // `values` in bounds when fewer were given than the shape holds.
    for (size_t i = 0; data != nullptr && i < rows * columns; ++i) data[i] = i < values.size() ? values[i] : 0.0;
    return array;
}

// An array of any class whose elements hold `values`, converted to the class; a char array
// holds them as code units, a cell array holds no handles (its elements stay null).
const mxArray* ofClass(ArrayClass cls, size_t rows, size_t columns, const std::vector<double>& values,
                       bool complex = false) {
    mxArray* array = standin::makeArray(cls, rows, columns, complex);
    void* data = standin::realData(array);
    // Without data the loop runs zero times, so the array is returned as it was made. Only the
    // real part is written here, also when `complex` is true.
    const size_t n = data == nullptr ? 0 : rows * columns;
    for (size_t i = 0; i < n; ++i) {
        const double v = i < values.size() ? values[i] : 0.0;
        // Integer classes keep the low bits of the whole number, as a cast of it does.
        const int64_t whole = v > -9.2e18 && v < 9.2e18 ? static_cast<int64_t>(v) : 0;
        // The limits of 9.2e18 lie just inside the int64 range, because casting a double beyond it
        // is undefined; NaN fails both comparisons and becomes 0. So 2.5 is stored as 2, and -1 in
        // a uint8 array as 255.
        switch (cls) {
        case ArrayClass::doubleClass: static_cast<double*>(data)[i] = v; break;
        case ArrayClass::singleClass: static_cast<float*>(data)[i] = static_cast<float>(v); break;
        case ArrayClass::int8Class: static_cast<int8_t*>(data)[i] = static_cast<int8_t>(whole); break;
        case ArrayClass::uint8Class: static_cast<uint8_t*>(data)[i] = static_cast<uint8_t>(whole); break;
        case ArrayClass::int16Class: static_cast<int16_t*>(data)[i] = static_cast<int16_t>(whole); break;
        // Character arrays share the uint16 branch because a code unit is 16 bits wide.
        case ArrayClass::uint16Class:
        case ArrayClass::charClass: static_cast<uint16_t*>(data)[i] = static_cast<uint16_t>(whole); break;
        case ArrayClass::int32Class: static_cast<int32_t*>(data)[i] = static_cast<int32_t>(whole); break;
        case ArrayClass::uint32Class: static_cast<uint32_t*>(data)[i] = static_cast<uint32_t>(whole); break;
        case ArrayClass::int64Class: static_cast<int64_t*>(data)[i] = whole; break;
        case ArrayClass::uint64Class: static_cast<uint64_t*>(data)[i] = static_cast<uint64_t>(whole); break;
        // Tests the double itself, not the truncated whole number, so 0.5 would count as true.
        case ArrayClass::logicalClass: static_cast<uint8_t*>(data)[i] = v != 0.0; break;
        case ArrayClass::cellClass: break;
        }
    }
    return array;
}

// Takes `values` by copy because it resizes it: makeSparse gets a bare pointer without a length,
// so rows * columns elements must stand behind it. Missing values are padded with 0.
const mxArray* sparse(ArrayClass cls, size_t rows, size_t columns, std::vector<double> values, bool complex = false) {
    values.resize(rows * columns);
    return standin::makeSparse(cls, rows, columns, values.data(), complex);
}

// ---- Records -----------------------------------------------------------------------------------
double address(const Scene& s, int record) { return callinput::addressAsDouble(s.world.host[record].record); }

// One of the addresses that hold no record, as a carrier sends it.
double noRecord(const Scene& s, size_t index) {
    // The detour through int32 gives addresses from 0x80000000 up their negative form: 0x80001000
    // is sent as -2147479552. The indexes that carrierCases passes, 6 to 9, rely on the order in
    // which layOutNoRecordAddresses stores its addresses; at() throws on an index beyond them.
    return static_cast<double>(static_cast<int32_t>(s.world.noRecordAddresses.at(index)));
}

// A page at `address` that nothing may read or write, so that what the module finds there is
// the same in every process. Where the page cannot be made, this process maps nothing there
// (a Windows program that is not large-address aware has nothing above 2 GiB), unless
// something else already lies there, which would make the case's answer this process's own.
void keepFromAccess(uintptr_t address) {
    // Takes one page exactly at the address and then removes its access. A null result is not
    // fatal: the case is still built and its call still made, after the report below.
    if (unsigned char* page = standin::makePagesAt(address, 1)) {
        standin::setPageAccess(page, standin::PageAccess::none);
        return;
    }
    reportPageNotKept(address);
}

// Arguments of method calls that show in what a host method receives.
void setMethodArguments(Scene& s, int record) {
    // The numbers 2, 7, 0.5 and 0.25 all differ, so a transcript shows which field a host method
    // was handed. Cases that need other values must set them after this call, which would
    // overwrite them.
    standin::HostRecord& h = s.world.host[record];
    h.record->sizes[sizesWordIndexArg] = 2;
    h.modelInfo->methodArg = 7;
    h.modelInfo->sampleTimeArg = 0.5;
    h.modelInfo->offsetTimeArg = 0.25;
    // 1 - record picks the other of the two records, so `record` must be 0 or 1.
    h.modelInfo->dimsArg = s.world.host[1 - record].sampleTimes;  // any host data will do
}

// Every slot filled with the host's methods; the shared slots by the kind portFlags bit 0 says.
void fillSlots(Scene& s, int record) {
    const callinput::HostMethods& m = transcriptHostMethods();
    BlockRecord& r = *s.world.host[record].record;
    PortMethodTable& t = *s.world.host[record].portMethods;
    r.workWidthsMethod = m.workWidths;
    r.checkParamsMethod = m.checkParams;
    r.inputDataTypeMethod = m.inputDataType;
    r.outputDataTypeMethod = m.outputDataType;
    r.inputComplexMethod = m.inputComplex;
    r.outputComplexMethod = m.outputComplex;
    r.inputSampleTimeMethod = m.inputSampleTime;
    r.outputSampleTimeMethod = m.outputSampleTime;
    // The bit is read at the moment of filling, so a case that wants it set must set it first, as
    // methodFlagCases does. Set afterwards, it would announce dimension methods while the slots
    // hold width methods.
    if ((r.sizes[sizesWordPortFlags] & portFlagDimensionInfoSlots) != 0) {
        r.inputWidthMethod.dimsMethod = m.inputDims;
        r.outputWidthMethod.dimsMethod = m.outputDims;
    } else {
        r.inputWidthMethod.widthMethod = m.inputWidth;
        r.outputWidthMethod.widthMethod = m.outputWidth;
    }
    t.inputFrameDataMethod = m.inputFrameData;
    t.defaultDimsMethod = m.defaultDims;
    t.defaultDataTypesMethod = m.defaultDataTypes;
    t.defaultComplexMethod = m.defaultComplex;
}

// The record keeps only a pointer, so the text is first stored in the scene, which outlives the
// build function. Changing names[record] later without coming through here could leave blockName
// pointing at freed or altered characters.
void setName(Scene& s, int record, const std::string& name) {
    s.world.names[record] = name;
    s.world.host[record].record->blockName = s.world.names[record].c_str();
}

// ---- Calls -------------------------------------------------------------------------------------
EntryCall entryCall(int leftCount, std::vector<const mxArray*> right) {
    // slot2 stays slotUnset and the failure and allocation settings keep their defaults; cases
    // overwrite single fields of the result to make a malformed call.
    EntryCall call;
    call.leftCount = leftCount;
    // The size must be taken before the vector is moved from on the next line; afterwards it no
    // longer tells how many arguments there were.
    call.rightCount = static_cast<int>(right.size());
    call.right = std::move(right);
    return call;
}

// A method call is marked by a left-hand count of -1 and carries its flag as the fourth right-hand
// argument, index 3. `slot2` chooses the record it acts on: 0 or 1, or slotNull for none. A null
// `flag` still counts as an argument, so rightCount stays 4.
EntryCall methodCall(const mxArray* flag, int slot2 = 0) {
    EntryCall call = entryCall(-1, {empty(), empty(), empty(), flag});
    call.slot2 = slot2;
    return call;
}

// The carrier goes to index 1, the flag to index 3 and dialog parameters from index 4 on, so two
// parameters make a count of 6. An empty carrier gives the command-line form, one that holds a
// record's address the host form.
EntryCall sizesCall(int leftCount, const mxArray* carrier, const mxArray* flag, std::vector<const mxArray*> params = {}) {
    std::vector<const mxArray*> right = {empty(), carrier, empty(), flag};
    right.insert(right.end(), params.begin(), params.end());
    return entryCall(leftCount, right);
}

// The host form of the sizes call: left-hand count 1, flag 0 and a carrier for the chosen record.
// It must be called while the case is being built, when the scene's records exist.
EntryCall hostSizesCall(Scene& s, int record = 0) {
    return sizesCall(1, standin::makeRecordCarrier(s.world.host[record].record), scalar(0));
}

// A Step is an entry call by default, so its kind is not set here. Steps are kept in the order
// they are added, and later ones work on what earlier ones left in the records.
void add(Scene& s, EntryCall call) {
    Step step;
    step.call = std::move(call);
    s.steps.push_back(std::move(step));
}

// Queues a count hook call, which acts on the last stand-alone record, so a command-line sizes
// call has to come before it. Refusal of memory is recorded only for a positive count; with 0 or
// -1 the flag is dropped.
void addHook(Scene& s, bool input, int32_t count, bool refuseMemory = false) {
    Step step;
    step.kind = Step::hookCall;
    step.hook = {input, count, refuseMemory && count > 0};
    s.steps.push_back(std::move(step));
}

// Gives NaN one fixed spelling in case names, whatever its sign or payload; every other value is
// left to doubleText.
std::string flagText(double v) { return std::isnan(v) ? "NaN" : doubleText(v); }

// Collects cases in the order they are added, which becomes their order in the systematic set.
struct Builder {
    std::vector<Case> cases;
    void add(std::string name, std::function<void(Scene&)> build) {
        cases.push_back({std::move(name), [build](Scene& s) {
                             freshRecords(s);
                             build(s);
                         }});
    }
};

// ---- Method calls ------------------------------------------------------------------------------
void methodFlagCases(Builder& b) {
    // Indexed by `root` below, so the wording must keep the order of the choice made there: 0 the
    // record itself, 1 the other record, 2 null.
    static const char* const roots[] = {"root itself", "root another record", "no root"};
    // 35 flags by 2 slot states, 2 bit states and 3 roots make 420 cases.
    for (int flag = 100; flag <= 134; ++flag) {
        for (int filled = 0; filled < 2; ++filled) {
            for (int bit0 = 0; bit0 < 2; ++bit0) {
                for (int root = 0; root < 3; ++root) {
                    const std::string name = "method flag " + std::to_string(flag) + ", slots " +
                                             (filled ? "filled" : "empty") + ", portFlags bit 0 " +
                                             (bit0 ? "set" : "clear") + ", " + roots[root];
                    // Captures by value, because the loop variables are gone by the time the case
                    // is built.
                    b.add(name, [=](Scene& s) {
                        BlockRecord& r = *s.world.host[0].record;
                        setMethodArguments(s, 0);
                        // Has to come before fillSlots, which reads this bit to choose between
                        // width and dimension methods.
                        if (bit0) r.sizes[sizesWordPortFlags] |= portFlagDimensionInfoSlots;
                        if (filled) fillSlots(s, 0);
                        r.root = root == 0 ? &r : root == 1 ? s.world.host[1].record : nullptr;
                        add(s, methodCall(scalar(flag)));
                    });
                }
            }
        }
    }
}

void methodValueCases(Builder& b) {
    // Values that tell ways of reading a flag apart. 104.99 truncates to 104 but rounds to 105;
    // 101.0 - 1e-13 truncates to 100; 4294967296 + 101 keeps 101 in its low 32 bits although it is
    // far out of int32 range; 1e-310 is a subnormal that is not zero.
    const double values[] = {104.99, 133.999, 100.5, 101.0 - 1e-13, -101, nan, inf, -inf, 0, -0.0,
                             4294967296.0 + 101, 1e300, 1e-310, int32Min, int32Max, -0.5, 101.5};
    for (double v : values) {
        b.add("method flag value " + flagText(v), [=](Scene& s) {
            setMethodArguments(s, 0);
            fillSlots(s, 0);
            add(s, methodCall(scalar(v)));
        });
    }
    // The flag is the first element of a real double array of any shape with an element (the
    // host sends no other).
    struct Shape {
        const char* name;
        size_t rows, columns;
        std::vector<double> values;
    };
    // The two vectors hold 101 and 111 in opposite order, so the method that runs shows which
    // element was read: 111 for the first shape and 101 for the second. The 3x3 array is given
    // three values and the other six are 0.
    const Shape shapes[] = {{"1x2 [111 101]", 1, 2, {111, 101}}, {"2x1 [101 111]", 2, 1, {101, 111}},
                            {"3x3 starting 104", 3, 3, {104, 1, 2}}};
    for (const Shape& shape : shapes) {
        b.add(std::string("method flag array ") + shape.name, [=](Scene& s) {
            fillSlots(s, 0);
            add(s, methodCall(doubles(shape.rows, shape.columns, shape.values)));
        });
    }
    // The sizes words are unsigned, so a negative index is stored as its 32-bit pattern, -2 as
    // 0xFFFFFFFE. The slots are not filled here, unlike in most of the cases around.
    for (int32_t index : {-2, -1, 0, 3, int32Min}) {
        b.add("method flag 104, indexArg " + std::to_string(index), [=](Scene& s) {
            s.world.host[0].record->sizes[sizesWordIndexArg] = static_cast<uint32_t>(index);
            add(s, methodCall(scalar(104)));
        });
    }
    for (int flag : {101, 104, 107, 108, 111, 122, 200}) {
        b.add("method flag " + std::to_string(flag) + ", root holds a pending text", [=](Scene& s) {
            setMethodArguments(s, 0);
            fillSlots(s, 0);
            // The text is put on record 0 before any call, as if the host had left an error there.
            s.world.host[0].record->errorText = callinput::pendingHostText;
            add(s, methodCall(scalar(flag)));
            // The second call works on the same record and shows what the first left behind. After
            // 111 or 122 it is 113; for the other flags the same one is repeated.
            add(s, methodCall(scalar(flag == 111 || flag == 122 ? 113 : flag)));
        });
    }
    for (int flag : {103, 108}) {
        b.add("method flag " + std::to_string(flag) + " after a host sizes call installed the fallbacks", [=](Scene& s) {
            // fillSlots is not used, so the method call that follows meets the slots just as the
            // sizes call leaves them.
            add(s, hostSizesCall(s));
            add(s, methodCall(scalar(flag)));
        });
    }
    b.add("method flag 122, sample time NaN and offset -0", [](Scene& s) {
        setMethodArguments(s, 0);
        fillSlots(s, 0);
        // Set after setMethodArguments, which would put 0.5 and 0.25 back. NaN differs from itself
        // and -0 equals 0 in comparisons, so these two show whether the values are passed on
        // unchanged.
        s.world.host[0].modelInfo->sampleTimeArg = nan;
        s.world.host[0].modelInfo->offsetTimeArg = -0.0;
        add(s, methodCall(scalar(122)));
    });
    b.add("method flags 113 and 116, methodArg -2147483648 and indexArg -1", [](Scene& s) {
        fillSlots(s, 0);
        // All ones is -1 when the word is read as a signed index.
        s.world.host[0].record->sizes[sizesWordIndexArg] = 0xFFFFFFFFu;
        s.world.host[0].modelInfo->methodArg = int32Min;
        add(s, methodCall(scalar(113)));
        add(s, methodCall(scalar(116)));
    });
    // Left-hand counts below -1, each with a call that is otherwise an ordinary one for flag 111.
    for (int left : {-2, -100, int32Min}) {
        b.add("method call with left-hand count " + std::to_string(left), [=](Scene& s) {
            fillSlots(s, 0);
            EntryCall call = methodCall(scalar(111));
            call.leftCount = left;
            add(s, call);
        });
    }
    b.add("method call on record 1, record 0 untouched", [](Scene& s) {
        fillSlots(s, 1);
        // Only record 1 has its slots filled, so a call that went to record 0 by mistake would
        // give a different transcript.
        add(s, methodCall(scalar(112), 1));
        add(s, methodCall(scalar(200), 1));
    });
    b.add("method call with five right-hand arguments", [](Scene& s) {
        // The flag at index 3 is 108 and the surplus argument is 101, so taking the last argument
        // for the flag would show. slot2 is set by hand because entryCall leaves it unset.
        EntryCall call = entryCall(-1, {empty(), empty(), empty(), scalar(108), scalar(101)});
        call.slot2 = 0;
        add(s, call);
    });
    b.add("method call with a record whose side records are missing (malformed)", [](Scene& s) {
        fillSlots(s, 0);
        // Clears the pointers in the record itself; the scene still holds both side records, and
        // fillSlots reaches the port methods through the scene. The six calls below then run one
        // after another on this same record.
        s.world.host[0].record->modelInfo = nullptr;
        s.world.host[0].record->portMethods = nullptr;
        for (int flag : {113, 122, 126, 128, 131, 111}) add(s, methodCall(scalar(flag)));
    });
    b.add("method call without a record in left-hand slot 2 (malformed)", [](Scene& s) {
        add(s, methodCall(scalar(111), slotNull));
    });
    b.add("method call with three right-hand arguments (malformed)", [](Scene& s) {
        // With three entries there is no index 3, where the flag would be.
        EntryCall call = entryCall(-1, {empty(), empty(), empty()});
        call.slot2 = 0;
        add(s, call);
    });
    b.add("method call without a flag array (malformed)", [](Scene& s) {
        // Here one entry is null while the argument array exists and the count is 4; the case with
        // rightArgsNull below takes away the whole array and leaves the count at 4.
        EntryCall call = methodCall(nullptr);
        add(s, call);
    });
    b.add("method call without left-hand slots (malformed)", [](Scene& s) {
        EntryCall call = methodCall(scalar(111));
        call.leftSlotsNull = true;
        add(s, call);
    });
    b.add("method call without right-hand arguments (malformed)", [](Scene& s) {
        EntryCall call = methodCall(scalar(111));
        call.rightArgsNull = true;
        add(s, call);
    });
}

void modelRunCases(Builder& b) {
    b.add("model run: host sizes call, sample times, outputs twice, terminate", [](Scene& s) {
        add(s, hostSizesCall(s));
        // All steps share record 0, so each call sees the state left by the sizes call and by the
        // method calls before it.
        for (int flag : {101, 104, 104, 107}) add(s, methodCall(scalar(flag)));
    });
    b.add("host sizes call twice on one record", [](Scene& s) {
        add(s, hostSizesCall(s));
        add(s, hostSizesCall(s));
    });
    b.add("host sizes call on record 1, whose root is record 0, then flag 111", [](Scene& s) {
        // The link is made before the sizes call, so that call already finds record 0 as the root.
        // Both steps name record 1; leaving out the second argument would send them to record 0.
        s.world.host[1].record->root = s.world.host[0].record;
        add(s, hostSizesCall(s, 1));
        add(s, methodCall(scalar(111), 1));
    });
}

// ---- Sizes calls -------------------------------------------------------------------------------
void sizesCheckCases(Builder& b) {
    // Counts below the four arguments of a full call, so the flag at index 3 is missing in each of
    // these ten cases.
    for (int count : {-1, 0, 1, 2, 3}) {
        for (int left : {1, 2}) {
            b.add("sizes call with " + std::to_string(count) + " right-hand arguments, left-hand count " + std::to_string(left),
                  [=](Scene& s) {
                      std::vector<const mxArray*> right;
                      for (int i = 0; i < count; ++i) right.push_back(i == 3 ? scalar(0) : empty());
                      EntryCall call = entryCall(left, right);
                      // Sets the count by hand because -1 cannot come from a vector's size: the
                      // loop above adds nothing for it, and entryCall would have passed 0.
                      call.rightCount = count;
                      add(s, call);
                  });
        }
    }
    for (int left : {0, 1, 2, 3, int32Max}) {
        b.add("command-line sizes call, left-hand count " + std::to_string(left),
              [=](Scene& s) { add(s, sizesCall(left, empty(), scalar(0))); });
        b.add("host sizes call, left-hand count " + std::to_string(left), [=](Scene& s) {
            EntryCall call = hostSizesCall(s);
            // hostSizesCall builds its call with a left-hand count of 1, so the wanted count is
            // put in afterwards.
            call.leftCount = left;
            add(s, call);
        });
    }
    struct FlagShape {
        const char* name;
        size_t rows, columns;
    };
    // Passing no values gives zeros for every element the shape has; 0x0, 1x0 and 0x1 have none,
    // so there is no flag value to read at all.
    for (const FlagShape& shape : {FlagShape{"1x2", 1, 2}, FlagShape{"2x1", 2, 1}, FlagShape{"0x0", 0, 0},
                                   FlagShape{"1x0", 1, 0}, FlagShape{"0x1", 0, 1}, FlagShape{"2x2", 2, 2}}) {
        b.add(std::string("sizes call, flag ") + shape.name + " of zeros",
              [=](Scene& s) { add(s, sizesCall(1, empty(), doubles(shape.rows, shape.columns, {}))); });
    }
    // Three cases per class, real 0, real 3 and complex 0, make 39. A cell array gets the same
    // treatment, though its one element stays null whatever the value.
    for (int cls = 0; cls < classCount; ++cls) {
        for (double v : {0.0, 3.0}) {
            b.add(std::string("sizes call, flag ") + classNames[cls] + " 1x1 " + flagText(v), [=](Scene& s) {
                add(s, sizesCall(1, empty(), ofClass(static_cast<ArrayClass>(cls), 1, 1, {v})));
            });
        }
        b.add(std::string("sizes call, flag ") + classNames[cls] + " 1x1 complex 0", [=](Scene& s) {
            add(s, sizesCall(1, empty(), ofClass(static_cast<ArrayClass>(cls), 1, 1, {0}, true)));
        });
    }
    for (const auto& [what, cls, value] : {std::tuple{"double 0", ArrayClass::doubleClass, 0.0},
                                           std::tuple{"double 3", ArrayClass::doubleClass, 3.0},
                                           std::tuple{"logical 1", ArrayClass::logicalClass, 1.0},
                                           std::tuple{"logical 0", ArrayClass::logicalClass, 0.0}}) {
        // Copied into plain variables for the lambda, since structured bindings cannot be captured
        // before C++20.
        const ArrayClass c = cls;
        const double v = value;
        b.add(std::string("sizes call, flag sparse ") + what, [=](Scene& s) { add(s, sizesCall(1, empty(), sparse(c, 1, 1, {v}))); });
    }
    // The shape is the right 1x1, yet there is no data behind it, so a look at the dimensions
    // alone does not reveal the difference.
    b.add("sizes call, flag without data (malformed)",
          [](Scene& s) { add(s, sizesCall(1, empty(), standin::makeArrayWithoutData(1, 1))); });
    b.add("sizes call, no flag array (malformed)", [](Scene& s) { add(s, sizesCall(1, empty(), nullptr)); });
    b.add("sizes call, no right-hand arguments array (malformed)", [](Scene& s) {
        EntryCall call = sizesCall(1, empty(), scalar(0));
        call.rightArgsNull = true;
        add(s, call);
    });
    b.add("sizes call without left-hand slots", [](Scene& s) {
        EntryCall call = hostSizesCall(s);
        call.leftSlotsNull = true;
        add(s, call);
    });
    // Chosen around conversion to int32: 0.5, -0.5 and 0.9999999999999999 truncate to 0 without
    // being 0; 2147483648 and -2147483649 lie one step outside the range, while int32Min and
    // int32Max are its ends; -0.0 compares equal to 0.
    const double flags[] = {0.5, -0.5, nan, inf, -inf, 2147483648.0, -2147483649.0, 3, 101, -1,
                            int32Min, int32Max, -0.0, 1e-310, 1e300, 0.9999999999999999};
    for (double v : flags) {
        b.add("sizes call, flag value " + flagText(v), [=](Scene& s) { add(s, sizesCall(1, empty(), scalar(v))); });
    }
    b.add("sizes call, flag 3 with a host record (no write)", [](Scene& s) {
        EntryCall call = hostSizesCall(s);
        // Index 3 is the flag's place. The carrier at index 1 still names record 0, so a write to
        // that record would be a visible change.
        call.right[3] = scalar(3);
        add(s, call);
    });
}

void nameCases(Builder& b) {
    // Near misses of quorvane_sfun_autodoc: one letter more, one less, other case, or two bytes
    // above 0x7F added behind the full name. The lengths 85 and 86 are neighbours, so a limit
    // between them would show as a difference.
    const std::pair<const char*, std::string> names[] = {
        {"one character more", "quorvane_sfun_autodocx"},
        {"upper case", "QUORVANE_SFUN_AUTODOC"},
        {"one letter in upper case", "quorvane_sfun_Autodoc"},
        {"a prefix", "quorvane_sfun_autodo"},
        {"empty", ""},
        {"85 characters", std::string(85, 'n')},
        {"86 characters", std::string(86, 'n')},
        {"300 characters", std::string(300, 'x')},
        {"bytes above 0x7F", "quorvane_sfun_autodoc\xC3\xA9"},
        {"another block", "other_block"}};
    for (const auto& entry : names) {
        // Copied into a string that the lambda can own, because the table is local to this
        // function and the case is built after it has returned.
        const std::string name = entry.second;
        b.add(std::string("host sizes call, blockName ") + entry.first, [=](Scene& s) {
            setName(s, 0, name);
            add(s, hostSizesCall(s));
        });
    }
    b.add("host sizes call, blockName null (malformed)", [](Scene& s) {
        s.world.host[0].record->blockName = nullptr;
        add(s, hostSizesCall(s));
    });
    b.add("host sizes call, blockPath another text, blockName right", [](Scene& s) {
        // Borrows the name storage of record 1 for the path of record 0. Record 1 gets the text as
        // its blockName too, while the blockName of record 0 stays as freshRecords made it.
        setName(s, 1, "some/path/quorvane_sfun_autodoc");
        s.world.host[0].record->blockPath = s.world.names[1].c_str();
        add(s, hostSizesCall(s));
    });
}

void hostRecordCases(Builder& b) {
    b.add("host sizes call, word 16 all ones, word 2 all ones", [](Scene& s) {
        s.world.host[0].record->sizes[16] = 0xFFFFFFFFu;
        s.world.host[0].record->sizes[2] = 0xFFFFFFFFu;
        add(s, hostSizesCall(s));
    });
    b.add("host sizes call, every sizes word 7", [](Scene& s) {
        // Overwrites every word, portFlags among them; 7 is binary 111, so bit 0 is set there
        // although the shared slots were not filled to match.
        for (uint32_t& word : s.world.host[0].record->sizes) word = 7;
        add(s, hostSizesCall(s));
    });
    b.add("host sizes call, every sizes word all ones", [](Scene& s) {
        for (uint32_t& word : s.world.host[0].record->sizes) word = 0xFFFFFFFFu;
        add(s, hostSizesCall(s));
    });
    b.add("host sizes call, sizes words 0x80000000 and 0x7FFFFFFF alternating", [](Scene& s) {
        // Even words get 0x80000000 and odd ones 0x7FFFFFFF: only the top bit, then all bits but
        // the top, or int32Min and int32Max when read as signed.
        for (unsigned w = 0; w < sizesWordCount; ++w) s.world.host[0].record->sizes[w] = w % 2 ? 0x7FFFFFFFu : 0x80000000u;
        add(s, hostSizesCall(s));
    });
    b.add("host sizes call, options 0x00002000 before, portFlags 3", [](Scene& s) {
        s.world.host[0].record->sizes[sizesWordOptions] = 0x2000;
        // 3 sets bits 0 and 1 of portFlags, and 0x2000 in the word above is bit 13 alone, so it
        // can be seen which bits the sizes call keeps.
        s.world.host[0].record->sizes[sizesWordPortFlags] = 3;
        add(s, hostSizesCall(s));
    });
    b.add("host sizes call, every slot filled by the host", [](Scene& s) {
        // Filled before the call, so the transcript shows which of the host's methods are replaced
        // and which are left in place.
        fillSlots(s, 0);
        add(s, hostSizesCall(s));
    });
    b.add("host sizes call, root another record holding a pending text", [](Scene& s) {
        s.world.host[0].record->root = s.world.host[1].record;
        // The text goes on the root, record 1, and not on record 0, which is the one the carrier
        // names.
        s.world.host[1].record->errorText = callinput::pendingHostText;
        add(s, hostSizesCall(s));
    });
    b.add("host sizes call with two dialog parameters (ignored)", [](Scene& s) {
        EntryCall call = hostSizesCall(s);
        call.right.push_back(scalar(1));
        call.right.push_back(scalar(2));
        // Four fixed arguments and two parameters. The entries were pushed after entryCall had
        // counted, so without this the call would still pass 4.
        call.rightCount = 6;
        add(s, call);
    });
}

// Second right-hand arguments: every class, storage and shape, and the carriers that are near
// misses of a host record.
void carrierCases(Builder& b) {
    struct Shape {
        size_t rows, columns;
    };
    // Each shape takes as many of the four values [address, tag, 1, 2] as it has room for: 1x1
    // gets the address alone, 3x1 the address, the tag and 1, and 2x2 all four. 0x0 and 2x0 hold
    // nothing.
    const Shape shapes[] = {{0, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {3, 1}, {2, 0}};
    for (int cls = 0; cls < classCount; ++cls) {
        for (const Shape& shape : shapes) {
            // Class 0, double, is also tried as complex: 13 classes by 7 shapes plus 7 complex
            // ones make 98 cases.
            for (int complex = 0; complex < (cls == 0 ? 2 : 1); ++complex) {
                b.add(std::string("sizes call, second argument ") + classNames[cls] + " " + std::to_string(shape.rows) + "x" +
                          std::to_string(shape.columns) + (complex ? " complex" : "") + " holding [record 0, tag]",
                      [=](Scene& s) {
                          const auto c = static_cast<ArrayClass>(cls);
                          // Classes too narrow for an address get the tag alone.
                          const bool wide = c == ArrayClass::doubleClass || c == ArrayClass::int32Class ||
                                            c == ArrayClass::uint32Class || c == ArrayClass::int64Class ||
                                            c == ArrayClass::uint64Class;
                          // Single counts as narrow because its 24-bit significand cannot hold
                          // every 32-bit address. In the small integer classes the tag loses its
                          // high bits as well: 5200229 becomes 101 in a uint8 array.
                          const double first = wide ? address(s, 0) : 1.0;
                          add(s, sizesCall(1, ofClass(c, shape.rows, shape.columns, {first, recordTag, 1, 2}, complex != 0),
                                           scalar(0)));
                      });
            }
        }
    }
    // Holds a function rather than an array, because the addresses of the records are known only
    // once freshRecords has run for the case.
    struct Carrier {
        const char* name;
        std::function<const mxArray*(Scene&)> make;
    };
    const Carrier carriers[] = {
        {"tag 5200229.5", [](Scene& s) { return doubles(2, 1, {address(s, 0), recordTag + 0.5}); }},
        {"tag 5200228", [](Scene& s) { return doubles(2, 1, {address(s, 0), 5200228}); }},
        {"tag NaN", [](Scene& s) { return doubles(2, 1, {address(s, 0), nan}); }},
        {"tag -5200229", [](Scene& s) { return doubles(2, 1, {address(s, 0), -recordTag}); }},
        {"tag in row 1 of column 2", [](Scene& s) { return doubles(2, 2, {address(s, 0), 0, 0, recordTag}); }},
        {"record 0 in a 2x3 array", [](Scene& s) { return doubles(2, 3, {address(s, 0), recordTag, 1, 2, 3, 4}); }},
        {"record 1", [](Scene& s) { return doubles(2, 1, {address(s, 1), recordTag}); }},
        {"record 0 and 0.75 away from 0 (truncated)", [](Scene& s) {
             // Moves the address away from zero, so that truncation brings it back: -1000.75 gives
             // -1000. Adding 0.75 to a negative address would give -999.25 and so a different one,
             // -999.
             const double a = address(s, 0);
             return doubles(2, 1, {a < 0 ? a - 0.75 : a + 0.75, recordTag});
         }},
        {"address 0", [](Scene&) { return doubles(2, 1, {0, recordTag}); }},
        {"address -0", [](Scene&) { return doubles(2, 1, {-0.0, recordTag}); }},
        {"address 0.5", [](Scene&) { return doubles(2, 1, {0.5, recordTag}); }},
        {"2x1 without data", [](Scene&) { return standin::makeArrayWithoutData(2, 1); }},
        {"address 1", [](Scene&) { return doubles(2, 1, {1, recordTag}); }},
        {"address 4096", [](Scene&) { return doubles(2, 1, {4096, recordTag}); }},
        {"address 65532", [](Scene&) { return doubles(2, 1, {65532, recordTag}); }},
        {"address -4 (the top of memory)", [](Scene&) { return doubles(2, 1, {-4, recordTag}); }},
        {"address 2147483648 (out of range: read as 0x80000000, a page there without access)", [](Scene&) {
             // Runs while the case is built, so the page is in place before the call. 2147483648
             // is int32Max + 1 and has no int32 value of its own.
             keepFromAccess(0x80000000u);
             return doubles(2, 1, {2147483648.0, recordTag});
         }},
        {"record 0 + 2 (unaligned)", [](Scene& s) { return doubles(2, 1, {noRecord(s, 6), recordTag}); }},
        {"a record copy in a page without access", [](Scene& s) { return doubles(2, 1, {noRecord(s, 7), recordTag}); }},
        {"a record copy in a read-only page", [](Scene& s) { return doubles(2, 1, {noRecord(s, 8), recordTag}); }},
        {"a record copy running into a page without access",
         [](Scene& s) { return doubles(2, 1, {noRecord(s, 9), recordTag}); }},
        {"sparse double 2x1 [record 0, tag]", [](Scene& s) { return sparse(ArrayClass::doubleClass, 2, 1, {address(s, 0), recordTag}); }},
        {"sparse double 2x2 [record 0, tag, 0, 0]",
         [](Scene& s) { return sparse(ArrayClass::doubleClass, 2, 2, {address(s, 0), recordTag, 0, 0}); }},
        {"sparse double 2x1 [0, tag]", [](Scene&) { return sparse(ArrayClass::doubleClass, 2, 1, {0, recordTag}); }},
        {"sparse logical 2x1 [1, 1]", [](Scene&) { return sparse(ArrayClass::logicalClass, 2, 1, {1, 1}); }},
        {"sparse double 2x1 complex [record 0, tag]",
         [](Scene& s) { return sparse(ArrayClass::doubleClass, 2, 1, {address(s, 0), recordTag}, true); }},
        {"no array", [](Scene&) { return static_cast<const mxArray*>(nullptr); }},
    };
    for (const Carrier& carrier : carriers) {
        // Takes a copy of the function for the lambda to keep; the carrier table is gone when the
        // case is built.
        auto make = carrier.make;
        b.add(std::string("sizes call, second argument: ") + carrier.name,
              [make](Scene& s) { add(s, sizesCall(1, make(s), scalar(0))); });
    }
}

// Dialog parameters of a command-line sizes call, of mixed classes and shapes.
const mxArray* parameter(int i) {
    // Class, rows and columns all follow from `i`. Parameter 8 is an int64 array of 2x2 that holds
    // 8, 2, -1 and 0: 8 % 3 rows, (8 / 3) % 3 columns, 2.5 truncated and the last element padded.
    // Parameters 0 to 3 are empty, and the classes start over at 13.
    const auto cls = static_cast<ArrayClass>(i % classCount);
    const size_t rows = static_cast<size_t>(i % 3), columns = static_cast<size_t>((i / 3) % 3);
    return ofClass(cls, rows, columns, {static_cast<double>(i), 2.5, -1});
}

void dialogParameterCases(Builder& b) {
    std::vector<int> counts;
    for (int d = 0; d <= 20; ++d) counts.push_back(d);
    // One large count after the unbroken run from 0 to 20, which makes 22 cases.
    counts.push_back(100);
    for (int d : counts) {
        b.add("command-line sizes call with " + std::to_string(d) + " dialog parameters", [=](Scene& s) {
            std::vector<const mxArray*> params;
            for (int i = 0; i < d; ++i) params.push_back(parameter(i));
            add(s, sizesCall(1, empty(), scalar(0), params));
        });
    }
    b.add("command-line sizes call with the same array as both dialog parameters", [](Scene& s) {
        const mxArray* one = scalar(1);
        // The same handle stands at indexes 4 and 5, so the transcript shows how a shared array is
        // treated compared with two separate ones.
        add(s, sizesCall(0, empty(), scalar(0), {one, one}));
    });
    b.add("command-line sizes call with a missing dialog parameter array", [](Scene& s) {
        // The null entry lies between two real ones and is still counted, so the call passes seven
        // arguments.
        add(s, sizesCall(1, empty(), scalar(0), {scalar(1), nullptr, scalar(3)}));
    });
}

void hostFailureCases(Builder& b) {
    for (size_t n = 0; n < 4; ++n) {
        b.add("command-line sizes call with two parameters, mxCalloc refused after " + std::to_string(n), [=](Scene& s) {
            EntryCall call = sizesCall(1, empty(), scalar(0), {scalar(1), scalar(2)});
            // The first number chooses what fails, 1 for mxCalloc, 2 for mxCreateDoubleMatrix and
            // 3 for mxGetPr; the second is how many calls succeed first. {1, 0} refuses the very
            // first mxCalloc, {1, 2} the third.
            call.failure = {1, n};
            add(s, call);
        });
    }
    for (int host = 0; host < 2; ++host) {
        for (size_t n = 0; n < 4; ++n) {
            b.add(std::string(host ? "host" : "command-line") + " sizes call, mxGetPr gives null after " + std::to_string(n),
                  [=](Scene& s) {
                      EntryCall call = host ? hostSizesCall(s) : sizesCall(1, empty(), scalar(0));
                      call.failure = {3, n};
                      add(s, call);
                  });
        }
        b.add(std::string(host ? "host" : "command-line") + " sizes call, mxCreateDoubleMatrix gives null", [=](Scene& s) {
            EntryCall call = host ? hostSizesCall(s) : sizesCall(1, empty(), scalar(0));
            call.failure = {2, 0};
            add(s, call);
        });
    }
    // A block exactly as large as the limit is still granted: one of 520 bytes is refused at 519
    // and given at 520. With 0 every block that is not empty is refused.
    for (size_t limit : {size_t{0}, size_t{399}, size_t{519}, size_t{520}, size_t{7}}) {
        b.add("command-line sizes call with two parameters, blocks above " + std::to_string(limit) + " bytes refused",
              [=](Scene& s) {
                  EntryCall call = sizesCall(1, empty(), scalar(0), {scalar(1), scalar(2)});
                  // Replaces the default limit of 64 MiB for this call alone.
                  call.allocationLimit = limit;
                  add(s, call);
              });
    }
    b.add("method call, mxGetPr gives null", [](Scene& s) {
        fillSlots(s, 0);
        EntryCall call = methodCall(scalar(111));
        // The slots are filled and the flag is 111, so the failing mxGetPr is what sets this call
        // apart from an ordinary one.
        call.failure = {3, 0};
        add(s, call);
    });
}

// The count hooks of a stand-alone record, called as the sizes method of a block with ports
// would call them, after a completed command-line sizes call.
void countHookCases(Builder& b) {
    // Negative, zero and small counts, both ends of int32, and two pairs of neighbours, 16384 with
    // 16385 and 18724 with 18725, so that a change of behaviour inside a pair shows at the exact
    // count.
    const int32_t counts[] = {-1, 0, 1, 3, int32Min, int32Max, 16384, 16385, 18724, 18725};
    for (int input = 0; input < 2; ++input) {
        const std::string hook = input ? "input" : "output";
        for (int32_t count : counts) {
            b.add(hook + " count hook with " + std::to_string(count), [=](Scene& s) {
                // Must come first: its empty carrier makes it a command-line call, and the hook
                // acts on the stand-alone record it leaves.
                add(s, sizesCall(1, empty(), scalar(0)));
                addHook(s, input != 0, count);
            });
        }
        b.add(hook + " count hook with 3, memory refused", [=](Scene& s) {
            add(s, sizesCall(1, empty(), scalar(0)));
            // The count of 3 is positive, so addHook keeps the request to refuse memory.
            addHook(s, input != 0, 3, true);
        });
        b.add(hook + " count hook with 3, then 2, then 0, then -1", [=](Scene& s) {
            add(s, sizesCall(1, empty(), scalar(0), {scalar(1)}));
            // Four calls on one record, so each count meets what the one before it set up: fewer
            // ports after 3, then none, then a negative count.
            for (int32_t count : {3, 2, 0, -1}) addHook(s, input != 0, count);
        });
    }
    b.add("both count hooks, input 2 and output 1", [](Scene& s) {
        add(s, sizesCall(1, empty(), scalar(0)));
        // Both hooks act on the record of the one sizes call above, so the output hook runs with
        // the input count already set.
        addHook(s, true, 2);
        addHook(s, false, 1);
    });
}

}  // namespace

void freshRecords(Scene& scene) {
    for (int i = 0; i < callinput::recordCount; ++i) {
        scene.world.host[i] = standin::makeHostRecord();
        // Clears texts that setName stored for an earlier case; a case that wants its own name
        // calls setName after this.
        scene.world.names[i].clear();
    }
    // Has to follow the loop, since some of these addresses are derived from the new records, such
    // as the unaligned one 2 bytes into record 0.
    callinput::layOutNoRecordAddresses(scene.world);
}

std::vector<Case> systematicCases() {
    Builder b;
    // The order of these calls fixes each case's position, and the fixed set is read by index. A
    // case added in the middle shifts all those behind it.
    methodFlagCases(b);
    methodValueCases(b);
    modelRunCases(b);
    sizesCheckCases(b);
    nameCases(b);
    hostRecordCases(b);
    carrierCases(b);
    dialogParameterCases(b);
    hostFailureCases(b);
    countHookCases(b);
    return b.cases;
}

std::vector<Case> transcriptCaseSet() {
    // Systematic cases come first, so their positions do not depend on how many decoded ones
    // follow.
    std::vector<Case> cases = systematicCases();
    std::vector<Case> decoded = decodedCases();
    cases.insert(cases.end(), decoded.begin(), decoded.end());
    return cases;
}

}  // namespace qvhost
