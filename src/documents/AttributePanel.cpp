/*
 * Turns one row of a result set into editable fields and writes the changed ones back. Build reads
 * the row and picks an editor for each column, SetText and SetNull change a field and mark it, and
 * Post stores the marked fields before it posts the row. The photograph class owns the result that
 * its panel points at, so Load has to run before there is anything to edit, and its Post loads
 * again, which resets the marks.
 */
#include "documents/AttributePanel.h"

#include "data/LookupLists.h"
#include "data/SQLTables.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <cctype>

namespace tarvik {

namespace {

// The numbers of a text, in order ("12/3/2024 10:05" -> 12 3 2024 10 5).
std::vector<int> AttributeNumbers(const std::string& Text) {
    std::vector<int> numbers;
    int value = -1;
    for (char ch : Text) {
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            value = (value < 0 ? 0 : value) * 10 + (ch - '0');
            // Keeps value from overflowing. One number above 99999 empties the whole list, and
            // ParseDisplayDateTime then rejects the text for having fewer than three numbers.
            if (value > 99999) return {};
        } else if (value >= 0) {
            numbers.push_back(value);
            value = -1;
        }
    }
    if (value >= 0) numbers.push_back(value);
    return numbers;
}

}  // namespace

bool ParseDisplayDateTime(const std::string& Text, TDateTime& Value) {
    const std::string text = Trim(Text);
    if (text.empty()) return false;
    // "yyyy-mm-dd..." as stored; anything else in the order of the short date format.
    if (text.size() >= 10 && text[4] == '-' && TryISOTextToDateTime(text, Value) && Value != 0) return true;
    const std::vector<int> n = AttributeNumbers(text);
    if (n.size() < 3) return false;
    // The order of day, month and year as the short date format has them.
    int year = 0, month = 0, day = 0, k = 0;
    // The first d, m and y of the format each take the next number; repeated letters find their
    // slot filled. With "dd/mm/yyyy", the numbers 12 3 2024 give day 12, month 3, year 2024.
    for (char ch : LowerCase(FormatSettings().ShortDateFormat)) {
        if (k >= 3) break;
        if ((ch == 'd' && day == 0 && k < 3) || (ch == 'm' && month == 0) || (ch == 'y' && year == 0)) {
            int& slot = ch == 'd' ? day : ch == 'm' ? month : year;
            if (slot != 0) continue;
            slot = n[size_t(k++)];
        }
    }
    // With a window of 50, 24 becomes 2024 and 87 becomes 1987.
    if (year < 100) year += year < FormatSettings().TwoDigitYearCenturyWindow ? 2000 : 1900;
    int hour = n.size() > 3 ? n[3] : 0, minute = n.size() > 4 ? n[4] : 0, second = n.size() > 5 ? n[5] : 0;
    const std::string lower = LowerCase(text);
    if (lower.find(LowerCase(FormatSettings().TimePMString)) != std::string::npos && hour < 12) hour += 12;
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time)) return false;
    Value = date + time;
    return true;
}

// Clears the fields before the checks, so a missing result or a row out of range leaves an empty
// panel. New fields start unmarked, which is how Cancel drops edits.
void TAttributePanel::Build() {
    Fields.clear();
    if (!Res || Row < 0 || Row >= Res->RowCount) return;
    // Filled only when empty, so a chosen set of columns lasts through later rebuilds until it is
    // cleared.
    if (ClassFields.empty())
        for (int c = 1; c < Res->ColumnCount(); ++c) ClassFields.push_back(c);
    std::string previousTable;
    for (size_t i = 0; i < ClassFields.size(); ++i) {
        const int col = ClassFields[i];
        TSQLColumn* column = Res->GetSQLColumn(col);
        TAttributeField f;
        f.Column = col;
        f.Label = column->LabelText();
        f.Type = column->ColumnType;
        f.SeparatorBefore = i > 0 && column->OriginTable != previousTable;
        previousTable = column->OriginTable;
        f.ReadOnly = f.Type == ctBLOB || !Res->AllowUpdate(col);
        f.HasValue = !Res->IsNull(Row, col);
        const std::string stored = f.HasValue && f.Type != ctBLOB ? Res->GetText(Row, col) : std::string();
        // The lookup list is tested before the type, so a date column with a list also becomes a
        // drop-down.
        if (TLookupList* list = column->GetLookupList()) {
            f.Editor = aeCombo;
            f.List = list;
            f.AllowAdd = list->AllowAdd;
            for (int k = 0; k < list->Values().Count(); ++k) {
                const TLookupValue* v = list->Values().GetItem(k);
                f.Items.push_back(v->DisplayValue);
                f.ItemValues.push_back(f.Type == ctInteger ? std::to_string(v->ValueId) : v->DisplayValue);
            }
            // An integer column stores the id, so a stored 7 is shown as the display value of
            // entry 7. A value that matches no entry is shown as stored.
            f.Text = stored;
            for (size_t k = 0; k < f.ItemValues.size(); ++k)
                if (f.ItemValues[k] == stored) f.Text = f.Items[k];
        } else if (f.Type == ctDateTime) {
            f.Text = f.HasValue ? DateTimeToDisplayText(Res->GetDateTime(Row, col)) : std::string();
        } else {
            f.Text = stored;
            if ((f.Type == ctText || f.Type == ctUnknown) && (stored.size() > 50 || stored.find('\n') != std::string::npos)) {
                f.Editor = aeMemo;
                const int lines = 1 + int(std::count(stored.begin(), stored.end(), '\n'));
                // Two lines of text give a memo of 3 lines, five give 5 and twenty give 10.
                f.MemoLines = lines > 3 ? std::min(lines, 10) : 3;
                f.WordWrap = stored.find('\n') == std::string::npos;
            }
        }
        Fields.push_back(std::move(f));
    }
}

void TAttributePanel::SetText(size_t Index, const std::string& Text) {
    if (Index >= Fields.size() || Fields[Index].ReadOnly) return;
    Fields[Index].Text = Text;
    Fields[Index].HasValue = true;
    Fields[Index].Changed = true;
}

void TAttributePanel::SetNull(size_t Index) {
    if (Index >= Fields.size() || Fields[Index].ReadOnly) return;
    Fields[Index].Text.clear();
    Fields[Index].HasValue = false;
    Fields[Index].Changed = true;
}

bool TAttributePanel::Modified() const {
    return std::any_of(Fields.begin(), Fields.end(), [](const TAttributeField& f) { return f.Changed; });
}

void TAttributePanel::Post() {
    if (!Res || Row < 0 || Row >= Res->RowCount) return;
    for (TAttributeField& f : Fields) {
        if (!f.Changed || f.ReadOnly) continue;
        if (f.Editor == aeCombo) {
            if (!f.HasValue || f.Text.empty()) {
                Res->SetNull(Row, f.Column);
                continue;
            }
            std::string value = f.Text;
            bool known = false;
            for (size_t k = 0; k < f.Items.size(); ++k)
                if (f.Items[k] == f.Text) {
                    value = f.ItemValues[k];
                    known = true;
                }
            // Typed text that is not in the list is added first, because an integer column has to
            // store the id of the new entry; a text column stores the typed text.
            if (!known && f.AllowAdd && f.List && f.List->ListId > 0 && f.List->Collection()) {
                TLookupValue* added = f.List->Collection()->NewValue(f.List, f.Text, std::string());
                if (added && f.Type == ctInteger) value = std::to_string(added->ValueId);
            }
            Res->SetText(Row, f.Column, value);
        } else if (f.Type == ctDateTime) {
            // Blank text stores null; text that cannot be read throws, so PostChanges is not
            // reached.
            TDateTime when = 0;
            if (Trim(f.Text).empty())
                Res->SetNull(Row, f.Column);
            else if (ParseDisplayDateTime(f.Text, when))
                Res->SetDateTime(Row, f.Column, when);
            else
                throw EConvertError(Format("'%s' is not a valid date and time", f.Text));
        } else {
            Res->SetText(Row, f.Column, f.Text);
        }
    }
    Res->PostChanges();
}

TPhotoAttributes::TPhotoAttributes(TTarvikSQLite& Connection, int64_t PhotoId)
    : FConnection(Connection), FPhotoId(PhotoId) {}

// Defined here because the header only forward-declares TSQLResult, and unique_ptr needs the full
// type to delete it.
TPhotoAttributes::~TPhotoAttributes() = default;

void TPhotoAttributes::Load() {
    // The panel lets go of the result before it is freed; if the query throws, Build and Post find
    // no result and return.
    Panel.Res = nullptr;
    FRes.reset();
    FRes = FConnection.GetSQLResult("SELECT * FROM photographs WHERE PhotoId=" + std::to_string(FPhotoId), -1);
    Panel.Res = FRes.get();
    Panel.Row = 0;
    Panel.Build();
}

void TPhotoAttributes::ShowPhoto(int64_t PhotoId) {
    // The same id returns without reading, so the first photograph needs a call to Load. Another
    // id discards unposted edits.
    if (PhotoId == FPhotoId) return;
    FPhotoId = PhotoId;
    Load();
}

void TPhotoAttributes::Post() {
    Panel.Post();
    // With the column list emptied, Load takes every column but the first again.
    Panel.ClassFields.clear();
    Load();
}

}  // namespace tarvik
