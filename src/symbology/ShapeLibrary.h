// Shape collections and the tree of named shape groups they file their shapes under. Each
// project owns one collection; one global collection without a project holds the built-in
// shapes, which (like their groups) have negative ids and are loaded from the program's own
// shape library on first use. A reference by id looks a negative id up in the global
// collection and any other id in the project's own.
//
// A shape belongs to a group when its GroupId is the group's id or the id of any group below
// it. When a collection is written, its Groups go first (under "<path>.Groups"), then the
// shapes as its items.
#pragma once

#include "project/ProjectObject.h"
#include "symbology/VectorShape.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class TGeoFeature;
class TShapes;
class TShapeGroups;

class TShapeGroup : public TProjectObject {
    TARVIK_CLASS(TShapeGroup)
public:
    using TProjectObject::TProjectObject;
    ~TShapeGroup() override;
    void InitDefaults() override;

    TShapeGroups* ChildGroups() const { return FChildGroups; }
    // The shape collection at the root of the group's tree.
    TShapes* Shapes() const;
    // True when AGroupId is this group's id or that of a group below it.
    bool Contains(int32_t AGroupId);
    // The group of that id among this group and the groups below it; null when absent.
    TShapeGroup* FindGroup(int32_t AGroupId);
    // The shapes of the root collection that belong to this group, in collection order.
    std::vector<TShape*> GroupShapes();
    // Frees the group with its sub-groups after giving every shape of the project's collection
    // that belongs to it the parent group's id (0 when the parent is no group).
    void DeleteGroup();
    // Asks "Delete group "<name>"?" with the note that shapes are kept, then DeleteGroup on Yes.
    // True when the group was deleted.
    bool DeleteGroupDlg();
    // Dropping shapes on the group: shapes of the same project move into it; any other shape is
    // copied into the project's collection as a member of the group. False when Shapes holds
    // something that is no shape (or nothing).
    bool DropShapes(const std::vector<TObject*>& Shapes);

    // ---- design window (ShapeDesign.cpp) ----
    TTreeNode* MakeNode(TTreeNode* Parent) override;
    void LoadNodes(TTreeNode* Parent) override;
    // The shapes of the group, built-in ones first, sorted by name.
    void LoadItems() override;
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override { DropShapes(Source); }

private:
    TShapeGroups* FChildGroups = nullptr;
};

class TShapeGroups : public TProjectObjects {
    TARVIK_CLASS(TShapeGroups)
public:
    TShapeGroups(TMapObject* Parent, TCollectionItemClass ItemClass);
    TShapeGroups(TMapObjects* Parent, TCollectionItemClass ItemClass);
    void InitDefaults() override;

    TShapeGroup* GetItem(int Index) const { return static_cast<TShapeGroup*>(TProjectObjects::GetItem(Index)); }
    TShapeGroup* Add() { return AddItemAs<TShapeGroup>(); }
    // True when any group of the collection contains AGroupId, checked in order.
    bool Contains(int32_t AGroupId);
    TShapeGroup* FindGroup(int32_t AGroupId);
    // The shape collection at the root of the tree: the parent itself when it is one, else the
    // Shapes of the parent group.
    TShapes* Shapes() const { return FShapes; }

private:
    TShapes* FShapes = nullptr;
};

class TShapes : public TProjectObjects {
    TARVIK_CLASS(TShapes)
public:
    // The collection of Project, or the global one when Project is null.
    static TShapes* CreateMain(TProject* Project);
    explicit TShapes(TProject* Project);
    TShapes();
    ~TShapes() override;
    void InitDefaults() override;

    TShapeGroups* Groups() const { return FGroups; }
    TShape* GetItem(int Index) const { return static_cast<TShape*>(TProjectObjects::GetItem(Index)); }
    // A new shape with the next id.
    TShape* Add() { return AddItemAs<TShape>(); }
    // First shape of that id; the global collection loads the built-in shapes first when empty.
    TShape* GetById(int32_t Id);
    // First shape whose name equals Name exactly (case-sensitive); loads like GetById.
    TShape* GetByName(std::string_view Name);

    // Adds the shapes of a shape text file; a file that does not exist adds nothing. An error
    // stops the import with the message "Invalid line encountered (<line>) in file <name>"
    // and the reason; the shapes read before stay.
    void ImportText(const std::string& FileName);
    // Asks for a shape text file ("Import shapes"), then ImportText.
    void ImportTextDlg();
    // One shape per entity of Feature (in its iteration order), named by the entity's key, its
    // points centred on the origin and scaled to span 20 units in the larger direction
    // (ShapeFeatures.cpp). An error of the class stops it with the shapes made so far kept.
    void ImportFeature(TGeoFeature* Feature);
    // Every shape as a new entity of Feature keyed by its name, each part moved right by a
    // running offset that grows by 1.5 shape widths.
    void ExportFeature(TGeoFeature* Feature);
    // The feature-class picker of the project (see SetShapeFeaturePicker), then the above.
    void ImportFeatureDlg();
    void ExportFeatureDlg();
    // Dropping shapes on the collection: shapes of this collection stay; any other shape is
    // copied in as a new shape. False when Shapes holds something that is no shape (or nothing).
    bool DropShapes(const std::vector<TObject*>& Shapes);
    // A new shape of this collection with the name, group, hot spot and points of Source.
    TShape* CopyShape(TShape* Source);
    // Source copied in as "Copy of <name>" (how a built-in shape becomes a project's own).
    TShape* DuplicateShape(TShape* Source);
    // Frees the shapes among Selected: one without a question, several after "Delete selected
    // shapes ?" is answered Yes, inside one update bracket. True when any was freed.
    static bool DeleteShapes(const std::vector<TObject*>& Selected);
    bool IsGlobal() const;

    // ---- design window (ShapeDesign.cpp) ----
    // The built-in groups (as far as the library is loaded), then the project's own.
    void LoadNodes(TTreeNode* Parent) override;
    // Every built-in shape, then the project's, sorted by name.
    void LoadItems() override;
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override { DropShapes(Source); }

private:
    TShapeGroups* FGroups = nullptr;
};

// Picks a feature class of Project for the shape import and export; null when cancelled.
// Installed by the dialog layer; without one the dialogs do nothing.
using TShapeFeaturePicker = std::function<TGeoFeature*(TProject* Project, const std::string& Caption)>;
void SetShapeFeaturePicker(TShapeFeaturePicker Picker);

// The global collection of built-in shapes (empty until first use).
TShapes& DefShapes();
// The shape a style element refers to: a negative id among the built-in shapes, any other in
// Project's own (null without a project or when absent).
TShape* ShapeById(TProject* Project, int32_t Id);
// Fills Shapes with the program's built-in shapes and groups.
void LoadDefaultShapes(TShapes& Shapes);
// Reads a shape library text (the form of the built-in library) into Shapes: lines
// "group <id> <parent id> <name>", "shape <id> <group id> <name>" and, after a shape, one line
// "part x y x y ..." per part; blank lines and lines starting with ";" are skipped. Raises
// EMapError naming the line on anything else.
void ReadShapeLibrary(TShapes& Shapes, std::string_view Text);

}  // namespace tarvik
