// One level of a project's feature-class tree: the project's top-level classes or the child
// classes of one class. It creates classes and places them in the project database's class
// tree, finds classes and queries by id, name, path and database class id, brackets bulk
// changes in a database transaction, and matches the classes read from the project file with
// the classes stored in the project database.
//
// What must stay true:
// - in a database-store project every class made here has a database class, or the creation
//   fails and the bracket rolls the database back;
// - a name made here never meets an attribute table left behind by another class;
// - brackets nest as the connection's transactions nest: only the outermost reaches the
//   database, and a cancelled one rolls back.
#pragma once

#include "core/Files.h"
#include "features/CustomFeatures.h"

#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;

class TCustomProjection;
class TFeatureClass;
class TGeoFeature;
class TMapTable;
class TProject;
class TSelections;
class TSQLClasses;
class TStorage;

class TGeoFeatures : public TCustomFeatures {
    TARVIK_CLASS(TGeoFeatures)
public:
    // The project's top level.
    explicit TGeoFeatures(TProject* Project);
    // The child classes of a feature class.
    explicit TGeoFeatures(TMapObject* Parent);
    using TCustomFeatures::TCustomFeatures;

    TGeoFeature* GetItem(int Index) const;
    // A new, unnamed class without a database class.
    TGeoFeature* Add();
    TGeoFeature* New(const std::string& Name, TFeatureType FeatureType, bool Temporary, TObject* Style);
    TGeoFeature* New(const std::string& Name, TFeatureTypes5 AllowedTypes, TObject* DefaultStyle);
    TGeoFeature* New(const std::string& Name, TGeoFeature* LikeFeature);
    TGeoFeature* NewGroup(const std::string& Name, bool Temporary);
    // The class object of an existing database class (its name kept as it is).
    TGeoFeature* NewFromDb(TFeatureClass* AClass);
    // ---- copies of whole classes (symbology/FeatureCollectionCopies.cpp) ----
    // Every class of Features with its entities.
    void CopyFeatures(TGeoFeatures* Features);
    TGeoFeature* CopyFeature(TGeoFeature* Feature, const std::string& AsName, bool WithEntities);
    // DupAction1 answers "copy into the class of the same name?", DupAction2 the duplicate
    // entities; both are kept for the caller's next call.
    TGeoFeature* CopyFeature(TGeoFeature* Feature, const std::string& AsName, bool WithEntities,
                             files::TUserAction& DupAction1, TDupAction& DupAction2);
    // The design tree's drop of feature classes and thematic queries onto the collection.
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override;
    // The design tree lists the classes by name (symbology/GeoFeatureDesign.cpp).
    void LoadNodes(TTreeNode* Parent) override;
    void LoadItems() override;

    // ---- lookups (names ignore case) ----
    TCustomFeature* GetById(int32_t Id) const override;
    TGeoFeature* GetGeoFeatureById(int32_t Id) const;
    // The linked table with id TableId of a class of this level or below, in order: of a class
    // kept in the project database its features table (id 1) or its attribute table, then its
    // detail tables (each before its own detail tables), then its child classes. Null: none.
    TMapTable* FindTable(int32_t TableId) const;
    TCustomFeature* GetGeoQueryById(int32_t Id) const;
    TGeoFeature* GetByName(const std::string& Name, bool Recurse) const;
    TGeoFeature* GetByPath(const std::string& Path) const;
    TGeoFeature* GetByFeatureClassId(int32_t AFeatureClassId, bool Recurse) const;

    // ---- the whole project ----
    bool IsEmpty();
    void RecalcBounds();
    void ResetBounds();
    void ClearIndexes(bool DeleteStorage) override;
    void CollectDetailTables(std::vector<TObject*>& List) const;
    // The top level: the project's own collection.
    bool IsTopLevel() const;
    // Whether the project keeps its classes in the project database (map version above 3.999).
    bool DatabaseStore() const;

    // ---- brackets with a transaction of the project database ----
    void BeginUpdate() override;
    void EndUpdate() override;
    void CancelUpdate(bool ModifyProject) override;

    // ---- matching with the project database ----
    // Classes of this level are matched with Classes by class id: matched ones take the
    // database name, missing ones are made (NewFromDb), unmatched ones are freed; each class is
    // bound and its children matched in turn.
    void SyncFeatureClasses(TSQLClasses& Classes);
    // One database class per class of this level, below ParentClass, nested like them.
    void CreateDbFeatureClasses(TFeatureClass* ParentClass);

    // ---- spatial indexes and queries of the whole project ----
    void RegenIndexes();
    void RegenQueries();
    void RegenParamQueries(const std::vector<TObject*>& Params);
    void RecalcMetrics();
    void DropGrid();
    void FlushGrid(bool FreeMem);
    // Older projects below map version 1.599: every grid rewritten into a fresh grid store.
    void OptimizeGrid();
    void CheckIslands();
    void ReleaseGridStreams();
    void ResetStorageHandles();
    void ResetEntityHandles();

    // ---- the older store's directories (block 0 of each store) ----
    void LoadEntityHandles();
    void LoadAttributeHandles();
    void LoadGridHandles();
    // Each class's data saved into Storage and the directory written into its block 0;
    // EMapError "Cannot use first storage block" when block 0 holds other data.
    void SaveEntityHandles(TStorage& Storage);
    void SaveAttributeHandles(TStorage& Storage);
    void SaveGridHandles(TStorage& Storage);
    // Compacts the entity and attribute stores: deleted and empty entities go, the rest are
    // renumbered 1, 2, 3 ... per class. An abort leaves the project's stores untouched.
    void PackEntities();
    // Memory of every feature class of the project and of its entity-handle table.
    int32_t EntityOverhead() const;
    // Purges the rows flagged deleted (top level of a database-store project only).
    void Vacuum();
    void Empty() override;

    // Every feature class of the project (groups only in a database-store project), and every
    // class and query of the project.
    std::vector<TGeoFeature*> AllGeoFeaturesOfProject() const;
    // Asks for GIS files and imports them through the importers registered per extension:
    // importers of whole lists once with their files, the others once per file; files of
    // other extensions are ignored.
    void ImportDlg(TDrawTarget* DrawTarget);
    std::vector<TCustomFeature*> AllFeaturesOfProject() const;

    // ---- transforms of a selection, whatever the classes (drawing/SelectionTransforms.cpp) ----
    void TranslateSelections(TSelections& Selections, const TDPoint& FromCoord, const TDPoint& ToCoord);
    void FlipSelections(TSelections& Selections, bool FlipX, bool FlipY, bool SwitchXY);
    void RotateSelections(TSelections& Selections, const TDPoint& CenterCoord, double Angle);
    void ScaleSelections(TSelections& Selections, const TDPoint& CenterCoord, double XFactor, double YFactor);
    void ScaleSelections(TSelections& Selections, double XFactor, double YFactor);
    void ScaleSelections(TSelections& Selections, const TDPoint& CenterCoord, const TDPoint& FromCoord,
                         const TDPoint& ToCoord, double Angle, double CosAngle, double SinAngle);
    void ScaleSelections(TSelections& Selections, const TDPoint& FromCoord, const TDPoint& ToCoord, double Angle,
                         double CosAngle, double SinAngle);
    void TransformSelections(TSelections& Selections, double Rotation, const TDPoint& TranslateFrom,
                             const TDPoint& TranslateTo, const TDPoint& ScaleFix, const TDPoint& ScaleFrom,
                             const TDPoint& ScaleTo);
    // Estimates a transformation from the control vectors and fixed points of the group
    // "Transformation" (made when missing); the residual of the fit in map units.
    double GetTransformationParams(bool DoTranslate, bool DoStretch, bool DoRotate, bool DoSkew, bool UpdateVectors,
                                   double& Rotation, double& XAngle, double& YAngle, TDPoint& TranslateFrom,
                                   TDPoint& TranslateTo, TDPoint& ScaleFix, TDPoint& ScaleFrom, TDPoint& ScaleTo);
    // FromFeature copied into the item of its name (made like it when missing or unfit).
    void TransformCopy(TGeoFeature* FromFeature, bool Add, bool Move, double A, double B, double C, double D,
                       double E, double F, TDupAction DupAction);

    // ---- coordinate systems (Reprojection.cpp) ----
    // Every coordinate of every class from one system to the other in one update bracket:
    // reprojected, or only converted between units when one system is flat. True only when
    // every class was converted and committed; an abort or an error rolls all of it back.
    bool ChangeProjection(TCustomProjection* FromProjection, TCustomProjection* ToProjection);
    // Every point projected into Projection and back; the report of the errors in degrees, and
    // the count of the points Projection cannot take with the first features that hold them.
    std::string TestProjectionReport(TCustomProjection* Projection);
    // The report in a message box.
    void TestProjection(TCustomProjection* Projection);

    // The database class that a class of this level belongs under (null without a database).
    TFeatureClass* ParentDbClass() const;

private:
    // Step 2 of New: the first free name.
    std::string FreeName(const std::string& Name, const TGeoFeature* Item) const;
    void CreateDbClass(TGeoFeature* Feature);
    class TTarvikSQLite* Database() const;
    // Block 0 of Storage holding (id, layout handle) for every class and query with a layout.
    static void WriteGridDirectory(TStorage& Storage, const std::vector<TCustomFeature*>& Features);

    // Brackets of this level that hold a transaction of the project database.
    int32_t FTransactions = 0;
};

// The linked table with id TableId in Project: among the feature classes' tables first, then
// among the master tables; null when there is none.
TMapTable* FindProjectTable(TProject* Project, int32_t TableId);

}  // namespace tarvik
