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

namespace tarvik::automation {

class EAutomationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

class IMapObject : public IAutoObject {
public:
    virtual std::string GetName() = 0;
    virtual void SetName(const std::string& Value) = 0;
    // The parent when it is an object of a project, else null.
    virtual TAutoPtr<IMapObject> Parent() = 0;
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
};

class IDisplay : public IMapObject {
public:
    virtual TAutoPtr<IDisplays> ChildDisplays() = 0;
    virtual TAutoPtr<IView> View() = 0;
    virtual bool GetVisible() = 0;
    virtual void SetVisible(bool Value) = 0;
    // The shown object when it is a feature class, else null.
    virtual TAutoPtr<IFeature> GetFeature() = 0;
    virtual void UpdateGroup() = 0;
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

}  // namespace tarvik::automation
