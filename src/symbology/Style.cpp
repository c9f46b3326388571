#include "symbology/Style.h"

#include "symbology/StyleElement.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TNewStyle, TProjectObject) {
    c.Property("Name", &TNewStyle::GetName, &TNewStyle::SetName);
    c.Property("StyleElements", &TNewStyle::StyleElements);
    c.Property("Group", &TNewStyle::Group, &TNewStyle::SetGroup);
}

void TNewStyle::InitDefaults() {
    TProjectObject::InitDefaults();
    FStyleElements = Construct<TStyleElements>(static_cast<TMapObject*>(this), ItemClassOf<TStyleElementWrapper>());
}

TNewStyle::~TNewStyle() {
    if (FStyleElements) FStyleElements->Free();
}

}  // namespace tarvik
