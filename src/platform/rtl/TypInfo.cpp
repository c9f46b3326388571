/*
 * Describes classes and their properties at run time, so that values can be read, written, turned
 * into text and compared with defaults through a name instead of a C++ member. Type descriptions
 * are built on first use and shared by reference; class descriptions sit in a registry filled by
 * RegisterClassInfo. An access starts from an object, takes its description through ClassInfo,
 * finds the property in the merged list of own and inherited ones, and ends in that property's
 * accessor functions. The enumeration and set helpers put a text conversion on top of the ordinal
 * access. A class has to be registered before it can be found or created by name.
 */
#include "platform/rtl/TypInfo.h"

#include "platform/rtl/Classes.h"

#include <map>

namespace tarvik {

namespace typinfo_registry {

// Keyed by the upper-cased class name: stream class names are looked up ignoring case.
std::map<std::string, const TClassInfo*>& Classes() {
    // A function-local static is constructed on the first call, so a registration that runs during
    // static initialisation finds the map ready whatever order the source files are initialised
    // in.
    static std::map<std::string, const TClassInfo*> classes;
    return classes;
}

// Entries are held by pointer because RegisterIntegerType hands out references to them: when the
// vector grows only the pointers move, and the descriptions stay where they are.
std::vector<std::unique_ptr<TTypeInfo>>& IntegerTypes() {
    static std::vector<std::unique_ptr<TTypeInfo>> types;
    return types;
}

}  // namespace typinfo_registry

// ---------------------------------------------------------------------------------------------
// Type descriptions

bool TTypeInfo::IntToIdent(int64_t value, std::string& ident) const {
    // Named integers are 32-bit: a colour read through a signed property still finds its name.
    for (const auto& [name, v] : IntIdents)
        if (static_cast<uint32_t>(v) == static_cast<uint32_t>(value)) {
            // The identifier is written only on a match, and the first match wins. With the colour
            // list, a signed -16777201 truncates to 0xFF00000F and gives clBtnFace.
            ident = name;
            return true;
        }
    return false;
}

// Names match ignoring case. The value comes back as it was listed, not cut to 32 bits: clBtnFace
// gives 4278190095, where a signed 32-bit property would read -16777201.
bool TTypeInfo::IdentToInt(std::string_view ident, int64_t& value) const {
    for (const auto& [name, v] : IntIdents)
        if (SameText(name, ident)) {
            value = v;
            return true;
        }
    return false;
}

// The names stand in the order of their ordinals, False at 0 and True at 1, because GetEnumName
// and GetEnumValue use the position in the list as the value.
const TTypeInfo& BooleanTypeInfo() {
    static const TTypeInfo info = [] {
        TTypeInfo t;
        t.Kind = TTypeKind::tkBool;
        t.Name = "Boolean";
        t.OrdType = TOrdType::otUByte;
        t.EnumNames = {"False", "True"};
        return t;
    }();
    return info;
}

const TTypeInfo& IntegerTypeInfo() { return typinfo_detail::IntegerTypeOf(TOrdType::otSLong); }

// No OrdType is chosen here: Normalize returns tkInt64 values untouched before it looks at the
// width.
const TTypeInfo& Int64TypeInfo() {
    static const TTypeInfo info = [] {
        TTypeInfo t;
        t.Kind = TTypeKind::tkInt64;
        t.Name = "Int64";
        return t;
    }();
    return info;
}

namespace typinfo_detail {

// Entry i describes the TOrdType whose numeric value is i, so the names must keep the order of
// that enumeration. The index is not range-checked: a new ordinal type needs its name here and
// both counts of 6 raised. The vector is not resized after construction, which keeps the returned
// references valid.
const TTypeInfo& IntegerTypeOf(TOrdType ordType) {
    static const std::vector<TTypeInfo> types = [] {
        static const char* const names[] = {"ShortInt", "Byte", "SmallInt", "Word", "Integer", "Cardinal"};
        std::vector<TTypeInfo> v(6);
        for (int i = 0; i < 6; ++i) {
            v[i].Kind = TTypeKind::tkInteger;
            v[i].Name = names[i];
            v[i].OrdType = static_cast<TOrdType>(i);
        }
        return v;
    }();
    return types[static_cast<int>(ordType)];
}

// Built like IntegerTypeOf: the position in the name table is the numeric value of TFloatType, and
// the two have to change together.
const TTypeInfo& FloatTypeOf(TFloatType floatType) {
    static const std::vector<TTypeInfo> types = [] {
        static const char* const names[] = {"Single", "Double", "Extended", "Comp", "Currency", "TDateTime"};
        std::vector<TTypeInfo> v(6);
        for (int i = 0; i < 6; ++i) {
            v[i].Kind = TTypeKind::tkFloat;
            v[i].Name = names[i];
            v[i].FloatType = static_cast<TFloatType>(i);
        }
        return v;
    }();
    return types[static_cast<int>(floatType)];
}

// Both character types are unsigned, so Normalize keeps a narrow character 0xE9 at 233 instead of
// turning it into -23.
const TTypeInfo& CharTypeInfo(bool wide) {
    static const TTypeInfo narrow = [] {
        TTypeInfo t;
        t.Kind = TTypeKind::tkChar;
        t.Name = "AnsiChar";
        t.OrdType = TOrdType::otUByte;
        return t;
    }();
    static const TTypeInfo wideInfo = [] {
        TTypeInfo t;
        t.Kind = TTypeKind::tkWChar;
        t.Name = "WideChar";
        t.OrdType = TOrdType::otUWord;
        return t;
    }();
    return wide ? wideInfo : narrow;
}

}  // namespace typinfo_detail

// Registering a name twice, in whatever case, returns the first description and drops the second
// list of identifiers. Callers may therefore register freely, but cannot extend a type this way.
const TTypeInfo& RegisterIntegerType(std::string typeName,
                                     std::vector<std::pair<std::string, int64_t>> idents) {
    if (const TTypeInfo* existing = FindIntegerType(typeName))
        return *existing;
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = TTypeKind::tkInteger;
    t->Name = std::move(typeName);
    t->IntIdents = std::move(idents);
    typinfo_registry::IntegerTypes().push_back(std::move(t));
    return *typinfo_registry::IntegerTypes().back();
}

// The static reference means the list is built and registered once. It becomes the type's
// IntIdents, which IntToIdent and IdentToInt search. Red is in the low byte, so clRed is 0x0000FF
// and clBlue 0xFF0000.
const TTypeInfo& ColorTypeInfo() {
    // Standard colours are 0x00BBGGRR; system colours 0xFF0000nn with nn the system colour
    // index; clNone and clDefault are markers outside both ranges.
    static const TTypeInfo& info = RegisterIntegerType(
        "TColor", {{"clBlack", 0x000000},
                   {"clMaroon", 0x000080},
                   {"clGreen", 0x008000},
                   {"clOlive", 0x008080},
                   {"clNavy", 0x800000},
                   {"clPurple", 0x800080},
                   {"clTeal", 0x808000},
                   {"clGray", 0x808080},
                   {"clSilver", 0xC0C0C0},
                   {"clRed", 0x0000FF},
                   {"clLime", 0x00FF00},
                   {"clYellow", 0x00FFFF},
                   {"clBlue", 0xFF0000},
                   {"clFuchsia", 0xFF00FF},
                   {"clAqua", 0xFFFF00},
                   {"clWhite", 0xFFFFFF},
                   {"clMoneyGreen", 0xC0DCC0},
                   {"clSkyBlue", 0xF0CAA6},
                   {"clCream", 0xF0FBFF},
                   {"clMedGray", 0xA4A0A0},
                   {"clNone", 0x1FFFFFFF},
                   {"clDefault", 0x20000000},
                   {"clScrollBar", 0xFF000000},
                   {"clBackground", 0xFF000001},
                   {"clActiveCaption", 0xFF000002},
                   {"clInactiveCaption", 0xFF000003},
                   {"clMenu", 0xFF000004},
                   {"clWindow", 0xFF000005},
                   {"clWindowFrame", 0xFF000006},
                   {"clMenuText", 0xFF000007},
                   {"clWindowText", 0xFF000008},
                   {"clCaptionText", 0xFF000009},
                   {"clActiveBorder", 0xFF00000A},
                   {"clInactiveBorder", 0xFF00000B},
                   {"clAppWorkSpace", 0xFF00000C},
                   {"clHighlight", 0xFF00000D},
                   {"clHighlightText", 0xFF00000E},
                   {"clBtnFace", 0xFF00000F},
                   {"clBtnShadow", 0xFF000010},
                   {"clGrayText", 0xFF000011},
                   {"clBtnText", 0xFF000012},
                   {"clInactiveCaptionText", 0xFF000013},
                   {"clBtnHighlight", 0xFF000014},
                   {"cl3DDkShadow", 0xFF000015},
                   {"cl3DLight", 0xFF000016},
                   {"clInfoText", 0xFF000017},
                   {"clInfoBk", 0xFF000018},
                   {"clHotLight", 0xFF00001A},
                   {"clGradientActiveCaption", 0xFF00001B},
                   {"clGradientInactiveCaption", 0xFF00001C},
                   {"clMenuHighlight", 0xFF00001D},
                   {"clMenuBar", 0xFF00001E}});
    return info;
}

// Null means the name is free, which RegisterIntegerType relies on before adding an entry.
const TTypeInfo* FindIntegerType(std::string_view typeName) {
    for (const auto& t : typinfo_registry::IntegerTypes())
        if (SameText(t->Name, typeName))
            return t.get();
    return nullptr;
}

// An ordinal outside the list gives the empty string, not an error; the test for negatives comes
// before the cast to an unsigned index.
std::string GetEnumName(const TTypeInfo& type, int64_t value) {
    if (value < 0 || value >= static_cast<int64_t>(type.EnumNames.size()))
        return {};
    return type.EnumNames[static_cast<size_t>(value)];
}

// The result is the position in the list, or -1 for an unknown name. SetEnumProp and StringToSet
// test for the negative value and raise their own errors.
int64_t GetEnumValue(const TTypeInfo& type, std::string_view name) {
    for (size_t i = 0; i < type.EnumNames.size(); ++i)
        if (SameText(type.EnumNames[i], name))
            return static_cast<int64_t>(i);
    return -1;
}

// Bit i stands for the i-th name of the element type: value 5 over the names A, B, C gives
// "[A,C]". Bits without a name are left out of the text, and the limit of 64 keeps the shift
// within the width of the value.
std::string SetToString(const TTypeInfo& setType, uint64_t value, bool brackets) {
    std::string s;
    const TTypeInfo* comp = setType.CompType;
    if (comp)
        for (size_t i = 0; i < comp->EnumNames.size() && i < 64; ++i)
            if (value & (uint64_t{1} << i)) {
                if (!s.empty())
                    s += ',';
                s += comp->EnumNames[i];
            }
    return brackets ? "[" + s + "]" : s;
}

// Reads what SetToString writes, but more loosely: either bracket may be absent, blanks around
// names are dropped and case is ignored. The view points into the trimmed copy, so that copy must
// live as long as the loop.
uint64_t StringToSet(const TTypeInfo& setType, std::string_view text) {
    std::string t = Trim(text);
    std::string_view v = t;
    if (!v.empty() && v.front() == '[')
        v.remove_prefix(1);
    if (!v.empty() && v.back() == ']')
        v.remove_suffix(1);
    uint64_t result = 0;
    while (!v.empty()) {
        size_t comma = v.find(',');
        std::string name = Trim(v.substr(0, comma));
        // The last element needs its own case: npos + 1 wraps to 0, so substr would return the
        // whole rest again and the loop would not end.
        v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
        // Empty elements are skipped, so "[A,,C]" reads like "[A,C]" and blanks between the
        // brackets give the empty set.
        if (name.empty())
            continue;
        int64_t ord = setType.CompType ? GetEnumValue(*setType.CompType, name) : -1;
        // An ordinal of 64 or more has no bit in the result and is refused like an unknown name.
        if (ord < 0 || ord >= 64)
            throw EPropertyConvertError(Format("Invalid property element: %s", name));
        result |= uint64_t{1} << ord;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Properties and classes

bool TPropInfo::IsString() const {
    switch (Kind) {
        case TTypeKind::tkString:
        case TTypeKind::tkLString:
        case TTypeKind::tkWString:
        case TTypeKind::tkUString:
            return true;
        default:
            return false;
    }
}

// Covers the kinds whose values travel as int64_t through GetOrd and SetOrd. Since tkInt64 is
// among them, IsDefaultPropValue has to treat its special case before asking this.
bool TPropInfo::IsOrdinal() const {
    switch (Kind) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkChar:
        case TTypeKind::tkEnumeration:
        case TTypeKind::tkSet:
        case TTypeKind::tkWChar:
        case TTypeKind::tkInt64:
        case TTypeKind::tkBool:
            return true;
        default:
            return false;
    }
}

// The parent comes as a function, so constructing a description does not itself require the
// parent's to exist yet. A null function marks the root.
TClassInfo::TClassInfo(std::string className, const TClassInfo& (*parent)())
    : FClassName(std::move(className)), FParent(parent) {}

// Compares addresses, so a class must have a single description object for this to hold. A class
// counts as inheriting from itself.
bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
    for (const TClassInfo* c = this; c; c = c->Parent())
        if (c == &other)
            return true;
    return false;
}

bool TClassInfo::InheritsFrom(std::string_view className) const {
    for (const TClassInfo* c = this; c; c = c->Parent())
        if (SameText(c->ClassName(), className))
            return true;
    return false;
}

// The merged list is built once and kept. Inherited properties come first, and an own property
// with the same name takes the inherited one's place: a parent with A, B and a class with b, C
// give A, b, C. Properties added to FOwn while FAllBuilt is set do not show up.
const std::vector<const TPropInfo*>& TClassInfo::Properties() const {
    if (!FAllBuilt) {
        std::vector<const TPropInfo*> all;
        if (const TClassInfo* p = Parent())
            all = p->Properties();
        for (const auto& own : FOwn) {
            bool replaced = false;
            for (auto& existing : all)
                if (SameText(existing->Name, own->Name)) {
                    // Only this class's copy of the list is changed; the parent's list still
                    // points to its own property.
                    existing = own.get();
                    replaced = true;
                    break;
                }
            if (!replaced)
                all.push_back(own.get());
        }
        // The cache is filled only after the merge has succeeded, so an exception on the way
        // leaves it to be built by the next call.
        FAll = std::move(all);
        FAllBuilt = true;
    }
    return FAll;
}

const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
    for (const TPropInfo* p : Properties())
        if (SameText(p->Name, name))
            return p;
    return nullptr;
}

// Null means the class has no factory. Otherwise the raw pointer from the factory passes into the
// caller's ownership.
std::unique_ptr<TObject> TClassInfo::Create() const {
    if (!FFactory)
        return nullptr;
    return std::unique_ptr<TObject>(FFactory());
}

// The nearest class up the chain that has a collection access supplies it, so descendants inherit
// it unless they set their own.
const TCollectionAccess* TClassInfo::Collection() const {
    for (const TClassInfo* c = this; c; c = c->Parent())
        if (c->FCollection)
            return c->FCollection.get();
    return nullptr;
}

// Only the nearest hook is returned: one set on a derived class hides that of its ancestors. The
// pointer refers to the field inside the description.
const std::function<void(TObject&, TFiler&)>* TClassInfo::DefinePropertiesHook() const {
    for (const TClassInfo* c = this; c; c = c->Parent())
        if (c->FDefineProperties)
            return &c->FDefineProperties;
    return nullptr;
}

const TClassInfo* TClassInfo::ItemClass() const {
    for (const TClassInfo* c = this; c; c = c->Parent())
        if (c->FItemClass)
            return &c->FItemClass();
    return nullptr;
}

// Only the address is stored, so the description must outlive its use through the registry. A
// second registration under the same name, ignoring case, replaces the first.
void RegisterClassInfo(const TClassInfo& info) {
    typinfo_registry::Classes()[UpperCase(info.ClassName())] = &info;
}

const TClassInfo* FindClassInfo(std::string_view className) {
    auto& classes = typinfo_registry::Classes();
    auto it = classes.find(UpperCase(className));
    return it == classes.end() ? nullptr : it->second;
}

const TClassInfo& GetClassInfoByName(std::string_view className) {
    const TClassInfo* c = FindClassInfo(className);
    if (!c)
        throw EClassNotFound(Format("Class %s not found", className));
    return *c;
}

// ClassInfo is dereferenced untested, so an override must not return null.
const TClassInfo& GetClassInfo(const TObject& obj) { return *obj.ClassInfo(); }

// An unregistered class and a registered one without a factory raise the same exception type with
// different messages, so a caller gets either an object or an exception.
std::unique_ptr<TObject> CreateObjectByClassName(std::string_view className) {
    const TClassInfo& c = GetClassInfoByName(className);
    auto obj = c.Create();
    if (!obj)
        throw EClassNotFound(Format("Class %s cannot be created by name", className));
    return obj;
}

// The type is set before registration because TObject::ClassInfo compares it with the object's
// dynamic type. The null parent ends the walks up the chain.
const TClassInfo& TObject::StaticClassInfo() {
    static const TClassInfo& info = [] () -> const TClassInfo& {
        auto* c = new TClassInfo("TObject", nullptr);  // lives for the program's life
        c->FType = &typeid(TObject);
        RegisterClassInfo(*c);
        return *c;
    }();
    return info;
}

const TClassInfo* TObject::ClassInfo() const {
    // Classes without TARVIK_CLASS (string lists, streams) may still be registered by name;
    // the description is taken only when it is of this very class, since its accessors cast
    // the object to that class.
    if (const TClassInfo* c = FindClassInfo(ClassName()); c && c->FType && *c->FType == typeid(*this))
        return c;
    // Otherwise the object is described as a plain TObject. This also catches a subclass that
    // keeps its base's ClassName: the lookup finds the base's description, but the typeid test
    // rejects it.
    return &StaticClassInfo();
}

TARVIK_REGISTER_EXTERNAL_CLASS(TStrings, TObject) {}
TARVIK_REGISTER_EXTERNAL_CLASS(TStringList, TStrings) {}

// ---------------------------------------------------------------------------------------------
// Access by property

const TPropInfo* FindPropInfo(const TObject& obj, std::string_view name) {
    return GetClassInfo(obj).FindProperty(name);
}

// For callers that need the property to exist; FindPropInfo answers null for the same case.
const TPropInfo& GetPropInfo(const TObject& obj, std::string_view name) {
    const TPropInfo* p = FindPropInfo(obj, name);
    if (!p)
        throw EPropertyError(Format("Property %s does not exist", name));
    return *p;
}

namespace typinfo_access {

// Being noreturn, this and NotWritable let the accessors below test for a missing function and
// then go straight on to the call.
[[noreturn]] void NotReadable(const TPropInfo& prop) {
    throw EPropertyError(Format("Property %s cannot be read as this kind of value", prop.Name));
}
[[noreturn]] void NotWritable(const TPropInfo& prop) {
    throw EPropertyError(Format("Property %s is read-only or of another kind", prop.Name));
}

// Ordinal values as the property's own width holds them, so that comparisons with defaults
// and values read back from 32-bit stream integers agree.
int64_t Normalize(const TPropInfo& prop, int64_t v) {
    // Without a type description the width is unknown, so the value passes unchanged.
    if (prop.Kind == TTypeKind::tkInt64 || !prop.PropType)
        return v;
    // The cast makes equal bit patterns equal numbers: for otSLong, 4278190095 becomes -16777201,
    // the same value a signed 32-bit read gives.
    switch (prop.PropType->OrdType) {
        case TOrdType::otSByte: return static_cast<int8_t>(v);
        case TOrdType::otUByte: return static_cast<uint8_t>(v);
        case TOrdType::otSWord: return static_cast<int16_t>(v);
        case TOrdType::otUWord: return static_cast<uint16_t>(v);
        case TOrdType::otSLong: return static_cast<int32_t>(v);
        case TOrdType::otULong: return static_cast<uint32_t>(v);
    }
    return v;
}

}  // namespace typinfo_access

// Returns what the accessor gives, without Normalize; code that compares ordinals has to narrow
// both sides itself, as IsDefaultPropValue does.
int64_t GetOrdProp(TObject& obj, const TPropInfo& prop) {
    if (!prop.GetOrd)
        typinfo_access::NotReadable(prop);
    return prop.GetOrd(obj);
}

void SetOrdProp(TObject& obj, const TPropInfo& prop, int64_t value) {
    if (!prop.SetOrd)
        typinfo_access::NotWritable(prop);
    prop.SetOrd(obj, value);
}

long double GetFloatProp(TObject& obj, const TPropInfo& prop) {
    if (!prop.GetFloat)
        typinfo_access::NotReadable(prop);
    return prop.GetFloat(obj);
}

void SetFloatProp(TObject& obj, const TPropInfo& prop, long double value) {
    if (!prop.SetFloat)
        typinfo_access::NotWritable(prop);
    prop.SetFloat(obj, value);
}

std::string GetStrProp(TObject& obj, const TPropInfo& prop) {
    if (!prop.GetStr)
        typinfo_access::NotReadable(prop);
    return prop.GetStr(obj);
}

void SetStrProp(TObject& obj, const TPropInfo& prop, const std::string& value) {
    if (!prop.SetStr)
        typinfo_access::NotWritable(prop);
    prop.SetStr(obj, value);
}

// A null result is a valid value, an empty reference; a property without a reader raises an error
// instead.
TObject* GetObjectProp(TObject& obj, const TPropInfo& prop) {
    if (!prop.GetObj)
        typinfo_access::NotReadable(prop);
    return prop.GetObj(obj);
}

void SetObjectProp(TObject& obj, const TPropInfo& prop, TObject* value) {
    if (!prop.SetObj)
        typinfo_access::NotWritable(prop);
    prop.SetObj(obj, value);
}

// A type without names gives the number as text, while an ordinal outside an existing list gives
// the empty string.
std::string GetEnumProp(TObject& obj, const TPropInfo& prop) {
    int64_t v = GetOrdProp(obj, prop);
    if (!prop.PropType || prop.PropType->EnumNames.empty())
        return IntToStr(v);
    return GetEnumName(*prop.PropType, v);
}

// The name is resolved before the setter runs, so an unknown one raises an error and leaves the
// property as it was.
void SetEnumProp(TObject& obj, const TPropInfo& prop, std::string_view name) {
    int64_t v = prop.PropType ? GetEnumValue(*prop.PropType, name) : -1;
    if (v < 0)
        throw EPropertyConvertError(Format("Invalid enumeration name: %s", name));
    SetOrdProp(obj, prop, v);
}

// Needs a property with a PropType, which is dereferenced untested. The cast to unsigned keeps the
// bits, so element 63, the sign bit, is still listed.
std::string GetSetProp(TObject& obj, const TPropInfo& prop, bool brackets) {
    return SetToString(*prop.PropType, static_cast<uint64_t>(GetOrdProp(obj, prop)), brackets);
}

// The whole text is parsed before the setter is called, so one bad element leaves the old set in
// place.
void SetSetProp(TObject& obj, const TPropInfo& prop, std::string_view text) {
    SetOrdProp(obj, prop, static_cast<int64_t>(StringToSet(*prop.PropType, text)));
}

bool IsDefaultPropValue(TObject& obj, const TPropInfo& prop) {
    // A 64-bit integer without a declared default is left out at 0, like a float.
    if (prop.Kind == TTypeKind::tkInt64 && !prop.HasDefault)
        return !prop.GetOrd || prop.GetOrd(obj) == 0;
    if (prop.IsOrdinal()) {
        // Without a declared default an ordinal counts as changed even at 0.
        if (!prop.HasDefault || !prop.GetOrd)
            return false;
        // Both sides are narrowed to the property's width, since a default written as unsigned and
        // a value read as signed can differ as 64-bit numbers while holding the same bits.
        return typinfo_access::Normalize(prop, prop.GetOrd(obj)) ==
               typinfo_access::Normalize(prop, prop.Default);
    }
    // Here and in the tests below, a property that cannot be read counts as being at its default.
    if (prop.Kind == TTypeKind::tkFloat)
        return !prop.GetFloat || prop.GetFloat(obj) == 0;
    if (prop.IsString())
        return !prop.GetStr || prop.GetStr(obj).empty();
    if (prop.Kind == TTypeKind::tkClass)
        return !prop.GetObj || prop.GetObj(obj) == nullptr;
    // The remaining kinds have no comparison here and are reported as being at their default.
    return true;
}

}  // namespace tarvik
