// The walk over several feature classes in key order: one key-ordered source per class (the
// class's key index), merged into one sequence. The search and locate lists of a display, or of
// all displays of a view, show features this way, and a display counts its features with it.
//
// What must stay true:
// - keys compare without regard to ASCII case; on equal keys the class that comes first in the
//   list goes first, so entities of several classes with one key all come, in class order;
// - the distinct-key walk returns each key once, however many classes hold it;
// - an exhausted source (empty pending key, or no id) never ends the walk of the others.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TEntityAttributeIterator;

// One class's keys in ascending key order with the entity id of each; an empty key at the end.
class IKeySource {
public:
    virtual ~IKeySource() = default;
    virtual std::string FirstKey(int64_t* Id) = 0;
    virtual std::string NextKey(int64_t* Id) = 0;
    // Entries within the limits.
    virtual int32_t Count() = 0;
    virtual void LimitTo(const std::string& Prefix) = 0;
    virtual void KeyMask(const std::string& Mask) = 0;
};

// The key index of a class of the older store as a key source.
std::unique_ptr<IKeySource> KeySourceOf(std::unique_ptr<TEntityAttributeIterator> Iterator);

class TEntityKeyMerge {
public:
    // The position in the merged walk: the source (class) and the entity id; Source -1 at the end.
    struct TPosition {
        int Source = -1;
        int64_t Id = 0;
    };

    void AddSource(std::unique_ptr<IKeySource> Source);
    int SourceCount() const { return static_cast<int>(FSources.size()); }

    // Every entry in key order (equal keys in source order).
    TPosition First();
    TPosition Next();
    // Every distinct key in key order; empty at the end.
    std::string FirstKey();
    std::string NextKey();

    int32_t Count();
    const std::string& PartialKey() const { return FPartialKey; }
    void SetPartialKey(const std::string& Value);
    void SetKeyMask(const std::string& Value);

private:
    std::vector<std::unique_ptr<IKeySource>> FSources;
    std::vector<std::string> MinS;
    std::vector<int64_t> MinId;
    std::string FPartialKey;
};

}  // namespace tarvik
