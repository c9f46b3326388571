// Label caches: all values of one label field of a feature class held in memory by FeatureId,
// loaded with one query so that drawing never asks the database per entity. Texts are interned
// in the global string pool; a cache holds only the pooled pointers.
#pragma once

#include "platform/rtl/System.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace tarvik {

class TGeoFeature;
class TMapTable;

class TMemLabels {
public:
    TMemLabels() = default;
    TMemLabels(const TMemLabels&) = delete;
    TMemLabels& operator=(const TMemLabels&) = delete;

    // An empty text is ignored; otherwise the id's label becomes the text.
    void AddLabel(int64_t Id, const std::string& LabelStr);
    // The id's label, or the empty text.
    std::string FindLabel(int64_t Id) const;
    int Count() const { return static_cast<int>(FStringLookup.size()); }
    void Reserve(size_t Count) { FStringLookup.reserve(Count); }

private:
    std::unordered_map<int64_t, const Byte*> FStringLookup;
};

// The detail table whose path followed by "." starts LabelField: the class's detail tables
// depth first, then those of its parent classes up the tree; null when none matches.
TMapTable* FindLabelTable(TGeoFeature* Feature, const std::string& LabelField);

}  // namespace tarvik
