#include "step_json.h"

#include "host_layout/method_flags.h"

namespace qvhost {
namespace {

// Serves host library calls and host methods alike, so both lists have the same shape. A call
// without arguments still gets an empty array.
Json callsJson(const std::vector<NamedCall>& calls) {
    Json list = Json::array();
    for (const NamedCall& call : calls) {
        Json arguments = Json::array();
        for (const std::string& argument : call.arguments) arguments.push(Json::string(argument));
        list.push(Json::object().add("name", Json::string(call.name)).add("arguments", std::move(arguments)));
    }
    return list;
}

}  // namespace

Json stepJson(const std::string& kind, int leftCount, double flag) {
    // The module truncates the flag toward zero, as done here.
    const bool inTable = flag >= hostlayout::firstFlag && flag < hostlayout::lastFlag + 1;
    const char* method = leftCount >= 0 ? "sizes" : inTable ? hostlayout::flagMethod(static_cast<int>(flag)) : nullptr;
    return Json::object()
        .add("caller", Json::string("host"))
        .add("call", Json::string(kind))
        .add("leftCount", Json::integer(leftCount))
        .add("flag", Json::number(flag))
        .add("method", Json::stringOrNull(method));
}

void addRecorded(Json& step, const RecordedCall& recorded, bool raisedError, const std::string& message) {
    Json writes = Json::array();
    for (const FieldWrite& w : recorded.writes) {
        writes.push(Json::object()
                        .add("record", Json::string(w.record))
                        .add("offset", Json::integer(static_cast<int64_t>(w.change.offset)))
                        .add("size", Json::integer(static_cast<int64_t>(w.change.size)))
                        .add("field", Json::string(w.change.field))
                        .add("old", Json::string(w.change.before))
                        .add("new", Json::string(w.change.after)));
    }
    Json blocks = Json::array();
    for (const TakenBlock& b : recorded.blocks) {
        Json contents = Json::array();
        for (const FieldValue& v : b.contents) {
            contents.push(Json::object()
                              .add("offset", Json::integer(static_cast<int64_t>(v.offset)))
                              .add("size", Json::integer(static_cast<int64_t>(v.size)))
                              .add("field", Json::string(v.field))
                              .add("value", Json::string(v.value)));
        }
        // A block without a name is written as null, so a reader can tell it from a named one.
        blocks.push(Json::object()
                        .add("name", b.name.empty() ? Json::null() : Json::string(b.name))
                        .add("count", Json::integer(static_cast<int64_t>(b.count)))
                        .add("size", Json::integer(static_cast<int64_t>(b.size)))
                        .add("contents", std::move(contents)));
    }
    Json arguments = Json::array();
    for (const std::string& argument : recorded.arguments) arguments.push(Json::string(argument));
    // `message` is used only when raisedError is true; otherwise it is ignored and the member is
    // null.
    step.add("arguments", std::move(arguments))
        .add("hostCalls", callsJson(recorded.hostCalls))
        .add("hostMethods", callsJson(recorded.hostMethods))
        .add("writes", std::move(writes))
        .add("blocks", std::move(blocks))
        .add("outcome", Json::string(raisedError ? "error routine" : "returned"))
        .add("message", raisedError ? Json::string(message) : Json::null());
}

}  // namespace qvhost
