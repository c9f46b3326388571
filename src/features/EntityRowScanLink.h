// What an entity of a walk holds of the walk's scan (EntityRowScan.h): the scan while the walk
// keeps it, null once the walk has let it go, so that an entity kept past its walk looks its row
// up by id.
//
// What must stay true:
// - the link answers null as soon as the scan is gone, however many entities still hold it;
// - the count is a plain one: a walk and its entities live on one thread, as the plain reference
//   count of the entities' class already has it; a walk takes and drops a link per entity.
#pragma once

#include <cstdint>
#include <utility>

namespace tarvik {

class TEntityRowScan;

class TEntityRowScanLink {
public:
    TEntityRowScanLink() = default;
    TEntityRowScanLink(const TEntityRowScanLink& Other) : FAnchor(Other.FAnchor) {
        if (FAnchor) ++FAnchor->Refs;
    }
    TEntityRowScanLink(TEntityRowScanLink&& Other) noexcept : FAnchor(std::exchange(Other.FAnchor, nullptr)) {}
    TEntityRowScanLink& operator=(TEntityRowScanLink Other) noexcept {
        std::swap(FAnchor, Other.FAnchor);
        return *this;
    }
    ~TEntityRowScanLink() { Reset(); }

    // The scan, or null once its walk let it go.
    TEntityRowScan* Get() const { return FAnchor ? FAnchor->Scan : nullptr; }
    void Reset() {
        if (FAnchor && --FAnchor->Refs == 0) delete FAnchor;
        FAnchor = nullptr;
    }

    // The scan's own link, made when the scan is; Cut when the scan goes.
    static TEntityRowScanLink Make(TEntityRowScan* Scan) {
        TEntityRowScanLink link;
        link.FAnchor = new TAnchor{Scan, 1};
        return link;
    }
    void Cut() {
        if (FAnchor) FAnchor->Scan = nullptr;
        Reset();
    }

private:
    struct TAnchor {
        TEntityRowScan* Scan;
        int32_t Refs;
    };
    TAnchor* FAnchor = nullptr;
};

}  // namespace tarvik
