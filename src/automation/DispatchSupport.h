// The helpers the member tables are written with: the typed argument readers, the self cast
// and the object argument check, shared by every file of tables.
#pragma once

#include "automation/Dispatch.h"

#include <string>
#include <vector>

namespace tarvik::automation {

// The member tables of the application, map and project objects.
std::vector<TInterfaceInfo> ApplicationInterfaceTables();
// Those of the selection, tag, style and query objects.
std::vector<TInterfaceInfo> SelectionInterfaceTables();

namespace dispatch_support {

using enum TMemberKind;
using enum TParamType;

template <class I>
I* SelfAs(IAutoObject* Self) {
    auto* typed = dynamic_cast<I*>(Self);
    if (!typed) throw EAutomationError("The object does not have this member");
    return typed;
}

inline const Variant& Value(std::vector<TDispValue>& Args, size_t Index) {
    return Args[Index].Value;
}

inline std::string Str(std::vector<TDispValue>& Args, size_t Index) {
    return Value(Args, Index).AsString();
}

inline int32_t Int(std::vector<TDispValue>& Args, size_t Index) {
    return Value(Args, Index).AsInteger();
}

inline double Dbl(std::vector<TDispValue>& Args, size_t Index) {
    return Value(Args, Index).AsDouble();
}

inline bool Bool(std::vector<TDispValue>& Args, size_t Index) {
    return Value(Args, Index).AsBoolean();
}

// An object argument of the interface I; null stays null, another kind is refused.
template <class I>
I* Obj(std::vector<TDispValue>& Args, size_t Index, const char* Interface) {
    IAutoObject* object = Args[Index].Object.Get();
    if (!object) return nullptr;
    auto* typed = dynamic_cast<I*>(object);
    if (!typed) throw EAutomationError(std::string("The object passed is not an ") + Interface);
    return typed;
}

inline TDispValue None() {
    return {};
}

}  // namespace dispatch_support

}  // namespace tarvik::automation
