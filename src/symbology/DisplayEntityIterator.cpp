/*
 * Gathers the feature classes shown by a display or a display list, gives each class a source of
 * ordered keys and lets FMerge join these into one walk. The public constructors collect classes
 * and displays in step and delegate to the private one, which adds the sources in the order of
 * FeatureList. That order ties everything together: a source number from the merge is also the
 * index into FeatureList and FDisplays. First and Next turn a merged position into an entity,
 * while the key methods stay within the merge.
 */
#include "symbology/DisplayEntityIterator.h"

#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "features/Entity.h"
#include "features/EntityAttributes.h"
#include "features/GeoFeature.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"

#include <algorithm>
#include <memory>

namespace tarvik {

namespace {

// A class without a key index: nothing to walk.
class TNoKeyIndexSource : public IKeySource {
public:
    // An empty key with id 0 is how a source reports its end, so this one is at its end from the
    // start.
    std::string FirstKey(int64_t* Id) override {
        if (Id) *Id = 0;
        return std::string();
    }
    std::string NextKey(int64_t* Id) override { return FirstKey(Id); }
    int32_t Count() override { return 0; }
    void LimitTo(const std::string&) override {}
    void KeyMask(const std::string&) override {}
};

// The keys of a class kept in the project database: its rows of features by Key1, without the
// deleted ones, in the case-blind order the merge expects.
class TProjectDBKeySource : public IKeySource {
public:
    TProjectDBKeySource(TSQLConnection* Connection, int32_t ClassId) : FConnection(Connection), FClassId(ClassId) {}
    // Opens a new cursor, which restarts the walk and takes up the current prefix. FeatureId as
    // second sort column gives rows with equal keys a fixed order.
    std::string FirstKey(int64_t* Id) override {
        FCursor = FConnection->GetCursor("SELECT Key1, FeatureId FROM features" + Where() +
                                             " ORDER BY Key1 COLLATE NOCASE, FeatureId",
                                         Args());
        return NextKey(Id);
    }
    std::string NextKey(int64_t* Id) override {
        if (Id) *Id = 0;
        while (FCursor && FCursor->Fetch()) {
            const int64_t id = FCursor->GetInt64(1);
            // Rows without a positive id are skipped, so an id of 0 is left to mean the end.
            if (id <= 0) continue;
            if (Id) *Id = id;
            return FCursor->GetText(0);
        }
        // Dropping the cursor at the end makes further calls answer empty until FirstKey opens
        // another. The same happens when NextKey is called first.
        FCursor.reset();
        return std::string();
    }
    int32_t Count() override {
        auto cursor = FConnection->GetCursor("SELECT COUNT(*) FROM features" + Where(), Args());
        return cursor->Fetch() ? static_cast<int32_t>(cursor->GetInt64(0)) : 0;
    }
    // Takes effect at the next FirstKey or Count; a cursor already open keeps the prefix it was
    // opened with.
    void LimitTo(const std::string& Prefix) override { FPrefix = Prefix; }
    void KeyMask(const std::string&) override {}

private:
    // Must agree with Args: the second placeholder is there exactly when the prefix is not empty.
    // FirstKey and Count share this condition, so both follow the same limit.
    std::string Where() const {
        return " WHERE FeatureClassId=? AND Deleted IS NULL AND Key1 IS NOT NULL AND Key1 <> ''" +
               std::string(FPrefix.empty() ? "" : " AND Key1 LIKE ? ESCAPE '\\'");
    }
    TConstArgs Args() const {
        if (FPrefix.empty()) return {int64_t{FClassId}};
        std::string pattern;
        for (char c : FPrefix) {
            // The LIKE wildcards and the escape character are escaped so that typed text matches
            // literally: the prefix 5%_a becomes 5\%\_a% and finds keys that begin with 5%_a.
            if (c == '%' || c == '_' || c == '\\') pattern += '\\';
            pattern += c;
        }
        return {int64_t{FClassId}, pattern + "%"};
    }
    // Borrowed from the class, so it must outlive this source.
    TSQLConnection* FConnection;
    int32_t FClassId;
    std::string FPrefix;
    std::unique_ptr<TSQLCursor> FCursor;
};

std::unique_ptr<IKeySource> DisplayKeySourceOf(TGeoFeature* Class) {
    // A class with a positive id and a project database is read by SQL; otherwise its first
    // attribute serves as the key index, and without handles or attributes the empty source stands
    // in.
    if (Class->FeatureClassId() > 0)
        if (TSQLConnection* connection = Class->ProjectDatabase())
            return std::make_unique<TProjectDBKeySource>(connection, Class->FeatureClassId());
    TEntityHandles* handles = Class->Entities();
    TEntityAttributes* attributes = Class->Attributes();
    if (!handles || !attributes || attributes->Count() == 0) return std::make_unique<TNoKeyIndexSource>();
    return KeySourceOf(std::make_unique<TEntityAttributeIterator>(*handles, *attributes, 0));
}

}  // namespace

// Classes and Displays grow together, so equal positions belong together. The first display found
// for a class keeps it: if D1 and D2 both show class R, the single entry is R with D1. A group
// contributes its members and not a feature of its own.
void TDisplayEntityIterator::GatherDisplay(TDisplay* Display, TDisplayClasses& Found) {
    if (!Display) return;
    if (Display->IsGroup()) {
        GatherDisplays(Display->ChildDisplays(), Found);
        return;
    }
    if (!Display->Feature()) return;
    TGeoFeature* geo = Display->GeoFeature();
    if (!geo || std::find(Found.Classes.begin(), Found.Classes.end(), geo) != Found.Classes.end()) return;
    Found.Classes.push_back(geo);
    Found.Displays.push_back(Display);
}

void TDisplayEntityIterator::GatherDisplays(TDisplays* Displays, TDisplayClasses& Found) {
    if (!Displays) return;
    for (int i = 0; i < Displays->Count(); ++i) GatherDisplay(Displays->GetItem(i), Found);
}

TDisplayEntityIterator::TDisplayEntityIterator(TDisplayClasses Found, TDisplay* Display,
                                               const std::string& PartialKey)
    : TEntityIterator(Found.Classes), FDisplay(Display) {
    FMerge.SetPartialKey(PartialKey);
    // The base may take in classes below a listed one; each gets the display of the nearest
    // listed class before it.
    TDisplay* last = Found.Displays.empty() ? Display : Found.Displays.front();
    for (TGeoFeature* geo : FeatureList()) {
        const auto at = std::find(Found.Classes.begin(), Found.Classes.end(), geo);
        // Suppose A was found through D1 and B through D2, and the base lists A, A1, B. A1 is not
        // in Found, so it keeps the display of A, and FDisplays becomes D1, D1, D2.
        if (at != Found.Classes.end()) last = Found.Displays[size_t(at - Found.Classes.begin())];
        FDisplays.push_back(last);
        FMerge.AddSource(DisplayKeySourceOf(geo));
    }
}

// The classes are gathered inside the initializer because the base class needs them at
// construction. The gathering methods are static, so they can run before the object exists.
TDisplayEntityIterator::TDisplayEntityIterator(TDisplay* Display, const std::string& PartialKey)
    : TDisplayEntityIterator(
          [Display] {
              TDisplayClasses found;
              GatherDisplay(Display, found);
              return found;
          }(),
          Display, PartialKey) {}

TDisplayEntityIterator::TDisplayEntityIterator(TDisplays* Displays, const std::string& PartialKey)
    : TDisplayEntityIterator(
          [Displays] {
              TDisplayClasses found;
              GatherDisplays(Displays, found);
              return found;
          }(),
          nullptr, PartialKey) {}

TDisplayEntityIterator::~TDisplayEntityIterator() = default;

// Null has two meanings, the end of the walk and an entity that cannot be read. First and Next
// tell them apart by the source number, which is negative at the end.
TEntity* TDisplayEntityIterator::EntityAt(const TEntityKeyMerge::TPosition& At) {
    if (At.Source < 0 || At.Source >= static_cast<int>(FeatureList().size())) return nullptr;
    return FeatureList()[size_t(At.Source)]->GetEntity(At.Id);
}

TEntity* TDisplayEntityIterator::First() {
    TEntityKeyMerge::TPosition at = FMerge.First();
    TEntity* entity = EntityAt(at);
    // An index entry whose entity cannot be read is passed over, not taken for the end.
    while (!entity && at.Source >= 0) entity = EntityAt(at = FMerge.Next());
    return entity;
}

TEntity* TDisplayEntityIterator::Next() {
    TEntityKeyMerge::TPosition at = FMerge.Next();
    TEntity* entity = EntityAt(at);
    while (!entity && at.Source >= 0) entity = EntityAt(at = FMerge.Next());
    return entity;
}

std::string TDisplayEntityIterator::FirstKey() {
    return FMerge.FirstKey();
}

std::string TDisplayEntityIterator::NextKey() {
    return FMerge.NextKey();
}

int32_t TDisplayEntityIterator::Count() {
    return FMerge.Count();
}

}  // namespace tarvik
