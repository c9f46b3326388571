// The object model that plug-ins and scripts drive the application through. This header is all
// a plug-in author compiles against: it needs nothing but the C++ standard library.
//
// Every object is reference counted (AddRef/Release; TAutoPtr does it for you) and is a thin
// wrapper of one object of the running application. Each call that returns an object returns a
// new wrapper; lookups that find nothing return null. A call that cannot be carried out throws
// an exception derived from std::exception whose what() is the message: EAutomationError for
// what the object model refuses itself (an index outside the list, an object of the wrong kind,
// an object that was deleted or whose project was closed), another one for an error of the
// application (a class that does not accept an entity's kind, a database error).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace tarvik::automation {

class EAutomationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value of any plain kind; the empty alternative is Null.
using TPlainValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

class IAutoObject {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // The interface's name ("IFeature", ...), which the dispatch tables are keyed by.
    virtual const char* InterfaceName() const = 0;

protected:
    virtual ~IAutoObject() = default;
};

// An owning pointer that holds one reference.
template <class T>
class TAutoPtr {
public:
    TAutoPtr() = default;
    TAutoPtr(std::nullptr_t) {}
    // Takes over a reference the caller already holds.
    static TAutoPtr Adopt(T* p) {
        TAutoPtr r;
        r.FPtr = p;
        return r;
    }
    explicit TAutoPtr(T* p) : FPtr(p) {
        if (FPtr) FPtr->AddRef();
    }
    TAutoPtr(const TAutoPtr& o) : FPtr(o.FPtr) {
        if (FPtr) FPtr->AddRef();
    }
    TAutoPtr(TAutoPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
    template <class U>
    TAutoPtr(TAutoPtr<U> o) : FPtr(o.Detach()) {}
    ~TAutoPtr() {
        if (FPtr) FPtr->Release();
    }
    TAutoPtr& operator=(TAutoPtr o) {
        std::swap(FPtr, o.FPtr);
        return *this;
    }
    T* operator->() const { return FPtr; }
    T* Get() const { return FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    T* Detach() { return std::exchange(FPtr, nullptr); }

private:
    T* FPtr = nullptr;
};

class IMapObject;
class IMapObjects;
class IProject;
class IFeatures;
class IFeature;
class IEntity;
class IEntities;
class IEntities2;
class IPointList;
class IStyle;
class IViews;
class IView;
class IDisplays;
class IDisplay;
class IApplication;
class IMap;
class IProjects;
class IMapDatabases;
class IMapDatabase;
class IMapTable;
class IMapTables;
class IModules;
class IReports;
class IReport;
class IProjection;
class IProgressTimer;
class ISelections;
class ISelection;
class IQuery;
class IQueries;
class ITags;
class ITag;
class IStyles;
class IStyle;

class IMapObject : public IAutoObject {
public:
    virtual std::string GetName() = 0;
    virtual void SetName(const std::string& Value) = 0;
    // The parent when it is an object of a project, else null.
    virtual TAutoPtr<IMapObject> Parent() = 0;
    // The object's project.
    virtual TAutoPtr<IProject> Project() = 0;
    virtual bool HasParent(const std::string& Name) = 0;
    // A handle of the wrapped object: equal for two wrappers of one object, valid while a
    // wrapper of the object lives. Objects passed back are found by it, never by address.
    virtual int32_t InternalObject() = 0;
    // Removes the object; every wrapper of it fails from then on. Harmless when repeated.
    virtual void Delete() = 0;
    virtual std::string Path() = 0;
    virtual void Assign_(IMapObject* Value) = 0;
};

class IMapObjects : public IAutoObject {
public:
    virtual int32_t Count() = 0;
    virtual int32_t InternalObject() = 0;
};

class IFeatures : public IAutoObject {
public:
    virtual TAutoPtr<IFeature> GetByName(const std::string& Name) = 0;
    virtual int32_t Count() = 0;
    virtual TAutoPtr<IFeature> Items(int32_t Index) = 0;
    virtual TAutoPtr<IFeature> Add() = 0;
    virtual TAutoPtr<IFeature> New(const std::string& Name, int32_t FeatureType) = 0;
    virtual TAutoPtr<IFeature> NewGroup(const std::string& Name) = 0;
    // Regenerates the project's queries that use the comma-separated user parameters.
    virtual void RegenParamQueries(const std::string& Params) = 0;
};

class IFeature : public IMapObject {
public:
    virtual bool GetIsGroup() = 0;
    virtual void SetIsGroup(bool Value) = 0;
    virtual int32_t GetFeatureType() = 0;
    virtual void SetFeatureType(int32_t Value) = 0;
    virtual TAutoPtr<IFeatures> ChildFeatures() = 0;
    virtual TAutoPtr<IEntity> GetEntityAt(double X, double Y, double Buffer) = 0;
    virtual void Print(IMapObject* Display, const std::string& PageTitle, double Scale, double Overlap) = 0;
    // Re-files the entities of the comma-separated keys in the class's queries after a change
    // of ChangedTable (ChangedFields: comma-separated, empty for none). UpdateQueries2 is the same.
    virtual void UpdateQueries(const std::string& KeyList, const std::string& ChangedTable,
                               const std::string& ChangedFields) = 0;
    virtual void UpdateQueries2(const std::string& Keys, const std::string& ChangedTable,
                                const std::string& ChangedFields) = 0;
    virtual TAutoPtr<IEntities2> GetEntitiesNear(IPointList* PointList, double Buffer, bool ClosestOne) = 0;
    virtual TAutoPtr<IEntity> FirstEntity() = 0;
    virtual TAutoPtr<IEntity> NextEntity() = 0;
    virtual int32_t EntityCount() = 0;
    virtual TAutoPtr<IEntity> GetEntity(const std::string& Key) = 0;
    virtual void Empty() = 0;
    virtual TAutoPtr<IEntity> CreateEntity(const std::string& Key) = 0;
    virtual void RegenIndex() = 0;
    virtual void RegenQueries() = 0;
    virtual TAutoPtr<IEntities2> GetEntitiesAt(double X, double Y, double Buffer) = 0;
    virtual std::string GetUniqueKey(const std::string& Prefix) = 0;
    virtual TAutoPtr<IEntity> GetEntity2(int64_t FeatureId) = 0;
    virtual TAutoPtr<IQueries> Queries() = 0;
    virtual TAutoPtr<IMapTables> DetailTables() = 0;
    // The detail table of that name; null when none.
    virtual TAutoPtr<IMapTable> GetTable(const std::string& Name) = 0;
    // The query of that name, child queries of groups included; null when none.
    virtual TAutoPtr<IQuery> GetQuery(const std::string& Name) = 0;
    virtual TAutoPtr<IStyle> GetDefaultStyle() = 0;
    virtual void SetDefaultStyle(IStyle* Value) = 0;
    // The value of Field in the row of the detail table Table for Key; Null when there is no
    // such table, column or row, or the value is Null.
    virtual TPlainValue GetLinkedValue(const std::string& Key, const std::string& Table, const std::string& Field) = 0;
};

class IEntity : public IMapObject {
public:
    virtual std::string GetKey() = 0;
    virtual void SetKey(const std::string& Value) = 0;
    virtual TAutoPtr<IFeature> Feature() = 0;
    virtual double MinX() = 0;
    virtual double MinY() = 0;
    virtual double MaxX() = 0;
    virtual double MaxY() = 0;
    virtual int64_t Id() = 0;
    virtual void UpdateQueries() = 0;
    virtual TAutoPtr<IPointList> PointList() = 0;
    virtual void UpdateQueries2(const std::string& ChangedData) = 0;
    virtual void UnIndex() = 0;
    virtual void Save() = 0;
    virtual void Index() = 0;
    virtual void CopyTo(IFeature* Feature) = 0;
    virtual void MoveTo(IFeature* Feature) = 0;
    virtual void DeleteEntity() = 0;
    virtual void CopyToKey(IFeature* Feature, const std::string& Key, bool Append) = 0;
};

// IEntities and IEntities2 have the same members (their dispatch numbers differ).
class IEntities : public IAutoObject {
public:
    virtual TAutoPtr<IEntity> First() = 0;
    virtual TAutoPtr<IEntity> Next() = 0;
    virtual void AddEntity(IEntity* Entity) = 0;
    virtual void AddEntities(IEntities* Entities) = 0;
    virtual int32_t Count() = 0;
    virtual void Clear() = 0;
    virtual void Intersect(IEntities* Entities) = 0;
    virtual TAutoPtr<IEntity> FindNearest(IPointList* PointList) = 0;
    virtual void CopyTo(IFeature* Feature) = 0;
    virtual void MoveTo(IFeature* Feature) = 0;
};

class IEntities2 : public IEntities {};

class IPointList : public IAutoObject {
public:
    virtual int32_t PointCount() = 0;
    virtual double CalcArea() = 0;
    virtual double CalcPerimeter() = 0;
    virtual int32_t InternalObject() = 0;
    virtual void Clear() = 0;
    virtual void PutPoint(double X, double Y) = 0;
    virtual void BeginPart() = 0;
    virtual void EndPart() = 0;
    // End the current ring as an island or an outer ring; area lists only.
    virtual void EndIsland() = 0;
    virtual void EndNonIsland() = 0;
    // Text lists only (empty, or no effect, otherwise).
    virtual std::string GetText(int32_t Idx) = 0;
    virtual void SetText(int32_t Idx, const std::string& Value) = 0;
    // Symbol lists only (0, or no effect, otherwise).
    virtual double GetAngle(int32_t Idx) = 0;
    virtual void SetAngle(int32_t Idx, double Value) = 0;
    virtual void PutText(double X, double Y, double Angle, const std::string& Text) = 0;
    virtual void GetCentroid(double& X, double& Y) = 0;
    virtual void GetPoint(int32_t Idx, double& X, double& Y) = 0;
    virtual double GetPointX(int32_t Idx) = 0;
    virtual double GetPointY(int32_t Idx) = 0;
    virtual void SetPointX(int32_t Idx, double Value) = 0;
    virtual void SetPointY(int32_t Idx, double Value) = 0;
    virtual void AddPoints(IPointList* Points) = 0;
    // Area with area: their union; lines with lines: the other's points appended and the parts
    // joined; other pairs: no effect.
    virtual void Union(IPointList* PtList) = 0;
    // An area list cut by a lines list: the piece cut off (this list keeps the other); null for
    // other pairs or when the division does not cut the area in two. Lists handed back are
    // their wrappers' own.
    virtual TAutoPtr<IPointList> Subdivide(IPointList* Divider) = 0;
    // Lines lists only: the part from the point on, cut off this list; null when nothing is.
    virtual TAutoPtr<IPointList> SplitAt(double X, double Y, double Buffer) = 0;
    // The points where the lists cross within Buffer; null when they do not.
    virtual TAutoPtr<IPointList> GetIntersectionsWith(IPointList* PointList, double Buffer) = 0;
    virtual void Invert() = 0;
    virtual void SetPoint(int32_t Idx, double X, double Y) = 0;
};

class IViews : public IAutoObject {
public:
    virtual TAutoPtr<IView> Items(int32_t Idx) = 0;
    virtual int32_t Count() = 0;
    virtual TAutoPtr<IView> GetByName(const std::string& Name) = 0;
};

class IView : public IMapObject {
public:
    virtual TAutoPtr<IDisplays> Displays() = 0;
    virtual TAutoPtr<IViews> ChildViews() = 0;
    virtual int32_t Id() = 0;
    virtual TAutoPtr<IDisplay> GetDisplayByName(const std::string& Name) = 0;
};

class IDisplays : public IAutoObject {
public:
    virtual int32_t Count() = 0;
    virtual TAutoPtr<IDisplay> Items(int32_t Idx) = 0;
    // Kept for older clients; they change nothing.
    virtual void ShowAll() = 0;
    virtual void HideAll() = 0;
    virtual TAutoPtr<IDisplay> GetByName(const std::string& Name) = 0;
    virtual TAutoPtr<IDisplay> AddFeature(IFeature* Feature) = 0;
    virtual TAutoPtr<IDisplay> AddQuery(IQuery* Query) = 0;
};

class IDisplay : public IMapObject {
public:
    virtual TAutoPtr<IDisplays> ChildDisplays() = 0;
    virtual TAutoPtr<IView> View() = 0;
    virtual bool GetVisible() = 0;
    virtual void SetVisible(bool Value) = 0;
    // The shown object when it is a feature class, else null.
    virtual TAutoPtr<IFeature> GetFeature() = 0;
    // The shown object when it is a thematic query, else null.
    virtual TAutoPtr<IQuery> GetQuery() = 0;
    virtual void UpdateGroup() = 0;
    // Null when the display has no style.
    virtual TAutoPtr<IStyle> GetStyle() = 0;
    virtual void SetStyle(IStyle* Value) = 0;
};

// The project's coordinate system.
class IProjection : public IAutoObject {
public:
    virtual double GetDirection(double X0, double Y0, double X1, double Y1) = 0;
    virtual void LL2XY(double Lat, double Long, double& X, double& Y) = 0;
    virtual double GetDistance(double X0, double Y0, double X1, double Y1) = 0;
    virtual void XY2LL(double X, double Y, double& Lat, double& Long) = 0;
    virtual void GetCoordinate(double X0, double Y0, double Dir, double Dist, double& X1, double& Y1) = 0;
    virtual double LL2Y(double Lat, double Lon) = 0;
    virtual double LL2X(double Lat, double Lon) = 0;
    virtual double XY2Lat(double X, double Y) = 0;
    virtual double XY2Lon(double X, double Y) = 0;
    virtual std::string GetDisplayCoordinate(double X, double Y) = 0;
    virtual double GetDistance2(double X0, double Y0, double X1, double Y1) = 0;
};

// The program-wide progress indicator.
class IProgressTimer : public IAutoObject {
public:
    virtual void Start(int32_t Length, const std::string& Text) = 0;
    virtual bool Escape() = 0;
    virtual void Stop() = 0;
    virtual void Step() = 0;
};

// A thematic query of a feature class.
class IQuery : public IMapObject {
public:
    virtual void Regenerate() = 0;
    virtual TAutoPtr<IQueries> ChildQueries() = 0;
    virtual TAutoPtr<IStyle> GetDefaultStyle() = 0;
    virtual void SetDefaultStyle(IStyle* Value) = 0;
    virtual int32_t GetQueryType() = 0;
    virtual void SetQueryType(int32_t Value) = 0;
    virtual void UpdateGroupStyles() = 0;
    virtual TAutoPtr<IMapTable> GetGroupTable() = 0;
    virtual void SetGroupTable(IMapTable* Value) = 0;
    virtual std::string GetGroupField() = 0;
    virtual void SetGroupField(const std::string& Value) = 0;
    // The set belongs to the wrapper handed back.
    virtual TAutoPtr<IEntities> GetEntitiesNear(IPointList* PointList, double Buffer, bool ClosestOne) = 0;
    virtual std::string GetGroupFilter() = 0;
    virtual void SetGroupFilter(const std::string& Value) = 0;
    virtual void AddEntity(IEntity* Entity) = 0;
    virtual void RemoveEntity(IEntity* Entity) = 0;
    virtual void Clear() = 0;
    // True when the user confirmed the query's property window.
    virtual bool PropertiesDlg() = 0;
};

class IQueries : public IMapObjects {
public:
    virtual void Clear() = 0;
    // Child queries of group queries included.
    virtual TAutoPtr<IQuery> GetByName(const std::string& Name) = 0;
    virtual TAutoPtr<IQuery> Items(int32_t Idx) = 0;
    virtual TAutoPtr<IQuery> Add() = 0;
};

// The selections of a map.
class ISelections : public IAutoObject {
public:
    virtual TAutoPtr<ISelection> Items(int32_t Idx) = 0;
    virtual int32_t Count() = 0;
    // By the name of a top-level feature class and a key; null when either is not found.
    virtual TAutoPtr<ISelection> AddFeatureKey(const std::string& Feature, const std::string& Key) = 0;
    virtual TAutoPtr<ISelection> AddEntity(IEntity* Entity) = 0;
    virtual void Clear() = 0;
    // One change notice at the end of the bracket.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // The set's entities, which stay the set's.
    virtual TAutoPtr<IEntities> Entities() = 0;
    virtual TAutoPtr<ISelection> AddDisplayKey(IDisplay* Display, const std::string& Key) = 0;
    // The keys of the selected entities of the class.
    virtual std::string GetKeyList(const std::string& Feature) = 0;
    virtual void AddEntities(IEntities* Entities) = 0;
    virtual TAutoPtr<IEntities2> Entities2() = 0;
    virtual void RemoveItem(int32_t Item) = 0;
    virtual void RemoveEntity(IEntity* Entity) = 0;
};

class ISelection : public IMapObject {
public:
    virtual TAutoPtr<IEntity> Entity() = 0;
    virtual TAutoPtr<IDisplay> Display() = 0;
    virtual TAutoPtr<ISelections> SubSelections() = 0;
};

class ITags : public IAutoObject {
public:
    virtual TAutoPtr<ITag> AddSelection(ISelection* Selection) = 0;
    virtual void Clear() = 0;
    virtual int32_t Count() = 0;
    virtual TAutoPtr<ITag> Items(int32_t Idx) = 0;
    // A tag with a text at a map point; it has no selection.
    virtual TAutoPtr<ITag> AddText2(double X, double Y, const std::string& Text) = 0;
};

class ITag : public IMapObject {
public:
    // Null for a tag at a point.
    virtual TAutoPtr<ISelection> Selection() = 0;
    virtual double X() = 0;
    virtual double Y() = 0;
    virtual std::string Text() = 0;
};

class IStyles : public IAutoObject {
public:
    virtual int32_t Count() = 0;
    virtual TAutoPtr<IStyle> Items(int32_t Idx) = 0;
    // Among the direct items, ignoring case.
    virtual TAutoPtr<IStyle> GetByName(const std::string& Name) = 0;
};

class IStyle : public IMapObject {
public:
    // The legend sample of the style for an entity kind into (X0, Y0, X1, Y1) of a paint device
    // of the program (a tarvik::TCanvas; inside the program only), with Map's drawing settings.
    virtual void DrawSample(void* PaintDevice, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t FeatureType,
                            IMap* Map) = 0;
    // A colour as 0x00BBGGRR.
    virtual int32_t GetRangeColour() = 0;
    virtual void SetRangeColour(int32_t Value) = 0;
    virtual TAutoPtr<IStyles> ChildStyles() = 0;
};

// The running application: the entry object of other programs.
class IApplication : public IAutoObject {
public:
    // The active map window's map; null when no map window is active.
    virtual TAutoPtr<IMap> ActiveMap() = 0;
    // Hands a whole command line (program path first) to the program as a second start does.
    virtual void SendCommandLine(const std::string& CommandLine) = 0;
    virtual TAutoPtr<IProjects> Projects() = 0;
};

// One map: the map of a map window, or a bare draw target that renders a view without one.
// Members only a map window can serve do nothing on a draw target, or fail where said.
class IMap : public IAutoObject {
public:
    virtual TAutoPtr<IProject> GetProject() = 0;
    // Has no effect.
    virtual void SetProject(IProject* Value) = 0;
    virtual TAutoPtr<ISelections> Selections() = 0;
    virtual TAutoPtr<ITags> Tags() = 0;
    // The user's choice of the project's styles or views; null when cancelled.
    virtual TAutoPtr<IStyle> SelectStyleDlg() = 0;
    virtual TAutoPtr<IView> SelectViewDlg() = 0;
    // Draws the active view into (Left, Top, Right, Bottom) of a paint device of the program (a
    // tarvik::TCanvas; inside the program only).
    virtual void PrintTo(void* PaintDevice, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, bool Fit) = 0;
    // True when the entity was found.
    virtual bool ZoomToEntity(const std::string& View, const std::string& Display, const std::string& Key, bool Tag,
                              bool RemoveTags, double MinScale) = 0;
    virtual void ZoomToSaved(const std::string& Name) = 0;
    virtual double GetScale() = 0;
    virtual void SetScale(double Value) = 0;
    virtual std::string GetActiveViewName() = 0;
    virtual void SetActiveViewName(const std::string& Value) = 0;
    virtual void Invalidate() = 0;
    virtual void ZoomToRect(double X0, double Y0, double X1, double Y1) = 0;
    virtual void ZoomToPos(double X, double Y, double Scale) = 0;
    virtual void ZoomToFeature(const std::string& FeatureName) = 0;
    virtual void ClearTags() = 0;
    virtual bool ZoomToEntity2(const std::string& View, const std::string& Feature, const std::string& Key, bool Tag,
                               bool RemoveTags, double MinScale) = 0;
    virtual TAutoPtr<IModules> Modules() = 0;
    virtual void ZoomToTags() = 0;
    virtual TAutoPtr<IProgressTimer> ProgressTimer() = 0;
    virtual void ZoomToSelection() = 0;
    // The map as a Windows bitmap file (".bmp" layout with its file header): a map window's at
    // Width x Height pixels, a draw target's at its own size. ImageType stays empty.
    virtual void GetImage(int32_t Width, int32_t Height, std::string& ImageData, std::string& ImageType) = 0;
    virtual void Activate() = 0;
    // A handle of the map: equal for two wrappers of one map.
    virtual int32_t InternalObject() = 0;
    virtual TAutoPtr<IView> GetActiveView() = 0;
    virtual void SetActiveView(IView* Value) = 0;
    virtual void LegendDlg() = 0;
    virtual void FindDlg() = 0;
    virtual void DisplaysDlg() = 0;
    // The shared GPS position (degrees), for either kind of map.
    virtual double GPSLat() = 0;
    virtual double GPSLon() = 0;
    // A map window's GPS position in the project's coordinates, bearing and speed; 0 otherwise.
    virtual double GPSX() = 0;
    virtual double GPSY() = 0;
    virtual double GPSBearing() = 0;
    virtual double GPSSpeed() = 0;
    // Has no effect.
    virtual void Capture(const std::string& Feature, const std::string& Key) = 0;
    virtual void Print() = 0;
    // Map windows only.
    virtual void GetVisibleRect(double& X0, double& Y0, double& X1, double& Y1) = 0;
    virtual void EndCapture() = 0;
    virtual void InfoDlg() = 0;
    virtual void Repaint() = 0;
};

class IProjects : public IAutoObject {
public:
    virtual TAutoPtr<IProject> Items(int32_t Index) = 0;
    virtual int32_t Count() = 0;
    virtual TAutoPtr<IProject> GetByName(const std::string& Name) = 0;
    virtual TAutoPtr<IProject> GetByLocation(const std::string& Location) = 0;
    // The open project of that location, or the project opened there; null when it did not open.
    virtual TAutoPtr<IProject> AddLocation(const std::string& Path) = 0;
    virtual TAutoPtr<IProject> GetById(int32_t Id) = 0;
};

class IProject : public IAutoObject {
public:
    virtual void Save() = 0;
    virtual bool Modified() = 0;
    virtual TAutoPtr<IStyles> Styles() = 0;
    virtual TAutoPtr<IProjection> Projection() = 0;
    virtual TAutoPtr<IFeatures> Features() = 0;
    virtual TAutoPtr<IViews> Views() = 0;
    virtual std::string GetLocation() = 0;
    // Has no effect.
    virtual void SetLocation(const std::string& Value) = 0;
    virtual TAutoPtr<IMapDatabases> Databases() = 0;
    // The plug-in settings as comma-separated text.
    virtual std::string GetPluginIni() = 0;
    virtual void SetPluginIni(const std::string& Value) = 0;
    virtual void Close() = 0;
    virtual void Open() = 0;
    virtual TAutoPtr<IReports> Reports() = 0;
    // Sets the user parameter's value (and remembered default); an unknown name does nothing.
    virtual void SetQueryParam(const std::string& Param, const std::string& Value) = 0;
    virtual int32_t ProjectId() = 0;
    virtual void ExecuteScript(const std::string& ScriptName) = 0;
    virtual TAutoPtr<IMapDatabase> ProjectDb() = 0;
};

class IMapDatabases : public IAutoObject {
public:
    virtual int32_t Count() = 0;
    virtual TAutoPtr<IMapDatabase> Items(int32_t Index) = 0;
    virtual TAutoPtr<IMapDatabase> GetByName(const std::string& Name) = 0;
};

// The string members read and write the connection's setting of that name.
class IMapDatabase : public IMapObject {
public:
    enum TSetting {
        dsConnectionString, dsRemoteHost, dsDataDir, dsUserName, dsPassword, dsDatabaseName, dsDatabase, dsHost,
        dsDriverName, dsRelativePath, dsFullPath
    };
    virtual std::string GetSetting(TSetting Setting) = 0;
    virtual void SetSetting(TSetting Setting, const std::string& Value) = 0;
    // Always empty.
    virtual std::string Params() = 0;
    virtual void Connect() = 0;
    virtual int32_t GetDatabaseEngine() = 0;
    virtual void SetDatabaseEngine(int32_t Value) = 0;
    // The connection's address relative to the project's location.
    virtual std::string URI() = 0;
    virtual void ExecuteScript(const std::string& ScriptName) = 0;
    virtual void SetVar(const std::string& Name, const std::string& Value) = 0;
};

class IMapTable : public IMapObject {
public:
    virtual std::string GetUnlinkedSQL() = 0;
    virtual void SetUnlinkedSQL(const std::string& Value) = 0;
    virtual std::string GetSQL() = 0;
    virtual void SetSQL(const std::string& Value) = 0;
    virtual TAutoPtr<IFeature> GetMapLinkFeature() = 0;
    virtual void SetMapLinkFeature(IFeature* Value) = 0;
    // The key field; IndexFieldNames is the same.
    virtual std::string GetMapLinkField() = 0;
    virtual void SetMapLinkField(const std::string& Value) = 0;
    virtual TAutoPtr<IMapTables> DetailTables() = 0;
    // Has no effect (reads 0).
    virtual int32_t GetTableType() = 0;
    virtual void SetTableType(int32_t Value) = 0;
    virtual TAutoPtr<IMapDatabase> GetDatabase() = 0;
    virtual void SetDatabase(IMapDatabase* Value) = 0;
    virtual std::string GetTableName() = 0;
    virtual void SetTableName(const std::string& Value) = 0;
};

class IMapTables : public IMapObjects {
public:
    virtual void Clear() = 0;
    virtual TAutoPtr<IMapTable> GetByName(const std::string& Name) = 0;
    virtual TAutoPtr<IMapTable> Items(int32_t Idx) = 0;
    virtual TAutoPtr<IMapTable> Add() = 0;
};

class IModules : public IAutoObject {
public:
    // An unknown name does nothing.
    virtual void Activate(const std::string& Name) = 0;
};

class IReports : public IAutoObject {
public:
    virtual int32_t Count() = 0;
    virtual TAutoPtr<IReport> Items(int32_t Idx) = 0;
    virtual TAutoPtr<IReport> GetByName(const std::string& Name) = 0;
};

class IReport : public IMapObject {
public:
    virtual void Execute() = 0;
};

}  // namespace tarvik::automation
