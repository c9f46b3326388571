/*
 * Lists the stored sketches of the selected features and carries out the user's actions on them.
 * Update reads the selection and fills IdList and Resultset from the project database; Click turns
 * a position into a row and keeps its id in ClickedSketch, where 0 means none. EditSketch,
 * DeleteSketch and ViewSketch work on that id, so a click has to come first. After a write the
 * list is read again through Update, which also resets the clicked id while the host is visible.
 */
#include "info/SketchList.h"

#include "core/MapConst.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/GeoFeature.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>

namespace tarvik {

namespace {

// A static inside the function is created on first use, so a hook can be set even during static
// initialisation.
TShowSketchHook& SketchViewerHook() {
    static TShowSketchHook hook;
    return hook;
}

}  // namespace

void SetShowSketchHook(TShowSketchHook Hook) {
    NoteInstalled(__func__);
    SketchViewerHook() = std::move(Hook);
}

void ShowSketch(const TSketch& Sketch) {
    if (SketchViewerHook())
        SketchViewerHook()(Sketch);
    else
        ShowMessage("The sketch viewer is not available.");
}

// Null without a selected feature or when that feature has no class; callers take null as "nothing
// to do".
TTarvikSQLite* TSketchList::Database() const {
    return SelectedFeature && SelectedFeature->TarvikClass() ? SelectedFeature->ProjectDatabase() : nullptr;
}

// Throws on a refusal, where CanChange answers the same test with false. Without a map or project
// nothing is restricted.
void TSketchList::RequireEditRight() const {
    TProject* project = FMap ? FMap->Project() : nullptr;
    if (project && !project->CapabilitySupported(TCapability::capEditAlpha))
        throw Exception("You are not allowed to edit values.");
}

void TSketchList::Update() {
    // Leaves before anything is cleared, so a hidden host keeps its old rows and ids until the
    // next Update while visible.
    if (!HostVisible)
        return;
    // Everything is reset before the early returns below, so each of them leaves an empty list and
    // not the rows of an earlier selection.
    IdList.clear();
    Resultset.clear();
    SelectedFeature = nullptr;
    ClickedSketch = 0;
    TopIndex = 0;
    if (!FMap || FMap->Selections().Count() == 0)
        return;
    // The first selected item decides the feature; the keys below are asked for that feature
    // alone.
    SelectedFeature = FMap->Selections().GetItem(0)->GeoFeature();
    TTarvikSQLite* db = Database();
    if (!db)
        return;
    TStringList keys;
    FMap->Selections().GetKeyList(SelectedFeature, "FeatureId", false, keys);
    TConstArgs ids;
    // Grows by one placeholder per id, so three ids give "?,?,?" and match the bound values in
    // number.
    std::string marks;
    for (int i = 0; i < keys.Count(); ++i) {
        int64_t id = 0;
        // Keys that are not ids cannot name a stored feature.
        if (!TryStrToInt64(keys[i], id))
            continue;
        IdList.push_back(keys[i]);
        ids.emplace_back(id);
        marks += marks.empty() ? "?" : ",?";
    }
    if (ids.empty())
        return;
    std::vector<TSketchRow> rows;
    auto cursor = db->GetCursor("SELECT SketchId, Sketch FROM sketches WHERE FeatureId IN (" + marks + ")", ids);
    while (cursor->Fetch()) {
        TSketchRow row;
        row.SketchId = cursor->GetInt64(0);
        // A null sketch keeps its row, with no bytes, and decodes to an empty drawing.
        if (!cursor->IsNull(1)) {
            const std::string bytes = cursor->GetBytesString(1);
            row.Bytes.assign(bytes.begin(), bytes.end());
        }
        rows.push_back(std::move(row));
    }
    LoadResultSet(std::move(rows));
}

void TSketchList::LoadResultSet(std::vector<TSketchRow> Rows) {
    Resultset = std::move(Rows);
    // The new rows may be fewer, so the scroll position is clamped again once they are in place.
    SetTopIndex(TopIndex);
}

void TSketchList::LoadSketch(int64_t ASketchId) {
    // Cleared first, so an id that is not in the list leaves an empty sketch.
    Sketch.Clear();
    for (const auto& row : Resultset)
        if (row.SketchId == ASketchId) {
            Sketch.Decode(row.Bytes);
            return;
        }
}

int TSketchList::RowAt(int32_t Y, int32_t ClientWidth) const {
    if (Y < 0 || ClientWidth < 0)
        return -1;
    // A row reaches to the bottom of its thumbnail; the gap below it belongs to the next row.
    const int64_t w = ClientWidth;
    // Thumbnails are as high as the list is wide, with 4 pixels between them. At width 100, Y from
    // 0 to 100 hits the top row, 101 to 204 the next, and 205 the one after: (105 + 103) / 104 =
    // 2.
    const int64_t below = std::max<int64_t>(0, static_cast<int64_t>(Y) - w);
    const int64_t row = TopIndex + (below + w + 3) / (w + 4);
    return row < static_cast<int64_t>(Resultset.size()) ? static_cast<int>(row) : -1;
}

void TSketchList::Click(int32_t Y, int32_t ClientWidth) {
    // A click below the last row thus also drops the earlier choice.
    ClickedSketch = 0;
    Sketch.Clear();
    const int row = RowAt(Y, ClientWidth);
    if (row < 0)
        return;
    ClickedSketch = Resultset[row].SketchId;
    Sketch.Decode(Resultset[row].Bytes);
}

// A new sketch belongs to one feature, so exactly one id must be selected.
bool TSketchList::CanAdd() const { return IdList.size() == 1 && Database() != nullptr; }

bool TSketchList::CanChange() const {
    TProject* project = FMap ? FMap->Project() : nullptr;
    return !project || project->CapabilitySupported(TCapability::capEditAlpha);
}

// Passes 0 as the sketch id, where EditSketch passes the existing one. The conversion of the front
// id cannot fail, as Update keeps only keys that parse.
void TSketchList::AddSketch(const TSketch& Drawn) {
    TTarvikSQLite* db = Database();
    if (!db || IdList.empty())
        return;
    RequireEditRight();
    // A sketch drawn while GPS runs is stored where it was drawn.
    const TGPSFix fix = CurrentGPSFix().HasPosition ? CurrentGPSFix() : TGPSFix{};
    db->SaveSketch(0, Drawn.Encode(), StrToInt64(IdList.front()), 0, fix.Latitude, fix.Longitude, fix.AltitudeMSL);
    Update();
}

void TSketchList::EditSketch(const TSketch& Drawn) {
    TTarvikSQLite* db = Database();
    if (!db || IdList.empty() || ClickedSketch <= 0)
        return;
    RequireEditRight();
    // The position was stored with the sketch when it was taken; a new drawing does not move it.
    double lat = 0, lon = 0, alt = 0;
    auto cursor = db->GetCursor("SELECT GPSLatitude, GPSLongitude, GPSAltitude FROM sketches WHERE SketchId=?", {ClickedSketch});
    if (cursor->Fetch()) {
        lat = cursor->IsNull(0) ? 0 : cursor->GetFloat(0);
        lon = cursor->IsNull(1) ? 0 : cursor->GetFloat(1);
        alt = cursor->IsNull(2) ? 0 : cursor->GetFloat(2);
    }
    // Releases the cursor before the save writes to the table it was reading.
    cursor.reset();
    db->SaveSketch(ClickedSketch, Drawn.Encode(), StrToInt64(IdList.front()), 0, lat, lon, alt);
    Update();
}

// True only when a row was really deleted; otherwise the list and the clicked id stay as they are.
// With nothing clicked it returns false before the right is tested, so no exception is raised.
bool TSketchList::DeleteSketch() {
    TTarvikSQLite* db = Database();
    if (!db || ClickedSketch <= 0)
        return false;
    RequireEditRight();
    const int64_t id = ClickedSketch;
    if (db->ExecuteLogged("DELETE FROM sketches WHERE SketchId=?", {id}, "sketches", id) <= 0)
        return false;
    Update();
    return true;
}

void TSketchList::ViewSketch() {
    if (ClickedSketch <= 0)
        return;
    // Decoded afresh from the loaded rows, so the viewer gets the stored drawing whatever Sketch
    // held before.
    LoadSketch(ClickedSketch);
    ShowSketch(Sketch);
}

// std::clamp needs its upper limit not below the lower one, so MaxTopIndex must not be negative,
// even for an empty list.
void TSketchList::SetTopIndex(int Value) { TopIndex = std::clamp(Value, 0, MaxTopIndex()); }

}  // namespace tarvik
