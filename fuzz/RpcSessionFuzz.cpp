// Request lines of another program on the automation socket. Every line gets one response line
// that parses as JSON-RPC (or none for a notification), whatever the bytes; handles made by one
// line are usable by the next, and a session ends holding no more objects than it was handed.
// Members that reach files or run things are left out: a fuzzer must not write where a request
// points it. Handle numbers are unique in the process, so a request's {"handle":k} with k a
// small number means the k-th object this session handed out (seeds stay meaningful whatever
// ran before them).
#include "automation/RpcSession.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool ReachesOutside(std::string_view Line) {
    for (const char* Word : {"Open", "Save", "Export", "Import", "Load", "Write", "Copy", "Run", "Exec", "Shell",
                             "Print", "Command", "Close", "Quit", "Delete", "Pack", "Compact"})
        if (Line.find(Word) != std::string_view::npos) return true;
    return false;
}

// Line with every "handle":k (k from 1 to the number made) turned into the k-th handle made.
std::string WithSessionHandles(std::string_view Line, const std::vector<int64_t>& Made) {
    static constexpr std::string_view Key = "\"handle\":";
    std::string out;
    size_t from = 0;
    for (size_t at = Line.find(Key); at != std::string_view::npos; at = Line.find(Key, from)) {
        size_t digits = at + Key.size();
        size_t end = digits;
        while (end < Line.size() && end - digits < 4 && Line[end] >= '0' && Line[end] <= '9') ++end;
        out.append(Line.substr(from, digits - from));
        from = digits;
        if (end == digits) continue;
        const size_t k = std::stoul(std::string(Line.substr(digits, end - digits)));
        if (k >= 1 && k <= Made.size()) {
            out += std::to_string(Made[k - 1]);
            from = end;
        }
    }
    out.append(Line.substr(from));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik::automation;
    if (size > 1 << 16) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    TRpcSession session;
    std::vector<int64_t> made;
    for (int lines = 0; !rest.empty() && lines < 64; ++lines) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (ReachesOutside(line)) continue;
        const std::string answer = session.HandleLine(WithSessionHandles(line, made));
        if (answer.empty()) continue;
        if (answer.find('\n') != std::string::npos) std::abort();
        const nlohmann::json response = nlohmann::json::parse(answer, nullptr, false);
        if (response.is_discarded() || !response.is_object() || response.value("jsonrpc", "") != "2.0" ||
            response.contains("result") == response.contains("error"))
            std::abort();
        const nlohmann::json* result = response.contains("result") ? &response["result"] : nullptr;
        if (result && result->is_object() && result->contains("handle") && (*result)["handle"].is_number_integer())
            made.push_back((*result)["handle"].get<int64_t>());
    }
    return 0;
}
