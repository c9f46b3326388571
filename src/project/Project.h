// The root of one map project, as far as it exists so far: what the project-bound objects read and
// change (the id counter, the list of all objects, the modified flag and its change event, the
// design entries held back while the project is read). The rest of the document joins it later.
#pragma once

#include "platform/rtl/Delegate.h"
#include "platform/rtl/TypInfo.h"

#include <cstdint>
#include <vector>

namespace tarvik {

class TProjectObject;

class TProject : public TObject {
    TARVIK_CLASS(TProject)
public:
    TProject();
    ~TProject() override;

    // The highest object id handed out or read; it only ever rises (0 after emptying).
    int32_t LastObjectId() const { return FLastObjectId; }
    void SetLastObjectId(int32_t Value);
    void ClearLastObjectId() { FLastObjectId = 0; }

    // Every object of the project by registration order; entry 0 is the project itself. A dead
    // object's entry is set to null, never removed, so that positions stay stable.
    std::vector<TObject*>& AllObjects() { return FAllObjects; }
    const std::vector<TObject*>& AllObjects() const { return FAllObjects; }

    // Objects whose design entry was held back while the project was read.
    std::vector<TProjectObject*>& DesignAddList() { return FDesignAddList; }
    // After reading: the held-back objects get their design entries, in order.
    void DesignAddDeferred();

    bool IsOpen() const { return FIsOpen; }
    void SetIsOpen(bool Value) { FIsOpen = Value; }
    // Set when the project's destruction begins.
    bool Destroying() const { return FDestroying; }
    // The project is being loaded from its stream / its stream is being read.
    bool Loading() const { return FLoading; }
    void SetLoading(bool Value) { FLoading = Value; }
    bool Reading() const { return FReading; }
    void SetReading(bool Value) { FReading = Value; }

    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    // Flags the project modified and fires OnChange, only on the first change after a save.
    // Without Loading nothing happens while the project is closed or being loaded; with Loading
    // a change made while loading still counts.
    void Changed(bool Loading);

    TNotifyEvent OnChange;

private:
    int32_t FLastObjectId = 0;
    std::vector<TObject*> FAllObjects;
    std::vector<TProjectObject*> FDesignAddList;
    bool FIsOpen = false;
    bool FDestroying = false;
    bool FLoading = false;
    bool FReading = false;
    bool FModified = false;
};

}  // namespace tarvik
