/*
 * Raises projects with older map versions to version 5.1 and sets up temporary projects for
 * imported data. Upgrade applies the small steps in rising order of version and warns about maps
 * it cannot bring up to date by itself. UpgradeTarvik4 does the full conversion, passing each
 * top-level class to a replaceable function within one database transaction, and then saves the
 * project. For an import, StartOpenTemp gives the project fresh temporary stores and empty
 * classes, the importer fills them, and EndOpenTemp tidies the classes, makes a view and marks the
 * project open.
 */
#include "project/ProjectUpgrade.h"

#include "core/Busy.h"
#include "crs/CustomProjection.h"
#include "crs/LatLonProjection.h"
#include "crs/Projections.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/MapInterface.h"
#include "project/OlderStores.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/Reports.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/Storage.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace tarvik {

namespace {

// Works through the tables and, by calling itself, through their detail tables at any depth. A
// null list ends the descent.
void LinkReportsOfTables(TMapTables* Tables, TReports& ProjectReports) {
    if (!Tables) return;
    for (int i = 0; i < Tables->Count(); ++i) {
        TMapTable* table = Tables->GetItem(i);
        // A ProjectReportId of 0 or below names no report, and an id the project does not know
        // adds no link. The link stores the report's name and id, not a copy of its contents.
        if (table->ProjectReportId > 0)
            if (TReport* report = ProjectReports.GetById(table->ProjectReportId)) {
                TReport* link = table->Reports()->Add();
                link->SetName(report->GetName());
                link->SetIsLink(true);
                link->SetLinkedReportId(report->GetId());
            }
        LinkReportsOfTables(table->DetailTables(), ProjectReports);
    }
}

// Every table of the project (master tables, the classes' tables and their details) that names
// a project report by ProjectReportId gets a link to it among its own reports.
void LinkTableReports(TProject& Project) {
    if (!Project.Reports()) return;
    LinkReportsOfTables(Project.MasterTables(), *Project.Reports());
    if (Project.GeoFeatures())
        for (TGeoFeature* feature : Project.GeoFeatures()->AllGeoFeaturesOfProject())
            LinkReportsOfTables(feature->DetailTables(), *Project.Reports());
}

// The function is held in a static local, so it exists from the first call on, whichever of the
// setter and the getter comes first.
TFeatureClassConversion& ConversionSlot() {
    static TFeatureClassConversion conversion = DefaultFeatureClassConversion();
    return conversion;
}

constexpr double kCurrentMapVersion = 5.1;
constexpr int32_t kTemporaryStoreBlockSize = 128 * 1024;

// The warnings of Upgrade go to a message box only while the program has its main window.
bool UpgradeWarningsShown() {
    TProjects* projects = ProjectsIfAny();
    return projects && projects->HasMainWindow();
}

// The thematic query kinds of maps before 2.26 follow from their stored group values.
void UpgradeQueryKinds(TProject& Project) {
    if (!Project.GeoFeatures()) return;
    for (TCustomFeature* f : Project.GeoFeatures()->AllFeaturesOfProject()) {
        auto* query = dynamic_cast<TGeoQuery*>(f);
        if (!query) continue;
        const bool hasRanges = (query->GroupValues() && query->GroupValues()->Count() > 0) ||
                               (query->GroupEndValues() && query->GroupEndValues()->Count() > 0);
        // Ranges are tested first, so a query with both range values and group names becomes a
        // range query. One with neither keeps its type.
        if (hasRanges)
            query->SetQueryType(TQueryType::qtRange);
        else if (query->GroupNames() && query->GroupNames()->Count() > 0)
            query->SetQueryType(TQueryType::qtGroup);
    }
}

// Every feature class of the tree below Features, deepest first, so that freeing one never
// touches a class still to be visited.
void CollectClassesBottomUp(TGeoFeatures* Features, std::vector<TGeoFeature*>& List) {
    if (!Features) return;
    for (int i = 0; i < Features->Count(); ++i) {
        auto* f = static_cast<TGeoFeature*>(Features->GetItem(i));
        // Children go in before their parent: a group A with classes B and C, followed by D, is
        // listed as B, C, A, D.
        CollectClassesBottomUp(f->ChildFeatures(), List);
        List.push_back(f);
    }
}

// A group holding exactly one class gives way to it: the child takes the group's name, place
// and detail tables.
void CollapseSingleChildGroups(TGeoFeatures* Features) {
    // The classes are listed beforehand because the loop changes the collections. With the deepest
    // first, nested groups fold up in one pass: if A holds only B and B holds only c, then c first
    // takes B's place and name, then A's.
    std::vector<TGeoFeature*> classes;
    CollectClassesBottomUp(Features, classes);
    for (TGeoFeature* group : classes) {
        TGeoFeatures* children = group->ChildFeatures();
        if (!group->IsGroupClass() || !children || children->Count() != 1) continue;
        auto* child = static_cast<TGeoFeature*>(children->GetItem(0));
        TCollection* place = group->GetCollection();
        // Index and name are read while the group still exists; the child receives them after it
        // has moved or the group has gone.
        const int index = group->GetIndex();
        const std::string name = group->GetName();
        if (TMapTables* tables = group->DetailTables(); tables && child->DetailTables())
            while (tables->Count() > 0) tables->GetItem(0)->SetCollection(child->DetailTables());
        child->SetCollection(place);
        // The child has just joined the collection at a position of its own; this moves it to
        // where the group stood.
        if (place) child->SetIndex(index);
        // deleted, not only released: its stored table gives up the name the child takes
        group->Delete();
        child->SetName(name);
    }
}

}  // namespace

// Replaces the conversion for the whole program. An empty function is accepted here but makes
// UpgradeTarvik4 throw.
void SetFeatureClassConversion(TFeatureClassConversion Conversion) { ConversionSlot() = std::move(Conversion); }
const TFeatureClassConversion& FeatureClassConversion() { return ConversionSlot(); }
TFeatureClassConversion DefaultFeatureClassConversion() {
    return [](TGeoFeature& Feature) { Feature.UpgradeTarvik4(); };
}

// ---- Upgrade --------------------------------------------------------------------------------

void TProject::Upgrade() {
    // Counts nested calls. The local struct lowers the count again on every way out, exceptions
    // included.
    ++FUpgradeDepth;
    struct TDepthEnd {
        int32_t& Depth;
        ~TDepthEnd() { --Depth; }
    } depthEnd{FUpgradeDepth};
    // A pack inside step 2 runs Upgrade again after raising the version; only the outer call
    // warns, once.
    const bool warn = FUpgradeDepth == 1 && UpgradeWarningsShown();
    // For a secondary project the message starts with its location on a line of its own, so the
    // user can tell which map is meant.
    const std::string prefix = FIsSecondary ? FLocation + "\r\n" : std::string();

    // The margin absorbs rounding in the stored number: 5.0 enters this branch, while 5.1 held as
    // 5.09999 counts as current.
    if (FMapVersion + 0.001 < 5.1) {
        // The steps below run in rising order and each tests the version the earlier ones left, so
        // a very old map passes through several in one call.
        if (FMapVersion < 1.3299) FMapVersion = 1.33;
        if (FMapVersion < 1.3999 && FGeoFeatures) {
            FGeoFeatures->PackEntities();
            FGeoFeatures->RegenIndexes();
        }
        // Only versions from 1.6 up to just under 1.69 lose their own hatches and shapes; a 1.5
        // map skips this step and goes on to the next.
        if (FMapVersion > 1.599 && FMapVersion < 1.6899) {
            FMapVersion = 1.69;
            if (FHatches) FHatches->Clear();
            if (FShapes) FShapes->Clear();
            Changed();
        }
        if (FMapVersion < 2.2599) {
            UpgradeQueryKinds(*this);
            FMapVersion = 2.26;
        }
        // Maps before 2.4 named a project report from a table; the table now holds a link to it.
        if (FMapVersion < 2.3999) LinkTableReports(*this);
        // A 4.0 map is simply renumbered to 5.1. A 2.1 map stops at 2.26 after the steps above and
        // only gets the message, since its classes need UpgradeTarvik4.
        if (FMapVersion > 3.999) {
            FMapVersion = kCurrentMapVersion;
        } else if (warn) {
            ShowMessage(prefix + "This map was created by TarvikGIS " + FloatToStr(FMapVersion) +
                        ". Many functions will fail with this more recent version of TarvikGIS.\r\n"
                        "Please upgrade this map and all dependent maps by using Tools->Maintenance->Upgrade... "
                        "in the main menu.");
        }
    } else if (FMapVersion > 5.101 && warn) {
        const std::string version = FloatToStr(FMapVersion);
        ShowMessage(prefix + "This map was created by TarvikGIS " + version +
                    ". If you save changes to this map, you may lose some settings.\r\nPlease upgrade to TarvikGIS " +
                    version + " or later to best use this map.");
    }
    // Also reached by a map just raised to 5.1 above. It looks for a transformation only if none
    // is named and the spheroid is not already WGS 84.
    if (FMapVersion > 5.0999 && FProjection && FProjection->ToWGS84MethodName().empty())
        if (auto* spheroid = dynamic_cast<TSpheroidProjection*>(FProjection); spheroid && spheroid->SpheroidName() != "WGS 84")
            spheroid->FindToWGSTransformation();
}

void TProject::UpgradeTarvik4() {
    const TFeatureClassConversion& convert = FeatureClassConversion();
    // Tested before anything changes, so a refusal leaves the project as it was.
    if (!convert) throw EMapError("Feature classes cannot be converted to the project database");
    FUpgrading = true;
    const double version = FMapVersion;
    // The project poses as current only while its database is bound. The guard puts the old
    // version back if binding throws, and Run does so when it succeeds, so the classes are
    // converted under their true version.
    FMapVersion = kCurrentMapVersion;
    TScopeGuard restoreVersion([this, version] { FMapVersion = version; });
    BindProjectDB();
    restoreVersion.Run();
    TTarvikSQLite* db = ProjectDatabase();
    if (!db) throw EMapError("Could not connect to project database");
    // The database's local path becomes the folder of its own file with a slash at the end:
    // "/maps/town.db" gives "/maps/".
    if (TMapDatabase* own = ProjectDB(); own && !own->FullPath().empty())
        db->LocalPath = std::filesystem::path(own->FullPath()).parent_path().string() + "/";
    // Every projection other than latitude/longitude is marked as projected. This and the accuracy
    // and scale below are settled before the first class is converted.
    if (!dynamic_cast<TLatLonProjection*>(Projection())) db->SetCoordinateType(ctProjected);
    SetAccuracy(db->TwoDAcc);
    FNumScale = db->TwoDScale;

    TBusyHandler& busy = BusyHandler();
    busy.Start("Upgrading project " + FLocation);
    db->Start(true);
    // If a conversion throws, the guards run in reverse order: the busy display stops, then the
    // transaction is rolled back, so no class stays half converted in the database.
    TScopeGuard rollback([db] { db->Rollback(); });
    TScopeGuard stopBusy([&busy] { busy.Stop(); });
    for (int i = 0; FGeoFeatures && i < FGeoFeatures->Count(); ++i)
        convert(*static_cast<TGeoFeature*>(FGeoFeatures->GetItem(i)));
    // All classes are converted at this point. Without this the guard would roll back at the end
    // of the method, after the commit.
    rollback.Dismiss();
    stopBusy.Run();
    db->Commit();
    if (FGeoFeatures) {
        FGeoFeatures->Vacuum();
        FGeoFeatures->RegenQueries();
    }
    FUpgrading = false;
    // The version is raised for good only after the commit, so that Save writes it along with the
    // converted classes.
    FMapVersion = kCurrentMapVersion;
    SetModified(true);
    Save();
}

// ---- temporary projects ---------------------------------------------------------------------

bool TProject::StartOpenTemp() {
    FMapVersion = kCurrentMapVersion;
    auto stores = std::make_unique<TOlderStores>();
    // Makes one temporary store from a name prefix and reserves its directory block before
    // anything else is written to it.
    const auto make = [](const char* prefix) {
        std::string name = prefix;
        auto store = std::make_unique<TStorage>(name, kCurrentMapVersion, blockfiles::fmCreateTemp,
                                                kTemporaryStoreBlockSize);
        ReserveDirectoryBlock(*store);
        return store;
    };
    // All three stores are made before the project's own are touched, so if one cannot be created
    // the old stores stay in place.
    stores->Entities = make("ent");
    stores->Attributes = make("att");
    stores->Grid = make("idx");
    // The stores the project had are handed over, not closed first: an importer may still
    // read from them through the project it was given.
    if (FOlderStores) FRetiredStores.push_back(std::move(FOlderStores));
    FOlderStores = std::move(stores);
    // The views go with the classes they display: a display left pointing at an emptied
    // class would outlive it. EndOpenTemp makes the new project's view.
    if (FViews) FViews->Clear();
    if (FGeoFeatures) FGeoFeatures->Empty();
    FTemporary = true;
    // Stays set while the importer works; EndOpenTemp clears it.
    FIsOpening = true;
    return true;
}

void TProject::GuessProjection() {
    if (!FGeoFeatures) return;
    const TDRect r = FGeoFeatures->BoundsRect();
    // Written as "not at least 400" so that a NaN coordinate also counts as small.
    const auto small = [](double v) { return !(std::fabs(v) >= 400); };
    if (small(r.Left) && small(r.Right) && small(r.Top) && small(r.Bottom) &&
        dynamic_cast<TNonEarthProjection*>(Projection()))
        SetProjectionName("Latitude/Longitude");
}

std::string TProject::GetNewLocation(const std::string& Path) {
    namespace fs = std::filesystem;
    // Only the folder part of Path is used, and a path without a closing separator loses its last
    // name: "/data/maps" looks in "/data". If Project1.map and Project2.map exist there, the
    // result is Project3.map.
    const fs::path folder = fs::path(Path).parent_path();
    for (int32_t n = 1;; ++n) {
        const fs::path candidate = folder / ("Project" + IntToStr(n) + ".map");
        std::error_code ec;
        // If the check itself fails, exists gives false and the candidate is returned, so the loop
        // cannot run on forever over an unreadable folder. No file is created, so the name is not
        // reserved.
        if (!fs::exists(candidate, ec)) return candidate.string();
    }
}

void TProject::EndOpenTemp(const std::string& NewLocation) {
    // An empty NewLocation keeps the present one, whose file name without extension then names the
    // view: "/data/town.inp" gives "town".
    if (!NewLocation.empty()) FLocation = NewLocation;
    TMapView* view = nullptr;
    if (FViews) {
        FViews->BeginUpdate();
        TScopeGuard endUpdate([this] { FViews->EndUpdate(); });
        view = FViews->New(std::filesystem::path(FLocation).stem().string());
        std::vector<TGeoFeature*> classes;
        // The order matters: empty classes go first, children before parents, so a group left
        // without children goes too. Then groups reduced to one class are folded up, and only the
        // classes that remain get displays.
        CollectClassesBottomUp(FGeoFeatures, classes);
        for (TGeoFeature* f : classes)
            if (f->IsEmpty() && (!f->ChildFeatures() || f->ChildFeatures()->Count() == 0)) f->Release();
        CollapseSingleChildGroups(FGeoFeatures);
        AddDisplaysForFeatures(view ? view->Displays() : nullptr, FGeoFeatures);
        endUpdate.Run();
    }
    // Set before Changed is called, because objects of the project drop their changes while it is
    // not open.
    FIsOpen = true;
    MapChanged();
    FIsOpening = false;
    Changed();
}

void TProject::AddDisplaysForFeatures(TDisplays* Displays, TGeoFeatures* Features) {
    if (!Features) return;
    std::vector<TGeoFeature*> items;
    // The loop below works on a copy of the list, because releasing a class can take it out of the
    // collection and shift the rest.
    for (int i = 0; i < Features->Count(); ++i) items.push_back(static_cast<TGeoFeature*>(Features->GetItem(i)));
    for (TGeoFeature* f : items) {
        // Classes with entities get a display if there is a view to hold it; those without are
        // released even when Displays is null.
        if (f->GetEntityCount(true) > 0) {
            if (Displays) Displays->New(f);  // named like the class, in its default style
        } else {
            f->Release();
        }
    }
}

bool TProject::OpenEPANET(const std::string& FileName) {
    SetModified(false);
    StartOpenTemp();
    FLocation = FileName;
    GuessProjection();
    if (FGeoFeatures) FGeoFeatures->RegenIndexes();
    EndOpenTemp(std::string());
    return false;
}

void TProject::ExportEPANET(const std::string&) {}

}  // namespace tarvik
