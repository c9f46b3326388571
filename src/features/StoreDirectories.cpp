// The directories of the older store (block 0 of the entity, attribute and grid stores: pairs
// of class id and storage handle), the compaction of the entity and attribute stores, and the
// emptying and vacuum of the whole feature-class tree.
#include "features/GeoFeatures.h"

#include "core/Files.h"
#include "core/ProgressTimer.h"
#include "features/Entity.h"
#include "features/EntityAttributes.h"
#include "features/EntityHandles.h"
#include "features/GeoFeature.h"
#include "geometry/PictureCoordList.h"
#include "geometry/PointList.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "project/MapDatabases.h"
#include "project/MapInterface.h"
#include "project/OlderStores.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/Storage.h"

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace tarvik {

namespace storedirectories_detail {

using TDirectory = std::vector<std::pair<int32_t, int32_t>>;

// The records of block 0; none when the store has no block 0. A block whose length is no
// multiple of 8 is damage.
TDirectory ReadDirectory(TStorage& Store) {
    // A store without block 0 gives an empty list, which callers treat like a directory without
    // records.
    TDirectory records;
    if (!Store.HasHandle(0)) return records;
    TStorageStream stream(Store, 0);
    const int64_t size = stream.GetSize();
    // Each record is two 4-byte integers: 24 bytes make 3 records, while 20 bytes leave a rest of
    // 4 and throw before anything is read.
    if (size % 8 != 0) throw EOlderStoreError(Format("Damaged store directory: %d bytes", int(size)));
    for (int64_t i = 0; i < size / 8; ++i) {
        int32_t pair[2];
        stream.ReadBuffer(pair, sizeof pair);
        records.emplace_back(pair[0], pair[1]);
    }
    return records;
}

// Block 0 of Storage, made when missing, emptied; its handle (0).
int32_t OpenDirectory(TStorage& Storage) {
    MakeWritable(Storage);
    int32_t handle = 0;
    // CheckHandle throws when block 0 is missing. Only the message "Invalid handle" means that
    // here, so its wording matters; any other handle error is passed on. Handle -1 then makes the
    // stream create a new block.
    try {
        TFatEntry entry;
        Storage.CheckHandle(0, entry);
    } catch (const EMapHandle& e) {
        if (e.Message() != "Invalid handle") throw;
        handle = -1;
    }
    TStorageStream stream(Storage, handle);
    // A new block becomes block 0 only if nothing took that handle before. Otherwise readers would
    // not find the directory, so it is an error.
    if (stream.Handle() != 0) throw EMapError("Cannot use first storage block");
    // Emptying the block first keeps old records from staying behind a shorter new directory.
    stream.SetSize(0);
    return 0;
}

// Replaces the whole directory; two records give a block of 16 bytes, in the layout ReadDirectory
// expects.
void WriteDirectory(TStorage& Storage, const TDirectory& Records) {
    TStorageStream stream(Storage, OpenDirectory(Storage));
    for (const auto& [id, handle] : Records) {
        const int32_t pair[2] = {id, handle};
        stream.WriteBuffer(pair, sizeof pair);
    }
}

// The list is a snapshot, so LoadEntityHandles can add classes to the project after walking it.
// Without a project it is empty.
std::vector<TGeoFeature*> ClassesOf(TProject* Project) {
    std::vector<TGeoFeature*> list;
    if (Project) Project->GeoFeatures()->CollectGeoFeatures(list);
    return list;
}

// Attributes of a class of the older store: attribute 0 is the key, indexed and unique.
std::unique_ptr<TEntityAttributes> NewAttributes(TGeoFeature* Feature, TStorage& Store, double MapVersion) {
    // The key is added to a fresh table, before any other attribute, and so gets index 0, where
    // PackEntities writes it.
    auto attributes = std::make_unique<TEntityAttributes>(Feature, Store, MapVersion);
    attributes->Add("Key", true, true);
    return attributes;
}

// What packing one class makes, kept until every class is packed.
struct TPackedClass {
    // The class is only referred to, while the two new tables are owned here. If packing stops
    // early they are destroyed and the class keeps its old ones.
    TGeoFeature* Feature;
    std::unique_ptr<TEntityHandles> Handles;
    std::unique_ptr<TEntityAttributes> Attributes;
    TDRect Bounds;
    // False until the first packed entity. Before that Bounds has no meaning and must not be
    // joined with another rectangle.
    bool HasBounds = false;
};

// The hourglass while the object lives.
struct TStoreHourglass {
    // Member initialisers run before the constructor body, so this saves the cursor as it was
    // before the hourglass.
    TCursor Saved = UIServices().ScreenCursor();
    TStoreHourglass() { UIServices().SetScreenCursor(crHourGlass); }
    ~TStoreHourglass() { UIServices().SetScreenCursor(Saved); }
};

}  // namespace storedirectories_detail

// ---- reading the directories ----

void TGeoFeatures::LoadEntityHandles() {
    using namespace storedirectories_detail;
    TProject* project = Project();
    TStorage* store = project ? project->EntityStore() : nullptr;
    if (!store) return;
    const double version = project->MapVersion();
    // Each class gets an empty table first, so one that the directory does not mention still has a
    // table to add entities to.
    for (TGeoFeature* f : ClassesOf(project)) f->AttachEntityHandles(std::make_unique<TEntityHandles>(f, *store, version));
    for (const auto& [id, handle] : ReadDirectory(*store)) {
        TGeoFeature* f = project->GeoFeatures()->GetGeoFeatureById(id);
        // The directory of a ".wjp" project names only classes of its own project file.
        if (!f && project->IsWJP()) continue;
        if (!f) {
            // The entities of a class the project file lost are kept under a class of their own.
            f = project->GeoFeatures()->New("Unknown feature class #" + IntToStr(id), TFeatureType::ftLines, false,
                                             nullptr);
            // The class takes the id found in the directory, so the next save writes its record
            // under the same id.
            f->SetId(id);
            f->AttachEntityHandles(std::make_unique<TEntityHandles>(f, *store, version));
            if (TStorage* attributes = project->AttributeStore())
                f->AttachAttributes(NewAttributes(f, *attributes, version));
        }
        if (!f->Entities()) continue;
        // Load reads from the block this handle names, so the handle has to be set first.
        f->Entities()->SetStorageHandle(handle);
        f->Entities()->Load();
    }
}

void TGeoFeatures::LoadAttributeHandles() {
    using namespace storedirectories_detail;
    TProject* project = Project();
    TStorage* store = project ? project->AttributeStore() : nullptr;
    if (!store) return;
    // This replaces attribute tables attached earlier, including those LoadEntityHandles gave to
    // the classes it made for unknown ids.
    for (TGeoFeature* f : ClassesOf(project)) f->AttachAttributes(NewAttributes(f, *store, project->MapVersion()));
    for (const auto& [id, handle] : ReadDirectory(*store)) {
        TGeoFeature* f = project->GeoFeatures()->GetGeoFeatureById(id);
        // An id without a class is skipped here and no class is made for it. The classes made for
        // lost ids are found only if LoadEntityHandles ran before.
        if (!f || !f->Attributes()) continue;
        f->Attributes()->SetStorageHandle(handle);
        f->Attributes()->Load();
    }
}

void TGeoFeatures::LoadGridHandles() {
    using namespace storedirectories_detail;
    TProject* project = Project();
    TStorage* store = project ? project->GridStore() : nullptr;
    if (!store) return;
    for (const auto& [id, handle] : ReadDirectory(*store)) {
        // The lookup is GetById and not GetGeoFeatureById, because grids belong to the wider type
        // TCustomFeature. Records of unknown ids are ignored.
        TCustomFeature* f = project->GeoFeatures()->GetById(id);
        if (!f) continue;
        f->SetGridIndexStorageHandle(handle);
        f->ReadGridIndex();
    }
}

// ---- writing them ----

void TGeoFeatures::SaveEntityHandles(TStorage& Storage) {
    using namespace storedirectories_detail;
    TDirectory records;
    // Block 0 is claimed before any table is saved; in a new store the first table would otherwise
    // take that handle.
    OpenDirectory(Storage);
    for (TGeoFeature* f : ClassesOf(Project())) {
        if (!f->Entities()) continue;
        f->Entities()->Save(Storage);
        // Handle 0 is the directory itself and -1 means not stored, so only handles above 0 are
        // listed.
        if (f->Entities()->StorageHandle() > 0) records.emplace_back(f->GetId(), f->Entities()->StorageHandle());
    }
    // The directory comes last, because a table's handle is known for certain only after it was
    // saved.
    WriteDirectory(Storage, records);
}

// Follows the same order as SaveEntityHandles: claim block 0, save the tables, then list their
// handles.
void TGeoFeatures::SaveAttributeHandles(TStorage& Storage) {
    using namespace storedirectories_detail;
    TDirectory records;
    OpenDirectory(Storage);
    for (TGeoFeature* f : ClassesOf(Project())) {
        if (!f->Attributes()) continue;
        f->Attributes()->Save(Storage);
        if (f->Attributes()->StorageHandle() > 0) records.emplace_back(f->GetId(), f->Attributes()->StorageHandle());
    }
    WriteDirectory(Storage, records);
}

void TGeoFeatures::SaveGridHandles(TStorage& Storage) {
    storedirectories_detail::OpenDirectory(Storage);
    const std::vector<TCustomFeature*> all = AllFeaturesOfProject();
    // WriteGridIndex has to run for each feature first, since the directory is made from the
    // handles it leaves behind.
    for (TCustomFeature* f : all) f->WriteGridIndex(Storage);
    WriteGridDirectory(Storage, all);
}

// Writes the directory alone and no index, so callers must have written the indexes to this same
// store before. Features without a stored index are left out.
void TGeoFeatures::WriteGridDirectory(TStorage& Storage, const std::vector<TCustomFeature*>& Features) {
    storedirectories_detail::TDirectory records;
    for (TCustomFeature* f : Features)
        if (f->GridIndexStorageHandle() > 0) records.emplace_back(f->GetId(), f->GridIndexStorageHandle());
    storedirectories_detail::WriteDirectory(Storage, records);
}

// ---- packing ----

void TGeoFeatures::PackEntities() {
    using namespace storedirectories_detail;
    // Copies each class into two new stores and touches the project's own stores and tables only
    // when every class is done. A return before that point drops the new stores and the unfinished
    // tables.
    TProject* project = Project();
    if (!project || DatabaseStore() || !project->EntityStore() || !project->AttributeStore()) return;
    // The packed stores are written for the map version the project has after the pack, so
    // that every record, table and index reads back in the layout the project then expects.
    double version = project->MapVersion();
    // The two steps work in sequence: 1.5 becomes 1.68 and then 2.5, 2.0 becomes 2.5, and 3.0
    // stays as it is.
    if (version < 1.599) version = 1.68;
    if (version < 2.499) version = 2.5;
    std::string entityName = OlderStoreName(project->Location(), ".pak");
    std::string attributeName = OlderStoreName(project->Location(), ".pat");
    auto entities = std::make_unique<TStorage>(entityName, version, blockfiles::fmCreateNew, project->IndexBlockSize());
    auto attributes =
        std::make_unique<TStorage>(attributeName, version, blockfiles::fmCreateNew, project->IndexBlockSize());
    ReserveDirectoryBlock(*entities);
    ReserveDirectoryBlock(*attributes);
    // Clears the compacting flag and stops the progress timer on each way out, including the early
    // returns in the loop.
    struct TCompactingEnd {
        TProject* Project;
        ~TCompactingEnd() {
            Project->SetCompacting(false);
            ProgressTimer().Stop();
        }
    } compactingEnd{project};
    project->SetCompacting(true);
    ProgressTimer().Start(GetEntityCount(), "Compacting...");

    std::vector<TPackedClass> packed;
    // Declared outside the class loop, so one "yes to all" holds for the rest of the pack.
    bool yesToAll = false;
    for (TGeoFeature* f : ClassesOf(project)) {
        f->TCustomFeature::BeginUpdate();
        struct TBracketEnd {
            TGeoFeature* Feature;
            ~TBracketEnd() { Feature->TCustomFeature::EndUpdate(); }
        } bracketEnd{f};
        TPackedClass made{f, std::make_unique<TEntityHandles>(f, *entities, version), NewAttributes(f, *attributes, version),
                          TDRect(), false};
        f->ResetBounds();
        // A class that fails this test still gets new, empty tables, because its old ones refer to
        // stores that are replaced at the end.
        if (f->GetFeatureType() != TFeatureType::ftUndetermined && f->GetEntityCount(true) > 0 && f->Entities()) {
            std::unique_ptr<TEntity> entity(f->CreateEntity(std::string()));
            for (bool more = entity && f->Entities()->GetFirstEntity(*entity); more;
                 more = f->Entities()->GetNextEntity(*entity)) {
                // The old id is kept because the attributes are looked up by it and the packed
                // entity gets a new one.
                const int64_t oldId = entity->StoredId();
                try {
                    TCoordList* list = entity->PointList();
                    // A picture stored as two corner points is rewritten as four. Bounds from (0,
                    // 0) to (10, 5) become (0, 0), (0, 5), (10, 5), (10, 0). The rectangle is
                    // copied before Clear removes the points it comes from.
                    if (auto* picture = dynamic_cast<TPictureCoordList*>(list); picture && picture->PointCount() == 2) {
                        const TDRect b = picture->BoundsRect();
                        picture->Clear();
                        picture->BeginPart();
                        for (const TDPoint& p : {TDPoint{b.Left, b.Bottom}, TDPoint{b.Left, b.Top},
                                                 TDPoint{b.Right, b.Top}, TDPoint{b.Right, b.Bottom}})
                            picture->PutXY(p.X, p.Y, 0);
                        picture->EndPart();
                    }
                    if (list) list->CheckPoints();
                    // An entity without a coordinate list or without points is not carried over.
                    if (list && list->PointCount() > 0) {
                        TStorageStream record(*entities, -1);
                        entity->SaveToStream(record, version);
                        const int32_t newId = made.Handles->Add(record.Handle());
                        // MapVersion is still the old version here, as it is changed only after
                        // the loop. Where the old entity has an attribute block its values are
                        // copied; otherwise the new one gets just its key as attribute 0.
                        if (project->MapVersion() >= 1.399 && f->Attributes() &&
                            f->Attributes()->GetHandle(int32_t(oldId)) > 0) {
                            TStorageStream values(f->Attributes()->AttributeStore(),
                                                  f->Attributes()->GetHandle(int32_t(oldId)));
                            made.Attributes->SetAttributes(newId, values);
                        } else {
                            made.Attributes->SetAttribute(newId, 0, entity->GetKey());
                        }
                        // The new id is known only once the record has its handle, so the first 4
                        // bytes of the finished record are overwritten with it.
                        record.Seek(0, TSeekOrigin::soBeginning);
                        record.WriteBuffer(&newId, 4);
                        const TDRect b = list->BoundsRect();
                        if (made.HasBounds)
                            ExtendDRect(b, made.Bounds);
                        else
                            made.Bounds = b;
                        made.HasBounds = true;
                    }
                } catch (const blockfiles::EFileException&) {
                    // A write error ends the pack without asking, unlike the other errors below,
                    // which concern one entity. The free space is named to help the user judge the
                    // cause.
                    UIServices().MessageDlg("Could not write to " + entityName + ". " +
                                                IntToStr(files::TFile::GetDiskSpace(project->Location())) +
                                                " bytes available on drive.",
                                            mtError, mbOK);
                    return;
                } catch (const Exception& e) {
                    if (!yesToAll) {
                        std::string what;
                        // Reading the key of a damaged entity can fail as well; the message then
                        // names the old id instead.
                        try {
                            what = "\"" + entity->GetKey() + "\"";
                        } catch (const Exception&) {
                            what = IntToStr(oldId);
                        }
                        const TModalResult answer = UIServices().MessageDlg(
                            "There was a problem packing entity " + what + " of feature \"" + f->GetName() + "\":\r\n" +
                                e.Message() + "\r\nContinue packing?",
                            mtError, mbYes | mbNo | mbYesToAll);
                        if (answer == mrYesToAll) yesToAll = true;
                        // Any other answer than the two kinds of yes ends the pack, with the
                        // project's stores unchanged.
                        if (answer != mrYes && answer != mrYesToAll) return;
                    }
                }
                ProgressTimer().Step();
                if (ProgressTimer().Escape()) return;  // the new stores go, the project's stay
            }
        }
        // The tables are only collected here. Attaching them now would leave classes split between
        // old and new stores if a later class failed.
        packed.push_back(std::move(made));
    }
    // Every class packed: the new tables replace the old ones.
    for (TPackedClass& made : packed) {
        made.Feature->AttachEntityHandles(std::move(made.Handles));
        made.Feature->AttachAttributes(std::move(made.Attributes));
        // The class bounds become the joined rectangles of the packed entities. A class for which
        // nothing was packed stays with reset bounds.
        made.Feature->ResetBounds();
        if (made.HasBounds) made.Feature->UpdateBoundsRect(made.Bounds);
    }
    // A project below 1.599 passes through 1.68 and is upgraded there before it takes its final
    // version; 1.5 goes to 1.68, then Upgrade, then 2.5.
    if (project->MapVersion() < 1.599) {
        project->SetMapVersion(1.68);
        project->Upgrade();
    }
    project->SetMapVersion(version);
    // The tables and directories are written after the version change and flushed before the files
    // are renamed, so the renamed files are complete.
    SaveEntityHandles(*entities);
    SaveAttributeHandles(*attributes);
    entities->Flush();
    attributes->Flush();
    ReleaseGridStreams();
    // The old stores let go of their files before the packed ones take their names.
    TOlderStores& stores = *project->OlderStores();
    stores.Entities.reset();
    stores.Attributes.reset();
    entities->SaveAs(OlderStoreName(project->Location(), ".ent"), true);
    attributes->SaveAs(OlderStoreName(project->Location(), ".att"), true);
    // The packed stores are made writable under their final names before the project takes
    // ownership of them.
    MakeWritable(*entities);
    MakeWritable(*attributes);
    stores.Entities = std::move(entities);
    stores.Attributes = std::move(attributes);
}

// ---- vacuum and emptying ----

void TGeoFeatures::Vacuum() {
    // Only the top-level collection of a project above version 3.9999 is handled; the older store
    // is compacted by PackEntities.
    if (!IsTopLevel() || !Project() || Project()->MapVersion() <= 3.9999) return;
    TTarvikSQLite* db = Database();
    if (!db) return;
    storedirectories_detail::TStoreHourglass hourglass;
    // Rows marked as deleted are still in the table until this point. They go before the vacuum,
    // which can then give their space back.
    db->Execute("DELETE FROM features WHERE Deleted=1");
    db->Execute("DELETE FROM id_sequence");
    db->Vacuum();
}

void TGeoFeatures::Empty() {
    using namespace storedirectories_detail;
    // A nested collection empties just its own classes; the shared stores or database are not
    // cleared as a whole.
    if (!IsTopLevel()) {
        for (int i = 0; i < Count(); ++i) GetItem(i)->Empty(true);
        return;
    }
    TProject* project = Project();
    if (!project) return;
    if (project->MapVersion() > 3.9999) {
        storedirectories_detail::TStoreHourglass hourglass;
        if (TTarvikSQLite* db = Database()) {
            using enum TEmptyDbOption;
            // EmptyDB includes a vacuum, which SQLite refuses inside a transaction, so it runs
            // before Start opens one.
            db->EmptyDB({eoDeleteFeatures, eoDeleteComponents, eoDeletePhotos, eoDeleteDocs, eoDeleteLogs, eoVacuum});
            db->Start(true);
            // The bracket opened by Start is closed by Commit also when emptying a class throws.
            TScopeGuard commit([db] { db->Commit(false); });
            for (int i = 0; i < Count(); ++i) GetItem(i)->Empty(true);
            commit.Run();
        }
        return;
    }
    // The older store: the indexes go first, then both stores are cleared and get their directory
    // block back, and last the tables in memory are emptied.
    DropGrid();
    for (TStorage* store : {project->EntityStore(), project->AttributeStore()})
        if (store) {
            MakeWritable(*store);
            store->Clear();
            ReserveDirectoryBlock(*store);
        }
    // The clearing removed the blocks these handles name, so they are forgotten before the tables
    // are used again.
    ResetEntityHandles();
    for (TGeoFeature* f : ClassesOf(project)) {
        if (f->Entities()) f->Entities()->Clear();
        if (f->Attributes()) f->Attributes()->Clear();
        f->Empty(false);
    }
}

}  // namespace tarvik
