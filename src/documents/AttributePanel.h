// The editable fields of one row of a photograph's or document's table, without windows: which
// editor each column gets (drop-down over a lookup list, memo for long or multi-line text, plain
// edit), where the fields of a joined table begin, and writing changed fields back.
//
// What must stay true:
// - an edit lands in the row the panel was built for: the photograph panel is rebuilt for the
//   photograph its viewer shows, never left on the one it was opened with;
// - Cancel shows the stored values again and drops every unposted edit;
// - BLOB columns are never edited.
#pragma once

#include "core/DataCore.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TLookupList;
class TSQLResult;
class TTarvikSQLite;

enum TAttributeEditor { aeEdit, aeMemo, aeCombo };

struct TAttributeField {
    int Column = 0;  // in the result set
    std::string Label;
    TAttributeEditor Editor = aeEdit;
    TColumnType Type = ctUnknown;
    bool ReadOnly = false;
    // A bevel line above the field: it comes from another table than the field before it.
    bool SeparatorBefore = false;
    // Memos: the number of text lines shown and whether lines wrap.
    int MemoLines = 3;
    bool WordWrap = true;
    // Drop-downs: the display values, the stored value of each (the value id for integer
    // columns), whether typed values are allowed, and the list.
    std::vector<std::string> Items, ItemValues;
    bool AllowAdd = false;
    TLookupList* List = nullptr;
    bool HasValue = false;  // false for a null value
    std::string Text;       // the text the editor shows
    bool Changed = false;
};

// Date-time text as the panel shows it, and back; false for text that is no date.
bool ParseDisplayDateTime(const std::string& Text, TDateTime& Value);

class TAttributePanel {
public:
    // The row shown; not owned.
    TSQLResult* Res = nullptr;
    int64_t Row = 0;
    // The columns shown; filled from the result set (every column but the first) when empty.
    std::vector<int> ClassFields;
    std::vector<TAttributeField> Fields;

    // Rebuilds the fields from the row's stored values.
    void Build();
    // An editor's text changed.
    void SetText(size_t Index, const std::string& Text);
    // A drop-down without a value (null).
    void SetNull(size_t Index);
    bool Modified() const;
    // Writes the changed fields into the row and posts it (adding typed values to lookup lists
    // that allow it); then rebuilds from a fresh read. Errors pass to the caller.
    void Post();
    // Drops the edits: the fields show the stored values again.
    void Cancel() { Build(); }
};

// The row of one photograph in "photographs", with its panel. The viewer shows another
// photograph through ShowPhoto, and the panel then edits that one.
class TPhotoAttributes {
public:
    TPhotoAttributes(TTarvikSQLite& Connection, int64_t PhotoId);
    ~TPhotoAttributes();

    TTarvikSQLite& Connection() const { return FConnection; }
    int64_t PhotoId() const { return FPhotoId; }
    TAttributePanel Panel;
    TSQLResult* Res() const { return FRes.get(); }

    // Reads the photograph's row and rebuilds the panel (the columns again when ClassFields
    // was emptied, as after a column was added).
    void Load();
    void ShowPhoto(int64_t PhotoId);
    void Post();

private:
    TTarvikSQLite& FConnection;
    int64_t FPhotoId;
    std::unique_ptr<TSQLResult> FRes;
};

}  // namespace tarvik

namespace tarvik {

// Stepping through the rows of a result set in the document metadata window.
struct TRowNavigation {
    int64_t CurRow = 0;
    int64_t RowCount = 0;
    bool CanGoBack() const { return CurRow > 0; }
    bool CanGoOn() const { return CurRow < RowCount - 1; }
    void First() { CurRow = 0; }
    void Previous() { CurRow = std::max<int64_t>(CurRow - 1, 0); }
    void Next() { CurRow = std::max<int64_t>(std::min(CurRow + 1, RowCount - 1), 0); }
    void Last() { CurRow = std::max<int64_t>(RowCount - 1, 0); }
    // "  Document %d of %d".
    std::string Label() const {
        return "  Document " + std::to_string(CurRow + 1) + " of " + std::to_string(RowCount);
    }
};

}  // namespace tarvik
