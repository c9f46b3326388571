// Late binding: every interface's member table (name, dispatch number, kind, parameters) kept
// as data, and one Invoke by name or number over variants. Objects travel beside the variant
// value. Invoke is the safe boundary: whatever a member raises comes back as a failed result
// with its message, and the application keeps running.
#pragma once

#include "automation/AutomationApi.h"
#include "platform/rtl/Variants.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::automation {

enum class TInvokeKind { ikMethod, ikGet, ikPut };
enum class TMemberKind { mkMethod, mkGet, mkGetPut };
// ptBytes: a byte array, carried in a string value.
enum class TParamType { ptNone, ptBoolean, ptInteger, ptInt64, ptDouble, ptString, ptObject, ptVariant, ptBytes };

// The dispatch number of a member reachable only through the interface itself.
inline constexpr int32_t NoDispId = INT32_MIN;

struct TDispValue {
    TDispValue() = default;
    TDispValue(Variant AValue) : Value(std::move(AValue)) {}
    template <class I>
    TDispValue(TAutoPtr<I> AObject) : Object(std::move(AObject)) {}

    Variant Value;
    TAutoPtr<IAutoObject> Object;
};

struct TParamInfo {
    const char* Name;
    TParamType Type;
    // The interface an object parameter must have.
    const char* Interface = nullptr;
    // Written back into the argument.
    bool Out = false;
};

using TInvoker = TDispValue (*)(IAutoObject* Self, TInvokeKind Kind, std::vector<TDispValue>& Args);

struct TMemberInfo {
    const char* Name;
    int32_t DispId;
    TMemberKind Kind;
    std::vector<TParamInfo> Params;
    // The value read or returned (ptNone: nothing); a put takes it as the last argument.
    TParamType Result;
    const char* ResultInterface;
    TInvoker Invoke;
    // Takes what exists only inside the program (a paint device): not offered to other programs.
    bool InProcessOnly = false;
};

struct TInterfaceInfo {
    const char* Name;
    const char* IID;
    // The interface whose members come first, or null.
    const char* Parent;
    std::vector<TMemberInfo> Members;
};

const std::vector<TInterfaceInfo>& InterfaceTables();
const TInterfaceInfo* FindInterface(std::string_view Name);
// The member of the interface or of an interface it extends; names ignore case. Null when none.
const TMemberInfo* FindMember(std::string_view Interface, std::string_view Name);
const TMemberInfo* FindMember(std::string_view Interface, int32_t DispId);

struct TInvokeResult {
    bool Ok = true;
    std::string Message;
    TDispValue Value;
};

// Calls the member on Object. Out parameters are written back into Args.
TInvokeResult Invoke(IAutoObject* Object, std::string_view Member, TInvokeKind Kind, std::vector<TDispValue>& Args);
TInvokeResult Invoke(IAutoObject* Object, int32_t DispId, TInvokeKind Kind, std::vector<TDispValue>& Args);

}  // namespace tarvik::automation
