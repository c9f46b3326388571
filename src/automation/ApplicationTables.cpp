// The member tables of the application, map, project, database, table, module and report
// objects.
#include "automation/DispatchSupport.h"

#include <type_traits>

namespace tarvik::automation {

namespace {

using namespace dispatch_support;
using TArgs = std::vector<TDispValue>;

// For results that are interface pointers. This overload is more specialised than the general one
// below, so the compiler prefers it for a TAutoPtr, and the pointer is moved on into the returned
// value.
template <class I>
TDispValue ToDisp(TAutoPtr<I> Object) {
    return TDispValue(std::move(Object));
}

// For plain results such as texts, numbers and booleans. The type must be one that Variant can be
// built from; a member returning something else needs its own lambda in the table.
template <class T>
TDispValue ToDisp(T Value) {
    return TDispValue(Variant(Value));
}

// A getter or method without arguments whose result (or nothing) is returned.
template <class I, auto Fn>
TDispValue NoArgs(IAutoObject* S, TInvokeKind, TArgs&) {
    // Fn is a template argument, so every member used in a table gets a function of its own with
    // the same plain signature, and no pointer has to be stored beside the row. The kind of call
    // and the arguments are unnamed because they make no difference here.
    I* self = SelfAs<I>(S);
    // Decided at compile time: a void member has no result to hand to ToDisp, so that branch must
    // not be compiled for it.
    if constexpr (std::is_void_v<decltype((self->*Fn)())>) {
        (self->*Fn)();
        return None();
    } else {
        return ToDisp((self->*Fn)());
    }
}

// A method of one text argument.
template <class I, auto Fn>
TDispValue OneText(IAutoObject* S, TInvokeKind, TArgs& A) {
    I* self = SelfAs<I>(S);
    // The std::string() only serves to find the result type. Nothing inside decltype is run, so
    // the member is called once, in the branch below.
    if constexpr (std::is_void_v<decltype((self->*Fn)(std::string()))>) {
        (self->*Fn)(Str(A, 0));
        return None();
    } else {
        return ToDisp((self->*Fn)(Str(A, 0)));
    }
}

// A text property: Get reads, Set writes the value passed last.
template <class I, auto Get, auto Set>
TDispValue TextProperty(IAutoObject* S, TInvokeKind K, TArgs& A) {
    I* self = SelfAs<I>(S);
    // Only ikPut writes; any other kind of call reads. These properties take no index, so the new
    // value is argument 0, both the first and the last.
    if (K == TInvokeKind::ikPut) {
        (self->*Set)(Str(A, 0));
        return None();
    }
    // Get is reached without looking at the arguments.
    return ToDisp((self->*Get)());
}

// One function body for the text settings of a database. The setting is fixed at compile time, so
// a row only names its enumerator, and a new text setting needs a row but no new function.
template <IMapDatabase::TSetting Setting>
TDispValue DatabaseSetting(IAutoObject* S, TInvokeKind K, TArgs& A) {
    auto* self = SelfAs<IMapDatabase>(S);
    // The same split as in TextProperty, except that the setting's key goes along with the value.
    // Only texts fit here; DatabaseEngine, an integer, has its own lambda.
    if (K == TInvokeKind::ikPut) {
        self->SetSetting(Setting, Str(A, 0));
        return None();
    }
    return Variant(self->GetSetting(Setting));
}

// A row holds, in order, the member's name, its number, how it is called, its parameters, the type
// of its result, the interface name when that result is an object (otherwise null), and the
// function that carries out the call. The name, the declared types and the function are separate
// entries, so a change to one has to be followed by hand in the others.
std::vector<TMemberInfo> ApplicationMembers() {
    return {
        {"ActiveMap", 1, mkGet, {}, ptObject, "IMap", NoArgs<IApplication, &IApplication::ActiveMap>},
        {"SendCommandLine", 2, mkMethod, {{"CommandLine", ptString}}, ptNone, nullptr,
         OneText<IApplication, &IApplication::SendCommandLine>},
        {"Projects", 3, mkGet, {}, ptObject, "IProjects", NoArgs<IApplication, &IApplication::Projects>},
    };
}

// Parameters for the two entity zooms, whose lists differ only in the name of the second
// parameter. The lists are static, so the returned reference stays valid after the call and both
// are built just once.
const std::vector<TParamInfo>& ZoomToEntityParams(const char* Second) {
    static const std::vector<TParamInfo> display{{"View", ptString}, {"Display", ptString}, {"Key", ptString},
                                                 {"Tag", ptBoolean}, {"RemoveTags", ptBoolean},
                                                 {"MinScale", ptDouble}};
    static const std::vector<TParamInfo> feature{{"View", ptString}, {"Feature", ptString}, {"Key", ptString},
                                                 {"Tag", ptBoolean}, {"RemoveTags", ptBoolean},
                                                 {"MinScale", ptDouble}};
    // Compares the text, not the pointer. "Display" picks the first list and any other word picks
    // the second, so a misspelt argument quietly gives the Feature names.
    return std::string_view(Second) == "Display" ? display : feature;
}

// The rows are not sorted by number: 7, 17 and 22 stand before 3. Together they use 1 to 34
// without a gap and then 201 to 205, so a new member can take 35 or 206 but nothing in between
// those already used. Renumbering a row would send a caller that kept the old number to another
// member.
std::vector<TMemberInfo> MapMembers() {
    return {
        {"Project", 1, mkGetPut, {}, ptObject, "IProject",
         [](IAutoObject* S, TInvokeKind K, TArgs& A) -> TDispValue {
             // Properties that hold an object cannot use TextProperty, so they spell out the same
             // pattern: take the object as its interface, write on ikPut, read otherwise.
             auto* self = SelfAs<IMap>(S);
             if (K == TInvokeKind::ikPut) {
                 // The assigned value is argument 0 and is asked for as an IProject; the name in
                 // quotes has to agree with the template argument.
                 self->SetProject(Obj<IProject>(A, 0, "IProject"));
                 return None();
             }
             // The lambda declares TDispValue as its result, so this object and the empty result
             // above can both be returned from it.
             return self->GetProject();
         }},
        {"Selections", 2, mkGet, {}, ptObject, "ISelections", NoArgs<IMap, &IMap::Selections>},
        {"SelectStyleDlg", 7, mkMethod, {}, ptObject, "IStyle", NoArgs<IMap, &IMap::SelectStyleDlg>},
        {"Tags", 17, mkGet, {}, ptObject, "ITags", NoArgs<IMap, &IMap::Tags>},
        {"SelectViewDlg", 22, mkMethod, {}, ptObject, "IView", NoArgs<IMap, &IMap::SelectViewDlg>},
        {"ZoomToEntity", 3, mkMethod, ZoomToEntityParams("Display"), ptBoolean, nullptr,
         [](IAutoObject* S, TInvokeKind, TArgs& A) -> TDispValue {
             // The positions follow the list from ZoomToEntityParams: view, display and key as
             // texts at 0 to 2, the two tag switches at 3 and 4, the least scale at 5. Reordering
             // that list means changing these indexes too.
             return Variant(SelfAs<IMap>(S)->ZoomToEntity(Str(A, 0), Str(A, 1), Str(A, 2), Bool(A, 3), Bool(A, 4),
                                                          Dbl(A, 5)));
         }},
        {"ZoomToSaved", 4, mkMethod, {{"Name", ptString}}, ptNone, nullptr, OneText<IMap, &IMap::ZoomToSaved>},
        {"Scale", 5, mkGetPut, {}, ptDouble, nullptr,
         [](IAutoObject* S, TInvokeKind K, TArgs& A) -> TDispValue {
             // Scale is a number, so it reads its argument with Dbl where TextProperty would use
             // Str.
             auto* self = SelfAs<IMap>(S);
             if (K == TInvokeKind::ikPut) {
                 self->SetScale(Dbl(A, 0));
                 return None();
             }
             return Variant(self->GetScale());
         }},
        {"ActiveViewName", 6, mkGetPut, {}, ptString, nullptr,
         TextProperty<IMap, &IMap::GetActiveViewName, &IMap::SetActiveViewName>},
        {"Invalidate", 8, mkMethod, {}, ptNone, nullptr, NoArgs<IMap, &IMap::Invalidate>},
        {"ZoomToRect", 9, mkMethod, {{"X0", ptDouble}, {"Y0", ptDouble}, {"X1", ptDouble}, {"Y1", ptDouble}}, ptNone,
         nullptr,
         [](IAutoObject* S, TInvokeKind, TArgs& A) -> TDispValue {
             // The corners are handed on in the order given; nothing here sorts them, so X0 may be
             // larger than X1 when it reaches ZoomToRect.
             SelfAs<IMap>(S)->ZoomToRect(Dbl(A, 0), Dbl(A, 1), Dbl(A, 2), Dbl(A, 3));
             return None();
         }},
        {"ZoomToPos", 10, mkMethod, {{"X", ptDouble}, {"Y", ptDouble}, {"Scale", ptDouble}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TArgs& A) -> TDispValue {
             // The third number is the scale, not a coordinate.
             SelfAs<IMap>(S)->ZoomToPos(Dbl(A, 0), Dbl(A, 1), Dbl(A, 2));
             return None();
         }},
        {"ZoomToFeature", 11, mkMethod, {{"FeatureName", ptString}}, ptNone, nullptr,
         OneText<IMap, &IMap::ZoomToFeature>},
        {"PrintTo", 12, mkMethod,
         {{"Handle", ptInteger}, {"Left", ptInteger}, {"Top", ptInteger}, {"Right", ptInteger},
          {"Bottom", ptInteger}, {"Fit", ptBoolean}},
         ptNone, nullptr,
         [](IAutoObject*, TInvokeKind, TArgs&) -> TDispValue {
             // The row lists the member with its parameters, but a call ends in this error
             // whatever is passed: neither the object nor the arguments are looked at.
             throw EAutomationError("PrintTo draws on a paint device inside the program only");
         },
         true},
        {"ClearTags", 13, mkMethod, {}, ptNone, nullptr, NoArgs<IMap, &IMap::ClearTags>},
        {"ZoomToEntity2", 14, mkMethod, ZoomToEntityParams("Feature"), ptBoolean, nullptr,
         [](IAutoObject* S, TInvokeKind, TArgs& A) -> TDispValue {
             // The positions are the same as for ZoomToEntity, but argument 1 is a feature's name
             // instead of a display's.
             return Variant(SelfAs<IMap>(S)->ZoomToEntity2(Str(A, 0), Str(A, 1), Str(A, 2), Bool(A, 3), Bool(A, 4),
                                                           Dbl(A, 5)));
         }},
        {"Modules", 15, mkGet, {}, ptObject, "IModules", NoArgs<IMap, &IMap::Modules>},
        {"ZoomToTags", 16, mkMethod, {}, ptNone, nullptr, NoArgs<IMap, &IMap::ZoomToTags>},
        {"ProgressTimer", 18, mkGet, {}, ptObject, "IProgressTimer", NoArgs<IMap, &IMap::ProgressTimer>},
        {"ZoomToSelection", 19, mkMethod, {}, ptNone, nullptr, NoArgs<IMap, &IMap::ZoomToSelection>},
        {"GetImage", 20, mkMethod,
         {{"Width", ptInteger}, {"Height", ptInteger}, {"ImageData", ptBytes, nullptr, true},
          {"ImageType", ptString, nullptr, true}},
         ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TArgs& A) -> TDispValue {
             // GetImage fills these locals, and the caller's two slots receive them only after it
             // has returned. If it throws halfway, a partly written picture never reaches the
             // caller.
             std::string data, type;
             // The out values are cleared first, so a failure leaves them empty.
             A[2].Value = std::string();
             A[3].Value = std::string();
             // Arguments 0 and 1 are the wanted width and height; 2 and 3 are the out values,
             // marked by the true at the end of their parameter entries.
             SelfAs<IMap>(S)->GetImage(Int(A, 0), Int(A, 1), data, type);
             // Moved rather than copied, since the picture's bytes can be large. They travel in a
             // std::string, which keeps its length separately and so may contain zero bytes.
             A[2].Value = std::move(data);
             A[3].Value = std::move(type);
             return None();
         }},
        {"Activate", 21, mkMethod, {}, ptNone, nullptr, NoArgs<IMap, &IMap::Activate>},
        {"InternalObject", 23, mkGet, {}, ptInteger, nullptr, NoArgs<IMap, &IMap::InternalObject>},
        {"ActiveView", 24, mkGetPut, {}, ptObject, "IView",
         [](IAutoObject* S, TInvokeKind K, TArgs& A) -> TDispValue {
             auto* self = SelfAs<IMap>(S);
             if (K == TInvokeKind::ikPut) {
                 // The view is passed as an object here; ActiveViewName sets the view by its name
                 // instead.
                 self->SetActiveView(Obj<IView>(A, 0, "IView"));
                 return None();
             }
             return self->GetActiveView();
         }},
        {"LegendDlg", 25, mkMethod, {}, ptNone, nullptr, NoArgs<IMap, &IMap::LegendDlg>},
        {"FindDlg", 26, mkMethod, {}, ptNone, nullptr, NoArgs<IMap, &IMap::FindDlg>},
        {"DisplaysDlg", 27, mkMethod, {}, ptNone, nullptr, NoArgs<IMap, &IMap::DisplaysDlg>},
        {"GPSLat", 28, mkGet, {}, ptDouble, nullptr, NoArgs<IMap, &IMap::GPSLat>},
        {"GPSLon", 29, mkGet, {}, ptDouble, nullptr, NoArgs<IMap, &IMap::GPSLon>},
        {"GPSX", 30, mkGet, {}, ptDouble, nullptr, NoArgs<IMap, &IMap::GPSX>},
        {"GPSY", 31, mkGet, {}, ptDouble, nullptr, NoArgs<IMap, &IMap::GPSY>},
        {"GPSBearing", 32, mkGet, {}, ptDouble, nullptr, NoArgs<IMap, &IMap::GPSBearing>},
        {"GPSSpeed", 33, mkGet, {}, ptDouble, nullptr, NoArgs<IMap, &IMap::GPSSpeed>},
        {"Capture", 34, mkMethod, {{"Feature", ptString}, {"Key", ptString}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TArgs& A) -> TDispValue {
             // The feature's name comes first and the key second. Both are texts, so exchanging
             // them would still compile.
             SelfAs<IMap>(S)->Capture(Str(A, 0), Str(A, 1));
             return None();
         }},
        {"Print", 201, mkMethod, {}, ptNone, nullptr, NoArgs<IMap, &IMap::Print>},
        {"GetVisibleRect", 202, mkMethod,
         {{"X0", ptDouble, nullptr, true}, {"Y0", ptDouble, nullptr, true}, {"X1", ptDouble, nullptr, true},
          {"Y1", ptDouble, nullptr, true}},
         ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TArgs& A) -> TDispValue {
             // Four out values filled by reference. They are copied into the arguments after the
             // call has returned, so a throw leaves the caller's values as they were.
             double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
             SelfAs<IMap>(S)->GetVisibleRect(x0, y0, x1, y1);
             // The slots keep the order of the parameter list, X0, Y0, X1, Y1: a rectangle from
             // (10, 20) to (30, 40) arrives as 10, 20, 30, 40.
             A[0].Value = x0;
             A[1].Value = y0;
             A[2].Value = x1;
             A[3].Value = y1;
             return None();
         }},
        {"EndCapture", 203, mkMethod, {}, ptNone, nullptr, NoArgs<IMap, &IMap::EndCapture>},
        {"InfoDlg", 204, mkMethod, {}, ptNone, nullptr, NoArgs<IMap, &IMap::InfoDlg>},
        {"Repaint", 205, mkMethod, {}, ptNone, nullptr, NoArgs<IMap, &IMap::Repaint>},
    };
}

// Items takes a position in the list and GetById a project's id. Both are plain integers, so the
// compiler cannot tell when one is used for the other. Items is a property with a parameter: its
// index arrives as argument 0, just like a method's argument.
std::vector<TMemberInfo> ProjectsMembers() {
    return {
        {"Items", 1, mkGet, {{"Index", ptInteger}}, ptObject, "IProject",
         [](IAutoObject* S, TInvokeKind, TArgs& A) -> TDispValue { return SelfAs<IProjects>(S)->Items(Int(A, 0)); }},
        {"Count", 2, mkGet, {}, ptInteger, nullptr, NoArgs<IProjects, &IProjects::Count>},
        {"GetByName", 3, mkMethod, {{"Name", ptString}}, ptObject, "IProject",
         OneText<IProjects, &IProjects::GetByName>},
        {"GetByLocation", 4, mkMethod, {{"Location", ptString}}, ptObject, "IProject",
         OneText<IProjects, &IProjects::GetByLocation>},
        {"AddLocation", 5, mkMethod, {{"Path", ptString}}, ptObject, "IProject",
         OneText<IProjects, &IProjects::AddLocation>},
        {"GetById", 201, mkMethod, {{"Id", ptInteger}}, ptObject, "IProject",
         [](IAutoObject* S, TInvokeKind, TArgs& A) -> TDispValue { return SelfAs<IProjects>(S)->GetById(Int(A, 0)); }},
    };
}

// The numbers have gaps and jump from 15 to 201; what matters is that none occurs twice in the
// table. Databases gives the collection, while ProjectDb gives a single IMapDatabase directly.
std::vector<TMemberInfo> ProjectMembers() {
    return {
        {"Save", 1, mkMethod, {}, ptNone, nullptr, NoArgs<IProject, &IProject::Save>},
        {"Modified", 2, mkGet, {}, ptBoolean, nullptr, NoArgs<IProject, &IProject::Modified>},
        {"Styles", 3, mkGet, {}, ptObject, "IStyles", NoArgs<IProject, &IProject::Styles>},
        {"Projection", 4, mkGet, {}, ptObject, "IProjection", NoArgs<IProject, &IProject::Projection>},
        {"Features", 6, mkGet, {}, ptObject, "IFeatures", NoArgs<IProject, &IProject::Features>},
        {"Views", 10, mkGet, {}, ptObject, "IViews", NoArgs<IProject, &IProject::Views>},
        {"Location", 11, mkGetPut, {}, ptString, nullptr,
         TextProperty<IProject, &IProject::GetLocation, &IProject::SetLocation>},
        {"Databases", 15, mkGet, {}, ptObject, "IMapDatabases", NoArgs<IProject, &IProject::Databases>},
        {"PluginIni", 201, mkGetPut, {}, ptString, nullptr,
         TextProperty<IProject, &IProject::GetPluginIni, &IProject::SetPluginIni>},
        {"Close", 202, mkMethod, {}, ptNone, nullptr, NoArgs<IProject, &IProject::Close>},
        {"Open", 203, mkMethod, {}, ptNone, nullptr, NoArgs<IProject, &IProject::Open>},
        {"Reports", 204, mkGet, {}, ptObject, "IReports", NoArgs<IProject, &IProject::Reports>},
        {"SetQueryParam", 205, mkMethod, {{"Param", ptString}, {"Value", ptString}}, ptNone, nullptr,
         [](IAutoObject* S, TInvokeKind, TArgs& A) -> TDispValue {
             // Both the parameter's name and its value are passed as text.
             SelfAs<IProject>(S)->SetQueryParam(Str(A, 0), Str(A, 1));
             return None();
         }},
        {"ProjectId", 206, mkGet, {}, ptInteger, nullptr, NoArgs<IProject, &IProject::ProjectId>},
        {"ExecuteScript", 207, mkMethod, {{"ScriptName", ptString}}, ptNone, nullptr,
         OneText<IProject, &IProject::ExecuteScript>},
        {"ProjectDb", 208, mkGet, {}, ptObject, "IMapDatabase", NoArgs<IProject, &IProject::ProjectDb>},
    };
}

std::vector<TMemberInfo> MapDatabasesMembers() {
    return {
        {"Count", 1, mkGet, {}, ptInteger, nullptr, NoArgs<IMapDatabases, &IMapDatabases::Count>},
        {"Items", 2, mkGet, {{"Index", ptInteger}}, ptObject, "IMapDatabase",
         [](IAutoObject* S, TInvokeKind, TArgs& A) -> TDispValue {
             // The index is handed on as it came; a check of its range, or a count from 0 or 1, is
             // a matter for Items and not for this table.
             return SelfAs<IMapDatabases>(S)->Items(Int(A, 0));
         }},
        {"GetByName", 3, mkMethod, {{"Name", ptString}}, ptObject, "IMapDatabase",
         OneText<IMapDatabases, &IMapDatabases::GetByName>},
    };
}

// S stands for the interface in this table, not for the object as in the other lambdas, whose
// parameter is therefore called Self here. The alias also gives the rows their short way to the
// setting enumerators.
std::vector<TMemberInfo> MapDatabaseMembers() {
    using S = IMapDatabase;
    return {
        {"ConnectionString", 10, mkGetPut, {}, ptString, nullptr, DatabaseSetting<S::dsConnectionString>},
        {"RemoteHost", 11, mkGetPut, {}, ptString, nullptr, DatabaseSetting<S::dsRemoteHost>},
        {"DataDir", 12, mkGetPut, {}, ptString, nullptr, DatabaseSetting<S::dsDataDir>},
        {"UserName", 13, mkGetPut, {}, ptString, nullptr, DatabaseSetting<S::dsUserName>},
        {"Password", 14, mkGetPut, {}, ptString, nullptr, DatabaseSetting<S::dsPassword>},
        {"DatabaseName", 15, mkGetPut, {}, ptString, nullptr, DatabaseSetting<S::dsDatabaseName>},
        {"Database", 16, mkGetPut, {}, ptString, nullptr, DatabaseSetting<S::dsDatabase>},
        {"Host", 17, mkGetPut, {}, ptString, nullptr, DatabaseSetting<S::dsHost>},
        {"DriverName", 18, mkGetPut, {}, ptString, nullptr, DatabaseSetting<S::dsDriverName>},
        {"Params", 19, mkGet, {}, ptString, nullptr, NoArgs<S, &S::Params>},
        {"Connect", 20, mkMethod, {}, ptNone, nullptr, NoArgs<S, &S::Connect>},
        {"DatabaseEngine", 21, mkGetPut, {}, ptInteger, nullptr,
         [](IAutoObject* Self, TInvokeKind K, TArgs& A) -> TDispValue {
             // The engine is an integer with its own getter and setter, so it cannot go through
             // DatabaseSetting, which reads and writes texts.
             auto* self = SelfAs<S>(Self);
             if (K == TInvokeKind::ikPut) {
                 self->SetDatabaseEngine(Int(A, 0));
                 return None();
             }
             return Variant(self->GetDatabaseEngine());
         }},
        {"RelativePath", 301, mkGetPut, {}, ptString, nullptr, DatabaseSetting<S::dsRelativePath>},
        {"FullPath", 302, mkGetPut, {}, ptString, nullptr, DatabaseSetting<S::dsFullPath>},
        {"URI", 303, mkGet, {}, ptString, nullptr, NoArgs<S, &S::URI>},
        {"ExecuteScript", 304, mkMethod, {{"ScriptName", ptString}}, ptNone, nullptr, OneText<S, &S::ExecuteScript>},
        {"SetVar", NoDispId, mkMethod, {{"Name", ptString}, {"Value", ptVariant}}, ptNone, nullptr,
         [](IAutoObject* Self, TInvokeKind, TArgs& A) -> TDispValue {
             // The value is declared as ptVariant but fetched with Str, so SetVar receives it as
             // text whatever type the caller passed. The row carries NoDispId in place of a number
             // of its own.
             SelfAs<S>(Self)->SetVar(Str(A, 0), Str(A, 1));
             return None();
         }},
    };
}

// T is the interface, as S is in the database table. Text properties share TextProperty; the link
// feature, the table type and the database need lambdas because they carry objects or an integer.
std::vector<TMemberInfo> MapTableMembers() {
    using T = IMapTable;
    return {
        {"UnlinkedSQL", 10, mkGetPut, {}, ptString, nullptr,
         TextProperty<T, &T::GetUnlinkedSQL, &T::SetUnlinkedSQL>},
        {"SQL", 11, mkGetPut, {}, ptString, nullptr, TextProperty<T, &T::GetSQL, &T::SetSQL>},
        {"MapLinkFeature", 12, mkGetPut, {}, ptObject, "IFeature",
         [](IAutoObject* S, TInvokeKind K, TArgs& A) -> TDispValue {
             auto* self = SelfAs<T>(S);
             if (K == TInvokeKind::ikPut) {
                 // The link needs two properties: the feature is set here as an object, the field
                 // through MapLinkField as a text.
                 self->SetMapLinkFeature(Obj<IFeature>(A, 0, "IFeature"));
                 return None();
             }
             return self->GetMapLinkFeature();
         }},
        {"MapLinkField", 13, mkGetPut, {}, ptString, nullptr,
         TextProperty<T, &T::GetMapLinkField, &T::SetMapLinkField>},
        {"DetailTables", 14, mkGet, {}, ptObject, "IMapTables", NoArgs<T, &T::DetailTables>},
        {"TableType", 15, mkGetPut, {}, ptInteger, nullptr,
         [](IAutoObject* S, TInvokeKind K, TArgs& A) -> TDispValue {
             auto* self = SelfAs<T>(S);
             if (K == TInvokeKind::ikPut) {
                 // Passed on as a plain integer; this table does not check that it names a known
                 // type.
                 self->SetTableType(Int(A, 0));
                 return None();
             }
             return Variant(self->GetTableType());
         }},
        {"Database", 16, mkGetPut, {}, ptObject, "IMapDatabase",
         [](IAutoObject* S, TInvokeKind K, TArgs& A) -> TDispValue {
             auto* self = SelfAs<T>(S);
             if (K == TInvokeKind::ikPut) {
                 // Takes an IMapDatabase object, not a database's name; a caller can get one from
                 // the Items or GetByName of IMapDatabases.
                 self->SetDatabase(Obj<IMapDatabase>(A, 0, "IMapDatabase"));
                 return None();
             }
             return self->GetDatabase();
         }},
        {"TableName", 17, mkGetPut, {}, ptString, nullptr, TextProperty<T, &T::GetTableName, &T::SetTableName>},
        {"IndexFieldNames", 18, mkGetPut, {}, ptString, nullptr,
         TextProperty<T, &T::GetMapLinkField, &T::SetMapLinkField>},
    };
}

// What the collections of map objects have in common. IMapTables names this interface in the list
// at the end of the file, so its own table has no Count row.
std::vector<TMemberInfo> MapObjectsMembers() {
    return {
        {"Count", 1, mkGet, {}, ptInteger, nullptr, NoArgs<IMapObjects, &IMapObjects::Count>},
        {"InternalObject", 3, mkGet, {}, ptInteger, nullptr, NoArgs<IMapObjects, &IMapObjects::InternalObject>},
    };
}

// The numbers 2, 6, 7 and 10 keep clear of 1 and 3, which IMapObjects uses. Add takes no arguments
// and returns the table object, whose name, SQL and database are then set through the properties
// of IMapTable.
std::vector<TMemberInfo> MapTablesMembers() {
    return {
        {"Clear", 2, mkMethod, {}, ptNone, nullptr, NoArgs<IMapTables, &IMapTables::Clear>},
        {"GetByName", 6, mkMethod, {{"Name", ptString}}, ptObject, "IMapTable",
         OneText<IMapTables, &IMapTables::GetByName>},
        {"Items", 7, mkGet, {{"Idx", ptInteger}}, ptObject, "IMapTable",
         [](IAutoObject* S, TInvokeKind, TArgs& A) -> TDispValue { return SelfAs<IMapTables>(S)->Items(Int(A, 0)); }},
        {"Add", 10, mkMethod, {}, ptObject, "IMapTable", NoArgs<IMapTables, &IMapTables::Add>},
    };
}

// Modules are started by name only: there is no row to count or list them, and Activate returns
// nothing.
std::vector<TMemberInfo> ModulesMembers() {
    return {
        {"Activate", 1, mkMethod, {{"Name", ptString}}, ptNone, nullptr, OneText<IModules, &IModules::Activate>},
    };
}

// A report is reached by position or by name, and both rows yield an IReport, on which Execute is
// then called.
std::vector<TMemberInfo> ReportsMembers() {
    return {
        {"Count", 201, mkGet, {}, ptInteger, nullptr, NoArgs<IReports, &IReports::Count>},
        {"Items", 202, mkGet, {{"Idx", ptInteger}}, ptObject, "IReport",
         [](IAutoObject* S, TInvokeKind, TArgs& A) -> TDispValue { return SelfAs<IReports>(S)->Items(Int(A, 0)); }},
        {"GetByName", 203, mkMethod, {{"Name", ptString}}, ptObject, "IReport",
         OneText<IReports, &IReports::GetByName>},
    };
}

// Execute takes no arguments, so values for a report's queries cannot be passed here.
std::vector<TMemberInfo> ReportMembers() {
    return {
        {"Execute", 301, mkMethod, {}, ptNone, nullptr, NoArgs<IReport, &IReport::Execute>},
    };
}

}  // namespace

// Puts the tables together, each with the interface's name, its identifier, the interface it
// builds on (null for none) and its members. The names are the link between tables: the ActiveMap
// row says "IMap", which is the second entry here, so a renamed interface must be changed in every
// row that mentions it. The identifiers are what callers know an interface by and must stay as
// they are. The lists are built anew on each call and returned by value.
std::vector<TInterfaceInfo> ApplicationInterfaceTables() {
    return {
        {"IApplication", "{3E1A9F91-C7E9-11D2-9004-0000E8D9B114}", nullptr, ApplicationMembers()},
        {"IMap", "{DE18B8B1-C889-11D2-9004-0000E8D9B114}", nullptr, MapMembers()},
        {"IMapObjects", "{7D96D6E1-DEAB-4E76-82A2-91B88A185C88}", nullptr, MapObjectsMembers()},
        {"IProjects", "{CDEABAD3-4A07-11D1-B5DE-0000E81C75E5}", nullptr, ProjectsMembers()},
        {"IProject", "{CDEABAD5-4A07-11D1-B5DE-0000E81C75E5}", nullptr, ProjectMembers()},
        {"IMapDatabases", "{21D7D331-0A20-11D3-A788-00C0DFEE3B48}", nullptr, MapDatabasesMembers()},
        {"IMapDatabase", "{21D7D32D-0A20-11D3-A788-00C0DFEE3B48}", "IMapObject", MapDatabaseMembers()},
        {"IMapTable", "{F703F4ED-D766-4866-8B56-BD0681030266}", "IMapObject", MapTableMembers()},
        {"IMapTables", "{6D5653DA-B214-45FF-B690-884E99090B25}", "IMapObjects", MapTablesMembers()},
        {"IModules", "{68BDB340-5BC3-11D4-A33C-005004C6297A}", nullptr, ModulesMembers()},
        {"IReports", "{5CB03C9D-0524-4057-8B22-8118F56E24A3}", nullptr, ReportsMembers()},
        {"IReport", "{EA075A09-37CF-4D55-9709-4A14CDDF17A6}", "IMapObject", ReportMembers()},
    };
}

}  // namespace tarvik::automation
