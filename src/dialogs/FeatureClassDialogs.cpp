/*
 * Carries the state behind two dialogs, one for a feature class and one for a network, between a
 * feature and plain fields a window can show. Each model is first loaded from a feature, which it
 * keeps by pointer, then edited through its fields, and its Ok() writes them back. Ok() returns an
 * empty string on success and a message for the user otherwise. The network model can also add
 * link and node child classes and create a topology table in a database, reached through a hook
 * the program installs.
 */
#include "dialogs/FeatureClassDialogs.h"

#include "data/SQLConnection.h"
#include "dialogs/DatabaseHooks.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/EngineRoutines.h"
#include "symbology/Style.h"

#include <algorithm>

namespace tarvik {

// A null feature, or one whose class id is zero or negative, gets the plain form. The answer
// decides which fields Ok() writes.
bool UsesFeatureClassForm(const TGeoFeature* Feature) { return Feature && Feature->FeatureClassId() > 0; }

// The spellings must equal what FeatureTypeName returns, since SetGeoFeature looks for an exact
// match and Ok() turns the chosen text back into a type.
const std::vector<std::string>& TFeatureClassDialogModel::TypeNames() {
    static const std::vector<std::string> names = {"Points", "Lines", "Polygons", "Text", "Raster image", "Network"};
    return names;
}

// Feature must not be null, and it has to outlive the model's use because Ok() writes through the
// kept pointer.
void TFeatureClassDialogModel::SetGeoFeature(TGeoFeature* Feature) {
    FFeature = Feature;
    FDatabaseForm = UsesFeatureClassForm(Feature);
    Name = Feature->GetName();
    SelectedStyle = Feature->DefaultStyle();
    StyleText = SelectedStyle ? SelectedStyle->GetName() : std::string();
    Source = Feature->Source();
    const std::string typeName = FeatureTypeName(static_cast<int>(Feature->GetFeatureType()));
    TypeText = std::find(TypeNames().begin(), TypeNames().end(), typeName) != TypeNames().end() ? typeName
                                                                                               : std::string();
    TempFeature = Feature->TempFeature();
    TempEntities = Feature->TempEntities();
    const uint8_t mask = Feature->AllowedTypesMask();
    // Bit i of the mask belongs to box i, so a mask of 5 (binary 101) ticks boxes 0 and 2. Ok()
    // packs them the same way.
    for (size_t i = 0; i < Allowed.size(); ++i) Allowed[i] = (mask >> i) & 1u;
    CountText = FDatabaseForm ? std::string() : "Feature count: " + std::to_string(Feature->GetEntityCount(true));
}

void TFeatureClassDialogModel::StyleChosen(TNewStyle* Style) {
    if (!Style) return;
    SelectedStyle = Style;
    StyleText = Style->GetName();
}

// Needs an earlier SetGeoFeature. The database form writes the allowed types mask, while the plain
// form writes the feature type and the two temporary flags.
std::string TFeatureClassDialogModel::Ok() {
    FFeature->SetName(Trim(Name));
    if (FDatabaseForm) {
        uint8_t mask = 0;
        for (size_t i = 0; i < Allowed.size(); ++i)
            if (Allowed[i]) mask |= static_cast<uint8_t>(1u << i);
        FFeature->SetAllowedTypesMask(mask);
    } else if (!TypeText.empty()) {
        // A kind the list does not offer (object, undetermined) stays as it is unless the user
        // chose an entry.
        const TFeatureType chosen = FeatureTypeFromName(TypeText);
        if (chosen != FFeature->GetFeatureType()) {
            // A refused type change arrives as an exception. Its text goes back to the caller, and
            // the style, temporary flags and source are not written.
            try {
                FFeature->SetFeatureType(chosen);
            } catch (const Exception& E) {
                return E.Message();
            }
        }
    }
    // With no style selected the feature keeps the one it has. The comparison is with the held
    // style, so a style DefaultStyle() supplied from elsewhere is stored on OK.
    if (SelectedStyle && SelectedStyle != FFeature->HeldDefaultStyle()) FFeature->SetDefaultStyle(SelectedStyle);
    if (!FDatabaseForm) {
        FFeature->SetTempFeature(TempFeature);
        FFeature->SetTempEntities(TempEntities);
    }
    FFeature->SetSource(Source);
    return std::string();
}

// ---------------------------------------------------------------------------------------------

const char* const NetworkNowUnavailable =
    "The network's topology is kept while links and nodes are drawn and edited; there is no separate "
    "regeneration or error scan of a whole network.";

namespace {

bool NetworkBit(uint8_t Options, TNetworkOption Option) { return (Options >> Ord(Option)) & 1u; }

}  // namespace

void TNetworkDialogModel::SetFeature(TGeoFeature* Feature, const std::string& UnitsAbbreviation) {
    FFeature = Feature;
    const uint8_t o = Feature->NetworkOptions;
    // Either bit means bidirectional, and noBiDirOW alone also carries the one-way choice, so that
    // single bit ticks both boxes.
    Bidirectional = NetworkBit(o, TNetworkOption::noBiDir) || NetworkBit(o, TNetworkOption::noBiDirOW);
    AllowOneway = NetworkBit(o, TNetworkOption::noBiDirOW);
    Supernodes = NetworkBit(o, TNetworkOption::noSupernodes);
    MaintainDirections = NetworkBit(o, TNetworkOption::noDirections);
    AllowIntersect = NetworkBit(o, TNetworkOption::noAllowIntersections);
    WarnIntersect = NetworkBit(o, TNetworkOption::noWarnIntersections);
    AllowDisjoint = NetworkBit(o, TNetworkOption::noAllowDisjoint);
    WarnOrphans = NetworkBit(o, TNetworkOption::noWarnOrphans);
    WarnIntersectEnabled = AllowIntersect;
    WarnOrphansEnabled = AllowDisjoint;
    MinDistText = FloatToStr(Feature->NetworkMinDist);
    if (!UnitsAbbreviation.empty()) UnitsText = UnitsAbbreviation;
}

// Text the locale's format rejects is tried again with commas as points, so "12,5" can still give
// 12.5. Empty text, an out-of-range number or trailing characters, as in "2 m", yield 0, which
// Ok() refuses.
double TNetworkDialogModel::MinDist() const {
    double value = 0;
    if (TryStrToFloat(Trim(MinDistText), value)) return value;
    std::string dotted = Trim(MinDistText);
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    try {
        size_t used = 0;
        value = std::stod(dotted, &used);
        return used == dotted.size() ? value : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

uint8_t TNetworkDialogModel::Options() const {
    uint8_t o = 0;
    auto set = [&o](TNetworkOption Option) { o |= static_cast<uint8_t>(1u << Ord(Option)); };
    // At most one of the two direction bits is set, and AllowOneway counts only while
    // Bidirectional is ticked. SetFeature relies on this pairing when it reads the bits back.
    if (Bidirectional) set(AllowOneway ? TNetworkOption::noBiDirOW : TNetworkOption::noBiDir);
    if (Supernodes) set(TNetworkOption::noSupernodes);
    if (MaintainDirections) set(TNetworkOption::noDirections);
    // A warning bit is written only together with its allow bit, so a tick left in a disabled
    // warning box is dropped.
    if (AllowIntersect) {
        set(TNetworkOption::noAllowIntersections);
        if (WarnIntersect) set(TNetworkOption::noWarnIntersections);
    }
    if (AllowDisjoint) {
        set(TNetworkOption::noAllowDisjoint);
        if (WarnOrphans) set(TNetworkOption::noWarnOrphans);
    }
    return o;
}

std::string TNetworkDialogModel::Ok() {
    const double dist = MinDist();
    // Written as a negation so that NaN is refused along with zero and negative distances. Nothing
    // has been written to the feature at this point.
    if (!(dist > 0)) return "Please enter a minimum distance/length for network elements";
    FFeature->NetworkMinDist = dist;
    FFeature->NetworkOptions = Options();
    return std::string();
}

// One existing child of any kind is enough to skip creation, so a repeated call adds no second
// pair.
void TNetworkDialogModel::CreateChildClasses(TGeoFeature* Feature) {
    if (Feature->ChildFeatures()->Count() > 0) return;
    Feature->ChildFeatures()->New("Links", TFeatureType::ftLines, false, nullptr);
    Feature->ChildFeatures()->New("Nodes", TFeatureType::ftSymbol, false, nullptr);
}

bool TNetworkDialogModel::CreateTopologyTable(bool NumericFields, bool DirectionFields) {
    const auto& hooks = DatabaseFormHooks();
    // Tested before a table is added, so without the hook the feature's detail tables stay
    // unchanged.
    if (!hooks.ConnectDatasetForNewTable) return false;
    TMapTables* tables = FFeature->DetailTables();
    TMapTable* table = tables->Add();
    table->SetName("Network topology");
    try {
        if (!hooks.ConnectDatasetForNewTable(table)) {
            table->Free();
            return false;
        }
        TMapTableFields* fields = table->Fields();
        const TColumnType key = NumericFields ? TColumnType::ctInteger : TColumnType::ctText;
        // The three key columns share one type: integers with size 0, or text of size 50.
        for (const char* name : {"FromNode", "ToNode", "ThruLink"}) fields->Add(name, key, NumericFields ? 0 : 50);
        fields->Add("Length", TColumnType::ctFloat, 0);
        fields->Add("Forward", TColumnType::ctBoolean, 0);
        if (DirectionFields) {
            fields->Add("StartDir", TColumnType::ctFloat, 0);
            fields->Add("EndDir", TColumnType::ctFloat, 0);
        }
        table->SetIndexFieldNames("FromNode");
        const std::string primaryKey = "FromNode,ToNode,ThruLink";
        table->CreateNew(primaryKey);
        TSQLConnection* connection = table->Connection();
        if (!connection) throw Exception("The table's database cannot be reached");
        std::string sql = "CREATE TABLE " + connection->QuoteIdent(table->TableName, true) + " (";
        // Each column ends with a comma and space, even the last, because the PRIMARY KEY clause
        // always follows.
        for (int i = 0; i < fields->Count(); ++i) {
            const TMapTableField* f = fields->GetItem(i);
            sql += connection->QuoteIdent(f->FieldName(), true) + " " +
                   connection->GetDataTypeString(f->ColumnType(), f->Size()) + ", ";
        }
        sql += "PRIMARY KEY (" + connection->QuoteIdents(primaryKey, true) + "))";
        connection->Execute(sql);
    } catch (...) {
        // A failure at any step, the SQL included, releases the new table before the exception
        // goes on to the caller. TopoTableName then keeps its old value.
        table->Free();
        throw;
    }
    TopoTableName = table->GetName();
    return true;
}

}  // namespace tarvik
