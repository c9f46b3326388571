// Differences between JSON values and merging them back.
//
// The difference of two objects lists the members that changed (null for a removed one). The
// difference of two arrays lists item operations in order: first the removed From items as
// {"Item": value, "Deleted": true} (or the key member instead of "Item" for objects), then
// each To item that differs, in To's order, with "Ordinal" when it must move to that index.
// Items are matched by key: a scalar by its value, an object by its first member's value, so
// keys must be unique within an array.
//
// Merging the difference of From and To into From gives To when: keys are unique, object
// members are never null (null means "remove"), and no array becomes an object.
//
// Item positions: while the difference is written, position(k) - 1 is the index that From
// item k has in the array as a merge will have rearranged it so far (0: not matched). Items
// already placed occupy the indices below the current To index j, so the items still to come
// are exactly those whose position is above j.
#include "core/JSONObject.h"

#include "core/InlineArrays.h"
#include "platform/rtl/Assert.h"

#include <vector>

namespace tarvik {

namespace {

constexpr const char* kJSONDiffModule = "JSONObject";

bool IsContainer(const TJSONObject& n) {
    return n.JSONType == TJSONObject::jtObject || n.JSONType == TJSONObject::jtArray;
}

bool NameIs(const TJSONObject& n, std::string_view name) {
    char buf[40];
    return JSONNameKey(n.JSONName, buf) == name;
}

const TJSONObject* FindConst(const TJSONObject& n, std::string_view name) {
    int32_t i;
    return n.FindMemberIndex(name, i) ? &n.Members[size_t(i)] : nullptr;
}

// The mark counts when "Deleted" is true or the number 1, since booleans are held as the integers
// 1 and 0. Null storage is ruled out before the value is read, so {"Item":5,"Deleted":null} is not
// a removal.
bool IsDeletion(const TJSONObject& item) {
    if (item.JSONType != TJSONObject::jtObject) return false;
    const TJSONObject* d = FindConst(item, "Deleted");
    return d && (d->JSONType == TJSONObject::jtKeyword || d->JSONType == TJSONObject::jtNumber) &&
           d->JSONValue.StorageType != stNull && d->JSONValue.GetInt64() == 1;
}

// The "Ordinal" of a difference item, or -1.
int32_t OrdinalOf(const TJSONObject& item) {
    if (item.JSONType != TJSONObject::jtObject) return -1;
    const TJSONObject* o = FindConst(item, "Ordinal");
    if (!o || o->JSONType != TJSONObject::jtNumber) return -1;
    const int64_t v = o->JSONValue.GetInt64();
    return v < 0 || v > INT32_MAX ? -1 : int32_t(v);
}

void WriteNamed(TJSON& json, std::string_view name, const TJSONObject& value) {
    json.WriteName(name);
    value.WriteTo(json, false);
}

}  // namespace

// The two -1 indexes say that the root is not an array item, so it gets no "Ordinal". Two equal
// arrays still give an empty array as text; for other equal values nothing is written.
std::string TJSONObject::DiffTo(const TJSONObject& to) const {
    TJSON json(0);
    DiffTo(to, json, -1, -1);
    return json.Text();
}

// Returns whether there is a difference; on false the caller must drop what was written, as arrays
// write their brackets either way. For an array item, fromIndex is the index it must end at in To,
// which becomes its "Ordinal", and toIndex is where it stands now. Both are -1 for the root and
// for object members.
bool TJSONObject::DiffTo(const TJSONObject& to, TJSON& diff, int32_t fromIndex, int32_t toIndex) const {
    const bool inArray = fromIndex >= 0;
    const bool moved = fromIndex != toIndex;

    if (JSONType == jtObject && to.JSONType == jtObject) {
        TJSON scratch(0);
        TBitArray visited(MemberCount());
        bool opened = false;
        // The object is begun at the first difference, so equal objects leave diff untouched. An
        // array item starts with To's first member, because the merge finds the item by that
        // value: {"id":5,"x":1} against {"id":5,"x":2} gives {"id":5,"x":2}.
        auto open = [&] {
            if (opened) return;
            opened = true;
            diff.BeginObject();
            if (inArray && !to.Members.empty()) to.Members[0].WriteMemberTo(diff);
        };
        for (int32_t i = 0; i < to.MemberCount(); ++i) {
            const TJSONObject& tm = to.Members[size_t(i)];
            if (inArray && i == 0) {
                TARVIK_ASSERT(!Members.empty() && Members[0].JSONValue.Equals(tm.JSONValue, true), kJSONDiffModule,
                              "Array items are matched by their first member");
                // FindItem paired the items by this value. Marking it visited keeps the removal
                // loop below from writing null for the key.
                visited.SetItem(0, true);
                continue;
            }
            int32_t fi;
            if (FindMemberIndex(tm.JSONName, fi)) {
                visited.SetItem(fi, true);
                scratch.Clear();
                // Goes through scratch because the name may be written only once a difference is
                // known, and because two equal arrays still write brackets that have to be thrown
                // away.
                if (Members[size_t(fi)].DiffTo(tm, scratch, -1, -1)) {
                    open();
                    diff.WriteName(tm.JSONName);
                    diff.WriteJSON(scratch);
                }
            } else if (!tm.IsNull() && tm.JSONType != jtUnknown) {
                // A new member that is null or has no value is passed over: null would mean a
                // removal, and From has nothing to remove.
                open();
                tm.WriteMemberTo(diff);
            }
        }
        // A member only From has is removed by naming it with null, whatever its kind.
        for (int32_t k = 0; k < MemberCount(); ++k)
            if (!visited.GetItem(k) && Members[size_t(k)].JSONType != jtUnknown) {
                open();
                diff.WriteNullMember(Members[size_t(k)].JSONName);
            }
        if (inArray && moved) {
            open();
            diff.WriteName("Ordinal");
            diff.WriteInteger(fromIndex);
        }
        if (opened) diff.EndObject();
        return opened;
    }

    if (JSONType == jtArray && to.JSONType == jtArray) {
        diff.BeginArray();
        bool result = false;
        const int32_t fromCount = MemberCount();
        const int32_t toCount = to.MemberCount();
        // pair[j] is the From index matched by To item j, or -1. FindItem throws for an item
        // without a number or string key, so To arrays holding null, booleans, nested arrays or
        // empty objects cannot be compared.
        std::vector<int32_t> pair(size_t(toCount), -1);
        std::vector<int32_t> position(size_t(fromCount), 0);
        int32_t matched = 0;
        int32_t lastMatched = -1;
        for (int32_t j = 0; j < toCount; ++j) {
            PJSONObject f = const_cast<TJSONObject*>(this)->FindItem(to.Members[size_t(j)]);
            if (!f) continue;
            const int32_t k = int32_t(f - Members.data());
            pair[size_t(j)] = k;
            // A From item matched by two To items is counted once, so matched < fromCount holds
            // exactly when some From item has no partner.
            if (position[size_t(k)] == 0) ++matched;
            position[size_t(k)] = k + 1;
            lastMatched = j;
        }
        if (matched < fromCount) {
            result = true;
            for (int32_t j = 0; j < fromCount; ++j) {
                if (position[size_t(j)] != 0) continue;
                const TJSONObject& item = Members[size_t(j)];
                diff.BeginObject();
                if (item.JSONType != jtObject)
                    WriteNamed(diff, "Item", item);
                else if (!item.Members.empty())
                    item.Members[0].WriteMemberTo(diff);
                diff.WriteMember("Deleted", true);
                diff.EndObject();
                // The merge will have taken this item out by now, so each matched item behind it
                // stands one place lower.
                for (int32_t k = j + 1; k < fromCount; ++k)
                    if (position[size_t(k)] > 0) --position[size_t(k)];
            }
        }
        TJSON scratch(0);
        // Example: From ["a","b","c"] and To ["c","a"] start with positions 1, 0, 3, and removing
        // b makes c's position 2. At j = 0, c stands at index 1 and must go to 0, so
        // {"Item":"c","Ordinal":0} is written and a's position becomes 2. At j = 1, a already
        // stands at index 1 and nothing is written.
        for (int32_t j = 0; j < toCount; ++j) {
            const TJSONObject& ti = to.Members[size_t(j)];
            const int32_t k = pair[size_t(j)];
            if (k >= 0) {
                scratch.Clear();
                if (Members[size_t(k)].DiffTo(ti, scratch, j, position[size_t(k)] - 1)) {
                    diff.WriteJSON(scratch);
                    result = true;
                }
                if (position[size_t(k)] != j + 1) {
                    position[size_t(k)] = j + 1;
                    // Taking item k to index j pushes back the items it jumps over. Items not yet
                    // placed are still in From's order, so these have a lower From index and a
                    // position above j; the ones behind k keep their place.
                    for (int32_t i = 0; i < k; ++i)
                        if (position[size_t(i)] > j) ++position[size_t(i)];
                }
                continue;
            }
            result = true;
            // A new item lands at the end unless a matched item follows it in To.
            if (j < lastMatched) {
                diff.BeginObject();
                if (ti.JSONType == jtObject)
                    for (const TJSONObject& m : ti.Members) m.WriteMemberTo(diff);
                else
                    WriteNamed(diff, "Item", ti);
                diff.WriteName("Ordinal");
                diff.WriteInteger(j);
                diff.EndObject();
                // An insertion at j pushes back each matched item not yet placed, whatever its
                // From index.
                for (int32_t i = 0; i < fromCount; ++i)
                    if (position[size_t(i)] > j) ++position[size_t(i)];
            } else {
                ti.WriteTo(diff, false);
            }
        }
        diff.EndArray();
        return result;
    }

    if (inArray && (JSONType == jtObject) != (to.JSONType == jtObject)) {
        // A scalar and an object can share a key, as 5 and {"id":5} do. The object is written
        // whole, since From has no members to compare.
        if (to.JSONType == jtObject) {
            diff.BeginObject();
            for (const TJSONObject& m : to.Members) m.WriteMemberTo(diff);
            if (moved) {
                diff.WriteName("Ordinal");
                diff.WriteInteger(fromIndex);
            }
            diff.EndObject();
            return true;
        }
        if (!moved) return false;
        diff.BeginObject();
        if (const TJSONObject* item = FindConst(*this, "Item")) WriteNamed(diff, "Item", *item);
        diff.WriteName("Ordinal");
        diff.WriteInteger(fromIndex);
        diff.EndObject();
        return true;
    }

    if (JSONType != to.JSONType) {
        to.WriteTo(diff, false);
        return true;
    }

    // Scalar items were paired by value, so only their place matters here. The "Item" wrapper lets
    // Merge find the item by its first member and read "Ordinal" beside it.
    if (inArray && moved) {
        diff.BeginObject();
        WriteNamed(diff, "Item", to);
        diff.WriteName("Ordinal");
        diff.WriteInteger(fromIndex);
        diff.EndObject();
        return true;
    }
    if (JSONValue.Equals(to.JSONValue, true)) return false;
    to.WriteTo(diff, false);
    return true;
}

// With forwardMerge the source wins. Without it, a scalar or array source leaves the node alone,
// while an object source still adds missing members and its nulls still delete. Only the sign of
// arrayIndex is tested: 0 or more marks an array item, whose "Ordinal" is an instruction and not
// data.
bool TJSONObject::Merge(const TJSONObject& source, bool forwardMerge, bool copy, int32_t arrayIndex) {
    bool changed = false;
    if (source.JSONType == jtObject) {
        if (JSONType == jtArray) throw EJSONError("Cannot merge JSON object into JSON array");
        const TJSONType formerType = JSONType;
        TFieldValue formerValue;
        formerValue.Assign(JSONValue, true);
        if (JSONType != jtObject) {
            JSONType = jtObject;
            JSONValue.Clear();
            Members.clear();
            MemberIndex.clear();
            changed = true;
        }
        for (const TJSONObject& m : source.Members) {
            if (m.IsNull()) {
                if (DeleteMember(m.JSONName)) changed = true;
            } else if (!(arrayIndex >= 0 && NameIs(m, "Ordinal"))) {
                if (InsertMember2(m, forwardMerge, copy)) changed = true;
            }
        }
        // A moved scalar arrives as {"Item":"c","Ordinal":0}, and the loop above has made this
        // node an object with the one member "Item". It is unwrapped here; if the value is the
        // former one, the node is restored and false returned, so that only the caller's move
        // counts as a change.
        if (arrayIndex >= 0 && MemberCount() == 1 && NameIs(Members[0], "Item")) {
            TJSONObject item = std::move(Members[0]);
            Members.clear();
            MemberIndex.clear();
            if (item.JSONType == formerType && !IsContainer(item) && item.JSONValue.Equals(formerValue, true)) {
                JSONType = formerType;
                JSONValue = std::move(formerValue);
                return false;
            }
            JSONType = item.JSONType;
            JSONValue = std::move(item.JSONValue);
            Members = std::move(item.Members);
            MemberIndex = std::move(item.MemberIndex);
            changed = true;
        }
    } else if (forwardMerge && source.JSONType == jtArray) {
        // Whatever Self held before, an array difference applies to an array.
        if (JSONType != jtArray) {
            JSONType = jtArray;
            JSONValue.Clear();
            Members.clear();
            MemberIndex.clear();
            changed = true;
        }
        for (int32_t i = 0; i < source.MemberCount(); ++i) {
            const TJSONObject& si = source.Members[size_t(i)];
            // In {"Item":"b","Deleted":true} the first member's value is the search key, which is
            // why a difference writes that member first.
            PJSONObject found = FindItem(si);
            const bool deleted = IsDeletion(si);
            const int32_t ordinal = OrdinalOf(si);
            if (found) {
                const int32_t at = int32_t(found - Members.data());
                if (deleted) {
                    DeleteItemIndex(at);
                    changed = true;
                    continue;
                }
                if (found->Merge(si, true, copy, i)) changed = true;
                if (ordinal >= 0) {
                    // An "Ordinal" past the end is cut to the last index, so on a shorter array
                    // the item goes last instead of making MoveItem throw.
                    const int32_t target = std::min(ordinal, MemberCount() - 1);
                    if (target != at) {
                        MoveItem(at, target);
                        changed = true;
                    }
                }
                continue;
            }
            if (deleted) continue;
            PJSONObject item = AddItem();
            if (ordinal >= 0) {
                // Exactly "Item" and "Ordinal" is taken as a wrapped scalar. Otherwise the entry
                // is the object itself: {"id":7,"x":1,"Ordinal":0} becomes {"id":7,"x":1}.
                const TJSONObject* wrapped = si.MemberCount() == 2 ? FindConst(si, "Item") : nullptr;
                if (wrapped) {
                    TARVIK_ASSERT(NameIs(si.Members[1], "Ordinal"), kJSONDiffModule, "Ordinal must follow Item");
                    item->Assign(*wrapped, copy);
                } else {
                    item->JSONType = jtObject;
                    for (const TJSONObject& m : si.Members)
                        if (!NameIs(m, "Ordinal")) item->InsertMember(m, true, copy);
                }
                item->JSONName.Clear();
                const int32_t target = std::min(ordinal, MemberCount() - 1);
                MoveItem(MemberCount() - 1, target);
            } else {
                item->Assign(si, copy);
            }
            changed = true;
        }
    } else if (forwardMerge && source.JSONType != jtUnknown) {
        if (JSONType != source.JSONType || !JSONValue.Equals(source.JSONValue, true) ||
            JSONValue.StorageType != source.JSONValue.StorageType) {
            JSONType = source.JSONType;
            JSONValue.Assign(source.JSONValue, copy);
            Members.clear();
            MemberIndex.clear();
            changed = true;
        }
    }
    // This also drops nulls the node held before the merge, without counting them as a change. It
    // runs backwards because a deletion shifts the members behind it.
    if (JSONType == jtObject)
        for (int32_t i = MemberCount() - 1; i >= 0; --i)
            if (Members[size_t(i)].IsNull()) DeleteMemberIndex(i);
    return changed;
}

}  // namespace tarvik
