/*
 * Keeps the state and rules behind input controls that can show one field of several records at
 * once, without any window code. For edit and check box, a caller clears the holder and adds one
 * value per record; the holder then knows whether the values differ, and a user's edit replaces
 * them by one common value. The spin and combo parts translate between stored values and shown
 * texts using lists they only read. Free functions place drop-downs, turn file names into links
 * and read dates in the order of the regional format.
 */
#include "info/MultiValues.h"

#include "core/VariantList.h"
#include "platform/rtl/SysUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace tarvik {

// ---------------------------------------------------------------------------------------------
// edit and memo

void TMultiValues::Clear() {
    // FAllowZero and FDefaultValue stay, as they are settings rather than loaded values.
    FText.clear();
    FModified = false;
    FMultipleValues = false;
    FValueCount = 0;
}

// Text that is no number counts as non-zero, hence the 1.0 set again after a failed conversion.
// The tolerance makes "0.00" and "0.00005" zero, but not "0.001".
bool TMultiValues::IsZeroValue(std::string_view value) {
    double d = 1.0;
    if (!TryStrToFloat(value, d)) d = 1.0;
    return std::fabs(d) <= 0.0001;
}

// Remembers the latest non-empty text and whether any value differed. Adding "5", then "", then
// "5" leaves "5" shown, FMultipleValues set and a count of 3: the empty value makes the records
// differ but does not erase the text.
void TMultiValues::AddValue(const std::string& value) {
    std::string v = value;
    // Zero is emptied before the comparison, so where zero is not allowed, a record with 0 and one
    // with null count as equal.
    if (!FAllowZero && IsZeroValue(v)) v.clear();
    if (FValueCount == 0) {
        FText = v;
    } else if (FText != v) {
        FMultipleValues = true;
        if (!v.empty()) FText = v;
    }
    ++FValueCount;
}

void TMultiValues::AddValue(const Variant& value) { AddValue(value.IsNull() ? std::string() : VarToStr(value)); }

// Leaves the state of one loaded, unmodified record.
void TMultiValues::SetText(const std::string& value) {
    Clear();
    AddValue(value);
}

// FValueCount is kept, so Background can still tell that the edit covers several records.
void TMultiValues::UserEdit(const std::string& value) {
    FText = value;
    SetModified(true);
}

// After a change one value stands for all records, so they no longer count as different. Resetting
// the flag does not bring the earlier difference back.
void TMultiValues::SetModified(bool value) {
    FModified = value;
    if (value) FMultipleValues = false;
}

// Turning zero off also empties a zero that is already shown; turning it on does not restore one.
void TMultiValues::SetAllowZero(bool value) {
    FAllowZero = value;
    if (!value && IsZeroValue(FText)) FText.clear();
}

// Only a blank text takes the default, and a blank default changes nothing. SetModified has to
// follow AddValue, which may set FMultipleValues when an empty record was loaded before.
void TMultiValues::SetDefaultValue(const std::string& value) {
    FDefaultValue = value;
    if (Trim(FText).empty() && !Trim(value).empty()) {
        AddValue(value);
        SetModified(true);
    }
}

// A change shows light red when more than one value was added, since it then applies to several
// records, and light yellow otherwise.
int32_t TMultiValues::Background() const {
    if (!ShowChangeColor || !FModified) return multicolours::clWhite;
    return FValueCount > 1 ? multicolours::clLightRed : multicolours::clLightYellow;
}

int32_t TMultiValues::TextColour() const {
    return FMultipleValues ? multicolours::clGreyText : multicolours::clWindowText;
}

// ---------------------------------------------------------------------------------------------
// check box

std::optional<bool> TMultiCheckValues::ToBoolean(const Variant& value) {
    // No result means the record holds nothing, which AddValue counts as a null.
    if (value.IsNull() || value.IsEmpty()) return std::nullopt;
    try {
        return value.AsBoolean();
    } catch (const Exception&) {
        // A value that cannot be converted counts as false, not as null, so SetDefaultValue does
        // not treat the record as blank.
        return false;
    }
}

void TMultiCheckValues::Clear() {
    FState = TState::csUnchecked;
    FValue = Variant();
    FValueCount = 0;
    FNullCount = 0;
    FMultipleValues = false;
    FModified = false;
}

// The first value sets the state, with null shown as unchecked. Once the state is csPartial,
// further values change only FValue and the counts.
void TMultiCheckValues::AddValue(const Variant& value) {
    FValue = value;
    const std::optional<bool> b = ToBoolean(value);
    if (FValueCount == 0) {
        FState = b.value_or(false) ? TState::csChecked : TState::csUnchecked;
    } else if (FState != TState::csPartial) {
        // Null equals neither state: a null among non-null values makes them mixed as well.
        const bool allNullBefore = FNullCount == FValueCount;
        // Null followed by false gives csPartial although both show as unchecked, because
        // allNullBefore is true and the new value is not null. Null followed by null stays
        // unchecked.
        const bool same = b ? (!allNullBefore && *b == (FState == TState::csChecked)) : allNullBefore;
        if (!same) {
            FMultipleValues = true;
            FState = TState::csPartial;
        }
    }
    // Raised only after the comparison, which needs the number of nulls before this value.
    if (!b) ++FNullCount;
    ++FValueCount;
}

void TMultiCheckValues::SetChecked(bool value) {
    Clear();
    AddValue(Variant(value));
}

void TMultiCheckValues::UserClick() {
    // A click on a partial box checks it.
    FState = FState == TState::csChecked ? TState::csUnchecked : TState::csChecked;
    SetModified(true);
}

void TMultiCheckValues::SetModified(bool value) {
    FModified = value;
    if (value) FMultipleValues = false;
}

void TMultiCheckValues::SetDefaultValue(bool value) {
    FDefaultValue = value;
    // Only records that hold nothing take the default: a default must never overwrite values.
    if (FValueCount > 0 && FNullCount == FValueCount) {
        // Clear and AddValue would leave a count of 1, so the number of records is put back and
        // Background-style decisions about several records still hold. FNullCount stays 0, so a
        // second default no longer applies.
        const int32_t count = FValueCount;
        Clear();
        AddValue(Variant(value));
        FValueCount = count;
        SetModified(true);
    }
}

// ---------------------------------------------------------------------------------------------
// spin edit

std::string TSpinSteps::ShownText(const std::string& text) const { return text == "0" && !AllowZero ? "" : text; }

namespace {

// A shown step name steps on from its own number.
bool StepNumber(const TSpinSteps& steps, const std::string& text, int32_t& n) {
    // Numbers are tried first; a name stands for its position counted from 1, so with "low" and
    // "high" the text "high" gives 2.
    if (TryStrToInt(Trim(text), n)) return true;
    const auto it = std::find(steps.Values.begin(), steps.Values.end(), text);
    if (text.empty() || it == steps.Values.end()) return false;
    n = static_cast<int32_t>(it - steps.Values.begin()) + 1;
    return true;
}

}  // namespace

// Returns no result when the step would pass MaxValue. Text that is neither number nor name starts
// one below MinValue and so lands on MinValue.
std::optional<std::string> TSpinSteps::Up(const std::string& text) const {
    int32_t v = 0;
    if (!StepNumber(*this, text, v)) v = MinValue - 1;
    // Where zero is not allowed, stepping up from -1 goes straight to 1. With MinValue 0 an empty
    // text also starts at -1 and so gives 1.
    const int32_t next = v == -1 && !AllowZero ? 1 : v + 1;
    if (next > MaxValue) return std::nullopt;
    return ShownText(IntToStr(next));
}

// Stepping below MinValue empties the text, and an empty text cannot go lower. With MinValue 1,
// "2" gives "1", then "", then no result.
std::optional<std::string> TSpinSteps::Down(const std::string& text) const {
    if (text.empty()) return std::nullopt;
    int32_t a = 0;
    if (!StepNumber(*this, text, a)) a = MinValue;
    if (a - 1 < MinValue) return std::string();
    return ShownText(IntToStr(a - 1));
}

// Turns a typed number into the name at that position, so "2" gives the second name. Numbers
// outside the list give an empty text; without names the text passes unchanged.
std::string TSpinSteps::StepText(const std::string& text) const {
    if (Values.empty()) return text;
    int32_t n = 0;
    if (!TryStrToInt(Trim(text), n)) {
        // A name already shown stays; anything else counts as 0.
        if (std::find(Values.begin(), Values.end(), text) != Values.end()) return text;
        n = 0;
    }
    if (n < 1 || n > static_cast<int32_t>(Values.size())) return std::string();
    return Values[static_cast<size_t>(n - 1)];
}

std::string TSpinSteps::ValueText(const Variant& value) const {
    if (value.IsNull() || value.IsEmpty()) return std::string();
    if (Values.empty()) return VarToStr(value);
    int64_t n = 0;
    try {
        // Read as 64 bits, so that a large stored number fails the range check below instead of
        // wrapping into it.
        n = value.AsInt64();
    } catch (const Exception&) {
        return std::string();
    }
    if (n < 1 || n > static_cast<int64_t>(Values.size())) return std::string();
    return Values[static_cast<size_t>(n - 1)];
}

// Reverses ValueText: the second name becomes 2. The match is exact, and text outside the list
// gives null.
Variant TSpinSteps::GetValue(const std::string& text) const {
    if (Values.empty()) return Variant(text);
    const auto it = std::find(Values.begin(), Values.end(), text);
    if (it == Values.end()) return Variant::Null();
    return Variant(static_cast<int>(it - Values.begin()) + 1);
}

// ---------------------------------------------------------------------------------------------
// combo

int32_t TComboChoices::FindValue(const Variant& value) const {
    // Null entries never match, not even a null value.
    for (size_t i = 0; i < Values.size(); ++i)
        if (!Values[i].IsNull() && CompareVariants(Values[i], value) == 0) return static_cast<int32_t>(i);
    return -1;
}

// When stored values exist, the text is compared with them and not with the shown items. Callers
// use the index for Items too, so both lists have to run in parallel.
int32_t TComboChoices::FindText(const std::string& value) const {
    if (!Values.empty()) return FindValue(Variant(value));
    for (size_t i = 0; i < Items.size(); ++i)
        if (SameText(Items[i], value)) return static_cast<int32_t>(i);
    return -1;
}

// Case matters here, unlike in FindText without stored values.
int32_t TComboChoices::IndexOfText(const std::string& text) const {
    const auto it = std::find(Items.begin(), Items.end(), text);
    return it == Items.end() ? -1 : static_cast<int32_t>(it - Items.begin());
}

// Gives the item to show for a value. A text outside the list is shown as it is, with index -1.
std::string TComboChoices::AddedText(const std::string& value, int32_t& index) const {
    index = -1;
    if (value.empty()) return value;
    index = FindText(value);
    if (index >= 0 && index < static_cast<int32_t>(Items.size())) return Items[static_cast<size_t>(index)];
    index = -1;
    return value;
}

// Unlike the text version, a value outside the list gives an empty text.
std::string TComboChoices::AddedText(const Variant& value, int32_t& index) const {
    index = value.IsNull() || value.IsEmpty() ? -1 : FindValue(value);
    if (index >= 0 && index < static_cast<int32_t>(Items.size())) return Items[static_cast<size_t>(index)];
    index = -1;
    return std::string();
}

// A closed list with stored values returns the value behind the item. An empty text gives null
// even if itemIndex still points at an item. In other cases the text itself is the value.
Variant TComboChoices::Value(const std::string& text, int32_t itemIndex) const {
    if (!AllowNew && !Values.empty()) {
        if (!text.empty() && itemIndex >= 0 && itemIndex < static_cast<int32_t>(Values.size()))
            return Values[static_cast<size_t>(itemIndex)];
        return Variant::Null();
    }
    return Variant(text);
}

int32_t TComboChoices::MatchTyped(const std::string& text) const {
    const std::string t = Trim(text);
    if (t.empty()) return -1;
    // A full match is sought through the whole list before any prefix. With items "Oakwood" and
    // "Oak", typing "oak" finds the second, not the first.
    for (size_t i = 0; i < Items.size(); ++i)
        if (SameText(Items[i], t)) return static_cast<int32_t>(i);
    for (size_t i = 0; i < Items.size(); ++i)
        if (StartsText(t, Items[i])) return static_cast<int32_t>(i);
    return -1;
}

int32_t ClampRowCount(int32_t rows) { return std::clamp(rows, 1, 100); }

// An empty list still gets one row.
int32_t DropDownRowCount(int32_t dropDownRows, int32_t itemCount) {
    return std::max(1, std::min(dropDownRows, itemCount));
}

TScreenRect DropDownPlace(const TScreenRect& combo, int32_t listWidth, int32_t listHeight, int32_t screenBottom,
                          bool rightToLeft) {
    TScreenRect r{combo.Left, combo.Bottom(), listWidth, listHeight};
    // Moves the list above the combo if it would pass the screen's bottom. For a combo from 900 to
    // 920, a list 200 high and a bottom of 1000, Top becomes 700.
    if (r.Bottom() > screenBottom) r.Top = combo.Top - listHeight;
    if (rightToLeft) r.Left = combo.Right() - listWidth;
    return r;
}

TScreenRect CalendarPlace(const TScreenRect& edit, int32_t calendarWidth, int32_t calendarHeight, int32_t parentWidth) {
    TScreenRect r{edit.Left - 6, edit.Bottom(), calendarWidth, calendarHeight};
    // Shifts the calendar left to keep a margin of 6, but not past 0. With a parent 300 wide, a
    // calendar 200 wide and the edit at 150, Left goes from 144 to 94.
    if (r.Right() > parentWidth - 6) r.Left = std::max(0, parentWidth - 6 - calendarWidth);
    return r;
}

// ---------------------------------------------------------------------------------------------
// file links

namespace {

// The device of the file, or of its nearest existing folder: files dropped from elsewhere may
// be gone already, and a base folder need not exist yet.
dev_t FileSystemOf(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    struct stat st {};
    while (true) {
        if (::stat(p.c_str(), &st) == 0) return st.st_dev;
        // The root is its own parent, and a relative path runs out of parents; either ends the
        // climb with 0.
        if (!p.has_parent_path() || p.parent_path() == p) return 0;
        p = p.parent_path();
    }
}

}  // namespace

// Makes a link relative to basePath when both are on one file system. With base "/maps",
// "/maps/a/x.pdf" becomes "./a/x.pdf"; with base "/maps/b" it becomes "../a/x.pdf".
std::string MakeFileLink(const std::string& fileName, const std::string& basePath) {
    namespace fs = std::filesystem;
    std::string result = fileName;
    const fs::path file = fs::path(fileName).lexically_normal();
    if (!basePath.empty() && file.is_absolute() && FileSystemOf(file) == FileSystemOf(fs::path(basePath))) {
        const fs::path base = fs::path(basePath).lexically_normal();
        const std::string rel = file.lexically_relative(base).generic_string();
        if (!rel.empty()) result = rel.front() == '.' ? rel : "./" + rel;
    }
    const size_t at = result.find("./");
    if (at != 0 && at != 1) result = "file://" + fileName;
    return result;
}

std::string MakeFileLinks(const std::vector<std::string>& fileNames, const std::string& basePath) {
    std::string text;
    for (const std::string& f : fileNames) {
        if (!text.empty()) text += '\n';
        text += MakeFileLink(f, basePath);
    }
    return Trim(text);
}

// ---------------------------------------------------------------------------------------------
// dates

std::string FormatShortDate(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(settings.ShortDateFormat, value, settings);
}

namespace {

// Leaves at behind the digits read and fails if there are none. The limit keeps value within int;
// further digits stay for the caller to judge.
bool ReadNumber(std::string_view text, size_t& at, int& value, size_t maxDigits) {
    const size_t start = at;
    value = 0;
    while (at < text.size() && at - start < maxDigits && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + (text[at++] - '0');
    return at > start;
}

}  // namespace

// Reads a date and an optional time. Value is written only on success, and text left over after
// the time fails unless it is an am or pm mark.
bool TryParseDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
    const std::string t = Trim(text);
    // The order of day, month and year as the short format writes them.
    std::string order;
    // Keeps the first occurrence of each letter, so "dd/mm/yyyy" gives "dmy". A format lacking one
    // of them falls back to "mdy".
    for (char c : LowerCase(settings.ShortDateFormat))
        if ((c == 'd' || c == 'm' || c == 'y') && order.find(c) == std::string::npos) order += c;
    if (order.size() != 3) order = "mdy";
    int parts[3] = {0, 0, 0};
    size_t at = 0;
    std::string_view sv(t);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // Common separators are accepted besides the configured one, but the order still
            // follows the format: "2024-03-05" under "mdy" reads 2024 as the month and fails
            // later.
            if (at >= sv.size() ||
                !(sv[at] == settings.DateSeparator || sv[at] == '/' || sv[at] == '-' || sv[at] == '.'))
                return false;
            ++at;
        }
        if (!ReadNumber(sv, at, parts[i], 4)) return false;
    }
    int year = 0, month = 0, day = 0;
    size_t yearDigits = 0;
    for (int i = 0; i < 3; ++i) {
        if (order[static_cast<size_t>(i)] == 'd') day = parts[i];
        if (order[static_cast<size_t>(i)] == 'm') month = parts[i];
        if (order[static_cast<size_t>(i)] == 'y') year = parts[i], yearDigits = std::to_string(parts[i]).size();
    }
    if (yearDigits <= 2) {
        int y, m, d;
        DecodeDate(Date(), y, m, d);
        // Places a short year in the hundred years starting at pivot. With a window of 50 in 2024
        // pivot is 1974, so 80 becomes 1980, while 30 first gives 1930 and then 2030. A window of
        // 0 keeps the current century.
        const int pivot = y - settings.TwoDigitYearCenturyWindow;
        year += (pivot / 100) * 100;
        if (settings.TwoDigitYearCenturyWindow > 0 && year < pivot) year += 100;
    }
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date)) return false;
    while (at < sv.size() && sv[at] == ' ') ++at;
    TDateTime time = 0;
    if (at < sv.size()) {
        int h = 0, n = 0, s = 0;
        // Hour and minute are required once a time begins; seconds may be left out.
        if (!ReadNumber(sv, at, h, 2) || at >= sv.size() || sv[at++] != settings.TimeSeparator ||
            !ReadNumber(sv, at, n, 2))
            return false;
        if (at < sv.size() && sv[at] == settings.TimeSeparator) {
            ++at;
            if (!ReadNumber(sv, at, s, 2)) return false;
        }
        while (at < sv.size() && sv[at] == ' ') ++at;
        const std::string rest(sv.substr(at));
        if (!rest.empty()) {
            const bool pm = SameText(rest, settings.TimePMString) || SameText(rest, "pm");
            const bool am = SameText(rest, settings.TimeAMString) || SameText(rest, "am");
            if (!pm && !am) return false;
            if (h < 1 || h > 12) return false;
            // Maps 12 am to 0, 12 pm to 12 and 3 pm to 15.
            h = h % 12 + (pm ? 12 : 0);
        }
        if (!TryEncodeTime(h, n, s, 0, time)) return false;
    }
    // In a negative TDateTime the fraction still counts forward from midnight, so 6:00 on day -2
    // is -2.25 and not -1.75.
    value = date + (date < 0 ? -time : time);
    return true;
}

// For callers that need a date: throws with the text and the expected format where
// TryParseDateTime would return false.
TDateTime GetDateTime(const std::string& text, const TFormatSettings& settings) {
    TDateTime value = 0;
    if (!TryParseDateTime(text, value, settings))
        throw Exception("\"" + text +
                        "\" is not a valid date. Your computer's regional settings is set to the format \"" +
                        settings.ShortDateFormat + "\"");
    return value;
}

}  // namespace tarvik
