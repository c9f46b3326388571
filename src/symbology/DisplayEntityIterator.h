// The walk over the features of a display, or of all displays of a view, in key order: the
// search and locate lists show features this way, optionally only those whose key begins with
// typed text. One key-ordered source per feature class is merged into one sequence.
//
// What must stay true:
// - a feature class shown by several displays (a query and its class, say) is walked once;
// - keys compare without regard to case; entities of several classes with one key all come, in
//   the order of the classes, while the distinct-key walk gives that key once;
// - a class without a key index contributes nothing to the key walk and counts 0.
#pragma once

#include "features/Entities.h"
#include "symbology/EntityKeyMerge.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TDisplay;
class TDisplays;
class TEntity;

class TDisplayEntityIterator : public TEntityIterator {
public:
    // The feature classes of Display and its members, depth first.
    TDisplayEntityIterator(TDisplay* Display, const std::string& PartialKey);
    // The feature classes of every display of Displays and their members.
    TDisplayEntityIterator(TDisplays* Displays, const std::string& PartialKey);
    ~TDisplayEntityIterator();

    // The first or next entity in key order (the caller frees it); null at the end.
    TEntity* First() override;
    TEntity* Next() override;
    // The first or next distinct key in key order, loading no entity; empty at the end.
    std::string FirstKey();
    std::string NextKey();

    // The entries within the limits, over all classes.
    int32_t Count();
    const std::string& PartialKey() const { return FMerge.PartialKey(); }
    void SetPartialKey(const std::string& Value) { FMerge.SetPartialKey(Value); }
    void SetKeyMask(const std::string& Value) { FMerge.SetKeyMask(Value); }

    // The display given to the first form; null for the second.
    TDisplay* Display() const { return FDisplay; }
    // For each class of FeatureList, the display through which it was found.
    const std::vector<TDisplay*>& Displays() const { return FDisplays; }

private:
    struct TDisplayClasses {
        std::vector<TGeoFeature*> Classes;
        std::vector<TDisplay*> Displays;
    };
    TDisplayEntityIterator(TDisplayClasses Found, TDisplay* Display, const std::string& PartialKey);
    static void GatherDisplay(TDisplay* Display, TDisplayClasses& Found);
    static void GatherDisplays(TDisplays* Displays, TDisplayClasses& Found);
    // The entity of a merged position, or null.
    TEntity* EntityAt(const TEntityKeyMerge::TPosition& At);

    TEntityKeyMerge FMerge;
    std::vector<TDisplay*> FDisplays;
    TDisplay* FDisplay = nullptr;
};

}  // namespace tarvik
