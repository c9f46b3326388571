// The source listing of a store's schema: one class per stored class with typed accessors,
// a helper class per collection item class, and the registration of the classes.
#include "platform/rtl/Assert.h"
#include "platform/rtl/Classes.h"
#include "storage/StoredObjects.h"

#include <set>

namespace tarvik {

namespace {


// Expands the format in one left-to-right pass, so text put in from a name is not scanned again
// and a percent sign in a name stays as it is. With name Kind and second TKind,
// "F%sProp:=TEnumProperty.Create(Self, '%0:s', TypeInfo(%s));" becomes
// "FKindProp:=TEnumProperty.Create(Self, 'Kind', TypeInfo(TKind));".
std::string Fmt(std::string format, const std::string& name, const std::string& second = {}) {
    // The formats name the property as %s and %0:s and, for enumerations, its type as the
    // second %s (or %1:s).
    std::string out;
    // Counts the plain %s forms only. The numbered forms leave it alone, so a %0:s between two
    // plain ones does not shift the second one away from the type name.
    int plain = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (format.compare(i, 4, "%0:s") == 0) {
            out += name;
            // The loop's own increment takes the fourth character of the placeholder.
            i += 3;
        } else if (format.compare(i, 4, "%1:s") == 0) {
            out += second;
            i += 3;
        } else if (format.compare(i, 2, "%s") == 0) {
            out += plain++ == 0 ? name : second;
            i += 1;
        } else {
            // A percent sign that begins none of the three forms is copied as ordinary text.
            out += '%';
        }
    }
    return out;
}

// True for the codes whose field in the listing is named with the suffix Prop. Declaration, Init,
// Done and the accessors all choose the field name by this split, so a code moved across it must
// move in the format table of GetCode too. Callers pass the code with its top bit already masked
// off.
bool IsValueProperty(int t) { return (t >= 1 && t <= 6) || t == 15 || t == 16; }

}  // namespace

// The top bit of the code is ignored, so 0x8F gives the same name as 15. Code 0, the list codes 8
// to 10 and codes above 17 share the default.
std::string PropertyClassName(uint8_t code) {
    switch (code & 0x7F) {
    case 1: return "TBooleanProperty";
    case 2: return "TUIntProperty";
    case 3: return "TIntProperty";
    case 4: return "TFloatProperty";
    case 5: return "TDoubleProperty";
    case 6: return "TStringProperty";
    case 7: return "TObjReference";
    case 11: return "TStringListProperty";
    case 12: return "TObjReferenceList";
    case 13: return "TObjectProperty";
    case 14: return "TCollectionProperty";
    case 15: return "TEnumProperty";
    case 16: return "TSetProperty";
    case 17: return "TLookupCollectionProperty";
    default: return "TStreamProperty";
    }
}

// The text is joined directly to the field name: for a string list named Tags the setter body
// becomes "FTags.Assign(Value);". GetCode asks only for codes that are not value properties, since
// it writes the setters of those itself.
std::string PropertySetterSuffix(uint8_t code) {
    switch (code) {
    case 0: case 11: case 12: case 13: case 14: case 17: return ".Assign(Value)";
    case 1: return ".AsBoolean:=Value";
    case 2: return ".AsCardinal:=Value";
    case 3: return ".AsInteger:=Value";
    case 4: case 5: return ".AsFloat:=Value";
    case 6: return ".AsString:=Value";
    case 7: return ".ToObject:=Value";
    case 15: return ".AsInteger:=Ord(Value)";
    default: return {};
    }
}

// The meaning of index depends on the code: for references, objects and collections it is a class
// number, for enumerations and sets an enumeration number, both counted from 1. The other codes
// ignore it. Code 7 with index 2 gives the name of the second class, and with index 0 it gives
// TObjReference.
std::string TStoredObjects::PropertyValueTypeName(uint8_t code, int8_t index) const {
    // A class number of zero, below zero or past the table is accepted here and gives the general
    // property class instead.
    auto className = [&](const char* none) {
        return index > 0 && index <= ClassCount() ? FClasses[size_t(index - 1)].ClassName : std::string(none);
    };
    // Enumerations have no general type to fall back on, so the index is asserted on both sides
    // before it is used as a subscript.
    auto enumName = [&](const char* message) {
        TARVIK_ASSERT(index >= 1, cStoredObjectsModule, message);
        TARVIK_ASSERT(index <= EnumCount(), cStoredObjectsModule, nullptr);
        return FEnums[size_t(index - 1)].TypeName;
    };
    switch (code & 0x7F) {
    case 1: return "Boolean";
    case 2: return "Cardinal";
    case 3: return "Integer";
    case 4: case 5: return "Double";
    case 6: return "String";
    case 7: return className("TObjReference");
    case 11: return "TStringListProperty";
    case 12: return "TObjReferenceList";
    case 13: return className("TObjectProperty");
    case 14: return className("TCollectionProperty");
    case 15: return enumName("Enum property must have index");
    // A set is named after its enumeration with an s added, so TColor gives TColors.
    case 16: return enumName("Set property must have index") + "s";
    case 17: return className("TLookupCollectionProperty");
    default: return "TStreamProperty";
    }
}

// Appends the unit in the order Pascal needs: enumerations, classes, collection helpers, then the
// method bodies and the registration. The schema is only read. An enumeration or set property
// without a valid enumeration number runs into the assertions of PropertyValueTypeName.
void TStoredObjects::GetCode(TStrings& code) const {
    auto add = [&](std::string line) { code.Add(std::move(line)); };
    // Precision serves as a class number for collections. An empty result means the property is no
    // collection or names no known item class, and the callers below use that as their test for a
    // typed collection.
    auto itemClass = [&](const TPropertyDescription& d) -> std::string {
        const int t = d.PropType & 0x7F;
        if ((t == 14 || t == 17) && d.Precision > 0 && d.Precision <= ClassCount())
            return FClasses[size_t(d.Precision - 1)].ClassName;
        return {};
    };
    // References and objects that carry a class number, whose getter casts the linked object to
    // that class.
    auto isTypedLink = [&](const TPropertyDescription& d) {
        const int t = d.PropType & 0x7F;
        return (t == 7 || t == 13) && d.Precision > 0;
    };
    for (const char* line : {"unit MapInterface4;", "", "interface", "", "uses StoredObjects;", "", "type", ""})
        add(line);
    for (const TEnumType& e : FEnums) {
        std::string values;
        // The comma goes in once some text has been gathered, so the list neither starts nor ends
        // with one.
        for (const std::string& v : e.EnumValues) values += (values.empty() ? "" : ", ") + v;
        add("  " + e.TypeName + " = (" + values + ");");
    }
    add("");
    // Gathers the item classes while the classes are listed, and later drives both the helper
    // declarations and their bodies, so the two match. Being a set, it yields them in name order
    // rather than schema order.
    std::set<std::string> collections;
    for (const TClassDescription& c : FClasses) {
        for (const TPropertyDescription& d : c.Properties) {
            const std::string n = itemClass(d);
            // The insert succeeds only the first time an item class is met, so two properties with
            // the same item class lead to one forward declaration. It must come before the class
            // whose field uses the helper type.
            if (!n.empty() && collections.insert(n).second) {
                add("  " + n + "Collection = class;");
                add("");
            }
        }
        // ParentClass counts from 1. Zero or a number past the table makes the class descend
        // directly from TStoredObject.
        const std::string parent = c.ParentClass > 0 && c.ParentClass <= ClassCount()
                                       ? FClasses[size_t(c.ParentClass - 1)].ClassName
                                       : std::string("TStoredObject");
        add("  " + c.ClassName + " = class(" + parent + ")");
        add("  protected");
        for (const TPropertyDescription& d : c.Properties) {
            const std::string n = itemClass(d);
            // Typed collections are tested first, because PropertyValueTypeName would return the
            // item class for them and not the helper class the field holds.
            if (!n.empty())
                add("    F" + d.PropName + ": " + n + "Collection;");
            else if (!IsValueProperty(d.PropType & 0x7F))
                add("    F" + d.PropName + ": " + PropertyValueTypeName(d.PropType, d.Precision) + ";");
            else
                add("    F" + d.PropName + "Prop: " + PropertyClassName(d.PropType) + ";");
        }
        add("    procedure Init; override;");
        add("    procedure Done; override;");
        for (const TPropertyDescription& d : c.Properties) {
            // A typed collection gets no accessors in the declaration, as its public property
            // reads the field directly and cannot be assigned.
            if (!itemClass(d).empty()) continue;
            const std::string v = PropertyValueTypeName(d.PropType, d.Precision);
            add("    function Get" + d.PropName + ": " + v + "; inline;");
            add("    procedure Set" + d.PropName + "(Value: " + v + "); inline;");
        }
        add("  public");
        for (const TPropertyDescription& d : c.Properties) {
            const std::string n = itemClass(d);
            if (!n.empty())
                add("    property " + d.PropName + ": " + n + "Collection read F" + d.PropName + ";");
            else
                add("    property " + d.PropName + ": " + PropertyValueTypeName(d.PropType, d.Precision) + " read Get" +
                    d.PropName + " write Set" + d.PropName + ";");
        }
        add("  end;");
        add("");
    }
    // The helpers follow all stored classes because their methods return the item classes. The
    // literals are wrapped in std::string since a braced list in a range for needs elements of one
    // type.
    for (const std::string& n : collections)
        for (const std::string& line :
             {"  " + n + "Collection = class(TCollectionProperty)", std::string("  protected"),
              "    function GetItem(Index: Integer): " + n + ";", std::string("  public"),
              std::string("    constructor Create(AStoredObject: TStoredObject; AName: String; ADescription: "
                          "String='');"),
              "    function New: " + n + ";", "    property Items[Index: Integer]: " + n + " read GetItem; default;",
              std::string("  end;"), std::string()})
            add(line);
    add("implementation");
    add("");
    // Indexed by the property code, so the order of the entries must follow TPropertyType. The
    // null entries stand at codes 8 to 10, for which Init gets no line.
    static const char* const initFormats[] = {
        "  F%s:=TStreamProperty.Create(Self, '%0:s');",
        "  F%sProp:=TBooleanProperty.Create(Self, '%0:s');",
        "  F%sProp:=TUIntProperty.Create(Self, '%0:s');",
        "  F%sProp:=TIntProperty.Create(Self, '%0:s');",
        "  F%sProp:=TFloatProperty.Create(Self, '%0:s', -4);",
        "  F%sProp:=TDoubleProperty.Create(Self, '%0:s');",
        "  F%sProp:=TStringProperty.Create(Self, '%0:s');",
        "  F%s:=TObjReference.Create(Self, '%0:s');",
        nullptr, nullptr, nullptr,
        "  F%s:=TStringListProperty.Create(Self, '%0:s');",
        "  F%s:=TObjRefList.Create(Self, '%0:s');",
        "  F%s:=TObjectProperty.Create(Self, '%0:s');",
        "  F%s:=T%0:sCollection.Create(Self, '%0:s');",
        "  F%sProp:=TEnumProperty.Create(Self, '%0:s', TypeInfo(%s));",
        "  F%sProp:=TSetProperty.Create(Self, '%0:s', TypeInfo(%s));",
        "  F%s:=T%0:sCollection.Create(Self, '%0:s');",
    };
    // Unlike PropertyValueTypeName this does not assert, so it can be called for a property of
    // whatever type. The name it returns for a property that is no enumeration or set has no
    // effect, as those formats hold no second placeholder.
    auto enumTypeName = [&](const TPropertyDescription& d) {
        return d.Precision >= 1 && d.Precision <= EnumCount() ? FEnums[size_t(d.Precision - 1)].TypeName
                                                              : std::string();
    };
    for (const TClassDescription& c : FClasses) {
        const std::string& cn = c.ClassName;
        add("procedure " + cn + ".Init;");
        add("begin");
        add("  inherited Init;");
        for (const TPropertyDescription& d : c.Properties) {
            const int t = d.PropType & 0x7F;
            // The masked code can reach 127, so it is checked against the table before it is used
            // as a subscript.
            if (t < int(std::size(initFormats)) && initFormats[t]) add(Fmt(initFormats[t], d.PropName, enumTypeName(d)));
        }
        add("end;");
        add("");
        add("procedure " + cn + ".Done;");
        add("begin");
        for (const TPropertyDescription& d : c.Properties) {
            const int t = d.PropType & 0x7F;
            if (IsValueProperty(t))
                add(Fmt("  F%sProp.Free;", d.PropName));
            else if (t == 0 || t == 7 || t == 11 || t == 12 || t == 13 || t == 14 || t == 17)
                add(Fmt("  F%s.Free;", d.PropName));
        }
        // The inherited Done comes after the class has freed its own fields, the reverse of Init,
        // where the inherited part is set up first.
        add("  inherited Done;");
        add("end;");
        add("");
        for (const TPropertyDescription& d : c.Properties) {
            const int t = d.PropType & 0x7F;
            const std::string& p = d.PropName;
            const std::string v = PropertyValueTypeName(d.PropType, d.Precision);
            const bool owned = !itemClass(d).empty();
            if (owned || isTypedLink(d) || IsValueProperty(t)) {
                add("function " + cn + ".Get" + p + ": " + v + ";");
                add("begin");
                // Code 15 has to be tested before the general value case, which would accept it
                // too. An enumeration property Kind of type TKind gives
                // "Result:=TKind(FKindProp.AsInteger);", and an object property Owner of class
                // TNode gives "Result:=FOwner.TheObject as TNode;".
                if (owned)
                    add("  Result:=F" + p + ";");
                else if (isTypedLink(d))
                    add("  Result:=F" + p + (t == 13 ? ".TheObject as " : ".ToObject as ") + v + ";");
                else if (t == 15)
                    add(Fmt("  Result:=%1:s(F%0:sProp.AsInteger);", p, enumTypeName(d)));
                else
                    add(Fmt("  Result:=F%sProp.Value;", p));
                add("end;");
                add("");
            }
            add("procedure " + cn + ".Set" + p + "(Value: " + v + ");");
            add("begin");
            // Enumerations come first here as well, because they are stored by ordinal and need
            // Ord around the value.
            if (t == 15)
                add(Fmt("  F%sProp.Value:=Ord(Value);", p));
            else if (IsValueProperty(t))
                add(Fmt("  F%sProp.Value:=Value;", p));
            else
                add("  F" + p + PropertySetterSuffix(d.PropType) + ";");
            add("end;");
            add("");
        }
    }
    if (!collections.empty()) {
        add("// Collections helper classes - replace with templates one day");
        add("");
        // GetItem and New narrow the results of the inherited collection to the item class, and
        // the constructor hands that class to the inherited one.
        for (const std::string& n : collections)
            for (const std::string& line :
                 {"constructor " + n +
                      "Collection.Create(AStoredObject: TStoredObject; AName: String; ADescription: String);",
                  std::string("begin"), "  inherited Create(AStoredObject, AName, " + n + ", ADescription);",
                  std::string("end;"), std::string(), "function " + n + "Collection.GetItem(Index: Integer): " + n + ";",
                  std::string("begin"), "  Result:=" + n + "(inherited Items[Index]);", std::string("end;"),
                  std::string(), "function " + n + "Collection.New: " + n + ";", std::string("begin"),
                  "  Result:=inherited New as " + n + ";", std::string("end;"), std::string(), std::string()})
                add(line);
    }
    // The initialization section runs when a program using the unit starts, which registers the
    // classes in schema order.
    add("initialization");
    for (const TClassDescription& c : FClasses) add("  RegisteredClasses.Add(" + c.ClassName + ");");
    add("end.");
}

}  // namespace tarvik
