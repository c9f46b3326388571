// The wrappers behind the automation interfaces. Each holds one object of the engine and
// forwards to it. Object and collection wrappers keep a reference on what they wrap, so its
// memory lives as long as they do; every call first checks that the object was not deleted and
// that its project is still open, and fails with a message otherwise.
#pragma once

#include "automation/AutomationApi.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {
class TCoordList;
class TDrawTarget;
class TEntities;
class TEntity;
class TEntityIterator;
class TGeoFeature;
class TGeoQuery;
class TGeoQueries;
class TMapDatabase;
class TMapDatabases;
class TMapModules;
class TMapTable;
class TMapTables;
class TReport;
class TReports;
class TGeoFeatures;
class TDisplay;
class TDisplays;
class TMapObject;
class TMapObjects;
class TMapView;
class TNewStyle;
class TNewStyles;
class TSelection;
class TSelections;
class TTag;
class TTags;
class TMapViews;
class TObject;
class TProject;
class TProjectObject;
}  // namespace tarvik

namespace tarvik::automation {

// Reference counting shared by every wrapper.
template <class I>
class TAutoObject : public I {
public:
    void AddRef() override { ++FRefCount; }
    void Release() override {
        if (--FRefCount == 0) delete this;
    }

private:
    int32_t FRefCount = 0;
};

// What a wrapper needs to know whether its object still belongs to an open project: the
// project it had when wrapped.
bool ProjectIsOpen(const TProject* Project);

// A list of a project (views, displays, databases, selections, tags...): referenced while
// wrapped, refused once its project closed. TList is reference counted.
template <class I, class TList>
class TXProjectList : public TAutoObject<I> {
public:
    explicit TXProjectList(TList* List) : TXProjectList(List, List->Project()) {}
    TXProjectList(TList* List, TProject* Project) : FList(List), FProject(Project) { FList->Reference(); }
    ~TXProjectList() override { FList->Release(); }

protected:
    TList* Live() const {
        if (FProject && !ProjectIsOpen(FProject)) throw EAutomationError("The project of the object was closed");
        return FList;
    }
    TList* FList;
    TProject* FProject;
};

// Refuses an index outside a collection of Count items.
void CheckItemIndex(int32_t Index, int32_t Count);

// The IMapObject members over a project object, shared by every object wrapper.
template <class I>
class TXMapObjectOf : public TAutoObject<I> {
public:
    // Takes a reference on Object (Adopt: takes over the caller's one instead). Objects that
    // are not project objects (selections, tags) name the project they belong to.
    TXMapObjectOf(TMapObject* Object, bool Adopt, TProject* Project = nullptr);
    ~TXMapObjectOf() override;

    std::string GetName() override;
    void SetName(const std::string& Value) override;
    TAutoPtr<IMapObject> Parent() override;
    TAutoPtr<IProject> Project() override;
    bool HasParent(const std::string& Name) override;
    int32_t InternalObject() override;
    void Delete() override;
    std::string Path() override;
    void Assign_(IMapObject* Value) override;

protected:
    // The wrapped object, or EAutomationError when it was deleted or its project closed.
    TMapObject* Live() const;

    TMapObject* FMapObject = nullptr;
    int32_t FHandle = 0;
    // The project the object belonged to when wrapped; objects that do not register with their
    // project (entities) get it from their class.
    TProject* FProject = nullptr;
    bool FRegistered = false;
};

extern template class TXMapObjectOf<IMapObject>;
extern template class TXMapObjectOf<IFeature>;
extern template class TXMapObjectOf<IEntity>;
extern template class TXMapObjectOf<IView>;
extern template class TXMapObjectOf<IDisplay>;
extern template class TXMapObjectOf<IMapDatabase>;
extern template class TXMapObjectOf<IMapTable>;
extern template class TXMapObjectOf<IReport>;
extern template class TXMapObjectOf<ISelection>;
extern template class TXMapObjectOf<ITag>;
extern template class TXMapObjectOf<IStyle>;
extern template class TXMapObjectOf<IQuery>;

class TXMapObject final : public TXMapObjectOf<IMapObject> {
public:
    explicit TXMapObject(TMapObject* Object) : TXMapObjectOf(Object, false) {}
    const char* InterfaceName() const override { return "IMapObject"; }
};

// Wrappers handed out by the rest of the system and by the members.
TAutoPtr<IMapObject> WrapMapObject(TProjectObject* Object);
TAutoPtr<IFeatures> WrapFeatures(TGeoFeatures* Features);
TAutoPtr<IFeature> WrapFeature(TGeoFeature* Feature);
// Takes over the caller's reference on Entity (null gives null).
TAutoPtr<IEntity> AdoptEntity(TEntity* Entity);
// Owns: the set is freed with the wrapper.
TAutoPtr<IEntities2> WrapEntities2(std::unique_ptr<TEntities> Entities);
TAutoPtr<IEntities> WrapEntities(std::unique_ptr<TEntities> Entities);
// Borrows: the set stays its owner's (a selection set's entities).
TAutoPtr<IEntities> WrapBorrowedEntities(TEntities* Entities);
TAutoPtr<IEntities2> WrapBorrowedEntities2(TEntities* Entities);
// A coordinate list that belongs to an entity (the wrapper keeps the entity alive).
TAutoPtr<IPointList> WrapEntityPointList(TEntity* Owner, TCoordList* List);
// A coordinate list that belongs to the wrapper.
TAutoPtr<IPointList> WrapOwnedPointList(std::unique_ptr<TCoordList> List);

// The selections and tags of a map surface (not owned: the surface keeps them), the project
// they belong to given.
TAutoPtr<ISelections> WrapSelections(TSelections* Selections, TProject* Project);
TAutoPtr<ISelection> WrapSelection(TSelection* Selection, TProject* Project);
TAutoPtr<ITags> WrapTags(TTags* Tags, TProject* Project);
TAutoPtr<ITag> WrapTag(TTag* Tag, TProject* Project);
TAutoPtr<IStyles> WrapStyles(TNewStyles* Styles);
TAutoPtr<IStyle> WrapStyle(TNewStyle* Style);
TDisplay* DisplayOf(IMapObject* Value);
TGeoQuery* QueryOf(IMapObject* Value);
TAutoPtr<IQuery> WrapQuery(TGeoQuery* Query);
TAutoPtr<IQueries> WrapQueries(TGeoQueries* Queries);
TNewStyle* StyleOf(IMapObject* Value);

TAutoPtr<IViews> WrapViews(TMapViews* Views);
TAutoPtr<IView> WrapView(TMapView* View);
TAutoPtr<IDisplays> WrapDisplays(TDisplays* Displays);
TAutoPtr<IDisplay> WrapDisplay(TDisplay* Display);

// The project's coordinate system (kept alive with the project's reference to it).
TAutoPtr<IProjection> WrapProjection(TProject* Project);
TAutoPtr<IProgressTimer> WrapProgressTimer();

// The application object; it works on the one list of open projects.
TAutoPtr<IApplication> NewApplication();
// A map over a bare draw target (not owned: the caller keeps it alive while the map is used).
TAutoPtr<IMap> WrapMap(TDrawTarget* DrawTarget);
TAutoPtr<IProjects> WrapProjects();
// Holds a reference on the project; fails once the project left the list of open projects.
TAutoPtr<IProject> WrapProject(TProject* Project);
TAutoPtr<IMapDatabases> WrapMapDatabases(TMapDatabases* Databases);
TAutoPtr<IMapDatabase> WrapMapDatabase(TMapDatabase* Database);
TAutoPtr<IMapTable> WrapMapTable(TMapTable* Table);
TAutoPtr<IMapTables> WrapMapTables(TMapTables* Tables);
TAutoPtr<IModules> WrapModules(TMapModules* Modules);
TAutoPtr<IReports> WrapReports(TReports* Reports);
TAutoPtr<IReport> WrapReport(TReport* Report);

// The engine object behind an interface passed in, found through the handle table and checked
// for its kind; null stays null.
TGeoFeature* FeatureOf(IMapObject* Value);
TMapView* ViewOf(IMapObject* Value);
TEntity* EntityOf(IMapObject* Value);
TCoordList* PointListOf(IPointList* Value);

}  // namespace tarvik::automation
