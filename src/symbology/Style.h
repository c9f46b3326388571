// A style: the named drawing recipe of a feature class, query or display, an ordered list of
// style elements. Declared as far as its elements need it; child styles, range steps, the
// default styles and the style's drawing come with the styles themselves.
#pragma once

#include "project/ProjectObject.h"

namespace tarvik {

class TStyleElements;

class TNewStyle : public TProjectObject {
    TARVIK_CLASS(TNewStyle)
public:
    using TProjectObject::TProjectObject;
    ~TNewStyle() override;
    void InitDefaults() override;

    // The elements in drawing order; owned.
    TStyleElements* StyleElements() const { return FStyleElements; }
    bool Group() const { return FGroup; }
    void SetGroup(bool Value) { FGroup = Value; }
    // Rebuilds the child styles of the range steps; there are none to rebuild before child
    // styles exist.
    void UpdateRange() {}

private:
    TStyleElements* FStyleElements = nullptr;
    bool FGroup = false;
};

}  // namespace tarvik
