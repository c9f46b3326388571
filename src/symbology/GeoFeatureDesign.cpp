// A feature class in the design tree: its node with the fixed "Detail tables" and "Thematic
// queries" children, its list items, its popup and what may be dropped on it.
#include "core/Busy.h"
#include "core/DesignTree.h"
#include "core/Files.h"
#include "data/SQLTables.h"
#include "features/Entities.h"
#include "features/FeatureFileCommands.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "geometry/LinesCoordList.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"
#include "symbology/VectorShape.h"

namespace tarvik {

namespace {

// Commands of a class's popup and of its drop menu.
enum TFeatureCommand {
    // One numbering serves both menus, so no number has two meanings. DesignPopupClick carries out
    // the commands up to fcDbStore, and the switch in DragDrop those from fcAddFeatures on.
    fcProperties = 1,
    fcSelectStyle,
    fcFeatureCount,
    fcNewSubclass,
    fcNewClass,
    fcNewGroup,
    fcDiscoverTables,
    fcNewDetailTable,
    fcNewThematic,
    fcNewSelect,
    fcNewGroupQuery,
    fcNewRange,
    fcNewPie,
    fcNewBar,
    fcNewQueryGroup,
    fcRename,
    fcEmpty,
    fcDelete,
    fcDuplicate,
    fcMerge,
    fcSort,
    fcRegenQueries,
    fcRegenIndex,
    fcImportAll,
    fcImportShapefile,
    fcImportCSV,
    fcImportTable,
    fcExportShapefile,
    fcExportCSV,
    fcExportFile,
    fcExportDatabase,
    fcDbSync,
    fcDbStore,
    fcAddFeatures,
    fcMoveFeatures,
    fcMergeFeatures,
    fcCancel,
};

// Each fixed child has two pictures: the first for its tree node in MakeNode, the Item one for its
// row in LoadItems.
constexpr int DetailTablesImage = 2;
constexpr int DetailTablesItemImage = 3;
constexpr int QueriesImage = 4;
constexpr int QueriesItemImage = 5;

// The captions the query collection's own handler knows its "New" entries by.
const char* QueryKeyOf(int Command) {
    // DesignPopupClick asks only for the seven query commands, so the empty default is not reached
    // from there.
    switch (Command) {
        case fcNewThematic: return "New/Thematic query";
        case fcNewSelect: return "New/Select query";
        case fcNewGroupQuery: return "New/Group query";
        case fcNewRange: return "New/Range query";
        case fcNewPie: return "New/Pie query";
        case fcNewBar: return "New/Bar query";
        case fcNewQueryGroup: return "New/Group of queries";
        default: return "";
    }
}

// Keeps the order of the selection and drops whatever is not a feature class, null entries
// included.
std::vector<TGeoFeature*> SelectedClasses(const std::vector<TObject*>& List) {
    std::vector<TGeoFeature*> classes;
    for (TObject* obj : List)
        if (auto* f = dynamic_cast<TGeoFeature*>(obj)) classes.push_back(f);
    return classes;
}

}  // namespace

// ---- nodes and items ----

TTreeNode* TGeoFeature::MakeNode(TTreeNode* Parent) {
    // The tree is reached through the parent, so a parent that belongs to no tree gives no node.
    if (!Parent || !Parent->Owner()) return nullptr;
    TTreeView& tree = *Parent->Owner();
    TDesignUpdate bracket;
    TTreeNode* node = tree.AddChild(Parent, GetName(), this);
    node->SetImageIndex(SmallDesignPictureIndex());
    node->SetSelectedIndex(node->ImageIndex());
    // The two fixed children go in at once, while the child classes wait for LoadNodes, which
    // takes a count of exactly two as the sign that they are still to be loaded.
    TTreeNode* tables = tree.AddChild(node, "Detail tables", FDetailTables);
    tables->SetImageIndex(DetailTablesImage);
    tables->SetSelectedIndex(DetailTablesImage);
    if (FDetailTables) {
        FDetailTables->SetDesignNode(tables);
        // A child is added only when the collection has entries, which lets the user open the
        // node; an empty collection gets a node without children.
        if (FDetailTables->Count() > 0) tree.AddChild(tables, "No detail tables");
    }
    TTreeNode* queries = tree.AddChild(node, "Thematic queries", FGeoQueries);
    queries->SetImageIndex(QueriesImage);
    queries->SetSelectedIndex(QueriesImage);
    if (FGeoQueries) {
        FGeoQueries->SetDesignNode(queries);
        if (FGeoQueries->Count() > 0) tree.AddChild(queries, "No thematic queries");
    }
    return node;
}

TListItem* TGeoFeature::MakeItem() {
    TListView* view = DesignListView();
    if (!view) return nullptr;
    TListItem* item = view->Add(GetName(), this);
    item->SetImageIndex(LargeDesignPictureIndex());
    return item;
}

void TGeoFeature::LoadNodes(TTreeNode* Parent) {
    // Two children are the fixed ones, so the classes are still to come. With three or more they
    // are already there, and loading again is skipped.
    if (!Parent || Parent->Count() != 2 || !FChildFeatures) return;
    TDesignUpdate bracket;
    for (int i = 0; i < FChildFeatures->Count(); ++i) FChildFeatures->GetItem(i)->DesignNode();
}

void TGeoFeature::LoadItems() {
    TListView* view = DesignListView();
    // Does nothing unless the class already has a tree node and there is a list to fill.
    if (!DesignNodeField() || !view) return;
    TDesignUpdate bracket;
    view->Clear();
    // The fixed rows are added before the child classes and so head the list, as they head the
    // children in the tree.
    view->Add("Detail tables", FDetailTables)->SetImageIndex(DetailTablesItemImage);
    view->Add("Thematic queries", FGeoQueries)->SetImageIndex(QueriesItemImage);
    if (FChildFeatures)
        for (int i = 0; i < FChildFeatures->Count(); ++i) FChildFeatures->GetItem(i)->DesignItem();
}

void TGeoFeature::UpdateNode(TTreeNode* Node) {
    TCustomFeature::UpdateNode(Node);
    if (!Node) return;
    // Set after the base's update, so the picture that fits the class now is the one that stays.
    Node->SetImageIndex(SmallDesignPictureIndex());
    Node->SetSelectedIndex(Node->ImageIndex());
}

void TGeoFeature::UpdateItem(TListItem* Item) {
    TCustomFeature::UpdateItem(Item);
    if (Item) Item->SetImageIndex(LargeDesignPictureIndex());
}

// The order ignores case, and a missing object sorts before this one.
int TGeoFeature::Compare(const TMapObject* MapObject) const {
    return MapObject ? CompareText(GetName(), MapObject->GetName()) : 1;
}

bool TGeoFeature::DesignDblClick(const std::vector<TObject*>& List) {
    bool shown = false;
    // A group opens the properties dialog only if it has a FTarvikClass. An empty List counts as a
    // single selection, which DesignPopupClick relies on; with two or more objects only the list
    // is loaded.
    if ((FTarvikClass || !GetIsGroup()) && List.size() <= 1) shown = PropertiesDlg();
    LoadItems();
    return shown;
}

// ---- popup ----

void TGeoFeature::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TCustomFeature::DesignGetPopup(Popup, List);
    const size_t selected = List.size();
    const bool group = GetIsGroup();
    // Without a project the menu is that of the newer maps, since 5.1 lies above the 3.999 limit
    // used below. A map of version 3.5 gets separate class, group and query entries, one of
    // version 4 gets \"Feature subclass\" and \"Thematic query\".
    const double version = Project() ? Project()->MapVersion() : 5.1;
    if (selected == 1) {
        Popup.Add(fcProperties, "Properties");
        Popup.Add(fcSelectStyle, "Select style...");
    }
    if (!FTarvikClass) Popup.Add(fcFeatureCount, "Feature count...");
    // No selection is treated like one class here, whereas Properties, Rename and Import need
    // exactly one.
    if (selected <= 1) {
        TPopupEntry& sub = Popup.AddSub("New");
        if (version >= 3.999) {
            Popup.Add(fcNewSubclass, "Feature subclass", true, &sub);
        } else {
            Popup.Add(fcNewClass, "Feature class", group, &sub);
            Popup.Add(fcNewGroup, "Feature group", group, &sub);
        }
        Popup.Add(fcDiscoverTables, "Discover spatial tables...", group, &sub);
        Popup.Add(fcNewDetailTable, "Detail table", true, &sub);
        if (version >= 3.999) {
            Popup.Add(fcNewThematic, "Thematic query", true, &sub);
        } else {
            // Pie and bar queries are offered only for area and symbol classes.
            const TFeatureType kind = GetFeatureType();
            const bool charts = kind == TFeatureType::ftArea || kind == TFeatureType::ftSymbol;
            Popup.Add(fcNewSelect, "Select query", true, &sub);
            Popup.Add(fcNewGroupQuery, "Group query", true, &sub);
            Popup.Add(fcNewRange, "Range query", true, &sub);
            Popup.Add(fcNewPie, "Pie query", charts, &sub);
            Popup.Add(fcNewBar, "Bar query", charts, &sub);
        }
        Popup.Add(fcNewQueryGroup, "Group of queries", true, &sub);
    }
    if (selected == 1) {
        Popup.AddSeparator();
        Popup.Add(fcRename, "Rename");
    }
    if (selected >= 1) {
        Popup.Add(fcEmpty, "Empty");
        Popup.Add(fcDelete, "Delete");
        Popup.Add(fcDuplicate, "Duplicate");
    }
    // Merging and sorting need at least two child classes to have any effect, and CanMerge has the
    // last word on merging.
    if (StoredIsGroup() && FChildFeatures && FChildFeatures->Count() > 1) {
        if (CanMerge()) Popup.Add(fcMerge, "Merge");
        Popup.Add(fcSort, "Sort");
    }
    Popup.AddSeparator();
    Popup.Add(fcRegenQueries, "Regenerate queries");
    Popup.Add(fcRegenIndex, "Regenerate index");
    Popup.AddSeparator();
    // A group takes imports through one dialog of its child collection, a plain class through one
    // command for each file format.
    if (selected == 1) {
        if (group) {
            Popup.Add(fcImportAll, "Import...");
        } else {
            TPopupEntry& sub = Popup.AddSub("Import");
            // The file commands are handlers installed from elsewhere; an empty one converts to
            // false and its entry cannot be used.
            Popup.Add(fcImportShapefile, "Shapefile...", bool(FeatureFileCommands().ImportShapefile), &sub);
            Popup.Add(fcImportCSV, "CSV...", bool(FeatureFileCommands().ImportCSV), &sub);
            Popup.Add(fcImportTable, "Table/SQL...", false, &sub);
        }
    }
    TPopupEntry& exports = Popup.AddSub("Export");
    Popup.Add(fcExportShapefile, "to Shapefile...", bool(FeatureFileCommands().ExportShapefile), &exports);
    Popup.Add(fcExportCSV, "to CSV...", bool(FeatureFileCommands().ExportCSV), &exports);
    Popup.Add(fcExportFile, "to File...", true, &exports);
    Popup.Add(fcExportDatabase, "to Database...", static_cast<bool>(DbExportDialogHandler()), &exports);
    if (selected == 1) {
        // The class's ties to database tables: kept in step with one, or stored in one.
        TPopupEntry& database = Popup.AddSub("Database");
        Popup.Add(fcDbSync, "Synchronization...", true, &database);
        Popup.Add(fcDbStore, "Storage...", true, &database);
    }
    Popup.SetFirstDefault();
}

void TGeoFeature::DesignPopupClick(int Command) {
    // Objects of other kinds in the selection are left out of the count. With one class or none,
    // the commands that look at several act on this class instead.
    const std::vector<TGeoFeature*> selected = SelectedClasses(SelectedObjects());
    const bool several = selected.size() > 1;
    switch (Command) {
        case fcProperties:
            // The JSON is copied before the dialog opens, so the clipboard holds the class as it
            // was before any edits there.
            UIServices().SetClipboardText(GetJSON());
            // The empty list passes the size test in DesignDblClick, so the dialog can open
            // whatever is selected.
            DesignDblClick({});
            break;
        case fcSelectStyle: SelectStyleDlg(); break;
        case fcFeatureCount: {
            int64_t count = 0;
            for (TGeoFeature* f : selected.empty() ? std::vector<TGeoFeature*>{this} : selected)
                count += f->GetEntityCount(true);
            ShowMessage("There are " + std::to_string(count) + " features in the selection");
            break;
        }
        case fcNewSubclass:
        case fcNewClass:
        case fcNewGroup: {
            // A subclass may go under any class, but the two older commands work only in a group,
            // whatever way they were called.
            if (Command != fcNewSubclass && !GetIsGroup()) break;
            if (TTreeNode* node = DesignNode()) node->Expand(false);
            DesignExpand();
            TGeoFeature* made =
                Command == fcNewSubclass
                    ? FChildFeatures->New("New feature subclass", TFeatureType::ftUndetermined, false, nullptr)
                    : FChildFeatures->Add();
            // Add makes an ordinary class, so the group command must mark it before its name is
            // edited.
            if (Command == fcNewGroup) made->SetIsGroup(true);
            EditNewDesignName(*made, Command == fcNewGroup ? "New group" : "New feature class");
            break;
        }
        case fcNewThematic:
        case fcNewSelect:
        case fcNewGroupQuery:
        case fcNewRange:
        case fcNewPie:
        case fcNewBar:
        case fcNewQueryGroup:
            if (FGeoQueries) FGeoQueries->DesignPopupCommand(QueryKeyOf(Command));
            break;
        case fcNewDetailTable:
            if (FDetailTables) FDetailTables->DesignPopupCommand("New");
            break;
        case fcRename: DesignEditText(); break;
        case fcEmpty:
            if (!several) {
                // The question comes before the hourglass, so the user answers with the normal
                // cursor. The guard then puts the old cursor back even if Empty throws.
                if (MessageDlg("Empty feature class \"" + GetName() + "\"?", mtConfirmation, mbYesNo) != mrYes) break;
                const TCursor cursor = UIServices().ScreenCursor();
                UIServices().SetScreenCursor(crHourGlass);
                TScopeGuard restore([cursor] { UIServices().SetScreenCursor(cursor); });
                Empty(true);
            } else if (MessageDlg("Empty selected feature classes?", mtConfirmation, mbYesNo) == mrYes) {
                const TCursor cursor = UIServices().ScreenCursor();
                UIServices().SetScreenCursor(crHourGlass);
                TScopeGuard restore([cursor] { UIServices().SetScreenCursor(cursor); });
                for (TGeoFeature* f : selected) f->Empty(true);
            }
            break;
        case fcDelete:
            if (!several) {
                if (MessageDlg("Delete feature class \"" + GetName() + "\"?", mtConfirmation, mbYesNo) == mrYes)
                    Delete();
                return;  // the class is gone
            }
            if (MessageDlg("Delete selected feature classes ?", mtConfirmation, mbYesNo) == mrYes) {
                // This class may itself be among the selected ones, yet EndUpdate must still be
                // called on it after the loop. The reference keeps it alive until then: locals go
                // in reverse order, so the guard runs before the reference is dropped.
                TMapRef<TGeoFeature> hold(this);
                BeginUpdate();
                TScopeGuard end([this] { EndUpdate(); });
                for (TGeoFeature* f : selected) f->Delete();
            }
            return;
        case fcMerge:
            if (MessageDlg("Merge all features in \"" + GetName() + "\"?", mtConfirmation, mbYesNo) == mrYes)
                MergeGroup();
            break;
        case fcDiscoverTables:
            if (const TDiscoverTablesHandler& discover = DiscoverTablesHandler()) {
                // Tables are discovered into the child classes if this class has a collection of
                // them, otherwise into the collection it stands in itself.
                TGeoFeatures* group = FChildFeatures ? FChildFeatures : dynamic_cast<TGeoFeatures*>(GetCollection());
                if (group) discover(group);
            }
            break;
        case fcSort:
            if (FChildFeatures) FChildFeatures->Sort();
            break;
        case fcRegenQueries:
        case fcRegenIndex: {
            const bool queries = Command == fcRegenQueries;
            // A single class is handled directly, without the busy display that is set up for
            // several.
            if (!several) {
                if (queries)
                    RegenQueries("");
                else
                    CreateGridIndex();
                break;
            }
            TBusyHandler& busy = BusyHandler();
            busy.Start(queries ? "Generating queries..." : "Creating spatial indexes...");
            TScopeGuard stop([&busy] { busy.Stop(); });
            for (TGeoFeature* f : selected) {
                // An abort is noticed only between classes, so the classes done so far keep their
                // new queries or index and the rest keep their old ones.
                if (busy.Aborted) break;
                if (queries)
                    f->RegenQueries("");
                else
                    f->CreateGridIndex();
            }
            break;
        }
        case fcDuplicate:
            // Does nothing for a class outside a TGeoFeatures collection. If a copy comes back,
            // its name is opened for editing at once.
            if (auto* list = dynamic_cast<TGeoFeatures*>(GetCollection()))
                if (TGeoFeature* copy = list->CopyFeature(this, std::string(), true)) copy->DesignEditText();
            break;
        case fcImportAll:
            if (FChildFeatures) FChildFeatures->ImportDlg(nullptr);
            break;
        case fcImportShapefile:
        case fcImportCSV:
        case fcExportShapefile:
        case fcExportCSV: {
            const TFeatureFileCommands& c = FeatureFileCommands();
            const auto& command = Command == fcImportShapefile   ? c.ImportShapefile
                                  : Command == fcImportCSV       ? c.ImportCSV
                                  : Command == fcExportShapefile ? c.ExportShapefile
                                                                 : c.ExportCSV;
            // The menu already disables an entry without a handler; the test here covers a command
            // that arrives in another way.
            if (command) command(*this);
            break;
        }
        case fcExportFile:
            if (TProject* project = Project()) {
                // The iterator lives on the stack, so the dialog must be done with it by the time
                // ExportDlg returns.
                TEntityIterator entities(this, true);
                project->ExportDlg(&entities);
            }
            break;
        case fcExportDatabase:
            // The same right as every other export of the class's features.
            if (!Project() || !Project()->CapabilitySupported(TCapability::capExport) || !Project()->AllowExport()) {
                ShowMessage("The security feature of this map indicates that exports are not allowed.");
                break;
            }
            if (const TDbExportDialogHandler& dialog = DbExportDialogHandler()) dialog(*this);
            break;
        case fcDbSync: DbSyncDlg(); break;
        case fcDbStore: DbStoreDlg(); break;
        default: break;
    }
}

// ---- dropping ----

bool TGeoFeature::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    if (Source.empty()) return false;
    const bool group = GetIsGroup();
    // CanAccept is not a const method, hence the cast; the test itself is meant to leave the class
    // as it is.
    auto* self = const_cast<TGeoFeature*>(this);
    // Only the first object decides that this is a drop of shapes. DragDrop therefore checks each
    // object again and skips those that are not shapes.
    if (AsChild && dynamic_cast<TShape*>(Source.front()))
        return !group && StoredFeatureType() == TFeatureType::ftLines;
    // Tested before the group cases, so a single style is welcome on groups and plain classes
    // alike.
    if (AsChild && Source.size() == 1 && dynamic_cast<TNewStyle*>(Source.front())) return true;
    if (!AsChild) {
        // A drop beside the class is a reordering: one other class of the same collection, and
        // only where a feature class is the parent.
        auto* sibling = Source.size() == 1 ? dynamic_cast<TGeoFeature*>(Source.front()) : nullptr;
        return sibling && sibling != this && sibling->GetCollection() == GetCollection() &&
               dynamic_cast<TGeoFeature*>(Parent());
    }
    if (!dynamic_cast<TCustomFeature*>(Source.front())) return false;
    if (Source.size() == 1) {
        auto* f = dynamic_cast<TCustomFeature*>(Source.front());
        // A group takes any single class but itself. A plain class asks CanAccept instead, which
        // also lets features that are no classes, such as queries, be considered.
        if (group) return dynamic_cast<TGeoFeature*>(f) && f != this;
        return f != this && self->CanAccept(f);
    }
    // With several objects, one that is no class, is this class or is not accepted refuses the
    // whole drop.
    for (TObject* obj : Source) {
        auto* f = dynamic_cast<TGeoFeature*>(obj);
        if (!f || f == this) return false;
        if (!group && !self->CanAccept(f)) return false;
    }
    return true;
}

void TGeoFeature::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    if (Source.empty()) return;
    if (!AsChild) {
        // The dropped class takes over the index of the one it was dropped on.
        if (auto* sibling = dynamic_cast<TGeoFeature*>(Source.front())) sibling->SetIndex(GetIndex());
        return;
    }
    if (dynamic_cast<TShape*>(Source.front())) {
        // Side by side along X: each shape starts one and a half widths right of the last.
        FShapeOffsetX = 0;
        for (TObject* obj : Source) {
            auto* shape = dynamic_cast<TShape*>(obj);
            if (!shape || !shape->Points()) continue;
            // Each shape becomes one entity, named after it and owned here only until the end of
            // its turn, so it has to be saved before then.
            std::unique_ptr<TEntity> entity(CreateEntity(shape->GetName()));
            TCoordList* points = entity ? entity->PointList() : nullptr;
            if (!points) continue;
            TLinesCoordList* outline = shape->Points();
            // An outline without a part table counts as one part holding all its points. With
            // parts starting at points 0 and 4 and 10 points in all, the loops copy 0 to 3, then 4
            // to 9.
            const int32_t parts = std::max<int32_t>(outline->PartCount(), 1);
            for (int32_t part = 0; part < parts; ++part) {
                const int32_t first = outline->PartCount() > 0 ? outline->GetPointIndex(part) : 0;
                const int32_t last = part + 1 < outline->PartCount() ? outline->GetPointIndex(part + 1)
                                                                      : outline->PointCount();
                points->BeginPart();
                for (int32_t i = first; i < last; ++i) {
                    const TDPoint p = outline->GetPoint(i);
                    points->PutXY(p.X + FShapeOffsetX, p.Y, 0);
                }
                points->EndPart();
            }
            entity->Save(true, false, false, true);
            if (!RTree()) entity->Index();
            const TDRect bounds = entity->GetBoundsRect();
            // The bounds already include the earlier shift, so the offset is a position and not a
            // step. A shape from 0 to 10 gives 10 + 15 = 25; the same shape again then lies from
            // 25 to 35 and gives 50.
            FShapeOffsetX = bounds.Right + 1.5 * (bounds.Right - bounds.Left);
        }
        return;
    }
    // Handled before the group test, so a style dropped on a group becomes its default and is not
    // passed on to the children.
    if (Source.size() == 1) {
        if (auto* style = dynamic_cast<TNewStyle*>(Source.front())) {
            SetDefaultStyle(style);
            return;
        }
    }
    if (!GetIsGroup()) {
        // FDragFeature is null for several sources or for one that is no class, which rules out
        // moving and merging. Both fields are what the three click methods below work from.
        FDragFeature = Source.size() == 1 ? dynamic_cast<TGeoFeature*>(Source.front()) : nullptr;
        FDragSource = Source;
        TPopupMenu menu;
        menu.Add(fcAddFeatures, "Add features");
        // Moving needs a single class from the same project; adding is open to the other sources
        // as well.
        menu.Add(fcMoveFeatures, "Move features", FDragFeature && FDragFeature->Project() == Project());
        if (FDragFeature && FDragFeature->TarvikClass() && FTarvikClass)
            menu.Add(fcMergeFeatures, "Merge features...");
        menu.Add(fcCancel, "Cancel");
        switch (ShowDesignMenu(menu)) {
            case fcAddFeatures: AddFeaturesClick(); break;
            case fcMoveFeatures: MoveFeaturesClick(); break;
            case fcMergeFeatures: MergeFeaturesClick(); break;
            default: break;
        }
        return;
    }
    // A group holds classes, not features, so no question is asked and its child collection takes
    // the drop.
    if (TTreeNode* node = DesignNodeField()) node->Expand(false);
    if (FChildFeatures) FChildFeatures->DragDrop(Source, AsChild);
}

void TGeoFeature::AddFeaturesClick() {
    // These answers are declared outside the loop and handed to every CopyEntities call, which can
    // change them, so a choice made for one source carries over to the next.
    TDupAction dup = TDupAction::dupAsk;
    files::TUserAction copyTables = files::uaAsk, changeProjection = files::uaAsk, copyImages = files::uaAsk,
                       overwriteImages = files::uaAsk;
    // A copy of the list, so the loop is not disturbed if FDragSource is set again while a dialog
    // is open.
    const std::vector<TObject*> source = FDragSource;
    for (TObject* obj : source) {
        auto* layer = dynamic_cast<TCustomFeature*>(obj);
        if (!layer) continue;
        // The export right matters only when features leave another project. A refusal ends the
        // command, but what earlier sources in the list have added stays.
        if (layer->Project() != Project() && layer->Project() &&
            !layer->Project()->CapabilitySupported(TCapability::capExport)) {
            ShowMessage("The security feature of this map indicates that exports are not allowed.");
            return;
        }
        if (auto* f = dynamic_cast<TGeoFeature*>(layer)) {
            // An unsuitable class is passed over without a message and the next source is tried.
            if (!CanAccept(f)) continue;
            CopyEntities(f, true, false, dup, copyTables, changeProjection, copyImages, overwriteImages);
            if (dup == TDupAction::dupCancel || copyTables == files::uaCancel || changeProjection == files::uaCancel)
                return;
        } else if (auto* q = dynamic_cast<TGeoQuery*>(layer)) {
            // Checked for each source in turn: once an earlier class or query in the same drop has
            // brought in features, a later query gets the message.
            if (IsEmpty())
                ExtractEntities(q);
            else
                ShowMessage("You cannot extract query features to a non-empty feature class.");
        }
    }
}

void TGeoFeature::MoveFeaturesClick() {
    if (!FDragFeature) return;
    TDupAction dup = TDupAction::dupAsk;
    files::TUserAction copyTables = files::uaAsk, changeProjection = files::uaAsk, copyImages = files::uaAsk,
                       overwriteImages = files::uaAsk;
    // The third argument is what differs from the call in AddFeaturesClick: true here, false when
    // features are only added.
    CopyEntities(FDragFeature, true, true, dup, copyTables, changeProjection, copyImages, overwriteImages);
}

void TGeoFeature::MergeFeaturesClick() {
    if (!FDragFeature || !FDragFeature->TarvikClass() || !FTarvikClass) return;
    // Without the window layer's dialog the command says so rather than merging with guessed
    // choices.
    const TMergeDialogHandler& ask = MergeDialogHandler();
    if (!ask) {
        ShowMessage("Merging features needs the merge dialog, which is not available.");
        return;
    }
    TMergeChoices choices;
    // These two can be chosen for any class; the attribute table can only add to them.
    choices.MatchFields = {"FeatureId", "Key1"};
    // The indexed columns of the attribute table after its first (the key) can match too.
    if (TSQLTable* table = FTarvikClass->GetAttributeTable()) {
        bool first = true;
        for (int i = 0; i < table->Columns->Count(); ++i) {
            const TSQLColumn* column = (*table->Columns)[i];
            // Columns without an index are skipped before first is looked at, so first stands for
            // the first indexed column. With ID, Name and Code indexed, Name and Code are added.
            if (!column->Indexed) continue;
            if (!first) choices.MatchFields.push_back(column->Name);
            first = false;
        }
    }
    // The dialog fills in choices; if it is declined, neither class has been touched.
    if (!ask(choices)) return;
    // The features go from the dragged class into this one, the drop target.
    FDragFeature->TarvikClass()->MergeTo(FTarvikClass, choices.MatchField, choices.AddNew, choices.ForceOrigId,
                                         choices.MergeAttribs, choices.AddAttrCols, choices.DeleteUnmatched, nullptr,
                                         nullptr);
}

// ---- the collection of classes ----

void TGeoFeatures::LoadNodes(TTreeNode* Parent) {
    // The base puts the nodes in first, since sorting can only order what is already there.
    TCustomFeatures::LoadNodes(Parent);
    if (!Parent) return;
    // A class's own node keeps its two fixed children first.
    if (dynamic_cast<TGeoFeature*>(Parent->Data())) return;
    SortNodesByText(Parent);
}

void TGeoFeatures::LoadItems() {
    TListView* view = DesignListView();
    // The old rows go before the base adds the new ones; otherwise each reload would list the
    // classes again.
    if (view) view->Clear();
    TCustomFeatures::LoadItems();
    // The whole list can be sorted here, as this method adds no fixed rows that must stay on top,
    // unlike the one of a single class.
    if (view) SortItemsByCaption(*view);
}

}  // namespace tarvik
