/*
 * Describes the automation library in fixed tables and answers two kinds of question from them:
 * which class a ProgID names, and what the whole library looks like as JSON. Each table is a
 * function-local static, built on first use and unchanged afterwards, so references and pointers
 * into it stay valid while the program runs. The JSON joins these tables with the member tables
 * from InterfaceTables(). The library name also forms the ProgID prefix, both in the lookup and in
 * the written description, so the two agree.
 */
#include "automation/TypeLibrary.h"

#include "automation/Dispatch.h"

#include <nlohmann/json.hpp>

#include <strings.h>

namespace tarvik::automation {

namespace {

// These words go into the JSON as they are, so changing one changes the format for its readers.
// The return after the switch covers a value that matches no enumerator.
const char* ParamTypeName(TParamType Type) {
    switch (Type) {
        case TParamType::ptNone: return "none";
        case TParamType::ptBoolean: return "boolean";
        case TParamType::ptInteger: return "integer";
        case TParamType::ptInt64: return "int64";
        case TParamType::ptDouble: return "double";
        case TParamType::ptString: return "string";
        case TParamType::ptObject: return "object";
        case TParamType::ptVariant: return "variant";
        case TParamType::ptBytes: return "bytes";
    }
    return "none";
}

const char* MemberKindName(TMemberKind Kind) {
    switch (Kind) {
        case TMemberKind::mkMethod: return "method";
        case TMemberKind::mkGet: return "get";
        case TMemberKind::mkGetPut: return "getput";
    }
    return "method";
}

// Adds the interface name to object types when it is known: ptObject with "IMap" gives
// "object:IMap", and with a null Interface plain "object". For other types Interface is ignored.
nlohmann::ordered_json TypeOf(TParamType Type, const char* Interface) {
    nlohmann::ordered_json type = ParamTypeName(Type);
    if (Type == TParamType::ptObject && Interface) type = std::string("object:") + Interface;
    return type;
}

}  // namespace

// Name is more than a label: FindCoClass builds its prefix "Tarvik5." from it and the JSON builds
// every progid with it. The two version numbers are joined there as "5.1".
const TLibraryInfo& LibraryInfo() {
    static const TLibraryInfo info{"Tarvik5", "{CDEABAD2-4A07-31D1-B5DE-0000E81C75F5}", 5, 1, 1033,
                                   "Tarvik GIS Object Library"};
    return info;
}

// Application has to stay the first entry, because FindCoClass returns front() for the older
// ProgID. The order of the rest is the order in the JSON. An empty threading text marks a class
// without a factory, and the last column says whether clients may create the class on its own.
const std::vector<TCoClassInfo>& CoClasses() {
    static const std::vector<TCoClassInfo> classes{
        {"Application", "{3E1A9F95-C7E9-11D2-9004-0000E8D9B114}", "IApplication", "single", true},
        {"Map", "{DE18B8B3-C889-11D2-9004-0000E8D9B114}", "IMap", "apartment", false},
        {"MapObject", "{21D7D326-0A20-11D3-A788-00C0DFEE3B48}", "IMapObject", "apartment", false},
        {"Projects", "{CDEABAD4-4A07-11D1-B5DE-0000E81C75E5}", "IProjects", "single", false},
        {"Project", "{CDEABAD6-4A07-11D1-B5DE-0000E81C75E5}", "IProject", "single", false},
        {"MapDatabases", "{21D7D333-0A20-11D3-A788-00C0DFEE3B48}", "IMapDatabases", "single", false},
        {"MapDatabase", "{21D7D32F-0A20-11D3-A788-00C0DFEE3B48}", "IMapDatabase", "single", false},
        {"MapTable", "{464B4ACB-3982-4D3B-92C1-4CD69B5636F2}", "IMapTable", "single", false},
        {"MapTables", "{2A6F627F-FA10-4FCF-AB9A-0E1DDBA46BE2}", "IMapTables", "single", false},
        {"Features", "{21D7D32B-0A20-11D3-A788-00C0DFEE3B48}", "IFeatures", "apartment", false},
        {"Feature", "{21D7D322-0A20-11D3-A788-00C0DFEE3B48}", "IFeature", "apartment", false},
        {"Entity", "{AD9BEC86-5A6D-11D1-B5F8-0000E81C75E5}", "IEntity", "single", false},
        {"Query", "{B3A8D163-36A7-11D3-A788-00C0DFEE3B48}", "IQuery", "apartment", false},
        {"Queries", "{8BDDBBE9-5243-46DE-AF37-B43761A66272}", "IQueries", "apartment", false},
        {"Views", "{652D9E93-4A13-11D1-B5DE-0000E81C75E5}", "IViews", "single", false},
        {"View", "{652D9E95-4A13-11D1-B5DE-0000E81C75E5}", "IView", "single", false},
        {"Displays", "{652D9E97-4A13-11D1-B5DE-0000E81C75E5}", "IDisplays", "single", false},
        {"Display", "{652D9E99-4A13-11D1-B5DE-0000E81C75E5}", "IDisplay", "single", false},
        {"Selections", "{AD9BEC81-5A6D-11D1-B5F8-0000E81C75E5}", "ISelections", "single", false},
        {"Selection", "{AD9BEC83-5A6D-11D1-B5F8-0000E81C75E5}", "ISelection", "single", false},
        {"Entities", "{661CCB2B-D801-4DA7-93F5-E6BDD02961E6}", "IEntities", "single", false},
        {"Entities2", "{01E9D1DF-5681-4519-8D0E-4F35CBC61539}", "IEntities2", "single", true},
        {"Tags", "{5D0C1442-5BE8-11D4-A33C-005004C6297A}", "ITags", "single", false},
        {"Tag", "{5D0C1446-5BE8-11D4-A33C-005004C6297A}", "ITag", "single", false},
        {"Styles", "{FEC39122-1073-11D4-A339-0000E8769960}", "IStyles", "single", false},
        {"Style", "{FEC39124-1073-11D4-A339-0000E8769960}", "IStyle", "single", false},
        {"Modules", "{68BDB342-5BC3-11D4-A33C-005004C6297A}", "IModules", "single", false},
        {"Projection", "{C36C566A-9647-4C98-A3B3-4E8E58CDBB42}", "IProjection", "single", false},
        {"PointList", "{9173B55C-5715-434D-9BF2-A43C4787FAFA}", "IPointList", "single", false},
        {"ProgressTimer", "{01CCCC84-DE62-4EB4-B71E-497148F5EE6A}", "IProgressTimer", "single", false},
        {"Reports", "{D4D67BB9-394E-433F-AAC0-378C03120E4C}", "IReports", "", false},
        {"Report", "{3F6828D0-2865-48E1-966E-7A9966BB5DA3}", "IReport", "", false},
        {"Pen", "{14E9DA8F-354C-4076-AD81-53171036E111}", "IPen", "", false},
        // The separate map control the library declares; nothing here implements it.
        {"MapControl", "{FA0FFFD5-4CE0-41BB-B69F-922CBAC50885}", "IMapControlObject", "", false},
    };
    return classes;
}

// The first two are the default interfaces of the Pen and MapControl classes above, so those
// entries refer to something the JSON also describes.
const std::vector<TDeclaredInterface>& DeclaredOnlyInterfaces() {
    static const std::vector<TDeclaredInterface> declared{
        {"IPen", "{3B5B519F-FEF9-49DD-BE8B-27234F664229}"},
        {"IMapControlObject", "{3BC6CDCE-0C5B-4E38-B93D-15567FEE0715}"},
        {"IMapControlEvents", "{8B8531AB-E64B-4036-88F9-248CE6C7498F}"},
    };
    return declared;
}

// Ignores case in both the prefix and the class name, and gives null for anything unknown. A
// result only says that the class exists; Creatable is not looked at here, so a caller about to
// make an object has to test it.
const TCoClassInfo* FindCoClass(std::string_view ProgID) {
    if (strcasecmp(std::string(ProgID).c_str(), "Tarvik.Application") == 0) return &CoClasses().front();
    const std::string prefix = std::string(LibraryInfo().Name) + ".";
    // The length test refuses a bare "Tarvik5." with no class after it. It also has to come first,
    // since a string_view need not end in a null character and strncasecmp could otherwise read
    // past a short one.
    if (ProgID.size() <= prefix.size() || strncasecmp(ProgID.data(), prefix.c_str(), prefix.size()) != 0)
        return nullptr;
    // For "Tarvik5.MapTable" the eight characters of the prefix are cut off and "MapTable" is
    // left. The whole name is compared, so this does not match "Map". The copy supplies the
    // terminating null that strcasecmp needs.
    const std::string name(ProgID.substr(prefix.size()));
    for (const TCoClassInfo& coclass : CoClasses())
        if (strcasecmp(coclass.Name, name.c_str()) == 0) return &coclass;
    return nullptr;
}

// Builds the three parts library, interfaces and coclasses in that order. ordered_json keeps keys
// as inserted, so the same tables give the same text every time.
std::string TypeDescriptionJson() {
    const TLibraryInfo& lib = LibraryInfo();
    nlohmann::ordered_json root;
    root["library"] = {{"name", lib.Name},
                       {"libid", lib.LibId},
                       {"version", std::to_string(lib.MajorVersion) + "." + std::to_string(lib.MinorVersion)},
                       {"locale", lib.Locale},
                       {"description", lib.Description}};
    nlohmann::ordered_json interfaces = nlohmann::ordered_json::array();
    for (const TInterfaceInfo& info : InterfaceTables()) {
        nlohmann::ordered_json members = nlohmann::ordered_json::array();
        for (const TMemberInfo& member : info.Members) {
            nlohmann::ordered_json params = nlohmann::ordered_json::array();
            // A braced list whose elements are all pairs starting with a string becomes a JSON
            // object, so each parameter is one object with name, type and out.
            for (const TParamInfo& param : member.Params)
                params.push_back({{"name", param.Name}, {"type", TypeOf(param.Type, param.Interface)},
                                  {"out", param.Out}});
            nlohmann::ordered_json entry{{"name", member.Name}};
            // A default-made JSON value is null, so a member without a dispatch id still has the
            // key, with null as its value.
            entry["dispid"] = member.DispId == NoDispId ? nlohmann::ordered_json() : nlohmann::ordered_json(member.DispId);
            entry["kind"] = MemberKindName(member.Kind);
            entry["params"] = std::move(params);
            entry["result"] = TypeOf(member.Result, member.ResultInterface);
            // Written only when true; readers have to take a missing key as false.
            if (member.InProcessOnly) entry["inProcessOnly"] = true;
            members.push_back(std::move(entry));
        }
        nlohmann::ordered_json entry{{"name", info.Name}, {"iid", info.IID}};
        // An interface without a parent gets null here, the same as the declared-only ones below.
        entry["extends"] = info.Parent ? nlohmann::ordered_json(info.Parent) : nlohmann::ordered_json();
        entry["implemented"] = true;
        entry["members"] = std::move(members);
        interfaces.push_back(std::move(entry));
    }
    for (const TDeclaredInterface& declared : DeclaredOnlyInterfaces()) {
        nlohmann::ordered_json members = nlohmann::ordered_json::array();
        // The string_view compares the characters, where a plain == on two const char pointers
        // would compare addresses. IPen has no member table, so its one property is written out by
        // hand; the other declared interfaces get an empty list.
        if (std::string_view(declared.Name) == "IPen")
            members.push_back({{"name", "FillColour"}, {"dispid", 1}, {"kind", "getput"},
                               {"params", nlohmann::ordered_json::array()}, {"result", "integer"}});
        // Uses the same five keys as an implemented interface, so a reader can treat both alike
        // and tell them apart by "implemented".
        interfaces.push_back({{"name", declared.Name}, {"iid", declared.IID}, {"extends", nullptr},
                              {"implemented", false}, {"members", std::move(members)}});
    }
    root["interfaces"] = std::move(interfaces);
    nlohmann::ordered_json coclasses = nlohmann::ordered_json::array();
    // The factory flag is derived from the threading text: "single" gives true and "" gives false.
    // The progid is put together as FindCoClass expects it, for example "Tarvik5.Map".
    for (const TCoClassInfo& coclass : CoClasses())
        coclasses.push_back({{"name", coclass.Name},
                             {"clsid", coclass.CLSID},
                             {"progid", std::string(lib.Name) + "." + coclass.Name},
                             {"defaultInterface", coclass.DefaultInterface},
                             {"threading", coclass.Threading},
                             {"factory", *coclass.Threading != '\0'},
                             {"creatable", coclass.Creatable}});
    root["coclasses"] = std::move(coclasses);
    // Indents by two spaces and ends with a newline. dump throws if a text in the tables is not
    // valid UTF-8.
    return root.dump(2) + "\n";
}

}  // namespace tarvik::automation
