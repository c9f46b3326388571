// The spatial-index files beside the project database: ".f2d" holds one R-tree per feature
// class, ".q2d" the trees of the stored themes and queries. The features table is the truth;
// the files are caches that are checked on first use, rebuilt when missing or left unfinished,
// and brought up to date from the revision ids of the features table.
//
// What must stay true:
// - the features index never claims more than the table holds: its revision word is written
//   only with the entries of the rows up to that revision, a rebuild that did not finish leaves
//   the file empty (so it is rebuilt), and index writes made inside a database transaction are
//   committed or undone with it;
// - an index file whose header version is not 3 was left by an interrupted update;
// - an index file is trusted only once its structure passed the check (storage/RTreeFileCheck.h);
//   one that fails, or whose pages fail a search, is rebuilt from the database (the query index
//   by regenerating every query) and the user is told once which classes' indexes were rebuilt.
#include "projectdb/Layer.h"
#include "platform/rtl/ScopeGuard.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include "core/Busy.h"
#include "data/SQLiteFileCheck.h"
#include "storage/PageFile.h"
#include "storage/RTreeFileCheck.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvik {

namespace spatialindex_detail {

constexpr int32_t IndexPageSize = 65536;
constexpr int32_t IndexAppVersion = 3;

std::string ReplaceExtension(const std::string& fileName, const std::string& extension) {
    return std::filesystem::path(fileName).replace_extension(extension).string();
}

void DeleteIfPresent(const std::string& fileName) {
    std::error_code ec;
    std::filesystem::remove(fileName, ec);
}

enum class ExistingFile { Missing, Empty, Present, Unfinished };

// What is found of an index file before it is opened. Unfinished: its header, sound, says an
// update was under way (version 0) when the program stopped; the pages that update had written
// may lie past the count the header gives, which reads as damage to anything that takes the
// file as a whole.
ExistingFile Inspect(const std::string& fileName) {
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec)) return ExistingFile::Missing;
    if (std::filesystem::file_size(fileName, ec) == 0 && !ec) return ExistingFile::Empty;
    pagefile5::TFileHeader header{};
    std::ifstream in(fileName, std::ios::binary);
    const size_t words = offsetof(pagefile5::TFileHeader, AppVersion) + sizeof header.AppVersion;
    if (in.read(reinterpret_cast<char*>(&header), std::streamsize(words)) &&
        (header.Signature >> 8) == (pagefile5::cSignature >> 8) && header.PageSize == IndexPageSize &&
        header.AppVersion == 0)
        return ExistingFile::Unfinished;
    return ExistingFile::Present;
}

// The root slots holding a tree in File.
std::vector<int32_t> FilledSlots(TPageFile& file) {
    std::vector<int32_t> slots;
    file.CheckState(pfsReading);
    for (int32_t slot = 1; slot <= file.Header()->RootCount; ++slot)
        if (file.GetRootPage(slot) != 0) slots.push_back(slot);
    return slots;
}

// A row of the feature statements: Easting, Northing, Altitude, Label, Orientation, Geometry
// from the given column on.
bool ReadRowGeometry(TDataCursor& cursor, int first, TWKBFeature& feature) {
    return ReadFeatureGeometry(cursor, first, first + 1, first + 2, -1, first + 3, first + 4, first + 5, feature);
}

// Every class of the tree below Root (Root too) by id, found in one walk: rows of many classes
// that alternate would otherwise walk the tree for each change of class.
void CollectClasses(TSQLClass& Root, std::unordered_map<int32_t, TFeatureClass*>& ById) {
    if (auto* featureClass = dynamic_cast<TFeatureClass*>(&Root)) ById.emplace(Root.ClassId, featureClass);
    TSQLClasses& subclasses = Root.Subclasses();
    for (int i = 0; i < subclasses.Count(); ++i) CollectClasses(*subclasses.GetItem(i), ById);
}

}  // namespace spatialindex_detail

void SettleDeltaDimensions(TWKBFeature& feature, uint8_t firstByte, bool hasAltitude, int hasMeasure) {
    // WKB (first byte 0 or 1) says its dimensions itself; so does a delta encoding without
    // the mark.
    if (firstByte <= 1 || !(firstByte & 8)) return;
    const bool point = (firstByte & 7) <= 2;
    feature.Is3D = (feature.Is3D && !point) || hasAltitude;
    if (hasMeasure >= 0) feature.HasM = feature.HasM || hasMeasure > 0;
}

bool ReadFeatureGeometry(TDataCursor& cursor, int easting, int northing, int altitude, int measure, int label,
                         int orientation, int geometry, TWKBFeature& feature) {
    feature.CoordinateCount = 0;
    feature.PartCount = 0;
    if (cursor.IsNull(geometry)) return false;
    feature.TagX = cursor.IsNull(easting) ? 0 : cursor.GetFloat(easting);
    feature.TagY = cursor.IsNull(northing) ? 0 : cursor.GetFloat(northing);
    feature.TagZ = cursor.IsNull(altitude) ? 0 : cursor.GetFloat(altitude);
    feature.StartM = measure < 0 || cursor.IsNull(measure) ? 0 : cursor.GetFloat(measure);
    feature.HasAlt = !cursor.IsNull(altitude);
    feature.HasM = false;
    int32_t size = 0;
    const void* bytes = cursor.GetBytes(geometry, size);
    if (!bytes || size <= 0) return false;
    feature.LoadFromBytes(static_cast<const uint8_t*>(bytes), size_t(size));
    SettleDeltaDimensions(feature, *static_cast<const uint8_t*>(bytes), feature.HasAlt,
                          measure < 0 ? -1 : cursor.IsNull(measure) ? 0 : 1);
    feature.LabelStr = label < 0 || cursor.IsNull(label) ? std::string() : cursor.GetText(label);
    feature.Orientation = orientation < 0 || cursor.IsNull(orientation) ? 0 : cursor.GetFloat(orientation);
    return true;
}

// ---- opening ----

TPageFile* TTarvikSQLite::RTreeFile() {
    using namespace spatialindex_detail;
    if (FRTreeFile) return FRTreeFile.get();
    DeleteIfPresent(ReplaceExtension(FileName, ".r2d"));
    const std::string name = ReplaceExtension(FileName, ".f2d");
    const ExistingFile before = Inspect(name);
    // Set before the check: the layers the check fills ask for this file again.
    FRTreeFile = OpenIndexFile(name);
    TPageFile* file = FRTreeFile.get();
    bool rebuild = false, forceEmpty = false;
    if (before == ExistingFile::Empty) {
        // A file that is there but holds not even its header lost what it held.
        NoteWholeFileDamage(FFeatureDamage);
        rebuild = forceEmpty = true;
    } else if (before == ExistingFile::Unfinished) {
        file->Empty();
        rebuild = forceEmpty = true;
    } else {
        try {
            if (file->IsEmpty()) {
                rebuild = true;
                forceEmpty = before == ExistingFile::Present && file->Header()->AppVersion != IndexAppVersion;
            } else if (file->Header()->AppVersion != IndexAppVersion) {
                rebuild = true;
                forceEmpty = true;
            } else if (NoteCheck(FFeatureDamage, CheckRTreeFile(*file))) {
                file->Empty();
                rebuild = forceEmpty = true;
            } else if (IndexAhead(*file)) {
                // Entries of rows the database no longer holds, and revisions it will draw
                // again: synchronising would keep the first and miss the second.
                NoteWholeFileDamage(FFeatureDamage);
                file->Empty();
                rebuild = forceEmpty = true;
            }
        } catch (const Exception&) {
            NoteWholeFileDamage(FFeatureDamage);
            file->Empty();
            rebuild = true;
            forceEmpty = true;
        }
    }
    if (rebuild)
        RebuildRTree(forceEmpty);
    else
        SyncRTree();
    return file;
}

TPageFile* TTarvikSQLite::TTreeFile() {
    using namespace spatialindex_detail;
    if (FTTreeFile) return FTTreeFile.get();
    DeleteIfPresent(ReplaceExtension(FileName, ".t2d"));
    const std::string name = ReplaceExtension(FileName, ".q2d");
    const ExistingFile before = Inspect(name);
    FTTreeFile = OpenIndexFile(name);
    bool valid = false;
    if (before == ExistingFile::Empty) {
        NoteWholeFileDamage(FQueryDamage);
    } else if (before != ExistingFile::Unfinished) {
        try {
            FTTreeFile->CheckState(pfsReading);
            valid = FTTreeFile->Header()->AppVersion == IndexAppVersion &&
                    !NoteCheck(FQueryDamage, CheckRTreeFile(*FTTreeFile));
            if (valid && IndexAhead(*FTTreeFile)) {
                NoteWholeFileDamage(FQueryDamage);
                valid = false;
            }
        } catch (const Exception&) {
            if (before == ExistingFile::Present) NoteWholeFileDamage(FQueryDamage);
            valid = false;
        }
    }
    if (!valid) RebuildTTree();
    return FTTreeFile.get();
}

std::unique_ptr<TPageFile> TTarvikSQLite::OpenIndexFile(const std::string& Name) {
    using namespace spatialindex_detail;
    auto file = std::make_unique<TPageFile>(Name, true, false, IndexPageSize, IndexAppVersion, false);
    file->CommitStamp = [this](uint32_t& Stamp) { return IndexStamp(Stamp); };
    return file;
}

bool TTarvikSQLite::IndexStamp(uint32_t& Stamp) {
    uint32_t counter = 0;
    if (!ConnectionH || !ReadChangeCounter(ConnectionH, "main", counter)) return false;
    // The counter rises by one when the open transaction commits, and only if it changed the
    // file; should it roll back instead, the index is found ahead of the database.
    Stamp = counter + (InTransaction() && TotalChanges() != FChangesAtStart ? 1 : 0);
    return true;
}

bool TTarvikSQLite::IndexAhead(TPageFile& File) {
    const uint32_t stamp = File.Header()->OwnerStamp;
    uint32_t counter = 0;
    if (stamp == 0 || !ConnectionH || !ReadChangeCounter(ConnectionH, "main", counter)) return false;
    // Compared as a distance, so that a counter that wrapped still reads as newer.
    return int32_t(stamp - counter) > 0;
}

void TTarvikSQLite::RebuildTTree() {
    TPageFile* file = FTTreeFile ? FTTreeFile.get() : TTreeFile();
    file->Empty();
    file->Header()->AppVersion = spatialindex_detail::IndexAppVersion;
    file->Commit();
    // The trees of the queries come only from regenerating them.
    FQueriesNeedRegen = true;
}

void TTarvikSQLite::DropSpatialIndices() {
    RTreeFile()->Empty();
    RTreeFile()->Header()->AppVersion = 0;
    ++IndexedFeatureCount;
    TTreeFile()->Empty();
    TTreeFile()->Commit();
}

// ---- damage: noted when found, rebuilt, reported once ----

void TTarvikSQLite::NoteWholeFileDamage(TIndexDamage& Damage) {
    Damage.Damaged = Damage.WholeFile = true;
}

bool TTarvikSQLite::NoteCheck(TIndexDamage& Damage, const TRTreeFileCheck& Check) {
    if (Check.Sound()) return false;
    if (!Check.HeaderSound) {
        NoteWholeFileDamage(Damage);
    } else {
        Damage.Damaged = true;
        Damage.Slots.insert(Damage.Slots.end(), Check.DamagedSlots.begin(), Check.DamagedSlots.end());
    }
    return true;
}

void TTarvikSQLite::MarkIndexDamaged(bool Queries, int32_t Slot) {
    TIndexDamage& damage = Queries ? FQueryDamage : FFeatureDamage;
    // A rebuilt index that fails again is not rebuilt over and over: its display stays marked.
    if (damage.Pending || FRepairsWhileDrawing >= 2) return;
    damage.Damaged = damage.Pending = true;
    if (Slot > 0)
        damage.Slots.push_back(Slot);
    else
        damage.WholeFile = true;
}

bool TTarvikSQLite::RepairSpatialIndexes() {
    const bool features = FFeatureDamage.Pending, queries = FQueryDamage.Pending;
    if (!features && !queries) return false;
    FFeatureDamage.Pending = FQueryDamage.Pending = false;
    ++FRepairsWhileDrawing;
    if (features) RebuildRTree(true);
    if (queries) {
        RebuildTTree();
        if (RootFeatureClass) RootFeatureClass->RegenQueries(std::string());
        QueriesRegenerated();
    }
    ReportIndexRepairs();
    NeedsRedraw = true;
    return true;
}

std::string TTarvikSQLite::IndexDamageNames(bool Queries, const TIndexDamage& Damage) {
    using namespace spatialindex_detail;
    // A whole file rebuilt: every tree it holds again was damaged with it.
    std::vector<int32_t> slots = Damage.Slots;
    if (Damage.WholeFile) {
        try {
            slots = FilledSlots(Queries ? *TTreeFile() : *RTreeFile());
            (Queries ? TTreeFile() : RTreeFile())->Commit();
        } catch (const Exception&) {
        }
    }
    std::vector<std::string> names;
    for (int32_t slot : slots) {
        std::string name;
        if (Queries) {
            // A query is named by the class it shows, the name the user sees on the map.
            if (!SelectText("SELECT c.ClassName FROM m_themes t JOIN m_classes c ON c.ClassId=t.ClassId WHERE "
                            "t.ThemeId=?",
                            name, {slot}))
                SelectText("SELECT ThemeName FROM m_themes WHERE ThemeId=?", name, {slot});
        } else
            SelectText("SELECT ClassName FROM m_classes WHERE ClassId=?", name, {slot});
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

void TTarvikSQLite::ReportIndexRepairs() {
    using namespace spatialindex_detail;
    for (bool queries : {false, true}) {
        TIndexDamage& damage = queries ? FQueryDamage : FFeatureDamage;
        if (!damage.Damaged || damage.Pending) continue;
        std::string names = IndexDamageNames(queries, damage);
        if (names.empty()) names = ReplaceExtension(FileName, queries ? ".q2d" : ".f2d");
        damage = TIndexDamage();
        ReportNotice("The spatial index of " + names + " was damaged and has been rebuilt.");
    }
}

// ---- rebuild ----

void TTarvikSQLite::RebuildRTree(bool ForceEmpty) {
    using namespace spatialindex_detail;
    TPageFile* file = FRTreeFile.get();
    if (!file) {
        RTreeFile();  // opening checks the file and rebuilds it when needed
        file = FRTreeFile.get();
        if (!ForceEmpty) return;
    }
    TBusyHandler& busy = BusyHandler();
    bool started = false, aborted = false;
    auto start = [&] {
        if (started) return;
        started = true;
        busy.Start("Creating spatial index...", mtInfo, true);
        file->Empty();
        // Zero until the rebuild is complete, so that a rebuild cut short is done again.
        file->Header()->AppVersion = 0;
    };
    if (ForceEmpty) start();
    TScopeGuard finish([&] {
        if (started) {
            busy.Stop();
            NeedsRedraw = true;
        }
        // Inside a transaction the entries follow it: they are committed (or undone) with it.
        if (InTransaction() && file->State() == pfsUpdating)
            ++IndexedFeatureCount;
        else
            file->Commit();
    });
    {
        auto cursor = GetCursor(
            "SELECT FeatureId, FeatureClassId, Easting, Northing, Altitude, Label, Orientation, Geometry FROM "
            "features WHERE Deleted IS NULL AND Geometry IS NOT NULL ORDER BY FeatureClassId, FeatureId");
        TWKBFeature feature;
        TREntity entity;
        int32_t classId = -1, count = 0;
        TFeatureClass* featureClass = nullptr;
        while (cursor->Fetch()) {
            start();
            if (busy.Aborted) {
                aborted = true;
                break;
            }
            const int32_t rowClass = cursor->GetInteger(1);
            if (rowClass != classId) {
                if (featureClass) busy.Chat("Indexed " + IntToStr(count) + " features", mtFixed);
                count = 0;
                classId = rowClass;
                featureClass = RootFeatureClass ? RootFeatureClass->FindSubclass(rowClass) : nullptr;
                if (featureClass) busy.Chat("Indexing " + featureClass->Name + "...", mtInfo);
            }
            if (!featureClass || cursor->IsNull(2)) continue;
            if (!ReadRowGeometry(*cursor, 2, feature)) continue;
            feature.FeatureId = cursor->GetInt64(0);
            entity.FromWKB(feature, TwoDAcc);
            if (entity.CoordCount == 0) continue;
            featureClass->Layer().InsertFeature(entity);
            if (++count % 1000 == 0) busy.Chat("Indexed " + IntToStr(count) + " features", mtTransient);
        }
        if (started && featureClass) busy.Chat("Indexed " + IntToStr(count) + " features", mtFixed);
        if (aborted) {
            // What was indexed must not pass for the whole index.
            file->Empty();
        } else if (file->State() == pfsUpdating) {
            int64_t revision = 0;
            SelectInt64("SELECT Max(RevisionId) FROM features", revision);
            file->Header()->RevisionId = int32_t(revision);
            file->RevisionId = int32_t(revision);
            file->Header()->AppVersion = IndexAppVersion;
        }
    }
    finish.Run();
}

// ---- synchronisation ----

bool TTarvikSQLite::SyncRTree() {
    using namespace spatialindex_detail;
    NeedsRSync = false;
    if (!Connected || !FRTreeFile) return false;
    TPageFile* file = FRTreeFile.get();
    TBusyHandler& busy = BusyHandler();
    bool result = false;
    busy.Start("Updating spatial index...", mtInfo, false);
    try {
        file->CheckState(pfsReading);
        const int32_t revision = file->Header()->RevisionId;
        auto cursor = GetCursor(
            "SELECT FeatureId, FeatureClassId, Easting, Northing, Altitude, Label, Orientation, Geometry, RevisionId, "
            "Deleted FROM features WHERE RevisionId>? ORDER BY RevisionId",
            {revision});
        TWKBFeature feature;
        int32_t highest = revision, classId = -1, count = 0;
        TFeatureClass* featureClass = nullptr;
        // The rows come in the order they were saved: an import's rows of many classes alternate.
        std::unordered_map<int32_t, TFeatureClass*> classes;
        while (cursor->Fetch()) {
            if (busy.Aborted) break;
            if (!result) {
                busy.ShowHourglass();
                result = true;
            }
            highest = std::max(highest, cursor->GetInteger(8));
            const int32_t rowClass = cursor->GetInteger(1);
            if (rowClass != classId) {
                classId = rowClass;
                if (classes.empty() && RootFeatureClass) CollectClasses(*RootFeatureClass, classes);
                const auto found = classes.find(rowClass);
                featureClass = found == classes.end() ? nullptr : found->second;
            }
            if (!featureClass) continue;
            TLayer& layer = featureClass->Layer();
            const int64_t id = cursor->GetInt64(0);
            if (!cursor->IsNull(9) && cursor->GetInteger(9) != 0) {
                if (cursor->IsNull(2))
                    layer.DeleteFeature(id);
                else
                    layer.DeleteFeature(id, cursor->GetFloat(2), cursor->IsNull(3) ? 0 : cursor->GetFloat(3),
                                        cursor->IsNull(4) ? 0 : cursor->GetFloat(4));
            } else if (ReadRowGeometry(*cursor, 2, feature) && feature.CoordinateCount > 0) {
                feature.FeatureId = id;
                // A class an import made takes its rows (each read once here) as new entries.
                layer.InsertFeature(feature, !layer.TakesSyncedRows());
            } else {
                layer.DeleteFeature(id);
            }
            if (++count % 10000 == 0) busy.Chat("Indexed " + IntToStr(count) + " features", mtTransient);
        }
        cursor.reset();
        if (result) {
            if (file->State() == pfsUpdating) {
                file->Header()->RevisionId = highest;
                // Our own write is no news at the next reading.
                file->RevisionId = highest;
            } else
                result = false;
        }
        if (!result) result = file->LastRevisionId > 0 && file->LastRevisionId < file->RevisionId;
        // Inside a transaction the entries follow it: they are committed (or undone) with it.
        if (InTransaction() && file->State() == pfsUpdating)
            ++IndexedFeatureCount;
        else
            file->Commit();
        if (!result) {
            TPageFile* queries = TTreeFile();
            queries->CheckState(pfsReading);
            result = queries->LastModifyCount > 0 && queries->LastModifyCount < queries->ModifyCount;
            queries->Commit();
        }
    } catch (const Exception& e) {
        busy.Stop();
        throw Exception("Error synchronizing " + file->FileName() + ".\r\n" + e.Message());
    }
    busy.Stop();
    return result;
}

// ---- rebuilding one class ----

void TFeatureClass::RegenIndex(bool recurse) {
    TTarvikSQLite* db = Database();
    TLayer& layer = Layer();
    layer.Empty();
    TBusyHandler& busy = BusyHandler();
    busy.Start("Creating spatial index on " + Name + "...", mtInfo, true);
    int32_t count = 0;
    TScopeGuard finishFailed([&] {
        busy.Done("Indexed " + IntToStr(count) + " features", mtInfo);
        if (!db->InTransaction()) db->RTreeFile()->Commit();
        db->NeedsRedraw = true;
    });
    {
        auto cursor = Connection->GetCursor(
            "SELECT FeatureId, Easting, Northing, Altitude, Label, Orientation, Geometry FROM features WHERE "
            "FeatureClassId=? AND Deleted IS NULL AND Geometry IS NOT NULL ORDER BY FeatureId",
            {ClassId});
        TWKBFeature feature;
        TREntity entity;
        while (cursor->Fetch()) {
            if (busy.Aborted) break;
            if (cursor->IsNull(1) || !spatialindex_detail::ReadRowGeometry(*cursor, 1, feature)) continue;
            feature.FeatureId = cursor->GetInt64(0);
            entity.FromWKB(feature, db->TwoDAcc);
            if (entity.CoordCount == 0) continue;
            layer.InsertFeature(entity);
            if (++count % 10000 == 0) busy.Chat("Indexed " + IntToStr(count) + " features", mtTransient);
        }
    }
    finishFailed.Dismiss();
    busy.Done("Indexed " + IntToStr(count) + " features", mtInfo);
    if (db->InTransaction())
        ++db->IndexedFeatureCount;
    else
        db->RTreeFile()->Commit();
    db->NeedsRedraw = true;
    if (recurse) {
        TSQLClasses& subs = Subclasses();
        for (int i = 0; i < subs.Count(); ++i)
            if (auto* c = dynamic_cast<TFeatureClass*>(subs.GetItem(i))) c->RegenIndex(true);
    }
}

}  // namespace tarvik
