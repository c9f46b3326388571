/*
 * Builds a data entry form from a JSON definition, keeps its fields current while the user edits,
 * and hands the accepted values back as connection variables. A definition is parsed first, then
 * BuildForm turns it into a tree of fields plus a row of response buttons. Field values live in a
 * shared parameter map, from which the SQL for labels, defaults, pick lists, validation and
 * visibility gets its named parameters, so a value must be entered there before dependent SQL
 * runs. After an edit, FieldChanged refreshes what names the edited field. While a session object
 * exists, the connection prepares only reading statements.
 */
#include "projectdb/PromptUser2Logic.h"

#include "core/DataCore.h"
#include "core/USFormat.h"
#include "data/LookupLists.h"
#include "data/SQLCursor.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <sqlite3.h>

#include <cctype>
#include <map>

namespace tarvik {

namespace promptuser2_detail {

// Indexed by the field type's ordinal, so the order has to match TFieldType: ReadField casts the
// index it finds here to the enum. A definition may also give the number itself, so inserting a
// name in the middle would change the meaning of stored definitions.
const char* const KFieldTypeNames[] = {"ftText",   "ftInteger", "ftNumber",  "ftBoolean", "ftDate",
                                       "ftLookup", "ftHeading", "ftDivider", "ftGroup"};

// The blank after the keyword keeps an expression such as "Selected = 1" from counting as a
// statement. AddValidation and ReadField put "SELECT " in front of text that fails this test.
bool StartsWithQuery(const std::string& text) {
    return StartsText("SELECT ", text) || StartsText("WITH ", text);
}

// Binds every named parameter from the field values (NULL without an entry).
void BindFieldValues(TSQLCursor& cursor) {
    const auto& values = CurrentFieldValues();
    for (int i = 0; i < cursor.ParamCount(); ++i) {
        auto it = values.find(cursor.Params().GetItem(i)->Name);
        // An entry holding an empty string is bound as empty text, not as NULL; SQL that tests for
        // a missing value sees the two differently.
        if (it != values.end())
            cursor.SetText(i, it->second);
        else
            cursor.SetNull(i);
    }
}

// Parameters are bound once, on opening. A cursor already open doesn't see later changes to the
// field values, so each evaluation opens a new one.
std::unique_ptr<TSQLCursor> OpenQuery(TTarvikSQLite& connection, const std::string& statement) {
    auto cursor = connection.GetCursor(statement);
    BindFieldValues(*cursor);
    return cursor;
}

// True for a value "YYYY-MM-DD" that names a day.
bool TryReadISODate(const std::string& value, TDateTime& date) {
    if (value.size() != 10 || value[4] != '-' || value[7] != '-') return false;
    // Digits are checked one by one because std::stoi would also take blanks and signs: without
    // this, "2024- 1-05" would be read as a date.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(value[i]))) return false;
    return TryEncodeDate(std::stoi(value.substr(0, 4)), std::stoi(value.substr(5, 2)), std::stoi(value.substr(8, 2)),
                         date);
}

// The stored form of a date: FValue and the SQL parameters use it, and TryReadISODate reads it
// back.
std::string ISODate(TDateTime date) { return FormatDateTime("yyyy-mm-dd", date); }

// The shown form of a date, used for FText only.
std::string LocalDate(TDateTime date) { return FormatDateTime(FormatSettings().ShortDateFormat, date); }

// A date typed in the local short format (day, month and year in the format's order, any
// separator), or as "YYYY-MM-DD"; a two-digit year is of this century.
bool TryReadLocalDate(const std::string& text, TDateTime& date) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : Trim(text)) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            part += c;
        } else {
            // An empty part means a leading separator or two in a row, as in "1..2024". A single
            // trailing separator is accepted, since nothing follows it: "1.2.2024." still has
            // three parts.
            if (part.empty()) return false;
            parts.push_back(part);
            part.clear();
        }
    }
    if (!part.empty()) parts.push_back(part);
    if (parts.size() != 3) return false;
    // The limit of four digits also keeps std::stoi below within the range of int.
    for (const std::string& p : parts)
        if (p.size() > 4) return false;
    int year, month, day;
    // Four digits in front mean year, month, day, whatever the local format says.
    if (parts[0].size() == 4) {
        year = std::stoi(parts[0]), month = std::stoi(parts[1]), day = std::stoi(parts[2]);
    } else {
        // The order of the letters d, m and y in the format.
        const std::string format = LowerCase(FormatSettings().ShortDateFormat);
        const size_t d = format.find('d'), m = format.find('m'), y = format.find('y');
        if (d == std::string::npos || m == std::string::npos || y == std::string::npos) return false;
        // A letter's rank is the number of the other letters that stand before it, which is the
        // index of its part. For "m/d/yyyy" the positions are m=0, d=2, y=4, so the ranks are
        // month 0, day 1, year 2, and "3/5/24" gives March 5, 2024.
        auto rank = [&](size_t at) { return int(at > d) + int(at > m) + int(at > y); };
        day = std::stoi(parts[size_t(rank(d))]);
        month = std::stoi(parts[size_t(rank(m))]);
        year = std::stoi(parts[size_t(rank(y))]);
        // Judged by the digits typed, not by the number: "24" becomes 2024, while "0024" stays the
        // year 24.
        if (parts[size_t(rank(y))].size() <= 2) year += 2000;
    }
    return TryEncodeDate(year, month, day, date);
}

// The separator is one that SplitQuotedList undoes, as it splits at the comma and trims the blank.
std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
    return text;
}

// Statements prepared while a form is up may read, call functions and ask the schema (the
// connection describes the columns of what it reads), nothing more.
int ReadOnlyAuthorizer(void*, int action, const char* arg1, const char* arg2, const char*, const char*) {
    // SQLite asks once for each action while it compiles a statement, and one SQLITE_DENY makes
    // the whole preparation fail. A statement that begins with WITH but ends in an INSERT is
    // therefore refused too, although StartsWithQuery accepts it.
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_FUNCTION:
        // Needed for recursive common table expressions.
        case SQLITE_RECURSIVE: return SQLITE_OK;
        case SQLITE_PRAGMA: {
            const std::string_view name = arg1 ? arg1 : "";
            for (const char* schema : {"table_info", "table_xinfo", "index_list", "index_info", "index_xinfo",
                                       "foreign_key_list"})
                if (SameText(name, schema)) return SQLITE_OK;
            // Without an argument a pragma only reports.
            return arg2 ? SQLITE_DENY : SQLITE_OK;
        }
        default: return SQLITE_DENY;
    }
}

// The number of forms up per connection.
std::map<const TTarvikSQLite*, int>& OpenForms() {
    static std::map<const TTarvikSQLite*, int> forms;
    return forms;
}

}  // namespace promptuser2_detail

using namespace promptuser2_detail;

// ---------------------------------------------------------------------------------------------
// TPromptField

TPromptField::TPromptField(TTarvikSQLite* connection, TPromptField* parentGroup)
    : FConnection(connection), ParentGroup(parentGroup) {}

// The values are either borrowed from a lookup list of the connection or allocated by
// FillLookupValues; the flag tells which, and only the latter are freed here.
TPromptField::~TPromptField() {
    if (FOwnsLookupValues) delete FLookupValues;
}

// Boolean fields aren't in this list, so CheckFields doesn't report one as missing or failed.
bool TPromptField::IsEditable() const {
    return FFieldType == ftText || FFieldType == ftInteger || FFieldType == ftNumber || FFieldType == ftDate ||
           FFieldType == ftLookup;
}

// Visible holds only the result of the field's own display condition. The groups above have to be
// asked as well, because UpdateVisibility leaves the flags inside a hidden group untouched.
bool TPromptField::IsShown() const {
    for (const TPromptField* f = this; f; f = f->ParentGroup)
        if (!f->Visible) return false;
    return true;
}

// Derives FText from FValue, for values that come from the definition, a variable or SQL and not
// from typing. It can change FValue as well: "now" is replaced by today's date, so callers that
// enter the value as a parameter need the result of this step.
void TPromptField::TextFromValue() {
    if (FFieldType == ftDate) {
        TDateTime date = 0;
        if (FValue == "now") {
            date = Date();
            FValue = ISODate(date);
        } else if (!FValue.empty() && !TryReadISODate(FValue, date)) {
            // Zero stands for "no date" here. An unreadable date is shown as blank text, but
            // FValue keeps it, so that ValidateValue can report it.
            date = 0;
        }
        FText = date == 0 ? std::string() : LocalDate(date);
    } else if (FFieldType == ftLookup && FLookupValues && FLookupValues->HasCodes()) {
        const TLookupValue* entry = FLookupValues->FindCode(FValue);
        // A code that isn't in the list is shown as it is rather than dropped.
        FText = entry ? entry->DisplayValue : FValue;
    } else {
        FText = FValue;
    }
}

// Accepts a bare expression as well as a full query: ":Age > 17" is stored as "SELECT :Age > 17".
// A blank query adds nothing.
void TPromptField::AddValidation(const std::string& query, const std::string& hint) {
    std::string q = Trim(query);
    if (q.empty()) return;
    if (!StartsWithQuery(q)) q = "SELECT " + q;
    FValidations.push_back(q);
    // Queries and hints are parallel lists; ValidationMessage uses the index of the failed query
    // to find its hint.
    FValidationHints.push_back(hint);
}

// A plain substring search: ":Age" is also found in a query that uses ":AgeGroup", which costs
// just one extra check.
bool TPromptField::ValidationRefersTo(const std::string& text) const {
    for (const std::string& q : FValidations)
        if (q.find(text) != std::string::npos) return true;
    return false;
}

// Sets FValidationFailed to 0 for a pass, to -1 or -2 for a malformed number or date, or to the
// one-based number of the first query that fails. The queries read the parameter map, not FValue,
// so EnterParam has to come first. Empty and read-only fields pass; whether a required value is
// missing is decided in CheckFields.
bool TPromptField::ValidateValue() {
    const int32_t before = FValidationFailed;
    FValidationFailed = 0;
    FValidationExtraHint.clear();
    if (!FValue.empty() && !FReadOnly) {
        double number = 0;
        TDateTime date = 0;
        if (FFieldType == ftNumber && !TryStrToFloatAny(FValue, number)) {
            FValidationFailed = -1;
            FValidationExtraHint = "Invalid number";
        } else if (FFieldType == ftDate && !TryReadISODate(FValue, date)) {
            FValidationFailed = -2;
            FValidationExtraHint = "Invalid date";
        }
        for (size_t i = 0; FValidationFailed == 0 && i < FValidations.size(); ++i) {
            auto cursor = OpenQuery(*FConnection, FValidations[i]);
            // Only a 1 in the first column passes. No row, NULL and other numbers fail, so a
            // comparison with a field that has no value yet, which yields NULL, fails as well.
            if (!cursor->Fetch() || cursor->IsNull(0) || cursor->GetInt64(0) != 1) FValidationFailed = int32_t(i + 1);
        }
    }
    // Repaints only when the outcome differs from the previous one.
    if (before != FValidationFailed) Repaint();
    return FValidationFailed == 0;
}

// The fixed text for a malformed value goes first, since its negative code has no place in the
// list of hints. A query's number is one-based: 2 picks the hint at index 1.
std::string TPromptField::ValidationMessage() const {
    if (FValidationFailed == 0) return std::string();
    if (!FValidationExtraHint.empty()) return FValidationExtraHint;
    if (FValidationFailed < 0 || size_t(FValidationFailed) > FValidationHints.size()) return "Validation failed";
    return FValidationHints[size_t(FValidationFailed - 1)];
}

// Publishes the value to the SQL of all fields. A field without a variable name can't be referred
// to and is skipped.
void TPromptField::EnterParam() const {
    if (!FVariableName.empty()) CurrentFieldValues()[FVariableName] = FValue;
}

bool TPromptField::AcceptsKey(char32_t key, const std::string& text, int position) const {
    // Control characters such as backspace pass, or editing keys would be blocked.
    if (key < 32 || FMultiLine) return true;
    const bool digit = key >= '0' && key <= '9';
    switch (FFieldType) {
        // A leading minus: negative whole numbers are values too.
        case ftInteger: return digit || (key == '-' && position == 0 && (text.empty() || text[0] != '-'));
        case ftNumber: return digit || key == '+' || key == ',' || key == '-' || key == '.' || key == 'E' || key == 'e';
        case ftDate: return digit || key == '-' || key == '/';
        default: return true;
    }
}

// Takes over typed text. A readable date is stored in two forms: with the format "dd/mm/yyyy",
// "5/3/24" gives the value "2024-03-05" and a text in the local format. Unreadable input is kept
// unchanged in both, so ValidateValue can flag it as an invalid date.
void TPromptField::EditChanged(const std::string& editText, bool byProgram) {
    if (FFieldType == ftDate) {
        TDateTime date = 0;
        if (TryReadLocalDate(editText, date)) {
            FText = LocalDate(date);
            FValue = ISODate(date);
        } else {
            FText = editText;
            FValue = editText;
        }
    } else {
        FText = editText;
        FValue = editText;
    }
    // Changes made by the program leave the parameter map alone; such a caller has to enter the
    // value itself.
    if (!byProgram) EnterParam();
}

// ---- pick lists ----

void TPromptField::FillLookupValues() {
    // The entries are pointers into the values that are about to be reloaded or truncated, so they
    // are dropped first.
    FEntries.clear();
    if (FLookupList) {
        FLookupList->Reload();
        FLookupValues = &FLookupList->Values();
    } else if (!FLookupSQL.empty()) {
        if (!FOwnsLookupValues) {
            FLookupValues = new TLookupValues();
            FOwnsLookupValues = true;
        }
        FLookupValues->Truncate(0);
        auto cursor = OpenQuery(*FConnection, FLookupSQL);
        // With two or more columns the first is the code and the second the text shown; a single
        // column is text only.
        const bool withCodes = cursor->ColumnCount() >= 2;
        while (cursor->Fetch()) {
            TLookupValue* v = FLookupValues->Add();
            if (withCodes) {
                v->LookupValue = cursor->GetText(0);
                v->DisplayValue = cursor->GetText(1);
            } else {
                v->DisplayValue = cursor->GetText(0);
            }
        }
    }
    if (!FLookupValues) return;
    // Hidden values are left out of the pick list but remain in FLookupValues, where codes and
    // typed texts are looked up.
    for (int i = 0; i < FLookupValues->Count(); ++i)
        if (!FLookupValues->GetItem(i)->Hidden) FEntries.push_back(FLookupValues->GetItem(i));
}

// Matches typed text against the open list, may complete it, and then lets ResolveLookupText
// settle text and value. The returned record tells the editor which entry to select and what text
// to show.
TPromptField::TLookupTyping TPromptField::LookupTyped(const std::string& editText, bool listOpen, bool byUser) {
    TLookupTyping typing;
    FText = Trim(editText);
    if (listOpen && !FText.empty()) {
        // A full match, ignoring case, is sought through the whole list before prefixes are tried.
        // With "Northern" listed before "North", typing "north" selects "North"; a single prefix
        // pass would have stopped at "Northern".
        for (size_t i = 0; i < FEntries.size() && typing.Selected < 0; ++i)
            if (SameText(FEntries[i]->DisplayValue, FText)) typing.Selected = int(i);
        for (size_t i = 0; i < FEntries.size() && typing.Selected < 0; ++i) {
            if (!StartsText(FText, FEntries[i]->DisplayValue)) continue;
            typing.Selected = int(i);
            // Completion is held back when new entries are allowed, as the typed prefix may itself
            // be the new value, and when the change didn't come from the user. The entry is still
            // selected then.
            if (!FLookupAllowAdd && byUser) {
                typing.Completed = true;
                typing.CompletedText = FEntries[i]->DisplayValue;
                FText = typing.CompletedText;
            }
        }
    }
    ResolveLookupText();
    return typing;
}

// An index outside the list, such as -1 for no selection, clears both text and value.
void TPromptField::PickEntry(int index) {
    const TLookupValue* entry = index >= 0 && size_t(index) < FEntries.size() ? FEntries[size_t(index)] : nullptr;
    FText = entry ? entry->DisplayValue : std::string();
    if (FLookupValues && FLookupValues->HasCodes())
        FValue = entry ? entry->LookupValue : std::string();
    else
        FValue = FText;
    EnterParam();
}

// Sets text and value from the ticked entries. Values are quoted without exception, while shown
// texts are quoted only where a comma or apostrophe would confuse SplitQuotedList. Indexes outside
// the list are skipped.
void TPromptField::CheckEntries(const std::vector<int>& indexes) {
    const bool codes = FLookupValues && FLookupValues->HasCodes();
    std::vector<std::string> texts, values;
    for (int index : indexes) {
        if (index < 0 || size_t(index) >= FEntries.size()) continue;
        const TLookupValue* entry = FEntries[size_t(index)];
        texts.push_back(QuoteIfNeeded(entry->DisplayValue));
        values.push_back(Quoted(codes ? entry->LookupValue : entry->DisplayValue));
    }
    FText = Join(texts);
    FValue = Join(values);
    EnterParam();
}

// Recovers the ticks from FText, the reverse of CheckEntries. The comparison is exact, including
// case, and the inner break lists an entry once even if the text names it twice.
std::vector<int> TPromptField::CheckedEntries() const {
    std::vector<int> checked;
    const std::vector<std::string> named = SplitQuotedList(FText);
    for (size_t i = 0; i < FEntries.size(); ++i)
        for (const std::string& name : named)
            if (FEntries[i]->DisplayValue == name) {
                checked.push_back(int(i));
                break;
            }
    return checked;
}

// Brings typed text in line with the list: a match takes the entry's own spelling and code. Text
// without a match is kept if additions are allowed and otherwise removed, which can leave the
// field empty.
void TPromptField::ResolveLookupText() {
    if (!FLookupValues) return;
    const bool codes = FLookupValues->HasCodes();
    std::string text, value;
    if (FArray) {
        std::vector<std::string> texts, values;
        for (const std::string& item : SplitQuotedList(FText)) {
            if (item.empty()) continue;
            const TLookupValue* entry = FLookupValues->Find(item);
            if (!entry && !FLookupAllowAdd) continue;
            const std::string shown = entry ? entry->DisplayValue : item;
            texts.push_back(QuoteIfNeeded(shown));
            values.push_back(Quoted(entry && codes ? entry->LookupValue : shown));
        }
        text = Join(texts);
        value = Join(values);
    } else {
        const std::string typed = Trim(FText);
        if (const TLookupValue* entry = typed.empty() ? nullptr : FLookupValues->Find(typed)) {
            text = entry->DisplayValue;
            value = codes ? entry->LookupValue : entry->DisplayValue;
        } else if (FLookupAllowAdd) {
            text = value = typed;
        }
    }
    // Repainting and entering the parameter happen separately, each only on a real change:
    // correcting "oak" to "Oak" may alter the text while the code stays the same.
    if (text != FText) {
        FText = text;
        Repaint();
    }
    if (value != FValue) {
        FValue = value;
        EnterParam();
    }
}

std::string TPromptField::Quoted(const std::string& text) const {
    if (FConnection) return FConnection->QuoteString(text);
    // Without a connection, apostrophes are doubled in the SQL manner: O'Neil becomes 'O''Neil'.
    return "'" + StringReplaceAll(text, "'", "''") + "'";
}

std::string TPromptField::QuoteIfNeeded(const std::string& text) const {
    return text.find_first_of(",'") != std::string::npos ? Quoted(text) : text;
}

// Splits at commas outside quotes and undoes the doubling of apostrophes: the text Oak, 'Pine,
// red', 'O''Neil' gives the three items Oak; Pine, red; and O'Neil. A quote left open runs to the
// end of the text.
std::vector<std::string> TPromptField::SplitQuotedList(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        any = true;
        if (quoted) {
            if (c != '\'') {
                item += c;
            } else if (i + 1 < text.size() && text[i + 1] == '\'') {
                item += '\'';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '\'') {
            quoted = true;
        } else if (c == ',') {
            items.push_back(Trim(item));
            item.clear();
        } else {
            item += c;
        }
    }
    // Empty text gives no items at all, whereas "a," gives "a" and an empty item, which
    // ResolveLookupText skips.
    if (any) items.push_back(Trim(item));
    return items;
}

// ---------------------------------------------------------------------------------------------
// TPromptUser2Logic

TPromptUser2Logic::TPromptUser2Logic(TTarvikSQLite* connection) : Connection(connection) {}

TPromptUser2Logic::~TPromptUser2Logic() = default;

void TPromptUser2Logic::ParseDefinition(const std::string& text) { InJSON = TJSONObject::Create(text, true); }

// Visits a group before the fields inside it, in definition order. An action must not add or
// remove fields, since the walk is iterating over those vectors.
void TPromptUser2Logic::ForEachField(const std::function<void(TPromptField&)>& action) {
    std::function<void(std::vector<std::unique_ptr<TPromptField>>&)> walk =
        [&](std::vector<std::unique_ptr<TPromptField>>& fields) {
            for (auto& f : fields) {
                action(*f);
                walk(f->Fields);
            }
        };
    walk(Fields);
}

// Joins the first column of the rows, leaving out empty ones: "Oak", "" and "Pine" give "Oak,
// Pine", or two lines for multi-line fields. No rows give an empty string, which callers take as
// "no result".
std::string TPromptUser2Logic::EvaluateSQL(const std::string& statement, bool multiLine) {
    auto cursor = OpenQuery(*Connection, statement);
    std::string result;
    while (cursor->Fetch()) {
        const std::string text = cursor->GetText(0);
        if (text.empty()) continue;
        if (!result.empty()) result += multiLine ? "\n" : ", ";
        result += text;
    }
    return result;
}

// Constant conditions are answered without a query. Otherwise only a 1 shows the field; NULL or no
// row hides it.
bool TPromptUser2Logic::IsDisplayed(const std::string& display) {
    if (display == "1") return true;
    if (display == "0") return false;
    auto cursor = OpenQuery(*Connection, display);
    return cursor->Fetch() && !cursor->IsNull(0) && cursor->GetInt64(0) == 1;
}

void TPromptUser2Logic::BuildForm() {
    // The parameter map outlives a form, so values of an earlier one are removed before any SQL of
    // this form runs.
    CurrentFieldValues().clear();
    Responses.clear();
    Errors.clear();
    Buttons.clear();
    Fields.clear();
    HiddenCount = 0;
    if (InJSON.JSONType == TJSONObject::jtObject) Caption = InJSON.GetString("Title", "Input form");
    PJSONObject fields = InJSON.JSONType == TJSONObject::jtObject ? InJSON.FindMember("Fields") : nullptr;
    if (fields && fields->JSONType == TJSONObject::jtArray) BuildFields(*fields, nullptr, Fields);

    PJSONObject responses = InJSON.JSONType == TJSONObject::jtObject ? InJSON.FindMember("Responses") : nullptr;
    // Buttons, Responses and Errors are filled in step, as ResponseClick uses one index for all
    // three.
    if (responses && responses->JSONType == TJSONObject::jtArray) {
        const int count = responses->MemberCount();
        for (int i = 0; i < count; ++i) {
            TJSONObject& item = responses->Members[size_t(i)];
            TButton button;
            std::string response, error;
            if (item.JSONType == TJSONObject::jtObject) {
                button.Caption = item.GetString("Value");
                button.Default = item.GetBoolean("Default", false);
                button.Cancel = item.GetBoolean("Cancel", false);
                response = item.GetString("Result", button.Caption);
                error = item.GetString("ErrorMessage", "");
                if (error.empty() && item.GetBoolean("Error", false)) error = "Aborted by user";
            } else {
                button.Caption = item.JSONValue.GetUTF8Text();
                // Plain strings get their roles by position: in "Yes", "No", "Cancel" the first is
                // the default and the last cancels. A lone button is the default and doesn't
                // cancel.
                button.Default = i == 0;
                button.Cancel = i == count - 1 && i > 0;
                response = button.Caption;
            }
            // A response with an error message closes the form like a cancel button, without the
            // field checks.
            button.CancelResult = button.Cancel || !error.empty();
            Buttons.push_back(button);
            Responses.push_back(response);
            Errors.push_back(error);
        }
    }
    // A form without responses still gets one button, so it can be accepted.
    if (Buttons.empty()) {
        TButton ok;
        ok.Caption = "OK";
        ok.Default = true;
        Buttons.push_back(ok);
        Responses.push_back("OK");
        Errors.push_back(std::string());
    }
}

// Fields are read one after another, and each enters its value as it is read. SQL in a definition
// therefore sees the values of fields defined earlier; parameters for later fields are still NULL
// at this point.
void TPromptUser2Logic::BuildFields(TJSONObject& fields, TPromptField* parentGroup,
                                    std::vector<std::unique_ptr<TPromptField>>& into) {
    for (TJSONObject& definition : fields.Members) {
        if (definition.JSONType != TJSONObject::jtObject) continue;
        auto field = std::make_unique<TPromptField>(Connection, parentGroup);
        // The reference stays valid after the move, because the vector takes over the pointer and
        // the field itself doesn't move.
        TPromptField& f = *field;
        into.push_back(std::move(field));
        ReadField(definition, f);
        if (f.FFieldType == TPromptField::ftGroup) {
            if (PJSONObject inner = definition.FindMember("Fields"); inner && inner->JSONType == TJSONObject::jtArray)
                BuildFields(*inner, &f, f.Fields);
        }
    }
}

void TPromptUser2Logic::ReadField(TJSONObject& d, TPromptField& f) {
    using F = TPromptField;
    f.FVariableName = d.GetString("Name", "");
    f.FVariableScope = d.GetInteger("Scope", 0) + 1;
    // The type as its ordinal, its full name or its name without the prefix (exact case).
    if (PJSONObject type = d.FindMember("Type"); type && !type->IsNull()) {
        int ordinal = -1;
        if (type->JSONType == TJSONObject::jtNumber) {
            ordinal = d.GetInteger("Type");
        } else {
            const std::string name = type->JSONValue.GetUTF8Text();
            for (int i = 0; i <= F::ftGroup; ++i)
                if (name == KFieldTypeNames[i] || name == KFieldTypeNames[i] + 2) ordinal = i;
        }
        // An unknown type stops the building of the form with an exception, while a missing or
        // null type keeps the field's initial one.
        if (ordinal < 0 || ordinal > F::ftGroup)
            throw Exception(Format("Invalid field type %s", type->JSONValue.GetUTF8Text()));
        f.FFieldType = F::TFieldType(ordinal);
    }
    PJSONObject label = d.FindMember("Label");
    if (f.FFieldType == F::ftGroup || f.FFieldType == F::ftDivider) {
        f.FLabel = label && label->JSONType == TJSONObject::jtString ? label->JSONValue.GetUTF8Text() : std::string();
    } else {
        f.FLabel = label && !label->IsNull() ? d.GetString("Label", "") : f.FVariableName;
        // Saved before the label query and the units are applied, so that FieldChanged can fall
        // back to it and append the units without doubling them.
        f.FDefaultLabel = f.FLabel;
        f.FLabelSQL = d.GetString("LabelSQL", "");
        if (!f.FLabelSQL.empty()) {
            const std::string fromSQL = EvaluateSQL(f.FLabelSQL, false);
            if (!fromSQL.empty()) f.FLabel = fromSQL;
        }
        f.FUnits = d.GetString("Units", "");
        if (!f.FUnits.empty() && !f.FLabel.empty()) f.FLabel += " (" + f.FUnits + ")";
        f.FHint = d.GetString("Hint", "");
        f.FRequired = d.GetBoolean("Required", false);
        f.FRequiredString = d.GetString("RequiredString", "*required");
        f.FReadOnly = d.GetBoolean("ReadOnly", false);
        if (f.FFieldType == F::ftLookup) {
            // A nonzero list id takes precedence, and LookupListSQL is then not read.
            if (const int32_t listId = d.GetInteger("LookupListId", 0)) {
                f.FLookupList = Connection->LookupLists().FindList(listId);
                if (f.FLookupList) f.FLookupValues = &f.FLookupList->Values();
            } else {
                f.FLookupSQL = d.GetString("LookupListSQL", "");
            }
            f.FLookupAllowAdd = d.GetBoolean("LookupAllowAdd", false);
            f.FArray = d.GetBoolean("Array", false);
        }
        if (f.FFieldType == F::ftText) f.FMultiLine = d.GetBoolean("MultiLine", false);
    }

    std::string defaultValue;
    // The sources of a value, in order of precedence: ValueSQL, Value, the named variable,
    // DefaultSQL, Default. Each is used only if those before it gave nothing, except that a Value
    // that is present and not null ends the search even when it is empty.
    if (const std::string sql = d.GetString("DefaultSQL", ""); !sql.empty()) defaultValue = EvaluateSQL(sql, f.FMultiLine);
    if (defaultValue.empty()) defaultValue = d.GetString("Default", "");
    f.FValueSQL = d.GetString("ValueSQL", "");
    if (!f.FValueSQL.empty() && f.FFieldType != F::ftGroup) f.FValue = EvaluateSQL(f.FValueSQL, f.FMultiLine);
    if (f.FValue.empty()) {
        if (PJSONObject value = d.FindMember("Value"); value && !value->IsNull()) {
            f.FValue = d.GetString("Value", "");
        } else {
            if (!f.FVariableName.empty()) {
                switch (f.FVariableScope) {
                    case vsScript:
                        if (auto it = Connection->ScriptVars.find(f.FVariableName); it != Connection->ScriptVars.end())
                            f.FValue = it->second;
                        break;
                    case vsSession:
                        if (auto it = Connection->SessionVars.find(f.FVariableName);
                            it != Connection->SessionVars.end())
                            f.FValue = it->second;
                        break;
                    case vsLocal:
                    case vsGlobal: Connection->GetVar(f.FVariableName, f.FValue); break;
                    default: break;
                }
            }
            if (f.FValue.empty()) f.FValue = defaultValue;
        }
    }
    // The text comes first because this step may turn "now" into a date, and the parameter has to
    // hold the date. An empty value isn't entered, so it binds as NULL until an edit enters it.
    f.TextFromValue();
    if (!f.FValue.empty()) f.EnterParam();

    // A missing Display shows the field, but one that is present and empty hides it. Other text is
    // made a query, as with validations.
    if (!d.HasMember("Display")) {
        f.FDisplay = "1";
    } else {
        f.FDisplay = d.GetString("Display", "");
        if (f.FDisplay.empty()) f.FDisplay = "0";
        if (f.FDisplay != "1" && f.FDisplay != "0" && !StartsWithQuery(f.FDisplay)) f.FDisplay = "SELECT " + f.FDisplay;
    }

    if (!f.FReadOnly && f.IsDataField()) {
        if (PJSONObject validation = d.FindMember("Validation")) {
            if (validation->JSONType == TJSONObject::jtArray) {
                for (TJSONObject& item : validation->Members) {
                    std::string query, hint;
                    if (item.JSONType == TJSONObject::jtObject) {
                        query = item.GetString("Expression", "");
                        hint = item.GetString("Hint", "");
                    } else {
                        query = item.JSONValue.GetUTF8Text();
                    }
                    if (hint.empty()) hint = "Validation failed: " + Trim(query);
                    f.AddValidation(query, hint);
                }
            } else if (validation->JSONType == TJSONObject::jtString) {
                f.AddValidation(validation->JSONValue.GetUTF8Text(), d.GetString("ValidationHint", "Validation failed"));
            }
        }
        // Runs after EnterParam, so a field's validations see its own starting value.
        f.ValidateValue();
    }

    f.FLeadingSpace = d.GetFloat("LeadingSpace", 0);
    f.Visible = IsDisplayed(f.FDisplay);
    if (!f.Visible) ++HiddenCount;
}

// Writes the values back to the scopes ReadField took them from. Hidden and read-only fields are
// written as well.
void TPromptUser2Logic::SetVariables() {
    ForEachField([this](TPromptField& f) {
        if (f.FVariableName.empty()) return;
        switch (f.FVariableScope) {
            case vsScript: Connection->ScriptVars[f.FVariableName] = f.FValue; break;
            case vsSession: Connection->SessionVars[f.FVariableName] = f.FValue; break;
            case vsLocal:
            case vsGlobal: Connection->SetVar(f.FVariableName, TTextParam(f.FValue)); break;
            default: break;
        }
    });
}

// Returns crStay with the field to focus if the input isn't acceptable; an invalid index also
// stays, but without a field. Canceling responses skip the check, so a form can be left with
// invalid input.
TPromptUser2Logic::TCloseResult TPromptUser2Logic::ResponseClick(int index, TPromptField*& focus) {
    focus = nullptr;
    if (index < 0 || size_t(index) >= Buttons.size()) return crStay;
    Response = Responses[size_t(index)];
    Error = Errors[size_t(index)];
    if (Error.empty()) Connection->ScriptVars["Result"] = Response;
    if (Buttons[size_t(index)].CancelResult) return crCancel;
    focus = CheckFields();
    return focus ? crStay : crOK;
}

// Finds the first field in form order that blocks acceptance. It relies on the outcome of the last
// ValidateValue and runs no queries. Hidden fields don't block, as the user couldn't correct them.
TPromptField* TPromptUser2Logic::CheckFields() {
    TPromptField* offending = nullptr;
    ForEachField([&](TPromptField& f) {
        if (offending || !f.IsEditable() || f.FVariableName.empty()) return;
        const bool failed = f.FValidationFailed != 0;
        const bool missing = f.FRequired && f.FValue.empty();
        if ((failed || missing) && f.IsShown()) offending = &f;
    });
    return offending;
}

// Expects the new value to be in the parameter map already. The passes are ordered: recomputed
// values are entered before pick lists and validations run, since their SQL may use them, and
// visibility comes last.
void TPromptUser2Logic::FieldChanged(const std::string& name, TPromptField* changed) {
    const std::string param = ":" + name;
    ForEachField([&](TPromptField& f) {
        if (!f.FLabelSQL.empty() && f.FLabelSQL.find(param) != std::string::npos) {
            f.FLabel = EvaluateSQL(f.FLabelSQL, false);
            if (f.FLabel.empty()) f.FLabel = f.FDefaultLabel;
            if (!f.FUnits.empty() && !f.FLabel.empty()) f.FLabel += " (" + f.FUnits + ")";
            if (f.OnRepaint) f.OnRepaint();
        }
    });
    ForEachField([&](TPromptField& f) {
        if (f.FFieldType == TPromptField::ftGroup || f.FValueSQL.find(param) == std::string::npos) return;
        f.FValue = EvaluateSQL(f.FValueSQL, f.FMultiLine);
        f.EnterParam();
        f.TextFromValue();
        if (f.OnRepaint) f.OnRepaint();
    });
    ForEachField([&](TPromptField& f) {
        // Hidden fields are left out here; UpdateVisibility validates a data field when its own
        // condition turns true.
        if (!f.IsShown()) return;
        if (f.FFieldType == TPromptField::ftLookup && !f.FLookupAllowAdd) {
            const std::string& source = f.FLookupList ? f.FLookupList->SourceSQL : f.FLookupSQL;
            if (source.find(param) != std::string::npos) {
                f.FillLookupValues();
                // A choice that the refilled list no longer contains is cleared here, before the
                // validation below looks at the value.
                f.ResolveLookupText();
            }
        }
        // Number and date fields have a built-in format check, so they need validating even
        // without queries.
        const bool checked = !f.FValidations.empty() || f.FFieldType == TPromptField::ftNumber ||
                             f.FFieldType == TPromptField::ftDate;
        if (checked && (&f == changed || f.ValidationRefersTo(param))) f.ValidateValue();
    });
    UpdateVisibility();
}

void TPromptUser2Logic::UpdateVisibility() { UpdateVisibility(Fields); }

void TPromptUser2Logic::UpdateVisibility(std::vector<std::unique_ptr<TPromptField>>& fields) {
    for (auto& f : fields) {
        const bool shown = IsDisplayed(f->FDisplay);
        // Compares with the old flag, so it has to stand before the assignment below.
        if (shown && !f->Visible && f->IsDataField()) f->ValidateValue();
        f->Visible = shown;
        if (shown) UpdateVisibility(f->Fields);
    }
}

bool RunPromptUser2(TPromptFormRequest& request,
                    const std::function<TPromptUser2Logic::TCloseResult(TPromptUser2Logic&)>& showModal) {
    TPromptUser2Logic logic(request.Connection);
    logic.ParseDefinition(request.Form);
    TPromptUser2Logic::TCloseResult result;
    {
        TPromptSession session(request.Connection);
        result = showModal(logic);
    }
    request.Response = logic.Response;
    if (result == TPromptUser2Logic::crOK) {
        logic.SetVariables();
        return true;
    }
    request.Error = logic.Error;
    request.Aborted = result == TPromptUser2Logic::crAbort;
    return false;
}

// ---------------------------------------------------------------------------------------------
// TPromptSession

TPromptSession::TPromptSession(TTarvikSQLite* connection) : FConnection(connection) {
    if (!FConnection) return;
    // Counted, because forms can be nested on one connection and share a single authorizer.
    ++OpenForms()[FConnection];
    if (FConnection->ConnectionH) sqlite3_set_authorizer(FConnection->ConnectionH, ReadOnlyAuthorizer, nullptr);
}

TPromptSession::~TPromptSession() {
    if (!FConnection) return;
    auto it = OpenForms().find(FConnection);
    // With two forms up, closing the inner one takes the count from 2 to 1 and leaves the
    // authorizer in place; only the last one to close removes it.
    if (--it->second > 0) return;
    OpenForms().erase(it);
    if (FConnection->ConnectionH) sqlite3_set_authorizer(FConnection->ConnectionH, nullptr, nullptr);
}

// The entry is erased when its count reaches zero, so its mere presence means that a form is up.
bool PromptFormOpen(const TTarvikSQLite* connection) { return OpenForms().count(connection) > 0; }

}  // namespace tarvik
