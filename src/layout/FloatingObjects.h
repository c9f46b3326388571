// The page-layout objects a view refers to by id: floating objects and callouts laid over the
// map, and print frame sets. Here they are what a view needs of them: project collections whose
// items carry the persistent ids the views store, and the ordered lists of the objects one view
// shows. Their content, frames and drawing belong to the page layout.
#pragma once

#include "project/ProjectObject.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tarvik {

class TMapView;

class TFloatingObject : public TProjectObject {
    TARVIK_CLASS(TFloatingObject)
public:
    using TProjectObject::TProjectObject;
};

class TCallout : public TProjectObject {
    TARVIK_CLASS(TCallout)
public:
    using TProjectObject::TProjectObject;
};

class TPrintFrame : public TProjectObject {
    TARVIK_CLASS(TPrintFrame)
public:
    using TProjectObject::TProjectObject;
};

// A project's collection of layout objects of class T (null for an unknown id).
template <typename T>
class TLayoutObjects : public TProjectObjects {
public:
    using TProjectObjects::TProjectObjects;
    T* GetItem(int Index) const { return static_cast<T*>(TProjectObjects::GetItem(Index)); }
    T* Add() { return static_cast<T*>(TProjectObjects::Add()); }
    T* GetById(int32_t Id) const { return static_cast<T*>(TProjectObjects::GetById(Id)); }
};

class TFloatingObjects : public TLayoutObjects<TFloatingObject> {
    TARVIK_CLASS(TFloatingObjects)
public:
    using TLayoutObjects::TLayoutObjects;
    static TFloatingObjects* CreateMain(TProject* Project);
};

class TCallouts : public TLayoutObjects<TCallout> {
    TARVIK_CLASS(TCallouts)
public:
    using TLayoutObjects::TLayoutObjects;
    static TCallouts* CreateMain(TProject* Project);
};

class TPrintFrames : public TLayoutObjects<TPrintFrame> {
    TARVIK_CLASS(TPrintFrames)
public:
    using TLayoutObjects::TLayoutObjects;
    static TPrintFrames* CreateMain(TProject* Project);
};

// The objects one view shows, in order; borrowed from the project's collection, never owned.
template <typename T>
class TViewObjectList {
public:
    explicit TViewObjectList(TMapView* View) : FView(View) {}
    TMapView* View() const { return FView; }
    int Count() const { return static_cast<int>(FItems.size()); }
    T* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    void Add(T* Item) { FItems.push_back(Item); }
    int IndexOf(const T* Item) const {
        auto at = std::find(FItems.begin(), FItems.end(), Item);
        return at == FItems.end() ? -1 : static_cast<int>(at - FItems.begin());
    }
    void Delete(int Index) { FItems.erase(FItems.begin() + Index); }
    void Clear() { FItems.clear(); }

private:
    TMapView* FView;
    std::vector<T*> FItems;
};

using TFloatingObjectsList = TViewObjectList<TFloatingObject>;
using TCalloutsList = TViewObjectList<TCallout>;

}  // namespace tarvik
