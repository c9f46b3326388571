// Multicast lists of method pointers: the change and close notifiers of the paged files and
// the handlers of the delayed-events queue.
#pragma once

#include "platform/rtl/Delegate.h"
#include "platform/rtl/System.h"

#include <vector>

namespace tarvik {

template <typename M>
class TMethodListOf {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // No range check: callers pass valid indexes.
    const M& Items(int index) const { return FItems[size_t(index)]; }
    void SetItems(int index, const M& method) { FItems[size_t(index)] = method; }

    // Appends without looking for duplicates (callers wanting a set test IndexOf first).
    void Add(const M& method) { FItems.push_back(method); }
    void Add(const M& method, bool asLast) {
        if (asLast)
            FItems.push_back(method);
        else
            Insert(0, method);
    }
    void Insert(int index, const M& method) { FItems.insert(FItems.begin() + index, method); }
    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    // The highest index holding an equal method pointer; -1 when absent.
    int IndexOf(const M& method) const {
        for (int i = Count() - 1; i >= 0; --i)
            if (FItems[size_t(i)] == method) return i;
        return -1;
    }
    void Remove(const M& method) {
        const int i = IndexOf(method);
        if (i >= 0) Delete(i);
    }
    void Move(int oldIndex, int newIndex) {
        if (oldIndex == newIndex) return;
        const M m = FItems[size_t(oldIndex)];
        Delete(oldIndex);
        Insert(newIndex, m);
    }
    void RemoveAllMethodsOfObject(const void* object) {
        for (int i = Count() - 1; i >= 0; --i)
            if (FItems[size_t(i)].Data() == object) Delete(i);
    }
    // index := index - 1, at most Count - 1; true while index >= 0. Walks a list downward
    // while entries are removed.
    bool NextDownIndex(int& index) const {
        --index;
        if (index > Count() - 1) index = Count() - 1;
        return index >= 0;
    }
    void Clear() { FItems.clear(); }

private:
    std::vector<M> FItems;
};

class TMethodList : public TMethodListOf<TNotifyEvent> {
public:
    // Calls every entry with sender, last to first; an entry removed during the walk is
    // skipped and entries appended during it are not called.
    void CallNotifyEvents(TObject* sender) {
        int index = Count();
        while (NextDownIndex(index)) {
            const TNotifyEvent handler = Items(index);
            handler(sender);
        }
    }
};

// An absent list behaves as an empty one.
inline int MethodCount(const TMethodList* list) { return list ? list->Count() : 0; }
inline void CallNotifyEvents(TMethodList* list, TObject* sender) {
    if (list) list->CallNotifyEvents(sender);
}

}  // namespace tarvik
