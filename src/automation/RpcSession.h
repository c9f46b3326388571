// One connection of another program: JSON-RPC 2.0, one request and one response per line.
//
// "CreateObject" with the parameter "ProgID" makes an object ("Tarvik5.Application"; the older
// "Tarvik.Application" too); every member is the method "<Interface>.<Member>" with named
// parameters, the object in "this" and a put's value in "value"; objects travel as
// {"handle": n, "interface": ...} (null for none), plain values as themselves, byte arrays as
// base64 text; out parameters come back as members of the result; "Release" frees a handle.
//
// A handle names an object of this connection only: each connection numbers its objects from 1
// and never reuses a number, so a script sees the same handles every time it runs, and a
// number this connection did not hand out, or released, is refused. A request that fails gets
// an error response with the failure's message, and the connection stays usable.
#pragma once

#include "automation/AutomationApi.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tarvik::automation {

class TRpcSession {
public:
    // The longest request line taken; longer ones are refused.
    static constexpr size_t MaxLine = 4u << 20;
    // The deepest nesting of arrays and objects in a request.
    static constexpr int MaxDepth = 32;

    // The response line (no line break) to one request line; empty for a notification (a
    // request without an id), which gets no response.
    std::string HandleLine(std::string_view Line);
    // Objects this connection holds.
    size_t HandleCount() const { return FObjects.size(); }

private:
    friend struct TRpcCall;
    int64_t Keep(TAutoPtr<IAutoObject> Object);
    IAutoObject* Find(int64_t Handle) const;

    std::map<int64_t, TAutoPtr<IAutoObject>> FObjects;
    int64_t FNextHandle = 1;
};

// Base64 of bytes (the standard alphabet, padded).
std::string Base64Encode(std::string_view Bytes);

}  // namespace tarvik::automation
