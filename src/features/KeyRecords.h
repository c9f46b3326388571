// The question a merge of two keys' rows asks (TMapTable::MergeRecords): which of two differing
// values each column of the merged row keeps. The windows install the asker; tests script it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvik {

// A column whose values differ between the row of the first key and the row of the second.
struct TRecordConflict {
    std::string FieldName;
    // The two values as the user reads them.
    std::string Value1, Value2;
    // 0 keeps the first key's value, 1 the second key's.
    int Choice = 0;
};

struct TRecordConflicts {
    // The linked table's name and its key column.
    std::string TableName, KeyField;
    std::string Key1, Key2, NewKey;
    std::vector<TRecordConflict> Fields;
};

// Sets Choice of every field; false cancels the merge, which then changes nothing.
using TRecordConflictsAsker = std::function<bool(TRecordConflicts& Conflicts)>;
void SetRecordConflictsAsker(TRecordConflictsAsker Asker);
// Without an asker nobody can choose, and the merge is not made.
bool AskRecordConflicts(TRecordConflicts& Conflicts);

}  // namespace tarvik
