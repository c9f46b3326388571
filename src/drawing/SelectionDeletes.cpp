// The selected entities of one feature class deleted and taken out of the selection.
#include "features/Entity.h"
#include "features/GeoFeature.h"

#include "drawing/Selections.h"

namespace tarvik {

void TGeoFeature::DeleteSelections(TSelections& Selections) {
    for (int i = Selections.Count() - 1; i >= 0; --i) {
        TSelection* s = Selections.GetItem(i);
        if (s->GeoFeature() != this) continue;
        if (TEntity* e = s->Entity()) e->Delete(true);
        Selections.Remove(i);
    }
}

}  // namespace tarvik
