/*
 * Tests late-bound calls, where a member is picked by name or number at run time and arguments and
 * results travel as variants or objects. The member tables are first compared with a written-out
 * list of numbers, which compiled clients depend on. Invoke is then driven through the same
 * members, once with good calls that chain one result into the next and once with bad calls that
 * must return a message. Last, a loaded plug-in walks the classes through the interface pointer
 * alone, without Invoke.
 */
#include "automation/Dispatch.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "project/PluginModules.h"

#include "AutomationFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <map>
#include <set>

namespace tarvik {
namespace {

using enum TFeatureType5;
using namespace automation;
using automation_test::TAutomationTest;

// The dispatch numbers a client compiled against the published interfaces calls.
TEST(MemberTables, DispatchNumbersAndIdentities) {
    // Interface name to member name to dispatch number. A member is listed only under the
    // interface that declares it: IFeature has no Name here, because Name is number 1 of
    // IMapObject. Changing a number breaks clients already compiled against it, so a failure here
    // calls for a look at the table before this list is edited.
    const std::map<std::string, std::map<std::string, int32_t>> expected = {
        {"IMapObject", {{"Name", 1}, {"Parent", 2}, {"HasParent", 4}, {"InternalObject", 5}, {"Delete", 6},
                        {"Path", 7}, {"Assign_", 8}, {"Project", 3}}},
        {"IFeatures", {{"GetByName", 1}, {"Count", 10}, {"Items", 11}, {"Add", 201}, {"New", 202}, {"NewGroup", 203},
                       {"RegenParamQueries", 204}}},
        {"IFeature", {{"IsGroup", 10}, {"FeatureType", 11}, {"ChildFeatures", 12}, {"GetEntityAt", 14}, {"Print", 15}, {"UpdateQueries", 16}, {"UpdateQueries2", 301},
                      {"GetEntitiesNear", 17}, {"FirstEntity", 18}, {"NextEntity", 19}, {"EntityCount", 20},
                      {"GetEntity", 25}, {"Empty", 26}, {"CreateEntity", 27}, {"RegenIndex", 28},
                      {"RegenQueries", 29}, {"GetEntitiesAt", 303}, {"GetUniqueKey", 304}, {"GetEntity2", 305},
                      {"GetLinkedValue", 13}, {"Queries", 21}, {"DetailTables", 22}, {"GetTable", 23},
                      {"GetQuery", 24}, {"DefaultStyle", 302}}},
        {"IEntity", {{"Key", 10}, {"Feature", 11}, {"MinX", 12}, {"MinY", 13}, {"MaxX", 14}, {"MaxY", 15}, {"Id", 16},
                     {"UpdateQueries", 17}, {"PointList", 18}, {"UpdateQueries2", 19}, {"UnIndex", 20}, {"Save", 21},
                     {"Index", 22}, {"CopyTo", 23}, {"MoveTo", 24}, {"DeleteEntity", 25}, {"CopyToKey", 26}}},
        {"IEntities", {{"First", 10}, {"Next", 11}, {"AddEntity", 12}, {"AddEntities", 13}, {"Count", 14},
                       {"Clear", 15}, {"Intersect", 16}, {"FindNearest", 201}, {"CopyTo", 202}, {"MoveTo", 203}}},
        {"IEntities2", {{"First", 201}, {"Next", 202}, {"AddEntity", 203}, {"AddEntities", 204}, {"Count", 205},
                        {"Clear", 206}, {"Intersect", 207}, {"FindNearest", 208}, {"CopyTo", 209}, {"MoveTo", 210}}},
        {"IPointList", {{"PointCount", 1}, {"CalcArea", 3}, {"CalcPerimeter", 4}, {"InternalObject", 5}, {"Clear", 7},
                        {"PutPoint", 8}, {"BeginPart", 9}, {"EndPart", 10}, {"EndIsland", 11}, {"EndNonIsland", 12},
                        {"Text", 201}, {"Angle", 202}, {"PutText", 203}, {"GetCentroid", 205}, {"GetPoint", 206},
                        {"PointX", 207}, {"PointY", 208}, {"AddPoints", 212}, {"Invert", 213}, {"SetPoint", 214},
                        {"Union", 204}, {"Subdivide", 209}, {"SplitAt", 210}, {"GetIntersectionsWith", 211}}},
        {"IViews", {{"Items", 1}, {"Count", 2}, {"GetByName", 3}}},
        {"IView", {{"Displays", 12}, {"ChildViews", 13}, {"Id", 14}, {"GetDisplayByName", 15}}},
        {"IDisplays", {{"Count", 1}, {"Items", 2}, {"ShowAll", 3}, {"HideAll", 4}, {"GetByName", 5}, {"AddFeature", 6},
                       {"AddQuery", 0x60020006}}},
        {"IProjection", {{"GetDirection", 1}, {"LL2XY", 2}, {"GetDistance", 3}, {"XY2LL", 4}, {"GetCoordinate", 5},
                         {"LL2Y", 201}, {"LL2X", 202}, {"XY2Lat", 203}, {"XY2Lon", 204},
                         {"GetDisplayCoordinate", 205}, {"GetDistance2", 206}}},
        {"IProgressTimer", {{"Start", 1}, {"Escape", 2}, {"Stop", 3}, {"Step", 4}}},
        {"IDisplay", {{"ChildDisplays", 12}, {"View", 14}, {"Visible", 15}, {"Feature", 16}, {"Query", 17},
                      {"UpdateGroup", 18}, {"Style", 301}}},
        {"IApplication", {{"ActiveMap", 1}, {"SendCommandLine", 2}, {"Projects", 3}}},
        {"IMap", {{"Project", 1}, {"Selections", 2}, {"ZoomToEntity", 3}, {"ZoomToSaved", 4}, {"Scale", 5},
                  {"ActiveViewName", 6}, {"SelectStyleDlg", 7}, {"Invalidate", 8}, {"ZoomToRect", 9},
                  {"ZoomToPos", 10}, {"ZoomToFeature", 11}, {"PrintTo", 12}, {"ClearTags", 13},
                  {"ZoomToEntity2", 14}, {"Modules", 15}, {"ZoomToTags", 16}, {"Tags", 17}, {"ProgressTimer", 18},
                  {"ZoomToSelection", 19}, {"GetImage", 20}, {"Activate", 21}, {"SelectViewDlg", 22},
                  {"InternalObject", 23}, {"ActiveView", 24}, {"LegendDlg", 25}, {"FindDlg", 26},
                  {"DisplaysDlg", 27}, {"GPSLat", 28}, {"GPSLon", 29}, {"GPSX", 30}, {"GPSY", 31},
                  {"GPSBearing", 32}, {"GPSSpeed", 33}, {"Capture", 34}, {"Print", 201}, {"GetVisibleRect", 202},
                  {"EndCapture", 203}, {"InfoDlg", 204}, {"Repaint", 205}}},
        {"IMapObjects", {{"Count", 1}, {"InternalObject", 3}}},
        {"IProjects", {{"Items", 1}, {"Count", 2}, {"GetByName", 3}, {"GetByLocation", 4}, {"AddLocation", 5},
                       {"GetById", 201}}},
        {"IProject", {{"Save", 1}, {"Modified", 2}, {"Styles", 3}, {"Projection", 4}, {"Features", 6}, {"Views", 10},
                      {"Location", 11}, {"Databases", 15}, {"PluginIni", 201}, {"Close", 202}, {"Open", 203},
                      {"Reports", 204}, {"SetQueryParam", 205}, {"ProjectId", 206}, {"ExecuteScript", 207},
                      {"ProjectDb", 208}}},
        {"IMapDatabases", {{"Count", 1}, {"Items", 2}, {"GetByName", 3}}},
        {"IMapDatabase", {{"ConnectionString", 10}, {"RemoteHost", 11}, {"DataDir", 12}, {"UserName", 13},
                          {"Password", 14}, {"DatabaseName", 15}, {"Database", 16}, {"Host", 17}, {"DriverName", 18},
                          {"Params", 19}, {"Connect", 20}, {"DatabaseEngine", 21}, {"RelativePath", 301},
                          {"FullPath", 302}, {"URI", 303}, {"ExecuteScript", 304}, {"SetVar", NoDispId}}},
        {"IMapTable", {{"UnlinkedSQL", 10}, {"SQL", 11}, {"MapLinkFeature", 12}, {"MapLinkField", 13},
                       {"DetailTables", 14}, {"TableType", 15}, {"Database", 16}, {"TableName", 17},
                       {"IndexFieldNames", 18}}},
        {"IMapTables", {{"Clear", 2}, {"GetByName", 6}, {"Items", 7}, {"Add", 10}}},
        {"IModules", {{"Activate", 1}}},
        {"IReports", {{"Count", 201}, {"Items", 202}, {"GetByName", 203}}},
        {"IReport", {{"Execute", 301}}},
        {"ISelections", {{"Items", 1}, {"Count", 2}, {"AddFeatureKey", 3}, {"AddEntity", 4}, {"Clear", 5},
                         {"BeginUpdate", 6}, {"EndUpdate", 7}, {"Entities", 8}, {"AddDisplayKey", 9},
                         {"GetKeyList", 10}, {"AddEntities", 11}, {"Entities2", 201}, {"RemoveItem", 202},
                         {"RemoveEntity", 203}}},
        {"ISelection", {{"Entity", 10}, {"Display", 11}, {"SubSelections", 12}}},
        {"ITags", {{"AddSelection", 1}, {"Clear", 2}, {"Count", 3}, {"Items", 4}, {"AddText2", 201}}},
        {"ITag", {{"Selection", 11}, {"X", 12}, {"Y", 13}, {"Text", 14}}},
        {"IStyles", {{"Count", 1}, {"Items", 2}, {"GetByName", 3}}},
        {"IStyle", {{"DrawSample", 12}, {"RangeColour", 13}, {"ChildStyles", 14}}},
        {"IQuery", {{"Regenerate", 10}, {"ChildQueries", 11}, {"DefaultStyle", 12}, {"QueryType", 13},
                    {"UpdateGroupStyles", 14}, {"GroupTable", 15}, {"GroupField", 16}, {"GetEntitiesNear", 17},
                    {"GroupFilter", 18}, {"AddEntity", 19}, {"RemoveEntity", 20}, {"Clear", 21},
                    {"PropertiesDlg", 22}}},
        {"IQueries", {{"Clear", 2}, {"GetByName", 6}, {"Items", 7}, {"Add", 10}}},
    };
    // Collected over all tables, since an interface identity must be unique among them, while
    // dispatch numbers need to differ only within one table.
    std::set<std::string> iids;
    for (const TInterfaceInfo& table : InterfaceTables()) {
        auto want = expected.find(table.Name);
        // An interface with a table but no entry above stops the test here, so a new interface has
        // to be added to the list as well.
        ASSERT_NE(want, expected.end()) << table.Name;
        std::map<std::string, int32_t> got;
        // Kept apart from the name map, which would not show two names sharing one number.
        std::set<int32_t> numbers;
        for (const TMemberInfo& m : table.Members) {
            got[m.Name] = m.DispId;
            // The insert reports false when the number is already there. Two members marked
            // NoDispId in one table would trip this as well.
            EXPECT_TRUE(numbers.insert(m.DispId).second) << table.Name << "." << m.Name << " repeats a number";
            // Each listed member needs a function to call, even one without a dispatch number.
            EXPECT_NE(m.Invoke, nullptr);
        }
        // Comparing whole maps catches a missing member and an extra one as well as a changed
        // number.
        EXPECT_EQ(got, want->second) << table.Name;
        EXPECT_TRUE(iids.insert(table.IID).second) << table.IID;
    }
    // The loop only proves that each table is expected. Equal sizes cover the other direction, an
    // expected interface that has no table.
    EXPECT_EQ(InterfaceTables().size(), expected.size());
    // One identity is pinned as text, because the loop checks only that they differ from each
    // other.
    EXPECT_STREQ(FindInterface("IFeature")->IID, "{21D7D320-0A20-11D3-A788-00C0DFEE3B48}");
}

class DispatchTest : public TAutomationTest {};

TEST_F(DispatchTest, InvokeByNameAndNumber) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    SaveLine(roads, {{0, 0}, {10, 0}}, "R-1");
    TAutoPtr<IFeatures> features = Features();

    // Number 11 of IFeatures is Items, and its index counts from 0.
    std::vector<TDispValue> args{Variant(0)};
    TInvokeResult item = Invoke(features.Get(), 11, TInvokeKind::ikGet, args);
    ASSERT_TRUE(item.Ok) << item.Message;
    // A result carries either an object or a plain value. Asserting the object here keeps the
    // lines below from using a null pointer.
    ASSERT_TRUE(item.Value.Object);
    // This plain pointer owns nothing, so item has to stay in scope for as long as feature is
    // used.
    IAutoObject* feature = item.Value.Object.Get();
    EXPECT_STREQ(feature->InterfaceName(), "IFeature");

    // Members of the extended interface are found too; names ignore case.
    std::vector<TDispValue> none;
    // Name is declared by IMapObject and not by IFeature, and is written here in lower case, so
    // one call covers both the inherited lookup and the matching.
    TInvokeResult name = Invoke(feature, "name", TInvokeKind::ikGet, none);
    EXPECT_EQ(name.Value.Value.AsString(), "Roads");
    std::vector<TDispValue> newName{Variant("Streets")};
    // Reading and writing a property share one number, here 1 for Name. The kind of call chooses
    // between them, and for a write the new value is passed as an argument.
    EXPECT_TRUE(Invoke(feature, 1, TInvokeKind::ikPut, newName).Ok);
    EXPECT_EQ(roads->GetName(), "Streets");

    std::vector<TDispValue> key{Variant("R-1")};
    // The object inside this result is the target of the next calls, just as a script would chain
    // them.
    TInvokeResult entity = Invoke(feature, "GetEntity", TInvokeKind::ikMethod, key);
    ASSERT_TRUE(entity.Value.Object);
    std::vector<TDispValue> bounds;
    // Number 14 means MaxX on an entity, although on a feature class it is GetEntityAt: numbers
    // have meaning only together with their interface. The line runs from x = 0 to x = 10, hence
    // 10.
    EXPECT_DOUBLE_EQ(Invoke(entity.Value.Object.Get(), 14, TInvokeKind::ikGet, bounds).Value.Value.AsDouble(), 10);
    TInvokeResult points = Invoke(entity.Value.Object.Get(), "PointList", TInvokeKind::ikGet, bounds);
    // The first argument is the point's index; the two empty ones are filled in by the call with x
    // and y. The vector therefore has to outlive the call and cannot be const.
    std::vector<TDispValue> out{Variant(1), TDispValue(), TDispValue()};
    ASSERT_TRUE(Invoke(points.Value.Object.Get(), "GetPoint", TInvokeKind::ikMethod, out).Ok);
    // Index 1 is the second point, (10, 0), so the first output holds 10.
    EXPECT_DOUBLE_EQ(out[1].Value.AsDouble(), 10);

    // Nothing found is a success with nothing in it.
    std::vector<TDispValue> unknown{Variant("Rivers")};
    TInvokeResult missing = Invoke(features.Get(), "GetByName", TInvokeKind::ikMethod, unknown);
    // Ok has to be checked separately from the object, because an empty object alone does not tell
    // a failed call from a search without a match.
    EXPECT_TRUE(missing.Ok);
    EXPECT_FALSE(missing.Value.Object);
}

// Whatever a caller passes comes back as a message.
TEST_F(DispatchTest, BadCallsFailWithAMessage) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    SaveLine(roads, {{0, 0}, {10, 0}}, "R-1");
    TAutoPtr<IFeature> feature = Wrap(roads);
    TAutoPtr<IEntity> entity = feature->GetEntity("R-1");
    TAutoPtr<IFeatures> features = Features();

    // Object is a plain pointer. The wrappers declared above own the targets and must live until
    // the loop has finished.
    struct TCase {
        IAutoObject* Object;
        std::string Member;
        TInvokeKind Kind;
        std::vector<TDispValue> Args;
        std::string Message;
    };
    std::vector<TCase> cases;
    // The project holds one class, so 0 is the only valid index. This case and the next try the
    // values just past each end.
    cases.push_back({features.Get(), "Items", TInvokeKind::ikGet, {Variant(1)}, "Index 1 is outside the list of 1"});
    cases.push_back({features.Get(), "Items", TInvokeKind::ikGet, {Variant(-1)}, "Index -1 is outside the list of 1"});
    // The argument count is checked for a property read as well, before an index could be taken
    // from the empty list.
    cases.push_back({features.Get(), "Items", TInvokeKind::ikGet, {}, "Member Items takes 1 arguments, not 0"});
    cases.push_back({features.Get(), "Remove", TInvokeKind::ikMethod, {}, "Unknown member Remove"});
    // Count exists but can only be read, so the message differs from the one for an unknown
    // member.
    cases.push_back({features.Get(), "Count", TInvokeKind::ikPut, {Variant(3)}, "Member Count cannot be called that way"});
    // The number of arguments and their types are right here; it is the value 99 that names no
    // feature type.
    cases.push_back({features.Get(), "New", TInvokeKind::ikMethod, {Variant("X"), Variant(99)}, "Unknown feature type 99"});
    // An entity where a feature class is expected.
    cases.push_back({entity.Get(), "CopyTo", TInvokeKind::ikMethod, {TDispValue(entity)}, "The object passed is not an IFeature"});
    // A null variant must not pass for id 0: the failed conversion comes back as the message.
    cases.push_back({feature.Get(), "GetEntity2", TInvokeKind::ikMethod, {Variant(Variant::Null())},
                     "Could not convert variant of type (Null) into type (Int64)"});
    // Without an object there is no table to search, so this has its own message.
    cases.push_back({nullptr, "Count", TInvokeKind::ikGet, {}, "No object was given"});
    // The cases are taken by non-const reference because Invoke can write results back into the
    // arguments.
    for (TCase& c : cases) {
        TInvokeResult r = Invoke(c.Object, c.Member, c.Kind, c.Args);
        EXPECT_FALSE(r.Ok) << c.Member;
        EXPECT_EQ(r.Message, c.Message) << c.Member;
    }
    // The refused CopyTo must not have left a second entity behind.
    EXPECT_EQ(roads->GetEntityCount(true), 1);
}

// A plug-in gets the feature classes through the loader's map handle and uses only the header.
TEST_F(DispatchTest, PluginWalksClassesThroughTheHeader) {
    // Settings are kept in memory for this test, and the store is installed before the project
    // loads its modules.
    TMemorySettingsStore settings;
    SetSettingsStore(&settings);
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    SaveLine(roads, {{0, 0}, {10, 0}}, "R-1");
    SaveLine(roads, {{0, 5}, {10, 5}}, "R-2");
    NewClass("Empty", {ft5Points});
    // The plug-in has to be listed before LoadModules runs, which then yields the single module
    // asserted below.
    Project->Plugins()->Add("automationwalk.Walk");
    Project->SetIsOpen(true);
    Project->LoadModules();
    ASSERT_EQ(Project->Modules()->Count(), 1);
    TMapModule* module = Project->Modules()->GetItem(0);

    TAutoPtr<IFeatures> features = Features();
    // The list of classes is passed as a pointer to its interface, and features keeps the wrapper
    // alive while the plug-in uses it.
    module->Activate(static_cast<IFeatures*>(features.Get()), nullptr, "");
    // The function is found by its plain name at run time, so the plug-in must export WalkResult
    // unmangled and with exactly this signature; the cast cannot check either.
    auto result = reinterpret_cast<const char* (*)()>(dlsym(module->Handle(), "WalkResult"));
    // dlsym gives null for a name it cannot find, and calling that would crash the test program.
    ASSERT_NE(result, nullptr);
    // Two classes make 0 and 1 the valid indexes, and the request for 2 ends in the error text.
    // The class without entities still appears, with nothing after its colon.
    EXPECT_EQ(std::string(result()), "Roads:R-1,R-2,;Empty:;error=Index 2 is outside the list of 2");
    Project->SetIsOpen(false);
    // The store is a local variable, so its address must not stay installed after the test
    // returns.
    SetSettingsStore(nullptr);
}

}  // namespace
}  // namespace tarvik
