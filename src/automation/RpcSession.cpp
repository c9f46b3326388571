/*
 * Runs JSON-RPC requests against the automation objects of one connection. HandleLine checks and
 * parses a line, then a TRpcCall on the stack does the work: it creates an object, releases a
 * handle, or calls a member found in the interface tables. Member turns JSON parameters into
 * dispatch values, calls Invoke and turns the outcome back into JSON. Objects that go out are
 * stored in the session under new handles, and later requests find them there. Failures travel as
 * exceptions up to HandleLine, which turns them into error responses.
 */
#include "automation/RpcSession.h"

#include "automation/Dispatch.h"
#include "automation/MapWrapper.h"
#include "automation/TypeLibrary.h"
#include "automation/Wrappers.h"
#include "features/Entities.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace tarvik::automation {

namespace {

using TJson = nlohmann::json;

// Standard JSON-RPC codes; an error of the application or the object model is RpcServerError.
enum TRpcCode {
    RpcParseError = -32700,
    RpcInvalidRequest = -32600,
    RpcMethodNotFound = -32601,
    RpcInvalidParams = -32602,
    RpcServerError = -32000,
};

// Thrown by the helpers below and caught in HandleLine. It does not derive from std::exception, so
// it needs its own catch clause, which also preserves its code.
struct TRpcError {
    int Code;
    std::string Message;
};

// Whether arrays and objects nest deeper than Limit (outside strings).
bool NestsTooDeep(std::string_view Line, int Limit) {
    // With a Limit of 2, "[[" passes and the third bracket of "[[[" makes depth 3 and returns
    // true. Brackets are only counted here, not matched; malformed text is left to the parser.
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : Line) {
        // Brackets inside a string do not count. After a backslash the next character is skipped,
        // so the quote in \" does not end the string.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > Limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// An indent of -1 selects the compact form without line breaks, and breaks inside texts are
// escaped. The rule of one response per line depends on this.
std::string RpcDump(const TJson& Value) {
    // Texts of the engine that are not valid UTF-8 go out with replacement characters.
    return Value.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

// The chain of interfaces of an object: its own, then those it extends.
bool HasInterface(IAutoObject* Object, std::string_view Name) {
    // An ISelection object matches "ISelection" first and then "IMapObject" through its Parent. A
    // name that FindInterface does not know ends the walk, and the answer is false.
    for (const TInterfaceInfo* info = FindInterface(Object->InterfaceName()); info;
         info = info->Parent ? FindInterface(info->Parent) : nullptr)
        if (Name == info->Name) return true;
    return false;
}

}  // namespace

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes. "Man" is 4D 61 6E, which
// gives 19, 22, 5, 46 and so "TWFu".
std::string Base64Encode(std::string_view Bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((Bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < Bytes.size(); i += 3) {
        // The step through uint8_t matters where char is signed: a byte of 0x80 or more would
        // otherwise be sign-extended and spoil the higher bits.
        const uint32_t n = (uint32_t(uint8_t(Bytes[i])) << 16) | (uint32_t(uint8_t(Bytes[i + 1])) << 8) |
                           uint32_t(uint8_t(Bytes[i + 2]));
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    // One or two bytes are left over. "M" becomes "TQ==" and "Ma" becomes "TWE="; the absent bytes
    // count as zero bits and the padding fills the group to four characters.
    if (i < Bytes.size()) {
        uint32_t n = uint32_t(uint8_t(Bytes[i])) << 16;
        if (i + 1 < Bytes.size()) n |= uint32_t(uint8_t(Bytes[i + 1])) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < Bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Every call takes a new number, even for an object that is already stored, so a client that gets
// the same object twice holds two handles and releases each separately.
int64_t TRpcSession::Keep(TAutoPtr<IAutoObject> Object) {
    const int64_t handle = FNextHandle++;
    FObjects.emplace(handle, std::move(Object));
    return handle;
}

// The pointer returned is borrowed from the map entry. It must not be used after that handle is
// erased unless something else holds the object.
IAutoObject* TRpcSession::Find(int64_t Handle) const {
    auto found = FObjects.find(Handle);
    if (found == FObjects.end())
        throw TRpcError{RpcInvalidParams, "Handle " + std::to_string(Handle) + " is not an object of this connection"};
    return found->second.Get();
}

// One request's work, with the session's handles.
struct TRpcCall {
    // A reference, so the const methods of this struct can still add and erase the session's
    // objects.
    TRpcSession& Session;

    // Takes a bare number or an object as ObjectJson writes it: 7 and {"handle": 7, "interface":
    // "IQuery"} both give 7. The interface text is not looked at, and whether the handle exists is
    // left to Find.
    int64_t HandleOf(const TJson& Value, const std::string& Name) const {
        const TJson* handle = &Value;
        if (Value.is_object()) {
            auto found = Value.find("handle");
            if (found == Value.end()) throw TRpcError{RpcInvalidParams, "Parameter " + Name + " has no handle"};
            handle = &*found;
        }
        if (!handle->is_number_integer()) throw TRpcError{RpcInvalidParams, "Parameter " + Name + " is not an object"};
        return handle->get<int64_t>();
    }

    // The declared type decides which JSON is accepted, so a text such as "5" is refused for a
    // number. The lambda only builds the error; each caller has to throw it.
    TDispValue Argument(const TJson& Value, TParamType Type, const std::string& Name) const {
        auto wrong = [&](const char* What) { return TRpcError{RpcInvalidParams, "Parameter " + Name + " must be " + What}; };
        switch (Type) {
            case TParamType::ptBoolean:
                if (!Value.is_boolean()) throw wrong("true or false");
                return Variant(Value.get<bool>());
            case TParamType::ptInteger: {
                if (!Value.is_number_integer()) throw wrong("a whole number");
                const int64_t n = Value.get<int64_t>();
                // The unsigned test is needed because get<int64_t> wraps large values:
                // 18446744073709551615 would arrive as -1 and pass the first two comparisons.
                if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max() ||
                    (Value.is_number_unsigned() && Value.get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max())))
                    throw wrong("a 32-bit whole number");
                return Variant(static_cast<int>(n));
            }
            case TParamType::ptInt64:
                // Only the unsigned form can exceed the signed 64-bit range, so a single upper
                // bound is enough here.
                if (!Value.is_number_integer() ||
                    (Value.is_number_unsigned() && Value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())))
                    throw wrong("a 64-bit whole number");
                return Variant(static_cast<long long>(Value.get<int64_t>()));
            case TParamType::ptDouble:
                if (!Value.is_number()) throw wrong("a number");
                return Variant(Value.get<double>());
            case TParamType::ptString:
            case TParamType::ptBytes:
                if (!Value.is_string()) throw wrong("a text");
                return Variant(Value.get<std::string>());
            case TParamType::ptVariant:
                if (Value.is_null()) return Variant();
                if (Value.is_boolean()) return Variant(Value.get<bool>());
                if (Value.is_number_integer() && !Value.is_number_unsigned())
                    return Variant(static_cast<long long>(Value.get<int64_t>()));
                if (Value.is_number()) return Variant(Value.get<double>());
                if (Value.is_string()) return Variant(Value.get<std::string>());
                throw wrong("a plain value");
            case TParamType::ptObject: {
                // JSON null means "no object" and leaves the value's Object empty, without a
                // handle lookup.
                if (Value.is_null()) return TDispValue();
                TDispValue value;
                value.Object = TAutoPtr<IAutoObject>(Session.Find(HandleOf(Value, Name)));
                return value;
            }
            case TParamType::ptNone: break;
        }
        // Reached through ptNone, for a value sent where the table declares no type.
        throw wrong("nothing");
    }

    // Registers the object as a side effect, so call it only for objects that really go into a
    // response; otherwise the session keeps one that the client has no number for.
    TJson ObjectJson(const TAutoPtr<IAutoObject>& Object) const {
        if (!Object) return nullptr;
        const std::string interface = Object->InterfaceName();
        return TJson{{"handle", Session.Keep(Object)}, {"interface", interface}};
    }

    // Objects and bytes are recognised by the declared type, as the variant alone does not tell
    // bytes from text. Everything else follows the type the variant actually holds, and empty or
    // null becomes JSON null.
    TJson ValueJson(const TDispValue& Value, TParamType Type) const {
        if (Type == TParamType::ptObject) return ObjectJson(Value.Object);
        if (Type == TParamType::ptBytes) return Base64Encode(Value.Value.IsEmpty() ? std::string() : Value.Value.AsString());
        const Variant& v = Value.Value;
        switch (v.VarType()) {
            case TVarType::varEmpty:
            case TVarType::varNull: return nullptr;
            case TVarType::varBoolean: return v.AsBoolean();
            case TVarType::varInt64: return v.AsInt64();
            case TVarType::varDouble: return v.AsDouble();
            case TVarType::varString: return v.AsString();
        }
        return nullptr;
    }

    TJson CreateObject(const TJson& Params) const {
        auto progId = Params.find("ProgID");
        if (progId == Params.end() || !progId->is_string()) throw TRpcError{RpcInvalidParams, "Parameter ProgID is missing"};
        const std::string name = progId->get<std::string>();
        const TCoClassInfo* coclass = FindCoClass(name);
        if (!coclass) throw TRpcError{RpcServerError, "No class is registered as \"" + name + "\""};
        // The choice below uses the registered class name rather than the text sent, so different
        // ProgIDs that resolve to one class create the same kind of object.
        const std::string_view kind = coclass->Name;
        TAutoPtr<IAutoObject> object;
        if (kind == "Application")
            object = NewApplication();
        else if (kind == "Projects")
            object = WrapProjects();
        else if (kind == "Map")
            object = TAutoPtr<IMap>(new TXMap());
        else if (kind == "Entities2")
            object = WrapEntities2(std::make_unique<TEntities>());
        else
            throw TRpcError{RpcServerError, "A " + name + " object is handed out by other objects only"};
        return ObjectJson(object);
    }

    TJson Release(const TJson& Params) const {
        auto found = Params.find("this");
        // "handle" is accepted in place of "this"; when both are sent, "this" wins.
        if (found == Params.end()) found = Params.find("handle");
        if (found == Params.end()) throw TRpcError{RpcInvalidParams, "Parameter this is missing"};
        const int64_t handle = HandleOf(*found, "this");
        // Called for its exception only. Erasing an unknown key does nothing, so without this line
        // a second release of the same handle would look like a success.
        Session.Find(handle);
        Session.FObjects.erase(handle);
        return nullptr;
    }

    // Checks run from the name to the object to the parameters, and Invoke is called only once all
    // of them hold, so a refused request has not touched the object.
    TJson Member(const std::string& Method, const TJson& Params) const {
        const size_t dot = Method.find('.');
        if (dot == std::string::npos || !FindInterface(Method.substr(0, dot)))
            throw TRpcError{RpcMethodNotFound, "Unknown method " + Method};
        // Splits at the first dot: "IQuery.Regenerate" gives "IQuery" and "Regenerate".
        const std::string interface = Method.substr(0, dot), name = Method.substr(dot + 1);
        const TMemberInfo* member = FindMember(interface, name);
        if (!member) throw TRpcError{RpcMethodNotFound, "Unknown method " + Method};
        if (member->InProcessOnly)
            throw TRpcError{RpcMethodNotFound, Method + " can be called only from inside the program"};
        auto self = Params.find("this");
        if (self == Params.end()) throw TRpcError{RpcInvalidParams, "Parameter this is missing"};
        IAutoObject* object = Session.Find(HandleOf(*self, "this"));
        // The member was looked up under the interface that the caller named, so the object must
        // be shown to have that interface before the handler runs on it. Naming a parent interface
        // is allowed.
        if (!HasInterface(object, interface))
            throw TRpcError{RpcInvalidParams, std::string("The object is an ") + object->InterfaceName() + ", not an " +
                                               interface};
        auto value = Params.find("value");
        TInvokeKind kind = member->Kind == TMemberKind::mkMethod ? TInvokeKind::ikMethod : TInvokeKind::ikGet;
        // The mere presence of "value" makes the call a put. For IQuery.QueryType, {"this": 3}
        // reads and {"this": 3, "value": 1} writes; a "value" of null still counts as a write.
        if (value != Params.end()) {
            if (member->Kind != TMemberKind::mkGetPut) throw TRpcError{RpcInvalidParams, Method + " cannot be written"};
            kind = TInvokeKind::ikPut;
        }
        // Names outside the table are refused, so a misspelt parameter is reported instead of
        // ignored. Out parameters count as unknown here because callers may not send them.
        for (auto it = Params.begin(); it != Params.end(); ++it) {
            if (it.key() == "this" || it.key() == "value") continue;
            bool known = false;
            for (const TParamInfo& param : member->Params) known = known || (it.key() == param.Name && !param.Out);
            if (!known) throw TRpcError{RpcInvalidParams, Method + " has no parameter " + it.key()};
        }
        std::vector<TDispValue> args;
        // Arguments are placed in table order, whatever the order in the JSON, because handlers
        // read them by position. An out parameter gets an empty slot so that the positions after
        // it stay right.
        for (const TParamInfo& param : member->Params) {
            if (param.Out) {
                args.emplace_back();
                continue;
            }
            auto found = Params.find(param.Name);
            if (found == Params.end()) throw TRpcError{RpcInvalidParams, std::string("Parameter ") + param.Name + " is missing"};
            args.push_back(Argument(*found, param.Type, param.Name));
        }
        // The new value goes last and is checked against the type that the getter returns. For a
        // property without parameters that is position 0.
        if (kind == TInvokeKind::ikPut) args.push_back(Argument(*value, member->Result, "value"));
        TInvokeResult result = Invoke(object, member->Name, kind, args);
        if (!result.Ok) throw TRpcError{RpcServerError, result.Message};
        if (kind == TInvokeKind::ikPut) return nullptr;
        bool hasOut = false;
        for (const TParamInfo& param : member->Params) hasOut = hasOut || param.Out;
        // Without out parameters the bare value is the result. Otherwise an object is returned
        // with one member per out parameter, read back from its slot in args, plus "Result" if the
        // member returns something.
        if (!hasOut) return ValueJson(result.Value, member->Result);
        TJson out = TJson::object();
        for (size_t i = 0; i < member->Params.size(); ++i)
            if (member->Params[i].Out) out[member->Params[i].Name] = ValueJson(args[i], member->Params[i].Type);
        if (member->Result != TParamType::ptNone) out["Result"] = ValueJson(result.Value, member->Result);
        return out;
    }
};

std::string TRpcSession::HandleLine(std::string_view Line) {
    // Stays null until the request's own id has been read and accepted, so a line that cannot be
    // parsed is answered with a null id.
    TJson id = nullptr;
    bool notification = false;
    try {
        if (Line.size() > MaxLine) throw TRpcError{RpcInvalidRequest, "The request is too long"};
        // Works on the raw text ahead of the parser, so no deeply nested tree is ever built.
        if (NestsTooDeep(Line, MaxDepth)) throw TRpcError{RpcInvalidRequest, "The request is nested too deeply"};
        // With exceptions turned off the parser returns a discarded value, which lets bad JSON be
        // reported as RpcParseError rather than as the general server error below.
        TJson request = TJson::parse(Line, nullptr, false);
        if (request.is_discarded()) throw TRpcError{RpcParseError, "Parse error"};
        if (!request.is_object()) throw TRpcError{RpcInvalidRequest, "The request is not an object"};
        auto foundId = request.find("id");
        // Only an absent id makes a notification; "id": null is present and gets a response. This
        // is set before the id's type is checked, so a bad id is still answered.
        notification = foundId == request.end();
        if (!notification) {
            if (!foundId->is_null() && !foundId->is_string() && !foundId->is_number_integer())
                throw TRpcError{RpcInvalidRequest, "The request's id must be a text or a whole number"};
            id = *foundId;
        }
        auto version = request.find("jsonrpc");
        if (version == request.end() || *version != "2.0")
            throw TRpcError{RpcInvalidRequest, "The request is not JSON-RPC 2.0"};
        auto method = request.find("method");
        if (method == request.end() || !method->is_string()) throw TRpcError{RpcInvalidRequest, "The request has no method"};
        TJson params = TJson::object();
        // Absent params count as an empty object, while an array or an explicit null is refused on
        // the next line.
        if (auto found = request.find("params"); found != request.end()) params = *found;
        if (!params.is_object()) throw TRpcError{RpcInvalidParams, "Parameters must be given by name"};

        TRpcCall call{*this};
        const std::string name = method->get<std::string>();
        TJson result;
        if (name == "CreateObject")
            result = call.CreateObject(params);
        else if (name == "Release")
            result = call.Release(params);
        else
            result = call.Member(name, params);
        // The call has already been carried out at this point; only the reply is left out.
        if (notification) return std::string();
        return RpcDump(TJson{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
    } catch (const TRpcError& e) {
        if (notification) return std::string();
        return RpcDump(TJson{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", e.Code}, {"message", e.Message}}}});
    } catch (const std::exception& e) {
        // Takes the standard exceptions that the work above let through and reports their text
        // under the general server code. Handles already stored stay valid for the next request.
        if (notification) return std::string();
        return RpcDump(TJson{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", RpcServerError}, {"message", e.what()}}}});
    }
}

}  // namespace tarvik::automation
