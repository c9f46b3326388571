// The result of a thematic query: how entities enter and leave it, how it counts and lists
// them, and how a query is bound to its database theme (and queries are made for themes found
// in the project database).
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/WKB.h"
#include "core/ProgressTimer.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "storage/RTree.h"
#include "storage/RTreeEntity.h"
#include "storage/RTreeNode.h"
#include "symbology/GeoQueries.h"
#include "symbology/Pen.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include <cstring>

namespace tarvik {

namespace queryentities_detail {

// The ids of the entries of an R-tree, leaf by leaf.
class TQueryLeafIds {
public:
    // Leaves Stop alone, so the walk covers the whole tree. ReadId() comes before Id is used, and
    // the ids are only gathered here; AddEntities puts them into the target set after the walk has
    // ended.
    void Leaf(TRNode* Node, bool& Stop, void* Data) {
        for (TREntity* e = Node->FirstEntity(); e; e = Node->NextEntity()) {
            e->ReadId();
            Ids.push_back(e->Id);
        }
    }
    std::vector<int64_t> Ids;
};

// A colour of the project database's settings block as this system keeps colours (red in the
// low byte); the alpha byte is dropped.
TColor QueryLayerColour(const TRGBA& C) { return TColor(C.R) | TColor(C.G) << 8 | TColor(C.B) << 16; }

// The grid record of an entity: id, bounds, length of the rest, then the entity's label and
// coordinates as its record form writes them after id and bounds.
void WriteQueryGridRecord(TEntity& Entity, double MapVersion, TStream& Out) {
    // The record form already starts with 4 bytes of id and 32 bytes of bounds. The bounds are
    // copied as they stand, the id is written anew, and the length goes in before the remainder. A
    // form of 100 bytes thus gives a record of 104: 36 bytes of head, a 4-byte length holding 64,
    // then 64 bytes. A form shorter than the head writes nothing.
    TBytesStream body;
    Entity.SaveToStream(body, MapVersion);
    const std::vector<uint8_t> bytes = body.ToBytes();
    constexpr size_t head = 4 + 32;
    if (bytes.size() < head) return;
    // The id as the entity answers it (an unsaved entity of the older store draws one).
    const auto id = int32_t(Entity.GetId());
    Out.WriteBuffer(&id, 4);
    Out.WriteBuffer(bytes.data() + 4, head - 4);
    const auto rest = int32_t(bytes.size() - head);
    Out.WriteBuffer(&rest, 4);
    if (rest > 0) Out.WriteBuffer(bytes.data() + head, rest);
}

}  // namespace queryentities_detail

// ---------------------------------------------------------------------------------------------
// entities of one query

void TGeoQuery::Empty(bool) {
    // Clears the result of this query and of its whole subtree but keeps the queries and their
    // themes. A bulk load still pending in the layer is abandoned before the tree is emptied, so
    // entities held back cannot come in afterwards. Without an R-tree the grid is simply dropped.
    FIsEmpty = true;
    FEntityCount = 0;
    // What a fill holds back goes with the rest.
    if (FTarvikTheme) FTarvikTheme->Layer().AbandonBulkLoad();
    if (RTree()) {
        TScopeGuard noEntities([this] { FEntityCount = 0; });
        RTree()->Empty();
        noEntities.Run();
    } else {
        FGrid.Root.reset();
        FGrid.GridDepth = 0;
    }
    for (int i = 0; i < FChildQueries->Count(); ++i) FChildQueries->GetItem(i)->Empty(true);
}

// The feature creates the entity; the query only passes the call on and sets the feature on what
// comes back. Nothing is added to the result here, that takes AddEntity. Null means there is no
// feature or it made no entity.
TEntity* TGeoQuery::CreateEntity(const std::string& Key) {
    TGeoFeature* feature = GetGeoFeature();
    if (!feature) return nullptr;
    TEntity* entity = feature->CreateEntity(Key);
    if (entity) entity->SetFeature(feature);
    return entity;
}

// Looks in the feature, not in the result of this query, so an entity found here need not belong
// to the query. The overload by key does the same.
TEntity* TGeoQuery::GetEntity(int64_t Id) {
    TGeoFeature* feature = GetGeoFeature();
    return feature ? feature->GetEntity(Id) : nullptr;
}

TEntity* TGeoQuery::GetEntity(const std::string& Key) {
    TGeoFeature* feature = GetGeoFeature();
    return feature ? feature->GetEntity(Key) : nullptr;
}

// With an R-tree the tree's own count is the answer, and Recurse adds the child queries. Without
// one, Recurse has no effect: a qtQueries query sums its children, qtNone gives 0, and the other
// types answer with the count of the feature rather than FEntityCount.
int32_t TGeoQuery::GetEntityCount(bool Recurse) {
    if (RTree()) return RTree()->EntityCount() + (Recurse ? FChildQueries->GetEntityCount() : 0);
    switch (FQueryType) {
        case TQueryType::qtQueries: return FChildQueries->GetEntityCount();
        case TQueryType::qtNone: return 0;
        default: {
            TGeoFeature* feature = GetGeoFeature();
            return feature ? feature->GetEntityCount(false) : 0;
        }
    }
}

int32_t TGeoQuery::GetFeatureCount() { return 1 + FChildQueries->GetFeatureCount(); }

// Works from the bottom up: children go first, then the query itself if it is empty. No member is
// touched after Delete(). True means that something was removed at this level or below.
bool TGeoQuery::DeleteEmpty() {
    const bool childGone = FChildQueries->DeleteEmpty();
    if (IsEmpty()) {
        Delete();
        return true;
    }
    return childGone;
}

// The version and block size are set on the grid before each insertion, so the record and the grid
// agree on the map version; 5 stands in when there is no project. WriteRecord holds the entity by
// reference and must not be called once the entity is gone.
void TGeoQuery::IndexIntoGrid(TEntity& Entity) {
    TProject* project = Project();
    const double version = project ? project->MapVersion() : 5;
    FGrid.MapVersion = version;
    FGrid.MaxGridSize = MaxGridSize();
    TGridEntity grid;
    grid.FeatureId = int32_t(Entity.GetId());
    grid.Bounds = Entity.GetBoundsRect();
    grid.WriteRecord = [&Entity, version](const TDRect&, TStream& Out) {
        queryentities_detail::WriteQueryGridRecord(Entity, version, Out);
    };
    FGrid.AddEntity(grid);
}

void TGeoQuery::AddEntity(TEntity* Entity) {
    if (!Entity) return;
    TGeoFeature* feature = GetGeoFeature();
    // The theme is made on the first entity only, and before the RTree() test below, because
    // binding a theme is what switches the query from the grid to the layer's tree.
    if (FIsEmpty && !FTarvikTheme && feature && feature->TarvikClass()) EnsureTheme();
    FIsEmpty = false;
    ++FEntityCount;
    if (!RTree()) {
        IndexIntoGrid(*Entity);
    } else if (TWKBFeature* wkb = Entity->WKB()) {
        TLayer& layer = FTarvikTheme->Layer();
        // The count has already been raised, so 1 means the first entity. AddFeature makes the
        // same test before raising it and therefore compares with 0; moving either increment would
        // stop the bulk load from starting at the right entity.
        if (FEntityCount == 1 && BulkFilling()) layer.BeginBulkLoad();
        layer.InsertFeature(*wkb, false);
    }
}

// Takes a bare feature, without an entity, and so has no way into the grid: without a theme it
// only raises the count and marks the query as not empty.
void TGeoQuery::AddFeature(const TWKBFeature& Feature) {
    TGeoFeature* feature = GetGeoFeature();
    if (FIsEmpty && !FTarvikTheme && feature && feature->TarvikClass()) EnsureTheme();
    if (FTarvikTheme) {
        TLayer& layer = FTarvikTheme->Layer();
        if (FEntityCount == 0 && BulkFilling()) layer.BeginBulkLoad();
        layer.InsertFeature(Feature, false);
    }
    FIsEmpty = false;
    ++FEntityCount;
}

// Only sets a flag. The bulk load of a layer starts later, when the first entity arrives, so
// groups created during the fill are covered too.
void TGeoQuery::BeginBulkFill() { FBulkFill = true; }

// A fill begun on a query holds for its descendants, since the question climbs the parents until
// one has the flag set.
bool TGeoQuery::BulkFilling() const {
    if (FBulkFill) return true;
    const TGeoQuery* parent = ParentQuery();
    return parent && parent->BulkFilling();
}

// Ends the load in this query's layer and then in every child, because each group with a theme
// started a load of its own. The flag is cleared first, so that later entities of this query no
// longer start a load through it.
void TGeoQuery::EndBulkFill() {
    FBulkFill = false;
    if (FTarvikTheme) FTarvikTheme->Layer().EndBulkLoad();
    for (int i = 0; i < FChildQueries->Count(); ++i) FChildQueries->GetItem(i)->EndBulkFill();
}

// The entity is also taken out of the child queries, whether or not it was found here. The count
// drops only when the theme's layer or the grid reports a removal, so asking twice for the same
// entity does not count it down twice. Removing the last one sets FIsEmpty, and the next AddEntity
// then treats the query as new.
void TGeoQuery::RemoveEntity(TEntity* Entity) {
    if (!Entity) return;
    bool removed = false;
    if (FTarvikTheme) {
        // The count follows the index here too, so that an emptied group reads as empty.
        removed = FTarvikTheme->Layer().DeleteFeature(Entity->GetId());
    } else if (RTree()) {
        UnIndexFeature(Entity);
    } else if (FGrid.Root) {
        removed = FGrid.Root->RemoveEntity(int32_t(Entity->GetId()), Entity->GetBoundsRect());
    }
    if (removed && FEntityCount > 0) {
        --FEntityCount;
        if (FEntityCount == 0) FIsEmpty = true;
    }
    FChildQueries->RemoveEntity(Entity);
}

// Adds the result of this query alone; children are left to the caller. Ids already in the set are
// skipped, so several queries can be gathered into one set and an id met in more than one block
// enters once.
void TGeoQuery::AddEntities(TEntities& Entities) {
    TGeoFeature* feature = GetGeoFeature();
    if (!feature) return;
    if (RTree()) {
        queryentities_detail::TQueryLeafIds leaves;
        RTree()->Iterate(MakeMethod(&leaves, &queryentities_detail::TQueryLeafIds::Leaf), nullptr);
        for (int64_t id : leaves.Ids)
            if (!Entities.Contains(feature, id)) Entities.Add(feature, id);
        return;
    }
    if (!FGrid.Root) return;
    // Every block: no entity of the result lies outside the root's rectangle.
    FGrid.Root->IterateStreams(FGrid.Root->GridRect(), [&](TGridBlock& Block, bool&) {
        const TGridRecords data = Block.Records();
        // Reads the layout of WriteQueryGridRecord: the id at offset 0 and the length of the
        // remainder at 36, after the bounds. The loop condition stops at a tail too short for a
        // header, and a negative length ends the block, since adding it could move the position
        // backwards.
        for (size_t pos = 0; pos + TGridBlock::RecordHeaderSize <= data.size();) {
            int32_t id = 0, rest = 0;
            std::memcpy(&id, data.data() + pos, 4);
            std::memcpy(&rest, data.data() + pos + 36, 4);
            if (!Entities.Contains(feature, id)) Entities.Add(feature, id);
            if (rest < 0) break;
            pos += TGridBlock::RecordHeaderSize + size_t(rest);
        }
    });
}

// A query with children answers with the results of its direct children and leaves out its own;
// grandchildren are not visited. The caller owns the set.
std::unique_ptr<TEntities> TGeoQuery::GetEntities() {
    auto entities = std::make_unique<TEntities>();
    if (FChildQueries->Count() > 0) {
        for (int i = 0; i < FChildQueries->Count(); ++i) FChildQueries->GetItem(i)->AddEntities(*entities);
    } else {
        AddEntities(*entities);
    }
    return entities;
}

// DeleteStorage has to act while the root still exists, so the stored blocks are emptied before
// the root is released. With false only the objects in memory go. Either way the storage handle
// returns to -1 and the query reads as empty; an R-tree is not touched.
void TGeoQuery::ClearIndex(bool DeleteStorage) {
    FGrid.GridDepth = 0;
    if (FGrid.Root && DeleteStorage) FGrid.Root->Empty();
    FGrid.Root.reset();
    FChildQueries->ClearIndexes(DeleteStorage);
    FGridStorageHandle = -1;
    FIsEmpty = true;
    FEntityCount = 0;
}

void TGeoQuery::DropGrid() { ClearIndex(true); }

void TGeoQuery::ReleaseGridStreams() {
    if (FGrid.Root) FGrid.Root->ReleaseStreams();
    FChildQueries->ReleaseGridStreams();
}

// Forgets the handles in the whole subtree while grids and counts stay, unlike ClearIndex.
void TGeoQuery::ResetStorageHandles() {
    FGridStorageHandle = -1;
    FChildQueries->ResetStorageHandles();
}

// The progress timer steps once per query, before the children are flushed.
void TGeoQuery::FlushGrid(bool FreeMem) {
    if (FGrid.Root) FGrid.Root->Flush();
    ProgressTimer().Step();
    FChildQueries->FlushGrid(FreeMem);
}

// ---------------------------------------------------------------------------------------------
// database themes

void TGeoQuery::BindTheme(TTarvikTheme* Theme) {
    FTarvikTheme = Theme;
    if (Theme) {
        FThemeId = Theme->ThemeId;
        SetRTree(&Theme->Layer().RTree());
    } else {
        SetRTree(nullptr);
    }
}

// Makes the missing themes from the top down: a child first asks its parent for a theme and
// creates its own below it, while a top query creates it in the feature's class. For a query two
// levels down this can make three themes. Null comes back when the top of the chain has no class
// to hold a theme.
TTarvikTheme* TGeoQuery::EnsureTheme() {
    if (FTarvikTheme) return FTarvikTheme;
    TSQLTheme* made = nullptr;
    if (TGeoQuery* parent = ParentQuery()) {
        if (TTarvikTheme* parentTheme = parent->EnsureTheme()) made = parentTheme->SubThemes().New(GetName(), "");
    } else if (TGeoFeature* feature = GetGeoFeature(); feature && feature->TarvikClass()) {
        made = feature->TarvikClass()->Themes().New(GetName(), "");
    }
    if (!made) return nullptr;
    auto* theme = dynamic_cast<TTarvikTheme*>(made);
    if (!theme) throw EInvalidCast("Invalid class typecast");
    BindTheme(theme);
    return theme;
}

void TGeoQuery::ExportQueries(const std::vector<TGeoQuery*>& Queries) {
    TProject* project = Queries.empty() ? nullptr : Queries.front()->Project();
    if (!project) return;
    TEntities entities;
    // A stack filled in reverse, so queries come off in the given order and each one is followed
    // by its children before its next sibling. The shared set keeps an entity found by several
    // queries from being exported twice.
    std::vector<TGeoQuery*> pending(Queries.rbegin(), Queries.rend());
    while (!pending.empty()) {
        TGeoQuery* query = pending.back();
        pending.pop_back();
        query->AddEntities(entities);
        for (int i = query->ChildQueries()->Count() - 1; i >= 0; --i) pending.push_back(query->ChildQueries()->GetItem(i));
    }
    TEntityIterator iterator(&entities, nullptr);
    project->ExportDlg(&iterator);
}

void TGeoQuery::ExportDlg() {
    TProject* project = Project();
    if (!project) return;
    std::unique_ptr<TEntities> entities = GetEntities();
    TEntityIterator iterator(entities.get(), nullptr);
    project->ExportDlg(&iterator);
}

// ---------------------------------------------------------------------------------------------
// queries of themes

TGeoQuery* TGeoQueries::NewFromDb(TSQLTheme* ATheme) {
    TGeoQuery* query = Add();
    // The qualified call runs the base version of SetName, so a version of its own in TGeoQuery is
    // bypassed. SyncThemes renames in the same way.
    query->TMapObject::SetName(ATheme->ThemeName);
    query->SetThemeId(ATheme->ThemeId);
    TGeoFeature* feature = GeoFeature();
    TProject* project = Project();
    auto* theme = dynamic_cast<TTarvikTheme*>(ATheme);
    // A default style is built only for a theme with AppData, in a feature with a class and a
    // project that keeps new styles. Otherwise the query is returned with just its name and theme
    // id.
    if (ATheme->AppData && theme && feature && feature->TarvikClass() && project && project->NewStyles()) {
        TNewStyles* styles = project->NewStyles();
        TNewStyle* group = styles->GetByName("Simple styles");
        if (!group) group = styles->NewGroup("Simple styles");
        // The style is found again by this name, "T12" for theme id 12, so a second query for the
        // same theme reuses the style and overwrites its settings.
        const std::string name = "T" + IntToStr(ATheme->ThemeId);
        TNewStyle* style = group->ChildStyles()->GetByName(name);
        if (!style) style = group->ChildStyles()->New(name);
        TLayer& layer = theme->Layer();
        // The class's layer says which geometry types may occur, while colours and sizes come from
        // the theme's layer. A class allowing both points and lines gets a symbol and a pen in one
        // style.
        const TFeatureTypes5 allowed = feature->TarvikClass()->Layer().AllowedTypes();
        if (allowed.Contains(TFeatureType5::ft5Points)) {
            TSymbol* symbol = style->Symbol();
            symbol->SetSymbolType(TSymbolType::stShape);
            const TColor colour = queryentities_detail::QueryLayerColour(layer.PointColour());
            symbol->SetLineColor(colour);
            symbol->SetFillColor(colour);
            symbol->SetShape(DefShapes().GetByName("Circle"));
            symbol->SetUnitsName("px");
            symbol->SetWidth(layer.PointSize() + 0.5);
            symbol->SetHeight(layer.PointSize() + 0.5);
        }
        if (allowed.Contains(TFeatureType5::ft5Lines)) {
            TPen* pen = style->Pen();
            pen->SetPenType(TPenType::ptSolid);
            const TColor colour = queryentities_detail::QueryLayerColour(layer.LineColour());
            pen->SetOutlineColor(colour);
            pen->SetFillColor(colour);
            pen->SetWidthUnitsName("px");
            pen->SetWidth(layer.LineSize() + 0.5);
        }
        query->SetDefaultStyleId(style->GetId());
    }
    return query;
}

// Matches queries to themes level by level. The owner becomes a group only when there is at least
// one theme, as the flag is set inside the loop.
void TGeoQueries::SyncThemes(const std::vector<TSQLTheme*>& Themes) {
    TGeoQuery* owner = ParentQuery();
    for (TSQLTheme* theme : Themes) {
        if (owner) owner->SetIsGroup(true);
        TGeoQuery* query = GetByThemeId(theme->ThemeId);
        if (!query) {
            // The id decides first; a name counts only for a query not yet tied to a theme. A
            // query of the same name that already has an id above 0 belongs to another theme, so a
            // new query is made instead of rebinding it.
            query = GetByName(theme->ThemeName, false);
            if (query && query->ThemeId() > 0) query = nullptr;
        }
        if (query)
            query->TMapObject::SetName(theme->ThemeName);
        else
            query = NewFromDb(theme);
        // Binding comes after naming or creation and before the children, and it runs for existing
        // queries too, so they point at the theme object given here.
        query->BindTheme(dynamic_cast<TTarvikTheme*>(theme));
        TSQLThemes& subs = theme->SubThemes();
        std::vector<TSQLTheme*> children;
        for (int i = 0; i < subs.Count(); ++i) children.push_back(subs.GetItem(i));
        if (!children.empty()) query->ChildQueries()->SyncThemes(children);
    }
}

// Child features are visited even when the feature itself has no class or no themes.
void SyncQueryThemes(TGeoFeatures& Features) {
    for (int i = 0; i < Features.Count(); ++i) {
        TGeoFeature* feature = Features.GetItem(i);
        if (TFeatureClass* dbClass = feature->TarvikClass()) {
            TSQLThemes& themes = dbClass->Themes();
            std::vector<TSQLTheme*> list;
            for (int k = 0; k < themes.Count(); ++k) list.push_back(themes.GetItem(k));
            if (!list.empty()) feature->GeoQueries()->SyncThemes(list);
        }
        SyncQueryThemes(*feature->ChildFeatures());
    }
}

}  // namespace tarvik
