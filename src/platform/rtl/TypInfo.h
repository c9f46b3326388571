// Published properties: what the component stream, name=value lines, dataset columns, JSON and
// object text know of a class. Each class lists its properties once, in declaration order; a
// class's full list is its ancestors' properties followed by its own.
//
// Declaring a class (header):
//
//     class TFoo : public TBar {
//         TARVIK_CLASS(TFoo)          // ClassName, ClassInfo and StaticClassInfo; leaves "public:"
//     public:
//         int GetWidth() const;  void SetWidth(int);
//         std::string FName;
//     };
//
// Registering it (one .cpp, inside namespace tarvik):
//
//     TARVIK_REGISTER_CLASS(TFoo, TBar) {
//         c.Property("Width", &TFoo::GetWidth, &TFoo::SetWidth).Default(0);
//         c.Property("Name", &TFoo::FName);                        // field read and written
//         c.Property("Created", &TFoo::GetCreated, &TFoo::SetCreated).DateTime();
//         c.Set<TFooOption>("Options", &TFoo::GetOptions, &TFoo::SetOptions);
//         c.Property("Items", &TFoo::GetItems);                    // owned object, read only
//         c.DefineProperties(&TFoo::DefineProperties);             // binary or custom values
//     }
//
// Enumerations name their values once, in ordinal order (ordinals are a file format):
//
//     TARVIK_REGISTER_ENUM(TFooKind, "fkNone", "fkArea", "fkLine");
//
// Every class that is streamed, listed or created by name carries TARVIK_CLASS: a descendant
// without it passes for its ancestor (the ancestor's ClassName and properties).
//
// Classes that cannot carry TARVIK_CLASS (the run-time layer's own string lists) are described
// with TARVIK_REGISTER_EXTERNAL_CLASS; an object without its own ClassInfo override is found by
// its ClassName when that description is of its very class.
#pragma once

#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace tarvik {

class TFiler;
class TClassInfo;

// The kinds of published values. Booleans have their own kind (they are an enumeration named
// "Boolean" in the original library).
enum class TTypeKind {
    tkUnknown,
    tkInteger,      // up to 32 bits, signed or not
    tkChar,         // one 8-bit character
    tkEnumeration,
    tkFloat,
    tkString,       // short string (at most 255 bytes)
    tkSet,          // bit mask of an enumeration: bit n is the value of ordinal n
    tkClass,
    tkMethod,       // event: kind only, never streamed
    tkWChar,        // one UTF-16 code unit
    tkLString,      // long string
    tkWString,      // wide string
    tkVariant,
    tkInt64,
    tkUString,      // Unicode string
    tkBool,
};

// Which floating-point type a tkFloat property holds; it decides the stream's value tag.
enum class TFloatType { ftSingle, ftDouble, ftExtended, ftComp, ftCurr, ftDateTime };

// Width and signedness of a tkInteger/tkChar/tkEnumeration/tkSet value.
enum class TOrdType { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };

// Description of a value type: enumeration and set names, integer idents, float type.
class TTypeInfo {
public:
    TTypeKind Kind = TTypeKind::tkUnknown;
    std::string Name;
    TOrdType OrdType = TOrdType::otSLong;
    TFloatType FloatType = TFloatType::ftDouble;
    // tkEnumeration (and tkBool): the value names by ordinal.
    std::vector<std::string> EnumNames;
    // tkSet: the element type.
    const TTypeInfo* CompType = nullptr;
    // tkInteger: named constants written as identifiers (colour constants such as clBlack).
    std::vector<std::pair<std::string, int64_t>> IntIdents;

    bool IntToIdent(int64_t value, std::string& ident) const;
    bool IdentToInt(std::string_view ident, int64_t& value) const;
};

// The types with fixed descriptions.
const TTypeInfo& BooleanTypeInfo();
const TTypeInfo& IntegerTypeInfo();
const TTypeInfo& Int64TypeInfo();

// Description of enumeration E, filled by TARVIK_REGISTER_ENUM (until then it has no names).
template <typename E>
TTypeInfo& EnumTypeInfo() {
    static_assert(std::is_enum_v<E>);
    static TTypeInfo info = [] {
        TTypeInfo t;
        t.Kind = TTypeKind::tkEnumeration;
        t.OrdType = sizeof(E) == 1 ? TOrdType::otUByte
                    : sizeof(E) == 2 ? TOrdType::otUWord
                                     : TOrdType::otSLong;
        return t;
    }();
    return info;
}
// Description of a set of E; its CompType is EnumTypeInfo<E>().
template <typename E>
TTypeInfo& SetTypeInfo() {
    static TTypeInfo info = [] {
        TTypeInfo t;
        t.Kind = TTypeKind::tkSet;
        t.CompType = &EnumTypeInfo<E>();
        return t;
    }();
    return info;
}

template <typename E>
const TTypeInfo& DefineEnum(std::string typeName, std::vector<std::string> names) {
    TTypeInfo& t = EnumTypeInfo<E>();
    t.Name = std::move(typeName);
    t.EnumNames = std::move(names);
    SetTypeInfo<E>().Name = "set of " + t.Name;
    return t;
}

// An integer type whose named constants are written as identifiers; keeps the description
// alive for the program's life. Later registrations of the same name return the first.
const TTypeInfo& RegisterIntegerType(std::string typeName,
                                     std::vector<std::pair<std::string, int64_t>> idents);
const TTypeInfo* FindIntegerType(std::string_view typeName);
// "TColor": the colour constants that streams hold as identifiers (clBlack, clBtnFace ...);
// colour properties name it with .Type(ColorTypeInfo()).
const TTypeInfo& ColorTypeInfo();

// Name of ordinal value of an enumeration type; "" when out of range.
std::string GetEnumName(const TTypeInfo& type, int64_t value);
// Ordinal of name (case-insensitive), -1 when unknown.
int64_t GetEnumValue(const TTypeInfo& type, std::string_view name);
// Set text "[a,b]" (brackets optional) <-> bit mask. StringToSet raises EPropertyConvertError
// naming an unknown element.
std::string SetToString(const TTypeInfo& setType, uint64_t value, bool brackets = false);
uint64_t StringToSet(const TTypeInfo& setType, std::string_view text);

TARVIK_EXCEPTION_CLASS(EPropertyError, Exception)
TARVIK_EXCEPTION_CLASS(EPropertyConvertError, Exception)
TARVIK_EXCEPTION_CLASS(EClassNotFound, Exception)

// One published property.
class TPropInfo {
public:
    std::string Name;
    TTypeKind Kind = TTypeKind::tkUnknown;
    // Enumeration/set names, float type, integer idents; null for strings and classes.
    const TTypeInfo* PropType = nullptr;
    // tkClass: the declared class of the value.
    const TClassInfo* ClassType() const { return FClassType ? &FClassType() : nullptr; }
    // Ordinal default: the value is not written when equal to it. Unset ("nodefault"): ordinal
    // values are always written.
    bool HasDefault = false;
    int64_t Default = 0;
    // The owning class (the one that declared the property).
    const TClassInfo* Owner = nullptr;

    // Accessors by value family; empty when the property has none (read-only, no getter).
    // Ordinals, sets, characters, Booleans and Int64 go through the integer accessors.
    std::function<int64_t(TObject&)> GetOrd;
    std::function<void(TObject&, int64_t)> SetOrd;
    std::function<long double(TObject&)> GetFloat;
    std::function<void(TObject&, long double)> SetFloat;
    std::function<std::string(TObject&)> GetStr;
    std::function<void(TObject&, const std::string&)> SetStr;
    std::function<TObject*(TObject&)> GetObj;
    std::function<void(TObject&, TObject*)> SetObj;
    // Stored predicate; empty means stored.
    std::function<bool(TObject&)> StoredFn;
    bool StoredConst = true;

    bool IsReadable() const { return GetOrd || GetFloat || GetStr || GetObj; }
    bool IsWritable() const { return SetOrd || SetFloat || SetStr || SetObj; }
    bool IsStored(TObject& obj) const { return StoredConst && (!StoredFn || StoredFn(obj)); }
    TFloatType FloatType() const { return PropType ? PropType->FloatType : TFloatType::ftDouble; }
    // True for the string kinds.
    bool IsString() const;
    // True for the kinds carried by GetOrd/SetOrd.
    bool IsOrdinal() const;

    const TClassInfo& (*FClassType)() = nullptr;
};

// Operations of a collection class (a list of owned items streamed as vaCollection).
struct TCollectionAccess {
    std::function<int(TObject&)> Count;
    std::function<TObject*(TObject&, int)> Item;
    std::function<TObject*(TObject&)> Add;    // appends a new item of the collection's class
    std::function<void(TObject&)> Clear;
    std::function<void(TObject&)> BeginUpdate;  // optional
    std::function<void(TObject&)> EndUpdate;    // optional
};

// What the registry knows of one class.
class TClassInfo {
public:
    TClassInfo(std::string className, const TClassInfo& (*parent)());
    TClassInfo(const TClassInfo&) = delete;
    TClassInfo& operator=(const TClassInfo&) = delete;

    const std::string& ClassName() const { return FClassName; }
    const TClassInfo* Parent() const { return FParent ? &FParent() : nullptr; }
    bool InheritsFrom(const TClassInfo& other) const;
    bool InheritsFrom(std::string_view className) const;

    // This class's own properties, in declaration order.
    const std::vector<std::unique_ptr<TPropInfo>>& OwnProperties() const { return FOwn; }
    // All published properties: ancestors first, each class in declaration order. A property
    // declared again by a descendant keeps its ancestor's place.
    const std::vector<const TPropInfo*>& Properties() const;
    int PropCount() const { return static_cast<int>(Properties().size()); }
    // Case-insensitive lookup among all properties; null when absent.
    const TPropInfo* FindProperty(std::string_view name) const;

    // Creates an object of this class; null when the class has no factory (abstract, or needs
    // constructor arguments).
    std::unique_ptr<TObject> Create() const;
    bool CanCreate() const { return static_cast<bool>(FFactory); }

    // The nearest class's collection operations, or null when not a collection.
    const TCollectionAccess* Collection() const;
    // The nearest class's DefineProperties hook, or empty.
    const std::function<void(TObject&, TFiler&)>* DefinePropertiesHook() const;

    // Filled by the builder.
    std::function<TObject*()> FFactory;
    std::unique_ptr<TCollectionAccess> FCollection;
    std::function<void(TObject&, TFiler&)> FDefineProperties;
    std::vector<std::unique_ptr<TPropInfo>> FOwn;
    // Class of the items when this is a collection class whose items are of one fixed class.
    const TClassInfo& (*FItemClass)() = nullptr;
    // The C++ class described.
    const std::type_info* FType = nullptr;
    const TClassInfo* ItemClass() const;

private:
    std::string FClassName;
    const TClassInfo& (*FParent)();
    mutable std::vector<const TPropInfo*> FAll;
    mutable bool FAllBuilt = false;
};

// Class registry: the factory by class name.
void RegisterClassInfo(const TClassInfo& info);
// Case-insensitive; null when unknown.
const TClassInfo* FindClassInfo(std::string_view className);
// Raises EClassNotFound "Class %s not found".
const TClassInfo& GetClassInfoByName(std::string_view className);
// The class of obj: its ClassInfo().
const TClassInfo& GetClassInfo(const TObject& obj);
// A new object of the named class; raises EClassNotFound when unknown or not creatable.
std::unique_ptr<TObject> CreateObjectByClassName(std::string_view className);

// Property access by name, raising EPropertyError "Property %s does not exist".
const TPropInfo& GetPropInfo(const TObject& obj, std::string_view name);
const TPropInfo* FindPropInfo(const TObject& obj, std::string_view name);

int64_t GetOrdProp(TObject& obj, const TPropInfo& prop);
void SetOrdProp(TObject& obj, const TPropInfo& prop, int64_t value);
long double GetFloatProp(TObject& obj, const TPropInfo& prop);
void SetFloatProp(TObject& obj, const TPropInfo& prop, long double value);
std::string GetStrProp(TObject& obj, const TPropInfo& prop);
void SetStrProp(TObject& obj, const TPropInfo& prop, const std::string& value);
TObject* GetObjectProp(TObject& obj, const TPropInfo& prop);
void SetObjectProp(TObject& obj, const TPropInfo& prop, TObject* value);
// Enumeration and Boolean values by name; sets as "a,b" text without brackets.
std::string GetEnumProp(TObject& obj, const TPropInfo& prop);
void SetEnumProp(TObject& obj, const TPropInfo& prop, std::string_view name);
std::string GetSetProp(TObject& obj, const TPropInfo& prop, bool brackets = false);
void SetSetProp(TObject& obj, const TPropInfo& prop, std::string_view text);
// True when the property's value equals what a writer leaves out: the declared ordinal default,
// zero floats and 64-bit integers (without a declared default), empty text, unassigned objects.
bool IsDefaultPropValue(TObject& obj, const TPropInfo& prop);

// ---------------------------------------------------------------------------------------------
// Registration

namespace typinfo_detail {

template <typename T, typename = void>
struct HasOwnClassInfo : std::false_type {};
template <typename T>
struct HasOwnClassInfo<T, std::void_t<typename T::TarvikSelf>>
    : std::bool_constant<std::is_same_v<typename T::TarvikSelf, T>> {};

template <typename V>
constexpr TOrdType OrdTypeOf() {
    if constexpr (sizeof(V) == 1)
        return std::is_signed_v<V> ? TOrdType::otSByte : TOrdType::otUByte;
    else if constexpr (sizeof(V) == 2)
        return std::is_signed_v<V> ? TOrdType::otSWord : TOrdType::otUWord;
    else
        return std::is_signed_v<V> ? TOrdType::otSLong : TOrdType::otULong;
}

const TTypeInfo& IntegerTypeOf(TOrdType ordType);
const TTypeInfo& FloatTypeOf(TFloatType floatType);
const TTypeInfo& CharTypeInfo(bool wide);

// The value a getter yields: member function (const or not) or data member.
template <typename T, typename G>
decltype(auto) InvokeGet(T& obj, G g) {
    if constexpr (std::is_member_function_pointer_v<G>)
        return (obj.*g)();
    else
        return (obj.*g);
}
template <typename T, typename S, typename V>
void InvokeSet(T& obj, S s, V&& v) {
    if constexpr (std::is_member_function_pointer_v<S>)
        (obj.*s)(std::forward<V>(v));
    else
        obj.*s = std::forward<V>(v);
}

}  // namespace typinfo_detail

// The class description of T: its own (TARVIK_CLASS) or one given by
// TARVIK_REGISTER_EXTERNAL_CLASS (a missing one is a link error naming ExternalClassInfo<T>).
template <typename T>
const TClassInfo& ExternalClassInfo();
template <typename T>
const TClassInfo& ClassInfoOf() {
    if constexpr (typinfo_detail::HasOwnClassInfo<T>::value)
        return T::StaticClassInfo();
    else
        return ExternalClassInfo<T>();
}

class TStrings;
class TStringList;
template <>
const TClassInfo& ExternalClassInfo<TStrings>();
template <>
const TClassInfo& ExternalClassInfo<TStringList>();

// Fluent modifiers of one property being registered.
template <typename T>
class TPropBuilder {
public:
    explicit TPropBuilder(TPropInfo& prop) : FProp(prop) {}
    // Ordinal default: equal values are not written.
    TPropBuilder& Default(int64_t value) {
        FProp.HasDefault = true;
        FProp.Default = value;
        return *this;
    }
    TPropBuilder& NoDefault() {
        FProp.HasDefault = false;
        return *this;
    }
    TPropBuilder& Stored(bool stored) {
        FProp.StoredConst = stored;
        return *this;
    }
    template <typename R>
    TPropBuilder& Stored(R (T::*pred)() const) {
        FProp.StoredFn = [pred](TObject& o) { return static_cast<bool>((static_cast<T&>(o).*pred)()); };
        return *this;
    }
    template <typename R>
    TPropBuilder& Stored(R (T::*pred)()) {
        FProp.StoredFn = [pred](TObject& o) { return static_cast<bool>((static_cast<T&>(o).*pred)()); };
        return *this;
    }
    // A double that holds a date-time (written as vaDate), a currency amount (vaCurrency), or
    // another float type than the C++ type tells.
    TPropBuilder& FloatType(TFloatType ft) {
        FProp.PropType = &typinfo_detail::FloatTypeOf(ft);
        return *this;
    }
    TPropBuilder& DateTime() { return FloatType(TFloatType::ftDateTime); }
    TPropBuilder& Currency() { return FloatType(TFloatType::ftCurr); }
    // A string kind other than the default Unicode string.
    TPropBuilder& Kind(TTypeKind kind) {
        FProp.Kind = kind;
        return *this;
    }
    // An integer type with named constants (RegisterIntegerType).
    TPropBuilder& Type(const TTypeInfo& type) {
        FProp.PropType = &type;
        return *this;
    }
    TPropInfo& Info() { return FProp; }

private:
    TPropInfo& FProp;
};

template <typename T>
class TClassBuilder {
public:
    explicit TClassBuilder(TClassInfo& info) : FInfo(info) {}

    // A read-write property. getter: member function (const or not) returning the value or a
    // reference to it, or a data member; setter: member function taking the value, or a data
    // member. The kind follows the value's C++ type: bool, char, char16_t, integers, enums,
    // float/double/long double, std::string, pointers to TObject descendants.
    template <typename G, typename S>
    TPropBuilder<T> Property(std::string name, G getter, S setter) {
        TPropInfo& p = NewProp(std::move(name));
        using V = std::remove_cvref_t<decltype(typinfo_detail::InvokeGet(std::declval<T&>(), getter))>;
        Describe<V>(p);
        BindGet<V>(p, getter);
        BindSet<V>(p, setter);
        return TPropBuilder<T>(p);
    }
    // A data member read and written directly, or a getter only (read-only property).
    template <typename G>
    TPropBuilder<T> Property(std::string name, G getter) {
        if constexpr (std::is_member_object_pointer_v<G>) {
            return Property(std::move(name), getter, getter);
        } else {
            TPropInfo& p = NewProp(std::move(name));
            using V = std::remove_cvref_t<decltype(typinfo_detail::InvokeGet(std::declval<T&>(), getter))>;
            Describe<V>(p);
            BindGet<V>(p, getter);
            return TPropBuilder<T>(p);
        }
    }
    // A set of enumeration E held as an integer bit mask (bit n = ordinal n).
    template <typename E, typename G, typename S>
    TPropBuilder<T> Set(std::string name, G getter, S setter) {
        TPropInfo& p = NewProp(std::move(name));
        p.Kind = TTypeKind::tkSet;
        p.PropType = &SetTypeInfo<E>();
        using V = std::remove_cvref_t<decltype(typinfo_detail::InvokeGet(std::declval<T&>(), getter))>;
        static_assert(std::is_integral_v<V>, "a set is held as an integer bit mask");
        p.GetOrd = [getter](TObject& o) {
            return static_cast<int64_t>(static_cast<uint64_t>(typinfo_detail::InvokeGet(static_cast<T&>(o), getter)));
        };
        p.SetOrd = [setter](TObject& o, int64_t v) {
            typinfo_detail::InvokeSet(static_cast<T&>(o), setter, static_cast<V>(v));
        };
        return TPropBuilder<T>(p);
    }
    // An event property: described, never streamed.
    TPropBuilder<T> Method(std::string name) {
        TPropInfo& p = NewProp(std::move(name));
        p.Kind = TTypeKind::tkMethod;
        return TPropBuilder<T>(p);
    }

    // Extra stream values of the class (binary data, string lists): hook(filer) calls
    // filer.DefineProperty / DefineBinaryProperty. The nearest class's hook is used, so a
    // descendant's hook calls its ancestor's itself when it extends it.
    TClassBuilder& DefineProperties(void (T::*hook)(TFiler&)) {
        FInfo.FDefineProperties = [hook](TObject& o, TFiler& f) { (static_cast<T&>(o).*hook)(f); };
        return *this;
    }
    // How to create an object by class name when T is not default-constructible.
    TClassBuilder& Factory(std::function<T*()> make) {
        FInfo.FFactory = [make = std::move(make)]() -> TObject* { return make(); };
        return *this;
    }
    // T is a collection: its items are streamed as vaCollection. count() -> int,
    // item(int) -> item pointer, add() -> new item pointer, clear().
    template <typename FCount, typename FItem, typename FAdd, typename FClear>
    TClassBuilder& Collection(FCount count, FItem item, FAdd add, FClear clear) {
        auto a = std::make_unique<TCollectionAccess>();
        a->Count = [count](TObject& o) { return static_cast<int>((static_cast<T&>(o).*count)()); };
        a->Item = [item](TObject& o, int i) -> TObject* { return (static_cast<T&>(o).*item)(i); };
        a->Add = [add](TObject& o) -> TObject* { return (static_cast<T&>(o).*add)(); };
        a->Clear = [clear](TObject& o) { (static_cast<T&>(o).*clear)(); };
        FInfo.FCollection = std::move(a);
        return *this;
    }
    template <typename FBegin, typename FEnd>
    TClassBuilder& CollectionUpdate(FBegin begin, FEnd end) {
        if (FInfo.FCollection) {
            FInfo.FCollection->BeginUpdate = [begin](TObject& o) { (static_cast<T&>(o).*begin)(); };
            FInfo.FCollection->EndUpdate = [end](TObject& o) { (static_cast<T&>(o).*end)(); };
        }
        return *this;
    }
    // The class of a collection's items, when fixed.
    template <typename Item>
    TClassBuilder& ItemClass() {
        FInfo.FItemClass = &ClassInfoOf<Item>;
        return *this;
    }

    TClassInfo& Info() { return FInfo; }

private:
    TPropInfo& NewProp(std::string name) {
        auto p = std::make_unique<TPropInfo>();
        p->Name = std::move(name);
        p->Owner = &FInfo;
        FInfo.FOwn.push_back(std::move(p));
        return *FInfo.FOwn.back();
    }

    template <typename V>
    static void Describe(TPropInfo& p) {
        using namespace typinfo_detail;
        if constexpr (std::is_same_v<V, bool>) {
            p.Kind = TTypeKind::tkBool;
            p.PropType = &BooleanTypeInfo();
        } else if constexpr (std::is_same_v<V, char>) {
            p.Kind = TTypeKind::tkChar;
            p.PropType = &CharTypeInfo(false);
        } else if constexpr (std::is_same_v<V, char16_t>) {
            p.Kind = TTypeKind::tkWChar;
            p.PropType = &CharTypeInfo(true);
        } else if constexpr (std::is_enum_v<V>) {
            p.Kind = TTypeKind::tkEnumeration;
            p.PropType = &EnumTypeInfo<V>();
        } else if constexpr (std::is_integral_v<V> && sizeof(V) == 8) {
            p.Kind = TTypeKind::tkInt64;
            p.PropType = &Int64TypeInfo();
        } else if constexpr (std::is_integral_v<V>) {
            p.Kind = TTypeKind::tkInteger;
            p.PropType = &IntegerTypeOf(OrdTypeOf<V>());
        } else if constexpr (std::is_floating_point_v<V>) {
            p.Kind = TTypeKind::tkFloat;
            p.PropType = &FloatTypeOf(std::is_same_v<V, float>    ? TFloatType::ftSingle
                                      : std::is_same_v<V, double> ? TFloatType::ftDouble
                                                                  : TFloatType::ftExtended);
        } else if constexpr (std::is_same_v<V, std::string>) {
            p.Kind = TTypeKind::tkUString;
        } else if constexpr (std::is_pointer_v<V>) {
            using C = std::remove_cv_t<std::remove_pointer_t<V>>;
            static_assert(std::is_base_of_v<TObject, C>, "object properties hold TObject descendants");
            p.Kind = TTypeKind::tkClass;
            p.FClassType = &ClassInfoOf<C>;
        } else {
            static_assert(sizeof(V) == 0, "unsupported published property type");
        }
    }

    template <typename V, typename G>
    static void BindGet(TPropInfo& p, G getter) {
        using typinfo_detail::InvokeGet;
        if constexpr (std::is_same_v<V, std::string>) {
            p.GetStr = [getter](TObject& o) { return std::string(InvokeGet(static_cast<T&>(o), getter)); };
        } else if constexpr (std::is_floating_point_v<V>) {
            p.GetFloat = [getter](TObject& o) {
                return static_cast<long double>(InvokeGet(static_cast<T&>(o), getter));
            };
        } else if constexpr (std::is_pointer_v<V>) {
            p.GetObj = [getter](TObject& o) -> TObject* {
                return const_cast<TObject*>(static_cast<const TObject*>(InvokeGet(static_cast<T&>(o), getter)));
            };
        } else if constexpr (std::is_enum_v<V>) {
            p.GetOrd = [getter](TObject& o) {
                return static_cast<int64_t>(static_cast<std::underlying_type_t<V>>(InvokeGet(static_cast<T&>(o), getter)));
            };
        } else {
            p.GetOrd = [getter](TObject& o) { return static_cast<int64_t>(InvokeGet(static_cast<T&>(o), getter)); };
        }
    }

    template <typename V, typename S>
    static void BindSet(TPropInfo& p, S setter) {
        using typinfo_detail::InvokeSet;
        if constexpr (std::is_same_v<V, std::string>) {
            p.SetStr = [setter](TObject& o, const std::string& v) { InvokeSet(static_cast<T&>(o), setter, v); };
        } else if constexpr (std::is_floating_point_v<V>) {
            p.SetFloat = [setter](TObject& o, long double v) { InvokeSet(static_cast<T&>(o), setter, static_cast<V>(v)); };
        } else if constexpr (std::is_pointer_v<V>) {
            using C = std::remove_cv_t<std::remove_pointer_t<V>>;
            p.SetObj = [setter](TObject& o, TObject* v) {
                C* c = v ? dynamic_cast<C*>(v) : nullptr;
                if (v && !c) throw EPropertyConvertError("Invalid property value");
                InvokeSet(static_cast<T&>(o), setter, c);
            };
        } else if constexpr (std::is_enum_v<V>) {
            p.SetOrd = [setter](TObject& o, int64_t v) {
                InvokeSet(static_cast<T&>(o), setter, static_cast<V>(static_cast<std::underlying_type_t<V>>(v)));
            };
        } else if constexpr (std::is_same_v<V, bool>) {
            p.SetOrd = [setter](TObject& o, int64_t v) { InvokeSet(static_cast<T&>(o), setter, v != 0); };
        } else {
            p.SetOrd = [setter](TObject& o, int64_t v) { InvokeSet(static_cast<T&>(o), setter, static_cast<V>(v)); };
        }
    }

    TClassInfo& FInfo;
};

// Completes the construction of a new object (AfterConstruction, which collections and their
// items define): an object whose completion fails is deleted again and the error passes on.
template <typename T>
T* CompleteConstruction(T* obj) {
    TScopeGuard discard([obj] { delete obj; });
    obj->AfterConstruction();
    discard.Dismiss();
    return obj;
}

// Builds T's description with describe and registers it by name. Used by the macros below.
template <typename T, typename Parent>
const TClassInfo& MakeClassInfo(const char* className, void (*describe)(TClassBuilder<T>&)) {
    static_assert(std::is_base_of_v<Parent, T>);
    auto* info = new TClassInfo(className, &ClassInfoOf<Parent>);  // lives for the program's life
    info->FType = &typeid(T);
    TClassBuilder<T> builder(*info);
    // Objects whose construction is completed by AfterConstruction (collections and their
    // items) get it here as well, so that objects made by name are whole.
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        info->FFactory = []() -> TObject* {
            T* obj = new T();
            if constexpr (requires(T& t) { t.AfterConstruction(); })
                return CompleteConstruction(obj);
            return obj;
        };
    describe(builder);
    RegisterClassInfo(*info);
    return *info;
}

}  // namespace tarvik

// In the class body: the class's name and description.
#define TARVIK_CLASS(Name)                                                            \
public:                                                                               \
    using TarvikSelf = Name;                                                          \
    static const ::tarvik::TClassInfo& StaticClassInfo();                             \
    const ::tarvik::TClassInfo* ClassInfo() const override { return &StaticClassInfo(); } \
    std::string ClassName() const override { return #Name; }

// In one .cpp, inside the class's namespace, followed by the body that lists the properties
// through the builder "c".
#define TARVIK_REGISTER_CLASS(Name, Parent)                                                 \
    static void TarvikDescribe_##Name(::tarvik::TClassBuilder<Name>& c);                    \
    const ::tarvik::TClassInfo& Name::StaticClassInfo() {                                   \
        static const ::tarvik::TClassInfo& info =                                           \
            ::tarvik::MakeClassInfo<Name, Parent>(#Name, &TarvikDescribe_##Name);           \
        return info;                                                                        \
    }                                                                                       \
    [[maybe_unused]] static const ::tarvik::TClassInfo& tarvikClassInfo_##Name =            \
        Name::StaticClassInfo();                                                            \
    static void TarvikDescribe_##Name([[maybe_unused]] ::tarvik::TClassBuilder<Name>& c)

// A class that cannot carry TARVIK_CLASS: declare in its header (namespace tarvik)
//     template <> const TClassInfo& ExternalClassInfo<TFoo>();
// and describe it in one .cpp, inside namespace tarvik, as with TARVIK_REGISTER_CLASS.
#define TARVIK_REGISTER_EXTERNAL_CLASS(Name, Parent)                                        \
    static void TarvikDescribe_##Name(::tarvik::TClassBuilder<Name>& c);                    \
    template <>                                                                             \
    const ::tarvik::TClassInfo& ExternalClassInfo<Name>() {                                 \
        static const ::tarvik::TClassInfo& info =                                           \
            ::tarvik::MakeClassInfo<Name, Parent>(#Name, &TarvikDescribe_##Name);           \
        return info;                                                                        \
    }                                                                                       \
    [[maybe_unused]] static const ::tarvik::TClassInfo& tarvikClassInfo_##Name =            \
        ExternalClassInfo<Name>();                                                          \
    static void TarvikDescribe_##Name([[maybe_unused]] ::tarvik::TClassBuilder<Name>& c)

// Names of an enumeration's values in ordinal order: TARVIK_REGISTER_ENUM(TFooKind, "fkNone", ...)
#define TARVIK_REGISTER_ENUM(Enum, ...)                                                    \
    [[maybe_unused]] static const ::tarvik::TTypeInfo& tarvikEnumInfo_##Enum =             \
        ::tarvik::DefineEnum<Enum>(#Enum, {__VA_ARGS__})
