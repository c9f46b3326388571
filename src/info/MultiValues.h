// The value model under the multi-value edit controls: one attribute collected from many
// records, shown as one text that says whether the records agree, and edited so that the
// caller writes back only what the user really changed.
//
// What must stay true:
// - only a real change of the value by the user (or an applied default) sets Modified; taking
//   the focus or a click does not, so that stepping through a record view never overwrites
//   the differing values of the records it shows;
// - values are compared exactly: "a" and "A" are two values, never silently unified;
// - the controls never write anything themselves: they hold the value, the count of records
//   and the Modified flag, and the caller writes back.
#pragma once

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Variants.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// Colours as the platform keeps them: red + 256 x green + 65536 x blue.
namespace multicolours {
inline constexpr int32_t clWhite = 0xFFFFFF;
inline constexpr int32_t clLightYellow = 255 + 256 * 255 + 65536 * 128;  // edits one record
inline constexpr int32_t clLightRed = 255 + 256 * 128 + 65536 * 128;     // edits several
inline constexpr int32_t clGreyText = 128 + 256 * 128 + 65536 * 128;     // values disagree
inline constexpr int32_t clWindowText = 0;
}  // namespace multicolours

// The text, count and flags of an edit or memo.
class TMultiValues {
public:
    // Empties the text and clears Modified and MultipleValues; the count becomes 0.
    void Clear();
    // One record's value (see the file comment for the comparison). An empty value differs
    // from a non-empty one but never replaces it in the text.
    void AddValue(const std::string& value);
    // Null is added as the empty string, any other value as its text form.
    void AddValue(const Variant& value);
    // Clears and adds the one value: Modified false, count 1.
    void SetText(const std::string& value);
    // The user typed, pasted or dropped: the text becomes the value for every record.
    void UserEdit(const std::string& value);

    const std::string& Text() const { return FText; }
    int32_t ValueCount() const { return FValueCount; }
    bool MultipleValues() const { return FMultipleValues; }
    void SetMultipleValues(bool value) { FMultipleValues = value; }
    bool Modified() const { return FModified; }
    // True clears MultipleValues.
    void SetModified(bool value);

    bool AllowZero() const { return FAllowZero; }
    // False blanks the current text when it is numerically zero (no change follows).
    void SetAllowZero(bool value);
    bool ShowChangeColor = true;
    const std::string& DefaultValue() const { return FDefaultValue; }
    // When the text is blank and the default is not, the default is added and Modified set.
    void SetDefaultValue(const std::string& value);

    // Light yellow after an edit that reaches at most one record, light red above, white
    // otherwise (always white without ShowChangeColor).
    int32_t Background() const;
    // Grey while the values disagree.
    int32_t TextColour() const;

    // A value of magnitude at most 0.0001 (an unconvertible text counts as 1.0).
    static bool IsZeroValue(std::string_view value);

private:
    std::string FText;
    int32_t FValueCount = 0;
    bool FMultipleValues = false;
    bool FModified = false;
    bool FAllowZero = true;
    std::string FDefaultValue;
};

// The value model of a check box: the last value, the count and the three shown states.
class TMultiCheckValues {
public:
    enum class TState { csUnchecked, csChecked, csPartial };

    void Clear();
    // Null unchecks; a value that does not convert to a Boolean counts as unchecked. A later
    // value unequal to the shown one makes the values mixed, shown as the partial state.
    void AddValue(const Variant& value);
    // Clears and adds the one Boolean.
    void SetChecked(bool value);
    // A click by the user: the box toggles (a partial box becomes checked) and is modified.
    void UserClick();

    TState State() const { return FState; }
    bool Checked() const { return FState == TState::csChecked; }
    int32_t ValueCount() const { return FValueCount; }
    bool MultipleValues() const { return FMultipleValues; }
    bool Modified() const { return FModified; }
    // True clears MultipleValues (the partial state becomes what the box shows).
    void SetModified(bool value);
    // The caption is bold while a modification reaches several records.
    bool BoldCaption() const { return FModified && FValueCount > 1; }
    const Variant& LastValue() const { return FValue; }

    bool DefaultValue() const { return FDefaultValue; }
    // Applied (added as a value, Modified set) only when every value so far was null.
    void SetDefaultValue(bool value);

private:
    static std::optional<bool> ToBoolean(const Variant& value);
    TState FState = TState::csUnchecked;
    Variant FValue;
    int32_t FValueCount = 0;
    int32_t FNullCount = 0;
    bool FMultipleValues = false;
    bool FModified = false;
    bool FDefaultValue = false;
};

// The stepping of a spin edit over MinValue..MaxValue, optionally naming each step.
struct TSpinSteps {
    int32_t MinValue = 0;
    int32_t MaxValue = 0;
    bool AllowZero = false;
    std::vector<std::string> Values;  // the names of the steps 1, 2, 3 ...

    // The text a written text is shown as ("0" is blank without AllowZero).
    std::string ShownText(const std::string& text) const;
    // The next text up; none at the maximum.
    std::optional<std::string> Up(const std::string& text) const;
    // The next text down; none from an empty text.
    std::optional<std::string> Down(const std::string& text) const;
    // After a change: the name of the step a number stands for (blank below 1); the text as it
    // is without names.
    std::string StepText(const std::string& text) const;
    // The text a record's value is added as.
    std::string ValueText(const Variant& value) const;
    // Without names the text; otherwise the position of the name (from 1), Null for no name.
    Variant GetValue(const std::string& text) const;
    // One digit replaces the whole text when the steps stay below 10.
    bool SelectAllOnEntry() const { return MaxValue < 10; }
};

// The choices of a combo: display texts and, optionally, the stored value of each.
struct TComboChoices {
    std::vector<std::string> Items;
    std::vector<Variant> Values;  // parallel to Items, or empty
    bool AllowNew = false;

    // The index of the item a text value stands for (through Values when there are any,
    // else Items without regard to ASCII case), -1 for none.
    int32_t FindText(const std::string& value) const;
    // The index whose stored value equals the value, -1 for none.
    int32_t FindValue(const Variant& value) const;
    // The text a record's value is added as (string and Variant forms of AddValue).
    std::string AddedText(const std::string& value, int32_t& index) const;
    std::string AddedText(const Variant& value, int32_t& index) const;
    // The combo's value for its text and selected item.
    Variant Value(const std::string& text, int32_t itemIndex) const;
    // The item a typed text picks while the list is open: equal ignoring ASCII case, else the
    // first that begins with it; none for a blank text.
    int32_t MatchTyped(const std::string& text) const;
    // The exact item equal to the text, -1 for none.
    int32_t IndexOfText(const std::string& text) const;
};

// Rows of the drop-down list: 1 .. 100.
int32_t ClampRowCount(int32_t rows);
// The rows a list shows: DropDownRows and the item count, at least 1.
int32_t DropDownRowCount(int32_t dropDownRows, int32_t itemCount);

// Rectangles in screen pixels.
struct TScreenRect {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    int32_t Bottom() const { return Top + Height; }
    int32_t Right() const { return Left + Width; }
};
// Where the list of a combo opens: just below it, or just above when it would pass the
// bottom of the screen; left-aligned, right-aligned for right-to-left.
TScreenRect DropDownPlace(const TScreenRect& combo, int32_t listWidth, int32_t listHeight, int32_t screenBottom,
                          bool rightToLeft);
// Where the calendar of an edit opens on its parent: 6 pixels left of the edit and below it,
// moved left to stay 6 pixels inside the parent's width, never below 0.
TScreenRect CalendarPlace(const TScreenRect& edit, int32_t calendarWidth, int32_t calendarHeight, int32_t parentWidth);

// The link of a dropped or pasted file: relative to basePath ("./img/a.jpg", "../b.doc") when
// the file lies on the same file system, otherwise (or without a base) a file:// link.
std::string MakeFileLink(const std::string& fileName, const std::string& basePath);
// The links of several files, one a line, trimmed.
std::string MakeFileLinks(const std::vector<std::string>& fileNames, const std::string& basePath);

// Dates in the user's short date format (with an optional time).
std::string FormatShortDate(TDateTime value, const TFormatSettings& settings = FormatSettings());
bool TryParseDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings = FormatSettings());
// Raises a plain Exception naming the text and the short date format.
TDateTime GetDateTime(const std::string& text, const TFormatSettings& settings = FormatSettings());

}  // namespace tarvik
