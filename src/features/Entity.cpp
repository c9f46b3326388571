/*
 * Holds one feature of a class and loads it piece by piece: the geometry record, the label,
 * orientation and key beside it, and the editable coordinate list are read when first asked for.
 * InDatabase picks between two stores behind the same calls: rows of the project database, read
 * through a walk's scan or a prepared statement, and binary records read through a stream. Getters
 * go through WKB, Geometry or PointList before they touch a field, because until then the field
 * may hold nothing from the store. Edits to the list come back through its change events and mark
 * the entity modified, and Save turns list and fields into a stored record again. Class, then id
 * or key, must be set before anything is read, since changing them drops what was loaded.
 */
#include "features/Entity.h"

#include "core/Files.h"
#include "data/SQLCursor.h"
#include "features/ClassCopies.h"
#include "features/EntityRowScan.h"
#include "features/GeoFeature.h"
#include "features/GridBlocks.h"
#include "features/QueryHooks.h"
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/PictureCoordList.h"
#include "geometry/PointList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WKB.h"
#include "crs/Projections.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "project/EngineRoutines.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <cmath>
#include <filesystem>
#include <typeinfo>

namespace tarvik {

// The setters depend on order: SetId drops the key, so a Key set before a different Id is lost,
// and in the older store a Key set after Id puts the id back to 0.
TARVIK_REGISTER_CLASS(TEntity, TProjectObject) {
    c.Property("Id", &TEntity::GetId, &TEntity::SetId);
    c.Property("Key", &TEntity::GetKey, &TEntity::SetKey);
    c.Property("LabelStr", &TEntity::GetLabelStr, &TEntity::SetLabelStr);
    c.Property("Orientation", &TEntity::GetOrientation, &TEntity::SetOrientation);
}

namespace entity_detail {

// Labels and keys of older records are ANSI bytes with their length before them.
std::string ReadAnsi(TStream& Stream, int64_t Length) {
    // The length comes from the record itself, so it is held against the bytes left before any
    // memory is taken for it. A damaged length of two billion raises here instead of asking for
    // such a string.
    if (Length < 0 || Length > Stream.GetSize() - Stream.GetPosition())
        throw EReadError("Entity record text runs past the record");
    std::string bytes(static_cast<size_t>(Length), '\0');
    if (Length > 0) Stream.ReadBuffer(bytes.data(), Length);
    return AnsiToUtf8(bytes);
}

// Reads the raw bytes of T in memory order. The type named at the call is therefore part of the
// record format: changing int32_t to int64_t there would shift what follows.
template <typename T>
T ReadValue(TStream& Stream) {
    T v{};
    Stream.ReadBuffer(&v, sizeof v);
    return v;
}

template <typename T>
void WriteValue(TStream& Stream, T Value) {
    Stream.WriteBuffer(&Value, sizeof Value);
}

// The order is left, top, right, bottom, as SaveToStream and AppendGridRecord write it.
TDRect ReadBounds(TStream& Stream) {
    double v[4];
    Stream.ReadBuffer(v, sizeof v);
    return TDRect(v[0], v[1], v[2], v[3]);
}

// The kind of list a stored record loads into: a multipoint is stored with the kind code of
// lines, but it is a set of points (as lines its one-point parts would be lost).
int32_t KindOf(const TWKBFeature& Record) { return Record.MultiPoint ? 0 : Record.FeatureType; }

}  // namespace entity_detail

TEntity::TEntity(TProject* Project) : TProjectObject(), FOwnerProject(Project) {}

TEntity::~TEntity() {
    TProjectObject::BeginUpdate();  // no change event while the entity goes
    // The walk that handed the entity out fills the next entity's record into this one's.
    if (FWKB)
        if (TEntityRowScan* scan = FRowScan.Get()) scan->GiveRecord(std::move(FWKB));
    // DropLoaded and not Clear, because Clear settles the extras first and could read a row for an
    // entity that is going.
    DropLoaded();
    FPointList.reset();
    FUndoPointList.reset();
    FWKB.reset();
    if (FFeature) FFeature->Release();
}

// Clear runs while the old class is still set, because settling the extras may have to read from
// it. The scan belongs to the old class and is let go too. The early return for the same class
// keeps Release from dropping what may be the last reference just before Reference takes it again.
void TEntity::SetFeature(TGeoFeature* Value) {
    if (Value == FFeature) return;
    Clear();
    FRowScan.Reset();
    if (FFeature) FFeature->Release();
    FFeature = Value;
    if (FFeature) FFeature->Reference();
}

bool TEntity::InDatabase() const { return FFeature && FFeature->FeatureClassId() > 0; }

// ---- id and key ----

int64_t TEntity::GetId() {
    // A database entity answers its stored id, which is 0 until it is saved. Only the older store
    // goes on to look for an id by key or to hand out a temporary one.
    if (FFeatureId != 0 || !FFeature || InDatabase()) return FFeatureId;
    if (!FKey.empty()) {
        // The id found by key is returned but not kept, so FFeatureId stays 0 until the record
        // itself is loaded.
        const int32_t id = FFeature->GetIdFromKey(FKey);
        if (id > 0) return id;
    }
    // One temporary id per unsaved entity, so that it answers the same id every time.
    if (FTempId == 0) FTempId = FFeature->NextTempId();
    return FTempId;
}

// The id is assigned after Clear, which sets it to 0. Label and orientation keep their old values
// until the new row is read.
void TEntity::SetId(int64_t Value) {
    if (Value == FFeatureId) return;
    Clear();
    FFeatureId = Value;
}

std::string TEntity::GetKey() {
    // Loading comes first because a record of the older store can bring the id and, in early
    // versions, the key with it.
    PointList();
    SettleExtras();
    if (!FKey.empty()) return FKey;
    if (FFeatureId <= 0 || !FFeature || InDatabase()) return FKey;
    FKey = FFeature->GetKeyFromId(FFeatureId);
    // An older-store entity whose class knows no key for it goes by its id as text: id 42 gives
    // the key "42".
    if (FKey.empty()) FKey = IntToStr(FFeatureId);
    return FKey;
}

// The key means different things in the two stores. For a stored database row it is a field to
// edit, so id and geometry stay; in the older store it names the record, so a new key means
// another entity and the loaded one is dropped.
void TEntity::SetKey(const std::string& Value) {
    if (InDatabase()) {
        if (FFeatureId > 0) WKB();  // the stored key is what a new one is compared with
        if (Value == FKey) return;
        // An entity without a record is looked up by its new key when next read.
        if (FFeatureId <= 0 && !FPointList) {
            FWKB.reset();
            FWKBRead = false;
        }
        FKey = Value;
        // Without an id the key only says which row to look for, so setting it is no edit.
        if (FFeatureId > 0) FModified = true;
        return;
    }
    if (Value == FKey) return;
    Clear();
    FKey = Value;
}

bool TEntity::ChangeKey(const std::string& NewKey) {
    TDupAction action = TDupAction::dupAsk;
    return ChangeKey(NewKey, action, true);
}

// Returns true when the entity ends with exactly NewKey. With dupUnique the key does change, but
// to the one the class made up: asked for "A" and given "A1", the entity is now "A1" and the
// result is false. DupAction is set to dupCancel when the change is called off. Database entities
// take the key without a look for duplicates.
bool TEntity::ChangeKey(const std::string& NewKey, TDupAction& DupAction, bool /*Sync*/) {
    if (!FFeature || InDatabase()) {
        SettleExtras();
        if (NewKey != FKey) {
            FKey = NewKey;
            FModified = true;
        }
        return true;
    }
    const std::string current = GetKey();
    if (current == NewKey) return true;
    FOldKey = current;
    const int32_t holder = FFeature->GetIdFromKey(NewKey);
    std::string key = NewKey;
    // A holder with this entity's own id is no duplicate.
    if (holder > 0 && holder != FFeatureId) {
        // The duplicate-key dialog belongs to the windows; without it an undecided question
        // is a cancel, never a silent overwrite.
        const TDupAction action =
            DupAction == TDupAction::dupAsk && HasDuplicateFeatureAsker()
                ? AskDuplicateFeature(NewKey, FFeature->GetName(), DupAction)
                : DupAction;
        switch (action) {
            case TDupAction::dupReplace: {
                // The other entity is loaded and deleted as an entity, so that its index entries
                // and query results go along with its record.
                std::unique_ptr<TEntity> other(FFeature->GetEntity(static_cast<int64_t>(holder)));
                if (other) other->Delete(true);
                break;
            }
            case TDupAction::dupUnique: key = FFeature->GetNewKeyFrom(NewKey); break;
            case TDupAction::dupSkip: return false;
            default: DupAction = TDupAction::dupCancel; return false;
        }
    }
    FKey = key;
    FModified = true;
    return FKey == NewKey;
}

std::string TEntity::GetKey2(const std::string& KeyField) {
    if (!InDatabase()) return GetKey();
    const std::string field = Trim(KeyField);
    // An empty field name or FeatureId of any table means the id itself and needs no query.
    if (field.empty() || SameText(field, "FeatureId") || EndsText(".FeatureId", field)) return IntToStr(GetId());
    TTarvikSQLite* db = FFeature->ProjectDatabase();
    if (!db) return std::string();
    // "Name" reads column Name of features; "Owners.Name" reads column Name of Owners. The split
    // is at the first dot, so further dots belong to the column name.
    const size_t dot = field.find('.');
    const std::string table = dot == std::string::npos ? std::string("features") : field.substr(0, dot);
    const std::string column = dot == std::string::npos ? field : field.substr(dot + 1);
    // Names from the project's settings are quoted, never pasted: they cannot change the statement.
    auto cursor = db->GetCursor("SELECT " + QuoteName(column) + " FROM " + QuoteName(table) + " WHERE FeatureId=?",
                                {GetId()});
    // A missing row and a null value both give empty text.
    if (!cursor->Fetch() || cursor->IsNull(0)) return std::string();
    return cursor->GetText(0);
}

// ---- label, orientation, kind ----

std::string TEntity::GetLabelStr() {
    WKB();
    return FLabel;
}

void TEntity::SetLabelStr(const std::string& Value) {
    // The row is loaded before the label is set; otherwise a later load would write the stored
    // label over the new one.
    WKB();
    if (Value == FLabel) return;
    FLabel = Value;
    FModified = true;
}

double TEntity::GetOrientation() {
    WKB();
    return FOrientation;
}

void TEntity::SetOrientation(double Value) {
    WKB();
    // Differences up to 0.01 do not count as edits: from 45, the value 45.005 is ignored and 45.02
    // is taken. Values are not wrapped, so 0 and 360 count as different.
    if (std::fabs(Value - FOrientation) <= 0.01) return;
    FOrientation = Value;
    FModified = true;
}

int32_t TEntity::GetFeatureType() {
    // The stored geometry decides the kind; without one the kind stays as it was set. Label and
    // key are not needed here, so Geometry is enough and spares their read.
    Geometry();
    return FFeatureType;
}

// ---- geometry ----

TDRect TEntity::GetBoundsRect() {
    // A list in memory is asked first, because it may have been edited since the record was read
    // or made.
    if (FPointList) return FPointList->BoundsRect();
    if (TWKBFeature* wkb = Geometry()) return TDRect(wkb->MinX, wkb->MinY, wkb->MaxX, wkb->MaxY);
    if (TCoordList* list = PointList()) return list->BoundsRect();
    return FBoundsRect;
}

bool TEntity::IsEmpty() {
    if (TWKBFeature* wkb = Geometry(); wkb && wkb->CoordinateCount > 0) return false;
    return !(FPointList && FPointList->PointCount() > 0);
}

// The complete record, label and orientation included. Code that needs only bounds or kind calls
// Geometry, which during a walk leaves the rest of the row unread.
TWKBFeature* TEntity::WKB() {
    Geometry();
    SettleExtras();
    return FWKB.get();
}

TWKBFeature* TEntity::Geometry() {
    if (FWKB || FWKBRead) return FWKB.get();
    // Set before the load, so that a row that is missing or has no geometry is looked for once and
    // not at each call. DropLoaded resets it.
    FWKBRead = true;
    if (InDatabase() && FFeature->TarvikClass()) {
        LoadDatabaseRow();
        return FWKB.get();
    }
    // Label, orientation and key are the entity's own there.
    FExtrasRead = true;
    // The older store (and a class without its database class) makes it from the coordinates.
    TCoordList* list = PointList();
    // A list of no kind has no geometry record form.
    if (!list || typeid(*list) == typeid(TCoordList)) return nullptr;
    // The record is a picture of the list at this moment; later edits of the list do not reach it.
    FWKB = std::make_unique<TWKBFeature>();
    list->SaveToWKB(*FWKB);
    FWKB->FeatureId = FFeatureId;
    FWKB->LabelStr = FLabel;
    FWKB->Key1 = FKey;
    FWKB->Orientation = FOrientation;
    FWKB->TagIsCentroid();
    return FWKB.get();
}

// There are three ways to the row: by id from the walk's scan, by id from the class's prepared
// statement, or by key. The scan gives geometry alone and leaves FExtrasRead false, so the extras
// follow later; the statements bring both at once. When nothing is found FWKB stays null, which
// callers take as an entity without stored geometry.
void TEntity::LoadDatabaseRow() {
    const bool byId = FFeatureId > 0;
    // An entity of a walk takes its geometry from the walk's scan when the scan reaches it;
    // the rest of its row is read when asked for.
    if (byId)
        if (TEntityRowScan* scan = FRowScan.Get())
            if (scan->Seek(FFeatureId)) {
                // This may be the record an earlier entity of the walk gave back in its
                // destructor, so its memory is used again.
                std::unique_ptr<TWKBFeature> wkb = scan->TakeRecord();
                // The scan did find the row, so a row without readable geometry ends the load
                // here; the statement would only find the same row.
                if (!scan->ReadGeometry(*wkb)) return;
                FFeatureType = entity_detail::KindOf(*wkb);
                wkb->FeatureId = FFeatureId;
                FWKB = std::move(wkb);
                return;
            }
    TTarvikSQLite* db = FFeature->ProjectDatabase();
    if (!db) return;
    TSQLCursor* cursor = nullptr;
    if (byId) {
        // Walks load one row after another: the class keeps the statement prepared.
        cursor = FFeature->EntityRowCursor();
        if (!cursor) return;
        // SQLite takes no new parameter value while a statement is still stepping, so the reset
        // comes before the bind.
        cursor->Reset();
        cursor->SetInt64(0, FFeatureId);
    } else if (!FKey.empty()) {
        // So do imports, each new keyed entity asking whether its key is stored already.
        cursor = FFeature->EntityKeyCursor();
        if (!cursor) return;
        cursor->SetText(0, FKey);
    } else {
        return;
    }
    // The statement is reset on the way out, so that it holds no read lock between loads.
    struct TResetAfter {
        TSQLCursor* Cursor;
        ~TResetAfter() { Cursor->Reset(); }
    } resetAfter{cursor};
    if (!cursor->Fetch()) return;
    ReadDatabaseRow(*cursor, byId, std::make_unique<TWKBFeature>());
}

// Both statements share one column layout except for column 7, which holds the key when the row
// was found by id and the id when it was found by key. Label and orientation are taken before the
// geometry, so that a row without geometry still answers them.
void TEntity::ReadDatabaseRow(TSQLCursor& Cursor, bool ById, std::unique_ptr<TWKBFeature> Record) {
    FExtrasRead = true;
    FLabel = Cursor.IsNull(4) ? std::string() : Cursor.GetText(4);
    FOrientation = Cursor.IsNull(5) ? 0 : Cursor.GetFloat(5);
    if (ById)
        FKey = Cursor.IsNull(7) ? std::string() : Cursor.GetText(7);
    else
        FFeatureId = Cursor.GetInt64(7);
    std::unique_ptr<TWKBFeature> wkb = std::move(Record);
    if (!ReadFeatureGeometry(Cursor, 0, 1, 2, 3, -1, -1, 6, *wkb)) return;
    // Null in column 3 means no measure; a stored 0 does count as one.
    wkb->HasM = !Cursor.IsNull(3);
    FFeatureType = entity_detail::KindOf(*wkb);
    wkb->FeatureId = FFeatureId;
    wkb->LabelStr = FLabel;
    wkb->Orientation = FOrientation;
    FWKB = std::move(wkb);
}

// The second half of a load that began with the scan's geometry. The flag goes up first, so a row
// that is gone is not asked for again. Without an id there is no row to read, and the fields keep
// what the caller put there.
void TEntity::LoadExtras() {
    FExtrasRead = true;
    if (!InDatabase() || !FFeature->TarvikClass() || FFeatureId <= 0) return;
    bool read = false;
    if (TEntityRowScan* scan = FRowScan.Get())
        if (scan->SeekWide(FFeatureId)) {
            scan->ReadExtras(FLabel, FOrientation, FKey);
            read = true;
        }
    if (!read) {
        TSQLCursor* cursor = FFeature->EntityRowCursor();
        if (!cursor) return;
        cursor->Reset();
        cursor->SetInt64(0, FFeatureId);
        struct TResetAfter {
            TSQLCursor* Cursor;
            ~TResetAfter() { Cursor->Reset(); }
        } resetAfter{cursor};
        if (!cursor->Fetch()) return;
        FLabel = cursor->IsNull(4) ? std::string() : cursor->GetText(4);
        FOrientation = cursor->IsNull(5) ? 0 : cursor->GetFloat(5);
        FKey = cursor->IsNull(7) ? std::string() : cursor->GetText(7);
    }
    // A record taken from the scan was made before these values were known, so they are filled in
    // now to keep record and fields alike.
    if (FWKB) {
        FWKB->LabelStr = FLabel;
        FWKB->Orientation = FOrientation;
    }
}

TCoordList* TEntity::PointList() {
    if (FPointList) return FPointList.get();
    // An entity without a stored record gets an empty list of its kind to be drawn into.
    if (InDatabase()) {
        // WKB must run before CreatePointList, because loading sets the kind that decides which
        // list is made.
        TWKBFeature* wkb = WKB();
        FPointList.reset(CreatePointList());
        if (wkb) {
            FPointList->LoadFromWKB(*wkb);
            // The angle of a symbol is the entity's orientation, which has a column of its own, so
            // it is put on the first symbol after the geometry is loaded.
            if (auto* symbols = dynamic_cast<TSymbolCoordList*>(FPointList.get()); symbols && symbols->PointCount() > 0)
                symbols->SetAngle(0, FOrientation);
            // Set for stored geometry only: a list still to be drawn has not been indexed
            // anywhere.
            FIndexedRect = FPointList->BoundsRect();
        }
    } else {
        std::unique_ptr<TStream> record = FFeature ? FFeature->OpenEntityRecord(*this) : nullptr;
        if (record)
            LoadFromStream(*record);
        else
            FPointList.reset(CreatePointList());
    }
    // The handlers go on after the list is filled, so that loading does not count as an edit.
    WireList(FPointList.get());
    return FPointList.get();
}

// The caller owns the list from here on. The handlers are taken off because they point to this
// entity, which may go before the list does. The next call of PointList makes a new one.
std::unique_ptr<TCoordList> TEntity::TakePointList() {
    if (!PointList()) return nullptr;
    FPointList->OnChange = TNotifyEvent();
    FPointList->OnCoordChange = TIntegerEvent();
    return std::move(FPointList);
}

// Takes ownership of NewPoints, which must not be the list already held, since reset would free
// it. The exchange alone does not mark the entity modified.
void TEntity::ReplacePointList(TCoordList* NewPoints) {
    FPointList.reset(NewPoints);
    WireList(NewPoints);
}

void TEntity::SetUndoPointList(std::unique_ptr<TCoordList> Value) { FUndoPointList = std::move(Value); }

void TEntity::WireList(TCoordList* List) {
    if (!List) return;
    List->OnChange = MakeMethod(this, &TEntity::ListChanged);
    List->OnCoordChange = MakeMethod(this, &TEntity::ListCoordChanged);
}

void TEntity::ListChanged(TObject*) {
    FModified = true;
    Changed();
    if (UpdateCount() > 0) {
        FPointsChanged = true;
    } else if (OnChange) {
        OnChange(this);
    }
}

void TEntity::ListCoordChanged(TObject*, int32_t Index) {
    FModified = true;
    Changed();
    if (UpdateCount() > 0) {
        // During an update, changes are gathered into one event. Point 3 changed twice leaves
        // FPointChanged at 3 and later gives one point event; if point 5 follows, FPointsChanged
        // is set and the whole list is reported instead.
        if (FPointChanged < 0 && !FPointsChanged)
            FPointChanged = Index;
        else if (FPointChanged != Index)
            FPointsChanged = true;
    } else if (OnCoordChange) {
        OnCoordChange(this, Index);
    }
}

void TEntity::BeginUpdate() {
    // Only the outermost call resets the flags; a nested one must keep what was gathered so far.
    if (UpdateCount() == 0) {
        FPointsChanged = false;
        FPointChanged = -1;
    }
    TProjectObject::BeginUpdate();
}

void TEntity::EndUpdate() {
    TProjectObject::EndUpdate();
    // The flags are cleared after the base call, because DoUpdate reads them to choose its event.
    if (UpdateCount() == 0) {
        FPointsChanged = false;
        FPointChanged = -1;
    }
}

void TEntity::DoUpdate(const TClassInfo* ItemClass) {
    if (FPointsChanged) {
        if (OnChange) OnChange(this);
    } else if (FPointChanged >= 0) {
        if (OnCoordChange) OnCoordChange(this, FPointChanged);
    }
    if (Project() && Project()->MapVersion() < 3.9999 && FFeature) FFeature->Changed();
}

// ---- storing ----

void TEntity::Save(bool /*Sync*/, bool CheckNetwork, bool Update, bool RecordChange) {
    if (!FFeature) return;
    if (!InDatabase()) {
        TCoordList* list = PointList();
        if (!list || list->PointCount() == 0) {
            // An entity without coordinates is not stored in the older store. Saving an emptied
            // one deletes its record; a new one without an id is just cleared.
            Delete(true);
            return;
        }
        if (CheckNetwork && !CheckNetworkEdit()) {
            // The check told the user why; the drawn edit goes, the stored one stays.
            if (FFeatureId > 0)
                Refresh();
            else
                Clear();
            return;
        }
        // Exactly 1 000 000 coordinates still pass.
        if (list->PointCount() > 1000000) throw EMapError("Entity has more than 1 000 000 coordinates.");
        FBoundsRect = list->BoundsRect();
        FFeature->UpdateBoundsRect(FBoundsRect);
        FFeature->SaveEntityRecord(*this);
        FModified = false;
        Changed();
        return;
    }
    // Label, orientation and key are all written below, so the stored ones must be read first, or
    // an entity whose geometry alone was edited would be saved with them blank.
    SettleExtras();
    if (FPointList) {
        if (!FWKB) FWKB = std::make_unique<TWKBFeature>();
        // SaveToWKB writes the list over the record, so these values are set aside and put back: a
        // record with HasAlt and a TagZ of 12.5 still has both after a vertex was moved.
        const bool hasAlt = FWKB->HasAlt, hasM = FWKB->HasM;
        const double tagZ = FWKB->TagZ, startM = FWKB->StartM;
        FPointList->SaveToWKB(*FWKB);
        FWKB->FeatureId = FFeatureId;
        FWKB->Is3D = false;
        if (hasAlt) {
            FWKB->HasAlt = true;
            FWKB->TagZ = tagZ;
        }
        if (hasM) {
            FWKB->HasM = true;
            FWKB->StartM = startM;
        }
        // A picture without a label gets its file name as label, because Delete finds the picture
        // file by the label.
        if (auto* picture = dynamic_cast<TPictureCoordList*>(FPointList.get()); picture && FLabel.empty())
            FLabel = picture->FileName();
    } else if (!WKB()) {
        // With neither list nor record the entity is still saved, with label and key but without
        // coordinates.
        FWKB = std::make_unique<TWKBFeature>();
        FWKB->FeatureId = FFeatureId;
    }
    // The setters change only the entity's own fields, so the record gets the current values here.
    FWKB->LabelStr = FLabel;
    FWKB->Key1 = FKey;
    FWKB->Orientation = FOrientation;
    TFeatureClass* dbClass = FFeature->TarvikClass();
    if (!dbClass) throw EMapError("Feature class \"" + FFeature->GetName() + "\" has no class in the project database");
    dbClass->SetAllowedTypes(FFeature->GetAllowedTypes());
    dbClass->SaveFeature(*FWKB, Update, RecordChange, true);
    // A new entity went in with id 0, so the id is taken back from the record after the save.
    FFeatureId = FWKB->FeatureId;
    FWKBRead = true;
}

// Each call starts undecided, so a "yes to all" is not remembered. To delete many entities, use
// the overload below and pass the same variable each time.
void TEntity::Delete(bool Sync) {
    files::TUserAction action = files::uaAsk;
    Delete(Sync, action);
}

// DeleteImages goes in and out to carry an answer from one entity to the next: after "yes to all"
// it is uaYes, and the next call with that variable removes the picture without asking.
void TEntity::Delete(bool /*Sync*/, files::TUserAction& DeleteImages) {
    if (!FFeature || FFeatureId <= 0) {
        Clear();
        return;
    }
    if (InDatabase()) {
        const std::string label = GetLabelStr();
        if (FFeature->GetAllowedTypes().Contains(TFeatureType5::ft5Raster) &&
            LowerCase(std::filesystem::path(label).extension().string()) == ".ijp") {
            bool remove = DeleteImages == files::uaYes;
            if (DeleteImages == files::uaAsk) {
                switch (UIServices().MessageDlg("Delete raster file " + label + "?", mtConfirmation,
                                                mbYesAllNoAllCancel)) {
                    case mrYesToAll: DeleteImages = files::uaYes; remove = true; break;
                    case mrNoToAll: DeleteImages = files::uaNo; break;
                    case mrYes: remove = true; break;
                    case mrNo: break;
                    // Cancel leaves before anything is deleted, so row and picture both stay, and
                    // the caller can see from uaCancel that it should stop.
                    default: DeleteImages = files::uaCancel; return;
                }
            }
            if (remove) DeletePictureFile(label);
        }
        if (TFeatureClass* dbClass = FFeature->TarvikClass()) dbClass->DeleteFeature(FFeatureId, true, true);
    } else {
        PointList();  // the indexed bounds come with the record
        FFeature->DeleteEntityRecord(*this);
        UnIndex(true);
    }
    // Last, because the steps above need the id, the label and the indexed bounds.
    Clear();
}

std::string TEntity::PictureFileOf(const std::string& Label) const {
    TProject* project = Project();
    if (!project || project->Location().empty()) return std::string();
    namespace fs = std::filesystem;
    // Both paths are normalized so that ".." is resolved before they are compared. With the
    // project in /maps/town, the label "img/a.ijp" gives the relative path "img/a.ijp" and is
    // accepted; "img/../../b.ijp" becomes /maps/b.ijp, its relative path starts with "..", and the
    // result is empty.
    const fs::path folder = fs::path(project->Location()).parent_path().lexically_normal();
    const fs::path file = fs::path(MakeAbsolutePath(project->Location(), Label)).lexically_normal();
    // A label is data: it may name a file anywhere. Only files below the project folder go.
    const fs::path rel = file.lexically_relative(folder);
    // The relative path is empty when the two have no common root, such as different drives.
    if (rel.empty() || *rel.begin() == "..") return std::string();
    return file.string();
}

void TEntity::DeletePictureFile(const std::string& Label) {
    const std::string file = PictureFileOf(Label);
    if (file.empty()) return;
    files::DeleteFileRetry(file, true);
    // The companion file has the same name with another extension, so a.ijp takes a.ipw with it if
    // that exists.
    const std::string side = std::filesystem::path(file).replace_extension(".ipw").string();
    if (std::filesystem::exists(side)) files::DeleteFileRetry(side, true);
}

void TEntity::Empty() {
    // The index entries go before the list is cleared, while the entity still has its old bounds.
    // Id and stored record stay.
    if (FFeature && InDatabase())
        FFeature->UnIndexFeature(this);
    else
        UnIndex(true);
    if (FPointList) FPointList->Clear();
}

void TEntity::Clear() {
    // Label and orientation stay as they were read.
    SettleExtras();
    DropLoaded();
}

// Forgets identity and loaded data but leaves class, kind, label, orientation and undo list. Both
// read flags go down, so the next access loads again.
void TEntity::DropLoaded() {
    FPointList.reset();
    FWKB.reset();
    FWKBRead = false;
    FExtrasRead = false;
    FKey.clear();
    FFeatureId = 0;
    FTempId = 0;
    FModified = false;
}

void TEntity::Refresh() {
    SettleExtras();
    // Clear wipes id and key, so they are kept aside. The id is preferred, and the key then comes
    // back with the row. Unsaved edits are lost, a changed key among them.
    const int64_t id = FFeatureId;
    const std::string key = FKey;
    Clear();
    if (id > 0)
        FFeatureId = id;
    else
        FKey = key;
}

// Copies by identity: the new entity reads itself from the store, so unsaved edits here are not in
// it. Its list is loaded at once, so it does not depend on the record staying as it is.
std::unique_ptr<TEntity> TEntity::Copy() {
    if (!FFeature) return nullptr;
    std::unique_ptr<TEntity> copy(FFeature->CreateEntity(std::string()));
    if (!copy) return nullptr;
    if (InDatabase() && FFeatureId > 0)
        copy->SetId(FFeatureId);
    else
        copy->SetKey(GetKey());
    copy->PointList();
    return copy;
}

// ---- older-store record form ----

TCoordList* TEntity::CreatePointList() {
    TProject* project = Project();
    ICoordMeasure* projection = project ? project->Projection() : nullptr;
    const double accuracy = project ? project->Accuracy() : 0.001;
    // The kind must be known before this call. Any other code gives a plain list, from which
    // Geometry makes no record.
    switch (FFeatureType) {
        case 0: return new TSymbolCoordList(projection, accuracy);
        case 1: return new TLinesCoordList(projection, accuracy);
        case 2: return new TAreaCoordList(projection, accuracy);
        case 3: return new TPictureCoordList(projection, accuracy);
        default: return new TCoordList(projection, accuracy);
    }
}

void TEntity::LoadFromStream(TStream& Stream) { LoadFromStream(Stream, ProjectMapVersion()); }

void TEntity::LoadFromStream(TStream& Stream, double MapVersion) {
    using namespace entity_detail;
    // Ids take 32 bits in this format.
    FFeatureId = ReadValue<int32_t>(Stream);
    // The version decides which fields are there: the key below 1.399, with a four-byte length,
    // and the label above 2.4999, with a one-byte length. Reading a field that is not there would
    // shift the rest.
    if (MapVersion < 1.399) FKey = ReadAnsi(Stream, ReadValue<int32_t>(Stream));
    FBoundsRect = ReadBounds(Stream);
    FIndexedRect = FBoundsRect;
    if (MapVersion > 2.4999) FLabel = ReadAnsi(Stream, ReadValue<uint8_t>(Stream));
    ReadKindData(Stream);
    FStartPos = Stream.GetPosition();
    std::unique_ptr<TCoordList> list(CreatePointList());
    list->LoadFromStream(Stream);
    list->SetBoundsRect(FBoundsRect);
    // This record has no field for orientation, so it is taken from the first symbol and rounded
    // to a whole number: 44.6 becomes 45.
    if (auto* symbols = dynamic_cast<TSymbolCoordList*>(list.get()); symbols && symbols->PointCount() > 0)
        FOrientation = std::nearbyint(symbols->GetAngle(0));
    // The list becomes the entity's own only after it was read completely, so a failed read leaves
    // no half-filled list behind.
    FPointList = std::move(list);
    WireList(FPointList.get());
}

void TEntity::SaveToStream(TStream& Stream, double MapVersion) {
    using namespace entity_detail;
    // Comes first, because loading the list also brings the label and id that are written below.
    TCoordList* list = PointList();
    const TDRect bounds = list ? list->BoundsRect() : FBoundsRect;
    WriteValue<int32_t>(Stream, static_cast<int32_t>(FFeatureId));
    const double v[4] = {bounds.Left, bounds.Top, bounds.Right, bounds.Bottom};
    Stream.WriteBuffer(v, sizeof v);
    if (MapVersion > 2.4999) {
        std::string label = Utf8ToAnsi(FLabel);
        // The length has one byte, so the label is cut after the conversion, when its size counts
        // ANSI bytes: 300 bytes become 255.
        if (label.size() > 255) label.resize(255);
        WriteValue<uint8_t>(Stream, static_cast<uint8_t>(label.size()));
        if (!label.empty()) Stream.WriteBuffer(label.data(), static_cast<int64_t>(label.size()));
    }
    WriteKindData(Stream);
    if (list)
        list->SaveToStream(Stream);
    else
        WriteValue<int32_t>(Stream, 0);
}

void TEntity::LoadFromOldStream(TStream& Stream, double MapVersion) {
    using namespace entity_detail;
    const int32_t id = ReadValue<int32_t>(Stream);
    // FFeatureId must be set before this call; a different id in the record means the stream is
    // not at this entity's data.
    if (id != FFeatureId) throw EMapError("Entity data corrupt");
    FKey = ReadAnsi(Stream, ReadValue<int32_t>(Stream));
    if (MapVersion > 1.179) {
        FBoundsRect = ReadBounds(Stream);
    } else {
        // Records up to version 1.179 keep their bounds as whole hundredths: 12345 is read as
        // 123.45.
        int32_t v[4];
        Stream.ReadBuffer(v, sizeof v);
        FBoundsRect = TDRect(v[0] / 100.0, v[1] / 100.0, v[2] / 100.0, v[3] / 100.0);
    }
    FIndexedRect = FBoundsRect;
    FStartPos = Stream.GetPosition();
    ReadKindData(Stream);
    std::unique_ptr<TCoordList> list(CreatePointList());
    list->LoadFromOldStream(Stream, MapVersion);
    FPointList = std::move(list);
    WireList(FPointList.get());
}

void TEntity::LoadFromWKB(int64_t Id, const std::string& LabelStr, double Orientation, TStream* WKB) {
    // Settled first, so that a later read of the extras does not replace the label and orientation
    // given here.
    SettleExtras();
    FFeatureId = Id;
    FLabel = LabelStr;
    FOrientation = Orientation;
    // The list is made from the kind the entity already has, not from the stream, so the caller
    // must have the right kind set. A null stream leaves an empty list.
    if (FPointList)
        FPointList->Clear();
    else
        FPointList.reset(CreatePointList());
    if (WKB) {
        TWKBFeature wkb;
        wkb.LoadFromStream(WKB);
        FPointList->LoadFromWKB(wkb);
    }
    if (auto* symbols = dynamic_cast<TSymbolCoordList*>(FPointList.get()); symbols && symbols->PointCount() > 0)
        symbols->SetAngle(0, Orientation);
    FIndexedRect = FPointList->BoundsRect();
    WireList(FPointList.get());
}

// ---- spatial index ----

double TEntity::ProjectMapVersion() const {
    return Project() ? Project()->MapVersion() : 5.1;
}

void TEntity::Index() {
    if (!FFeature || FFeature->RTree()) return;
    // AppendGridRecord writes FBoundsRect into the grid, so it must match the edited list before
    // AddEntity asks for records.
    if (FPointList) FBoundsRect = FPointList->BoundsRect();
    // Remembers where the entity was indexed, so that UnIndex can find it there after its
    // coordinates have moved.
    FIndexedRect = GetBoundsRect();
    if (IsEmpty()) return;
    TGridEntity grid;
    grid.FeatureId = static_cast<int32_t>(GetId());
    grid.Bounds = FIndexedRect;
    // The callback points to this entity and must not be called once it is gone.
    grid.WriteRecord = [this](const TDRect& GridRect, TStream& Stream) { WriteGridRecord(GridRect, Stream); };
    FFeature->Grid().AddEntity(grid);
}

void TEntity::UnIndex(bool Queries) {
    if (!FFeature) return;
    if (!FFeature->RTree() && FFeature->HasGrid())
        if (TGridBlock* root = FFeature->Grid().Root.get())
            root->RemoveEntity(static_cast<int32_t>(FFeatureId), FIndexedRect);
    if (Queries && FeatureQueryHooks().RemoveEntity) FeatureQueryHooks().RemoveEntity(*FFeature, *this);
}

void TEntity::UpdateQueries(const std::string& ChangedTable, const TStrings* ChangedFields) {
    if (FFeature && FeatureQueryHooks().UpdateEntity)
        FeatureQueryHooks().UpdateEntity(*FFeature, *this, ChangedTable, ChangedFields);
}

void TEntity::AppendGridRecord(TStream& Stream, TCoordList& Clipped, const TDRect& GridRect) {
    using namespace entity_detail;
    // The body is built in memory first because its length stands before it. A record is 4 bytes
    // of id, 32 of bounds, 4 of length, then the body; a label of "Road" adds 5 bytes to that
    // length, one for its own size. The bounds are those of the whole entity, not of the clipped
    // part.
    TBytesStream body;
    if (ProjectMapVersion() > 2.4999) {
        std::string label = Utf8ToAnsi(GetLabelStr());
        if (label.size() > 255) label.resize(255);
        WriteValue<uint8_t>(body, static_cast<uint8_t>(label.size()));
        if (!label.empty()) body.WriteBuffer(label.data(), static_cast<int64_t>(label.size()));
    }
    Clipped.SaveToGrid(body, GridRect);
    const std::vector<uint8_t> bytes = body.ToBytes();
    WriteValue<int32_t>(Stream, static_cast<int32_t>(FFeatureId));
    const double v[4] = {FBoundsRect.Left, FBoundsRect.Top, FBoundsRect.Right, FBoundsRect.Bottom};
    Stream.WriteBuffer(v, sizeof v);
    WriteValue<int32_t>(Stream, static_cast<int32_t>(bytes.size()));
    if (!bytes.empty()) Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ---- kind-specific placing and edits ----

TCoordList* TEntity::GetTagPoints() {
    TCoordList* list = PointList();
    return list ? list->CalcTagCoords() : nullptr;
}

TCoordList* TEntity::GetTagPoints(const TDRect& InsideRect) {
    TCoordList* list = PointList();
    return list ? list->CalcTagCoords(InsideRect) : nullptr;
}

void TEntity::MoveTagPoint(TDPoint& P) {
    TCoordList* list = PointList();
    if (!list) return;
    // A point already inside the area stays where it is; otherwise P is changed in place by
    // snapping it to the list.
    if (auto* area = dynamic_cast<TAreaCoordList*>(list); area && area->PointInArea2(P)) return;
    list->SnapPoint(P);
}

}  // namespace tarvik
