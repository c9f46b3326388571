// Entities moved between feature classes: the kinds a class accepts, one entity or a range of
// its points into another class, every entity of a class into another (with the rows of
// similar linked tables and the image files of picture classes), and the merge of a group's
// classes into the group. (Whole classes into a collection, the extraction of a query's
// entities and the design tree's drop: symbology/FeatureCollectionCopies.cpp; the deletion of
// selected entities: drawing/SelectionDeletes.cpp.)
//
// What must stay true:
// - between two classes of the project database the rows travel through the database's own
//   copies (all or nothing); the entity-by-entity copy is only for the older store;
// - the answers of a bulk copy (duplicates, tables, images, overwriting) are asked at most
//   once when the user says so, and a cancel ends the copy and is handed back to the caller;
// - a linked row that cannot be written whole is reported and not written;
// - an image file is only ever copied from inside the source project's folder into the
//   target project's folder.
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"

#include "core/Busy.h"
#include "core/Files.h"
#include "core/ProgressTimer.h"
#include "crs/CustomProjection.h"
#include "crs/WKBReproject.h"
#include "crs/WorldFile.h"
#include "features/ClassCopies.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/MapTable.h"
#include "features/TableDatasets.h"
#include "geometry/PictureCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/PointList.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

namespace classcopies {

using files::TUserAction;

// The asker lives in a function-local static, so it is built on first use and an installer that
// runs during static initialisation already finds a constructed slot.
TDuplicateFeatureAsker& AskerSlot() {
    static TDuplicateFeatureAsker asker;
    return asker;
}

// Drops the last component of the project's location: "/maps/town/a.prj" gives "/maps/town".
// Without a project the result is an empty string.
std::string FolderOf(TProject* Project) {
    return Project ? std::filesystem::path(Project->Location()).parent_path().string() : std::string();
}

bool SameFolder(TProject* A, TProject* B) {
    namespace fs = std::filesystem;
    // Without this test two null projects would both give an empty folder name and so compare as
    // equal.
    if (!A || !B) return false;
    std::error_code ec;
    // Canonical forms make two spellings of one folder compare equal, such as a path with dot
    // parts or through a symbolic link. The error_code overload reports a failure without
    // throwing.
    const fs::path a = fs::weakly_canonical(FolderOf(A), ec), b = fs::weakly_canonical(FolderOf(B), ec);
    return a == b;
}

// The image path held by a picture entity, relative to its project's folder; empty when it
// climbs out of the folder or is absolute (reported).
std::string ImagePath(const std::string& Name) {
    namespace fs = std::filesystem;
    std::string text = Name;
    // Backslashes become slashes before the path is split, so "..\a.tif" is seen as the parts ".."
    // and "a.tif" even where a backslash is an ordinary file name character.
    std::replace(text.begin(), text.end(), '\\', '/');
    // Joining an absolute path to a folder with the / operator discards the folder, and a root
    // name such as a drive letter can do the same, so neither is let through.
    bool safe = !text.empty() && text[0] != '/' && !fs::path(text).has_root_name();
    // Any ".." part rejects the name, even "a/../b.tif", which would end up inside the folder; the
    // test looks at the parts and does not resolve them.
    for (const fs::path& part : fs::path(text))
        if (part == "..") safe = false;
    // An empty name also gives an empty result, but without a warning: the entity simply has no
    // image.
    if (!safe && !text.empty())
        BusyHandler().Warn("The image \"" + Name + "\" lies outside the project folder and was not copied");
    return safe ? text : std::string();
}

// Copies (or moves) an image and the ".ipw" file beside it from one project's folder into the
// other's, asking about overwriting by OverwriteImages.
void CopyImage(const std::string& Name, TProject* From, TProject* To, bool Move, TUserAction& OverwriteImages) {
    namespace fs = std::filesystem;
    const std::string image = ImagePath(Name);
    if (image.empty()) return;
    const fs::path source = fs::path(FolderOf(From)) / image, target = fs::path(FolderOf(To)) / image;
    // Equal paths mean the file is already in place; going on with Move set could remove the very
    // file that was meant to be kept.
    if (source == target) return;
    std::error_code ec;
    // The image may sit in a subfolder the target project does not have yet: "img/a.tif" needs
    // "img" there before the copy.
    fs::create_directories(target.parent_path(), ec);
    const auto copy = [&](const fs::path& s, const fs::path& t) {
        // The source is removed only after the copy reported success, so a refused overwrite or a
        // failed copy leaves the original where it was. OverwriteImages is the caller's variable,
        // which lets one answer serve the image, its side file and later images.
        if (!files::CopyFileAsk(s.string(), t.string(), OverwriteImages)) return;
        if (Move) fs::remove(s, ec);
    };
    copy(source, target);
    // "img/a.tif" is accompanied by "img/a.ipw": the extension is replaced, not appended. The side
    // file is optional, hence the existence test before it is copied.
    fs::path side = source, sideTarget = target;
    side.replace_extension(".ipw");
    sideTarget.replace_extension(".ipw");
    if (fs::exists(side, ec)) copy(side, sideTarget);
}

// Whether the image files of a picture class follow its entities: never within one project or
// folder, else the "copy or move images" question when CopyImages is uaAsk (Yes, No or Cancel).
void DecideCopyImages(TProject* From, TProject* To, bool Move, TUserAction& CopyImages) {
    // This overrides even a Yes given earlier: with one shared folder the relative image names
    // already lead to the same files.
    if (From == To || SameFolder(From, To)) {
        CopyImages = files::uaNo;
        return;
    }
    // An answer given for an earlier entity stands, so a series of copies that shares CopyImages
    // asks once.
    if (CopyImages != files::uaAsk) return;
    const TModalResult r = MessageDlg(Move ? "Move raster images to folder of destination project?"
                                           : "Copy raster images to folder of destination project?",
                                      mtConfirmation, mbYesNoCancel);
    // Whatever is neither Yes nor No, such as a closed window, counts as a cancel.
    CopyImages = r == mrYes ? files::uaYes : r == mrNo ? files::uaNo : files::uaCancel;
}

// Prepares the datum shift from Entity's project into Target's; false when it cannot be.
bool PrepareShift(TProject* From, TProject* To) {
    // True here means there is nothing to prepare, not that a shift was set up: the same project,
    // a missing project or a missing projection lets the copy go ahead.
    if (!From || !To || From == To) return true;
    TCustomProjection* source = From->Projection();
    TCustomProjection* target = To->Projection();
    if (!source || !target) return true;
    return source->InitDatumShift(target, false);
}

// A linked table pair whose rows follow the entities of a bulk copy.
struct TTablePair {
    // Both tables stay owned by their classes. The target's field names are stored with the pair
    // so that they are read once per copy and not again for each entity.
    TMapTable* Source;
    TMapTable* Target;
    std::vector<std::string> TargetFields;
};

std::vector<std::string> FieldNames(TMapTable& Table) {
    TStringList list;
    Table.GetFieldNames(list, 0, false, false);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    return names;
}

// Compares without regard to case, so "Area" and "AREA" count as the same field.
bool HasName(const std::vector<std::string>& Names, const std::string& Name) {
    for (const std::string& n : Names)
        if (SameText(n, Name)) return true;
    return false;
}

}  // namespace classcopies

// Replaces the asker installed before; an empty function removes it, after which unanswered
// duplicates are skipped.
void SetDuplicateFeatureAsker(TDuplicateFeatureAsker Asker) {
    NoteInstalled(__func__);
    classcopies::AskerSlot() = std::move(Asker);
}
bool HasDuplicateFeatureAsker() { return bool(classcopies::AskerSlot()); }

// Settles one duplicate. An Answer other than dupAsk is returned without a question, which is how
// a decision for the whole copy stays in force. Otherwise the asker gets Answer along with the key
// and class name, and its return value holds for this entity.
TDupAction AskDuplicateFeature(const std::string& Key, const std::string& FeatureName, TDupAction& Answer) {
    if (Answer != TDupAction::dupAsk) return Answer;
    const TDuplicateFeatureAsker& asker = classcopies::AskerSlot();
    // Without a window nobody can decide: the existing entity is kept.
    if (!asker) return TDupAction::dupSkip;
    return asker(Key, FeatureName, Answer);
}

// Needs strictly more than half of the longer field list. With 10 and 7 fields, 10 / 2 is 5, so 6
// must be shared; with 7 and 5, the integer division gives 3, so 4 suffice. Two tables without
// fields are not similar, since 0 > 0 is false.
bool LinkedTablesSimilar(int SourceFieldCount, int TargetFieldCount, int Shared) {
    return Shared > std::max(SourceFieldCount, TargetFieldCount) / 2;
}

// ---- accepted kinds ----

TFeatureTypes5 TGeoFeature::GetAcceptTypes() const {
    using enum TFeatureType5;
    // The allowed kinds are widened by tests on the growing set, so their order matters. Lines
    // alone become lines and polygons, without raster, because the polygon test has already run by
    // then; polygons alone gain raster, points gain all the others, and raster alone stays as it
    // is.
    TFeatureTypes5 types = GetAllowedTypes();
    if (types.Contains(ft5Polygons)) types.Include(ft5Raster);
    if (types.Contains(ft5Lines)) types.Include(ft5Polygons);
    if (types.Contains(ft5Points)) {
        types.Include(ft5Lines);
        types.Include(ft5Polygons);
        types.Include(ft5Raster);
    }
    return types;
}

TFeatureTypes5 TGeoFeature::GetCopyToAcceptTypes() const {
    using enum TFeatureType5;
    return TFeatureTypes5{ft5Points, ft5Lines, ft5Polygons, ft5Raster};
}

// Asks merely whether F holds any kind at all; whether the kinds fit together is decided by
// CanAccept on the receiving class.
bool TGeoFeature::CanCopyTo(TGeoFeature* F) const { return F && !F->GetAllowedTypes().Empty(); }

// Decides by one of three rules. In the older store the widened kinds of GetAcceptTypes count, and
// a group passes the question to its child of the same name. In the project database the allowed
// kinds themselves must overlap, or, for a source from an older project, its single feature type
// must be among them.
bool TGeoFeature::CanAccept(TCustomFeature* F) {
    using enum TFeatureType5;
    if (!F) return false;
    if (IsOlderStore()) {
        if (!GetIsGroup()) return !(F->GetAllowedTypes() * GetAcceptTypes()).Empty();
        TGeoFeature* child = nullptr;
        for (int i = 0; ChildFeatures() && i < ChildFeatures()->Count(); ++i)
            if (SameText(ChildFeatures()->GetItem(i)->GetName(), F->GetName())) {
                child = ChildFeatures()->GetItem(i);
                break;
            }
        // A group without a child of that name accepts the class, because CopyEntity then creates
        // such a child with the source's name and type.
        if (!child) return true;
        // The matching child is the source itself, so the group would be asked to copy a class
        // onto itself.
        if (child == F) return false;
        // The child may be a group too, in which case the same search goes on one level down.
        return child->CanAccept(F);
    }
    const TFeatureTypes5 mine = GetAllowedTypes();
    TProject* other = F->Project();
    if (!other || other->MapVersion() >= 3.999) {
        const TFeatureTypes5 theirs = F->GetAllowedTypes();
        // Two empty sets have an empty intersection and would be refused below, so classes without
        // any kinds are let through to each other here.
        if (mine.Empty() && theirs.Empty()) return true;
        return !(mine * theirs).Empty();
    }
    switch (F->GetFeatureType()) {
        case TFeatureType::ftArea: return mine.Contains(ft5Polygons);
        case TFeatureType::ftLines: return mine.Contains(ft5Lines);
        case TFeatureType::ftText:
        case TFeatureType::ftSymbol: return mine.Contains(ft5Points);
        case TFeatureType::ftPicture: return mine.Contains(ft5Raster);
        default: return false;
    }
}

// Counts by loading each entity of the class in turn, so the cost grows with the class. It applies
// to the older store; other classes give 0.
int32_t TGeoFeature::GetCoordCount() {
    if (!IsOlderStore()) return 0;
    int32_t count = 0;
    TEntityIterator it(this, false);
    // The loop owns each entity the iterator hands out. Next runs before reset frees the previous
    // entity, so that one still exists while the iterator steps on.
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next()))
        if (TCoordList* points = e->PointList()) count += points->PointCount();
    return count;
}

// ---- one entity ----

namespace classcopies {

// Always throws, so code after a call to it runs only for an accepted class.
void RaiseCannotAccept(TGeoFeature& Target, TGeoFeature* From) {
    throw EMapError("Feature class \"" + Target.GetName() + "\" cannot accept features of type " +
                    (From ? From->FeatureTypeStr() : std::string()));
}

}  // namespace classcopies

// Copies the points from StartIndex to EndIndex into a new entity of this class under Key and,
// with Move, takes them out of the source. The copy is prepared completely in memory, and neither
// entity is saved before the new key is accepted.
void TGeoFeature::CopyCoordinates(TEntity* Entity, int32_t StartIndex, int32_t EndIndex, const std::string& Key,
                                  bool Move) {
    using namespace classcopies;
    if (!Entity || !Entity->Feature()) return;
    if (!CanAccept(Entity->Feature())) RaiseCannotAccept(*this, Entity->Feature());
    TProject* from = Entity->Project();
    if (from != Project() && !PrepareShift(from, Project())) return;
    std::unique_ptr<TEntity> copy(CreateEntity(std::string()));
    if (!copy || !copy->PointList() || !Entity->PointList()) return;
    copy->PointList()->AddPartialPoints(Entity->PointList(), StartIndex, EndIndex);
    // The islands are checked again on each list whose points were changed: here on the copy, and
    // below on the source after its points are deleted.
    copy->PointList()->CheckIslands();
    copy->SetLabelStr(Entity->GetLabelStr());
    // Conversion works on the copied points, so the source keeps its own coordinates and can still
    // be saved in its own project.
    if (from && from != Project()) copy->ChangeProjection(from->Projection(), Project()->Projection());
    // A refused key ends here, before the source loses any points; moving this test below the Move
    // block could delete points that have no copy.
    if (!copy->ChangeKey(Key)) return;
    if (Move) {
        // The index entry belongs to the old shape, so it is removed before the points change and
        // made anew once the shortened entity is saved.
        Entity->UnIndex(true);
        Entity->PointList()->DeletePartialPoints(StartIndex, EndIndex);
        Entity->PointList()->CheckIslands();
        Entity->Save(true, true, true, true);
        Entity->Index();
    }
    if (copy->Modified()) {
        copy->Save(true, true, true, true);
        copy->Index();
    }
}

// Copies or moves one entity into this class, or into the child of the same name when this is a
// group. If both classes have a database class, the row goes through the database; otherwise a new
// entity is filled, converted, given its key and saved. The actions passed by reference carry
// answers from one call to the next and bring a cancel back to the caller.
void TGeoFeature::CopyEntity(TEntity* Entity, TDupAction& DupAction, files::TUserAction& CopyAttribs,
                             files::TUserAction& CopyImages, files::TUserAction& OverwriteImages,
                             const std::string& AKey, bool Move, bool UpdateQueries) {
    using namespace classcopies;
    (void)CopyAttribs;  // the attribute rows travel with the database copy, or not at all
    // A cancel left by an earlier entity turns all further calls into no-ops, so a caller's loop
    // does nothing more even if it does not test for it.
    if (DupAction == TDupAction::dupCancel || !Entity || !Entity->Feature()) return;
    const std::string key = AKey.empty() ? Entity->GetKey() : AKey;
    TGeoFeature* fromClass = Entity->Feature();
    if (!CanAccept(fromClass)) RaiseCannotAccept(*this, fromClass);
    TProject* from = Entity->Project();
    if (from != Project()) {
        if (!PrepareShift(from, Project())) {
            // A datum shift that cannot be prepared would fail for the next entity as well, so it
            // is reported as a cancel of the whole series.
            DupAction = TDupAction::dupCancel;
            return;
        }
    }
    const bool pictures = fromClass->GetFeatureType() == TFeatureType::ftPicture;
    if (pictures) {
        DecideCopyImages(from, Project(), Move, CopyImages);
        // This cancel is handed back in CopyImages and leaves DupAction alone, so a caller has to
        // look at both.
        if (CopyImages == files::uaCancel) return;
    }
    TGeoFeature* target = this;
    if (GetIsGroup()) {
        target = nullptr;
        for (int i = 0; ChildFeatures() && i < ChildFeatures()->Count(); ++i)
            if (SameText(ChildFeatures()->GetItem(i)->GetName(), fromClass->GetName()))
                target = ChildFeatures()->GetItem(i);
        // The child is created on demand with the source's name, type and default style, so
        // entities of different classes stay apart inside the group.
        if (!target) {
            target = ChildFeatures()->New(fromClass->GetName(), fromClass->GetFeatureType(), false, nullptr);
            target->SetDefaultStyle(fromClass->DefaultStyle());
        }
    }
    if (fromClass->TarvikClass() && target->TarvikClass()) {
        // A move goes on using the entity's own id in the target class, while a copy replaces it
        // with the id of the new row. The key change below uses it to find the row.
        int64_t id = Entity->GetId();
        if (Move) {
            fromClass->TarvikClass()->MoveFeature(id, target->TarvikClass());
        } else {
            id = fromClass->TarvikClass()->CopyFeature(id, target->TarvikClass(), CopyImages, OverwriteImages,
                                                       from ? from->Projection() : nullptr,
                                                       Project() ? Project()->Projection() : nullptr);
        }
        // The database copies the row as it is; a key the caller asked for is given afterwards.
        if (id > 0 && key != Entity->GetKey()) {
            // For example, entity "A7" copied with AKey "B12" is first stored as "A7" and renamed
            // here. Without a caller's key both are equal and this is passed over, as it is when
            // the id is not positive and there is no row to fetch.
            std::unique_ptr<TEntity> copy(target->GetEntity(id));
            // Read first: reading later would put the stored key back over the new one.
            if (copy) copy->GetKey();
            if (copy && copy->ChangeKey(key, DupAction, true) && copy->Modified()) {
                copy->Save(true, true, true, true);
                if (UpdateQueries) copy->UpdateQueries(std::string(), nullptr);
            }
        }
        // The database path ends here: CopyFeature was already given the image actions, so the
        // file copying at the end is for the other path.
        return;
    }
    std::unique_ptr<TEntity> copy(target->CreateEntity(std::string()));
    if (!copy || !copy->PointList()) return;
    if (TCoordList* points = Entity->PointList()) copy->PointList()->AddPoints(points, false);
    const std::string label = Entity->GetLabelStr();
    // An existing label wins. Otherwise a text entity with a single point going into a class of
    // another type keeps its wording as the label, as its text would be lost with the text points.
    if (!label.empty())
        copy->SetLabelStr(label);
    else if (auto* texts = dynamic_cast<TTextCoordList*>(Entity->PointList());
             texts && fromClass->GetFeatureType() == TFeatureType::ftText && texts->PointCount() == 1 &&
             target->GetFeatureType() != TFeatureType::ftText)
        copy->SetLabelStr(texts->GetText(0));
    if (from && from != Project()) copy->ChangeProjection(from->Projection(), Project()->Projection());
    // ChangeKey settles a duplicate key through DupAction. If it refuses, the copy is not saved
    // and the source is not deleted, even for a move.
    if (copy->ChangeKey(key, DupAction, true)) {
        if (Move) Entity->Delete(true);
        if (copy->Modified()) {
            copy->Save(true, true, true, true);
            copy->Index();
            if (UpdateQueries) copy->UpdateQueries(std::string(), nullptr);
        }
    }
    if (pictures && CopyImages == files::uaYes) {
        // In newer projects the label of a picture entity is taken as the image name; in older
        // ones, or without a project, the file name held by its picture points replaces it.
        std::string name = Entity->GetLabelStr();
        if (!from || from->MapVersion() < 3.999)
            if (auto* picture = dynamic_cast<TPictureCoordList*>(Entity->PointList())) name = picture->FileName();
        CopyImage(name, from, Project(), Move, OverwriteImages);
    }
}

// Short form: an existing entity with the same key is replaced without a question, while the other
// answers start as open questions and are forgotten after the call.
void TEntity::CopyTo(TGeoFeature* ToFeature, bool UpdateQueries) {
    TDupAction dup = TDupAction::dupReplace;
    files::TUserAction attribs = files::uaAsk, images = files::uaAsk, overwrite = files::uaAsk;
    CopyTo(ToFeature, dup, attribs, images, overwrite, std::string(), UpdateQueries);
}

void TEntity::MoveTo(TGeoFeature* ToFeature, bool UpdateQueries) {
    // The key is read before Delete and then written straight to the field, so the object still
    // tells its key after its stored entity is gone.
    const std::string key = GetKey();
    CopyTo(ToFeature, UpdateQueries);
    Delete(true);
    FKey = key;
}

void TEntity::CopyTo(TGeoFeature* ToFeature, TDupAction& DupAction, files::TUserAction& CopyAttribs,
                     files::TUserAction& CopyImages, files::TUserAction& OverwriteImages, const std::string& Key,
                     bool UpdateQueries) {
    if (!ToFeature) return;
    ToFeature->CopyEntity(this, DupAction, CopyAttribs, CopyImages, OverwriteImages, Key.empty() ? GetKey() : Key,
                          false, UpdateQueries);
}

void TEntity::MoveTo(TGeoFeature* ToFeature, TDupAction& DupAction, files::TUserAction& CopyAttribs,
                     files::TUserAction& CopyImages, files::TUserAction& OverwriteImages, const std::string& Key,
                     bool UpdateQueries) {
    if (!ToFeature) return;
    // Read before the move, because afterwards the stored row can no longer be relied on to supply
    // it.
    const std::string key = GetKey();
    ToFeature->CopyEntity(this, DupAction, CopyAttribs, CopyImages, OverwriteImages, Key.empty() ? key : Key, true,
                          UpdateQueries);
    // After a cancel or a skip the object keeps its contents; otherwise it is emptied and holds
    // nothing but its old key.
    if (DupAction != TDupAction::dupCancel && DupAction != TDupAction::dupSkip) {
        Clear();
        FKey = key;
    }
}

// ---- every entity of a class ----

void TGeoFeature::CopyEntities(TGeoFeature* From, bool Add, bool Move) {
    // All questions start open and the answers last for this call. A caller that copies several
    // classes in a row uses the longer form to keep the answers between them, as MergeGroup does.
    TDupAction dup = TDupAction::dupAsk;
    files::TUserAction tables = files::uaAsk, projection = files::uaAsk, images = files::uaAsk,
                       overwrite = files::uaAsk;
    CopyEntities(From, Add, Move, dup, tables, projection, images, overwrite);
}

// Copies every entity of From. Two database classes are handled in one go by the database and none
// of the questions below is asked. Otherwise the linked tables and images are settled first, and
// then the entities are converted, matched by key and saved one by one.
void TGeoFeature::CopyEntities(TGeoFeature* From, bool Add, bool Move, TDupAction& DupAction,
                               files::TUserAction& CopyTables, files::TUserAction& ChangeProjection,
                               files::TUserAction& CopyImages, files::TUserAction& OverwriteImages) {
    using namespace classcopies;
    (void)ChangeProjection;  // the copy always converts between projects
    if (!From) return;
    const bool indexed = From->IsIndexed();
    if (!Add) Empty(true);
    TProject* from = From->Project();
    if (From->TarvikClass() && TarvikClass()) {
        if (Move) {
            // The database move is for classes of one project; it takes no projections and so
            // could not convert coordinates.
            if (from != Project()) AssertionFailed("MapInterface");
            From->TarvikClass()->MoveTo(TarvikClass());
            return;
        }
        TCustomProjection* source = from ? from->Projection() : nullptr;
        TCustomProjection* target = Project() ? Project()->Projection() : nullptr;
        // The projections are passed on only when the target says a conversion is needed; two null
        // pointers otherwise tell the database copy that there is nothing to convert.
        const bool convert = from != Project() && source && target && target->MustConvert(*source);
        if (convert && !PrepareShift(from, Project())) return;
        From->TarvikClass()->CopyTo(TarvikClass(), convert ? source : nullptr, convert ? target : nullptr);
        return;
    }
    if (From->GetEntityCount(true) == 0) return;

    // Linked tables of the two classes that share more than half of the larger field list.
    std::vector<TTablePair> pairs;
    if (CopyTables != files::uaNo && DetailTables() && From->DetailTables()) {
        for (int t = 0; t < DetailTables()->Count(); ++t) {
            TMapTable* target = DetailTables()->GetItem(t);
            // The cursor is opened just to learn whether the target table can be read, and is
            // released before the field names are fetched. Tables without a connection and
            // read-only ones cannot take rows and are left out.
            std::unique_ptr<TTableDataset> probe = target->GetOwnCursor(TCursorOption::coUniDir, 0, std::string());
            if (!probe || !target->Connection() || target->ReadOnly) continue;
            probe.reset();
            const std::vector<std::string> targetFields = FieldNames(*target);
            for (int s = 0; s < From->DetailTables()->Count(); ++s) {
                TMapTable* source = From->DetailTables()->GetItem(s);
                if (!source->Connection()) continue;
                const std::vector<std::string> sourceFields = FieldNames(*source);
                int shared = 0;
                for (const std::string& f : targetFields)
                    if (HasName(sourceFields, f)) ++shared;
                // Every similar combination is kept, so one target table can collect the rows of
                // several source tables.
                if (LinkedTablesSimilar(int(sourceFields.size()), int(targetFields.size()), shared))
                    pairs.push_back({source, target, targetFields});
            }
        }
    }
    // The question is put only when there is at least one pair, so a copy without similar tables
    // never shows it.
    if (!pairs.empty()) {
        if (CopyTables == files::uaAsk) {
            const TModalResult r = MessageDlg("Copy contents of similar linked tables?", mtConfirmation, mbYesNoCancel);
            CopyTables = r == mrYes ? files::uaYes : r == mrNo ? files::uaNo : files::uaCancel;
        }
        if (CopyTables == files::uaCancel) return;
        // Asked only while the receiving class has no entities, and then separately for each
        // target table that still holds rows. No keeps the rows and goes on to the next table;
        // Cancel ends the copy.
        if (CopyTables == files::uaYes && GetEntityCount(false) == 0) {
            for (const TTablePair& pair : pairs) {
                int64_t rows = 0;
                pair.Target->Connection()->SelectInt64("SELECT Count(*) FROM " +
                                                           pair.Target->Connection()->QuoteIdent(pair.Target->TableName, true),
                                                       rows);
                if (rows == 0) continue;
                const TModalResult r =
                    MessageDlg("Empty table \"" + pair.Target->TableName + "\" ?", mtConfirmation, mbYesNoCancel);
                if (r == mrCancel) {
                    CopyTables = files::uaCancel;
                    return;
                }
                if (r == mrYes) pair.Target->Empty();
            }
        }
        // With No the list is emptied, which turns the row copying in the loop below into nothing
        // without a further test.
        if (CopyTables != files::uaYes) pairs.clear();
    }

    const bool pictures = From->GetFeatureType() == TFeatureType::ftPicture;
    if (pictures) {
        DecideCopyImages(from, Project(), Move, CopyImages);
        if (CopyImages == files::uaCancel) return;
    }

    TProgressTask progress(From->GetEntityCount(true), "Copying features of " + From->GetPath() + "...");
    if (from != Project() && !PrepareShift(from, Project())) return;
    // One target entity serves the whole loop and is cleared for each source, which spares
    // creating a new one every time.
    std::unique_ptr<TEntity> target(CreateEntity(std::string()));
    if (!target) return;
    const bool textTarget = GetFeatureType() == TFeatureType::ftText;
    const bool textSource = From->GetFeatureType() == TFeatureType::ftText;
    BeginUpdate();
    // The guard calls EndUpdate on every way out, including the return on a cancelled duplicate
    // and an exception, so BeginUpdate is always balanced.
    TScopeGuard endUpdate([this] { EndUpdate(); });
    TEntityIterator it(From, false);
    // Escape stops between two entities; those copied up to then stay in the target.
    for (std::unique_ptr<TEntity> source(it.First()); source && !ProgressTimer().Escape(); source.reset(it.Next())) {
        // The source is converted in memory before anything is taken from it, so points assigned
        // or appended below are already in the target's projection.
        if (from != Project()) source->ChangeProjection(from->Projection(), Project()->Projection());
        // Without Clear and the id reset, points, label and id of the previous entity would carry
        // over into this one.
        target->Clear();
        target->SetId(0);
        bool skip = false;
        const std::string key = source->GetKey();
        if (IsOlderStore()) {
            std::unique_ptr<TEntity> existing(ContainsEntity(key) ? GetEntity(key) : nullptr);
            if (!existing) {
                target->SetKey(key);
                if (source->PointList()) target->PointList()->Assign(source->PointList());
                target->SetLabelStr(source->GetLabelStr());
            } else {
                const TDupAction action = AskDuplicateFeature(key, GetName(), DupAction);
                // Written back even when the answer was given for this entity alone, so that a
                // caller working through several classes sees the cancel and stops.
                if (action == TDupAction::dupCancel) {
                    DupAction = TDupAction::dupCancel;
                    return;
                }
                switch (action) {
                    case TDupAction::dupReplace:
                    case TDupAction::dupAppend: {
                        // The existing entity itself becomes the target and is saved under its own
                        // key. It leaves the index before its points change, because the entry
                        // belongs to the old shape.
                        existing->UnIndex(true);
                        target.reset(existing.release());
                        if (action == TDupAction::dupReplace) {
                            if (source->PointList()) target->PointList()->Assign(source->PointList());
                            target->SetLabelStr(source->GetLabelStr());
                        } else {
                            // Appending keeps the points already there and adds the new ones; the
                            // label is taken over only where the existing entity has none.
                            if (source->PointList()) target->PointList()->AddPoints(source->PointList(), true);
                            if (target->GetLabelStr().empty()) target->SetLabelStr(source->GetLabelStr());
                        }
                        break;
                    }
                    // Both entities are kept: the existing one is untouched and the copy gets a
                    // fresh key.
                    case TDupAction::dupUnique:
                        target->SetKey(GetNewKey());
                        if (source->PointList()) target->PointList()->Assign(source->PointList());
                        target->SetLabelStr(source->GetLabelStr());
                        break;
                    // Skipping also protects the source: with Move set it is not deleted, since
                    // the deletion below belongs to the entities that were written.
                    default: skip = true; break;
                }
            }
        } else {
            // Reached when the whole-class database copy did not apply and this class is not in
            // the older store. Keys are not tested for duplicates here, and the orientation is
            // carried over as well.
            target->SetKey(key);
            if (source->PointList()) target->PointList()->Assign(source->PointList());
            target->SetLabelStr(source->GetLabelStr());
            target->SetOrientation(source->GetOrientation());
        }
        // A text entity needs wording, so one made from another type shows its source's key at the
        // first point. In the other direction the first text becomes the label, unless there is
        // one already.
        if (textTarget && !textSource) {
            if (auto* texts = dynamic_cast<TTextCoordList*>(target->PointList()); texts && texts->PointCount() > 0)
                texts->SetText(0, key);
        } else if (textSource && !textTarget && target->GetLabelStr().empty()) {
            if (auto* texts = dynamic_cast<TTextCoordList*>(source->PointList()); texts && texts->PointCount() > 0)
                target->SetLabelStr(texts->GetText(0));
        }
        if (!skip) {
            // The two keys differ after dupUnique: rows are looked up under the source's key and
            // filed under the new one, so they follow the copy and not the older entity.
            for (const TTablePair& pair : pairs) CopyLinkedRows(*pair.Source, *pair.Target, pair.TargetFields, key, target->GetKey());
            target->Save(true, false, false, false);
            if (indexed) target->Index();
            // The source is deleted after its copy has been saved, so a save that throws leaves it
            // in place.
            if (Move) source->Delete(true);
            if (pictures && CopyImages == files::uaYes)
                if (auto* picture = dynamic_cast<TPictureCoordList*>(source->PointList()))
                    CopyImage(picture->FileName(), from, Project(), Move, OverwriteImages);
        }
        // A reused duplicate goes back to a fresh target for the next entity.
        if (target->Feature() != this || target->StoredId() != 0) target.reset(CreateEntity(std::string()));
        ProgressTimer().Step();
    }
}

// Inserts the rows linked to SourceKey into Target. Only fields found in both tables are copied,
// and the link field receives TargetKey in place of the source's value.
void TGeoFeature::CopyLinkedRows(TMapTable& Source, TMapTable& Target, const std::vector<std::string>& TargetFields,
                                 const std::string& SourceKey, const std::string& TargetKey) {
    std::unique_ptr<TTableDataset> rows = Source.GetClientDataset(SourceKey, std::string());
    TSQLConnection* db = Target.Connection();
    if (!rows || !db) return;
    const std::string keyField = Target.IndexFieldNames;
    std::vector<std::string> fields;
    std::vector<int> sourceIndex;
    for (const std::string& f : TargetFields) {
        // The link field is left out here because it is added at the end with the new key;
        // otherwise the column would be named twice in the INSERT.
        if (SameText(f, keyField)) continue;
        const int i = rows->FindField(f);
        // A field missing from the source is not named in the INSERT, so the database fills it
        // with the column's default.
        if (i < 0) continue;
        fields.push_back(f);
        sourceIndex.push_back(i);
    }
    std::string list, marks;
    for (const std::string& f : fields) {
        list += (list.empty() ? "" : ", ") + db->QuoteIdent(f, true);
        marks += marks.empty() ? "?" : ", ?";
    }
    // The link field comes last. With shared fields NAME and AREA and link field ID the columns
    // are NAME, AREA, ID with three marks; parameters 0 and 1 take the row's values and parameter
    // 2, which is fields.size(), takes TargetKey.
    if (!keyField.empty()) {
        list += (list.empty() ? "" : ", ") + db->QuoteIdent(keyField, true);
        marks += marks.empty() ? "?" : ", ?";
    }
    if (list.empty()) return;
    const std::string sql = "INSERT INTO " + db->QuoteIdent(Target.TableName, true) + " (" + list + ") VALUES (" + marks + ")";
    for (rows->First(); !rows->Eof(); rows->Next()) {
        auto insert = db->GetCommand(sql);
        TDataCursor* data = rows->Data();
        // The parameter position and the source column differ: sourceIndex holds where each shared
        // field sits in the source row, which may be in another order.
        for (size_t i = 0; i < fields.size(); ++i) insert->SetValue(int(i), data->GetValue(sourceIndex[i]), true);
        if (!keyField.empty()) insert->SetText(int(fields.size()), TargetKey);
        try {
            insert->Execute();
        } catch (const Exception& e) {
            // A row that cannot be written whole is not written half.
            BusyHandler().Error("A row of \"" + Source.TableName + "\" linked to " + SourceKey +
                                " was not copied: " + e.Message());
        }
    }
}

// ---- groups ----

bool TGeoFeature::CanMerge() {
    // Comparing each class with the first is enough to show that all types are equal. An empty
    // list gives true, as the loop body, and with it front(), is never reached; MergeGroup returns
    // before asking in that case.
    const std::vector<TGeoFeature*>& all = AllGeoFeatures();
    for (TGeoFeature* f : all)
        if (f->GetFeatureType() != all.front()->GetFeatureType()) return false;
    return true;
}

// Turns the group into an ordinary class holding the entities of its classes. Everything is copied
// first and the child classes are removed only after all copies went through, so a cancel leaves
// them with their entities.
void TGeoFeature::MergeGroup() {
    // A copy of the list, so the classes to merge stay fixed while the group itself is being
    // changed.
    const std::vector<TGeoFeature*> all = AllGeoFeatures();
    if (all.empty()) return;
    if (!CanMerge()) throw EMapError("All features in " + GetName() + " must be of the same type in order to merge.");
    // Type and group flag are set before copying, because CopyEntities creates its entities in
    // this class and chooses the text handling by this class's type.
    SetFeatureType(all.front()->GetFeatureType());
    SetIsGroup(false);
    // Declared outside the loop so that an answer given for the first class also holds for the
    // following ones.
    TDupAction dup = TDupAction::dupAsk;
    files::TUserAction tables = files::uaAsk, projection = files::uaAsk, images = files::uaAsk, overwrite = files::uaAsk;
    PreIndex(nullptr);
    int64_t total = 0;
    for (TGeoFeature* f : all) total += f->GetEntityCount(false);
    TProgressTask progress(1000, "Merging...");
    bool cancelled = false;
    for (TGeoFeature* f : all) {
        // The part of the 1000 progress steps this class accounts for, by its number of entities:
        // 100 of 400 gives 0.25 - 0.001, about 249 steps. The small deduction keeps the sum of
        // several classes below the full 1000.
        const double share = (total > 0 ? double(f->GetEntityCount(false)) / double(total) : 0.99) - 0.001;
        {
            // The inner block ends this task before the outer one is stepped, so the step below
            // counts towards "Merging...".
            TProgressTask sub(f->GetEntityCount(false), "Copying \"" + f->GetName() + "\"...");
            CopyEntities(f, true, false, dup, tables, projection, images, overwrite);
        }
        ProgressTimer().Step(int32_t(1000 * share));
        if (dup == TDupAction::dupCancel || tables == files::uaCancel || projection == files::uaCancel ||
            images == files::uaCancel) {
            cancelled = true;
            break;
        }
    }
    if (cancelled) return;
    TGeoFeatures* children = ChildFeatures();
    // Works from the last child backwards and reads the count anew each time; the loop ends only
    // because Delete takes the child out of this list.
    while (children && children->Count() > 0) {
        TGeoFeature* child = children->GetItem(children->Count() - 1);
        child->Empty(true);
        child->Delete();
    }
    SetIsGroup(false);
}

// ---- the engine's side of the project database's copies ----

void InstallFeatureCopyServices() {
    NoteInstalled(__func__);
    TFeatureCopyServices services;
    // The database side passes projections as plain objects, so they are cast back here. Without a
    // source projection the feature keeps its coordinates; a missing target is passed on as null.
    services.Reproject = [](TWKBFeature& Feature, TObject* FromProj, TObject* ToProj) {
        auto* source = dynamic_cast<TCustomProjection*>(FromProj);
        auto* target = dynamic_cast<TCustomProjection*>(ToProj);
        if (source) ReprojectWKBFeature(Feature, *source, target, false);
    };
    services.WorldFileName = [](const std::string& Image) { return GetWorldFileName(Image, true); };
    SetFeatureCopyServices(std::move(services));
}

}  // namespace tarvik
