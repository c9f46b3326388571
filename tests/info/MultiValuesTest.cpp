// The value model of the multi-value controls: what a sequence of records' values shows, when a
// control counts as modified and what colour says so, the steps of a spin edit, the choices of a
// combo, where the drop-down list and the calendar open, file links and dates.
#include "info/MultiValues.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvik {
namespace {

// One row of the table below: the values in the order they are added, the zero setting, and the
// text and mixed flag expected after the last of them.
struct TAddCase {
    std::vector<Variant> Values;
    bool AllowZero;
    const char* Text;
    bool Multiple;
};

TEST(MultiValues, AddValueSequences) {
    // The text shown is the last value that is not blank, so "5" then "" still shows "5", yet the
    // blank counts as a differing value. Once mixed, a sequence stays mixed: "x", "y", "x" ends on
    // its first value and is still multiple. Without zeros, tiny numbers become blank too; the
    // rows put the limit at 0.0001 or above, but below 0.0002. Text that is no number, such as
    // "abc", is kept.
    const TAddCase cases[] = {
        {{"x", "y", "x"}, true, "x", true},
        {{"5", ""}, true, "5", true},
        {{"", "5"}, true, "5", true},
        {{"a", "a"}, true, "a", false},
        // Letters of another case are another value: nothing may unify them silently.
        {{"a", "A"}, true, "A", true},
        {{Variant::Null(), ""}, true, "", false},
        {{Variant(12), "12"}, true, "12", false},
        {{"0"}, false, "", false},
        {{"0.00001"}, false, "", false},
        {{"-0.0001"}, false, "", false},
        {{"0.0002"}, false, "0.0002", false},
        {{"abc"}, false, "abc", false},
        {{Variant(0), "7"}, false, "7", true},
    };
    for (const TAddCase& c : cases) {
        TMultiValues m;
        // Set before the values arrive, so zeros are blanked while they are added: 0 then "7"
        // compares a blank with "7" and comes out mixed.
        m.SetAllowZero(c.AllowZero);
        for (const Variant& v : c.Values) m.AddValue(v);
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(m.Text(), c.Text);
        EXPECT_EQ(m.MultipleValues(), c.Multiple);
        // Blank and null values count as records too: "5" and "" make 2.
        EXPECT_EQ(m.ValueCount(), static_cast<int32_t>(c.Values.size()));
        EXPECT_FALSE(m.Modified());
        EXPECT_EQ(m.TextColour(), c.Multiple ? multicolours::clGreyText : multicolours::clWindowText);
    }
}

TEST(MultiValues, ModifiedColourFollowsTheRecordsAnEditReaches) {
    TMultiValues one, two;
    one.AddValue(std::string("a"));
    two.AddValue(std::string("a"));
    two.AddValue(std::string("b"));
    // Differing values alone leave the background white; they show in the text colour, and the
    // background waits for an edit.
    EXPECT_EQ(two.Background(), multicolours::clWhite);
    one.UserEdit("c");
    two.UserEdit("c");
    // The colour tells how far the edit reaches: yellow for a single record, red where one text
    // replaces the values of two.
    EXPECT_EQ(one.Background(), multicolours::clLightYellow);
    EXPECT_EQ(two.Background(), multicolours::clLightRed);
    // The typed text now stands for both records, so "a" and "b" no longer count as mixed.
    EXPECT_FALSE(two.MultipleValues());
    EXPECT_TRUE(two.Modified());
    two.Clear();
    EXPECT_EQ(two.Background(), multicolours::clWhite);
    EXPECT_EQ(two.ValueCount(), 0);
    // Without change colours the background stays white.
    one.ShowChangeColor = false;
    // The edit to "c" is still pending here, so the white comes from the switch and not from an
    // unmodified state.
    EXPECT_EQ(one.Background(), multicolours::clWhite);
    // Writing the text is not an edit.
    one.SetText("z");
    EXPECT_FALSE(one.Modified());
    // Writing the text leaves the number of records alone; it is not another added value.
    EXPECT_EQ(one.ValueCount(), 1);
}

TEST(MultiValues, DefaultAndZeroSettings) {
    TMultiValues m;
    m.AddValue(std::string(""));
    // A default of blanks alone fills nothing, so the control stays unmodified.
    m.SetDefaultValue("  ");
    EXPECT_FALSE(m.Modified());
    // The record holds a blank while the control now shows "N/A"; that difference makes it
    // modified without any typing.
    m.SetDefaultValue("N/A");
    EXPECT_EQ(m.Text(), "N/A");
    EXPECT_TRUE(m.Modified());

    TMultiValues filled;
    filled.AddValue(std::string("x"));
    filled.SetDefaultValue("N/A");
    EXPECT_EQ(filled.Text(), "x");
    EXPECT_FALSE(filled.Modified());

    TMultiValues zero;
    zero.AddValue(std::string("0.00"));
    // The reverse order of the table above: the value is already there when zeros are switched
    // off. "0.00" is recognised as a number, and blanking it is no edit.
    zero.SetAllowZero(false);
    EXPECT_EQ(zero.Text(), "");
    EXPECT_FALSE(zero.Modified());
}

TEST(MultiCheckValues, MixedValuesShowThePartialStateAndDefaultsOnlyFillNulls) {
    using S = TMultiCheckValues::TState;
    struct TCase {
        std::vector<Variant> Values;
        S State;
        bool Multiple;
    };
    // Null and false both show an unchecked box when alone, but they are different values:
    // together they give the partial state, in either order. The number 1 and the text "1" are the
    // same flag.
    const TCase cases[] = {
        {{Variant(true)}, S::csChecked, false},
        {{Variant::Null()}, S::csUnchecked, false},
        {{"not a flag"}, S::csUnchecked, false},
        {{Variant(true), Variant(true)}, S::csChecked, false},
        {{Variant(false), Variant(true)}, S::csPartial, true},
        {{Variant(true), Variant(false)}, S::csPartial, true},
        {{Variant(false), Variant::Null()}, S::csPartial, true},
        {{Variant::Null(), Variant(false)}, S::csPartial, true},
        {{Variant::Null(), Variant::Null()}, S::csUnchecked, false},
        {{Variant(1), Variant("1")}, S::csChecked, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        TMultiCheckValues m;
        for (const Variant& v : cases[i].Values) m.AddValue(v);
        EXPECT_EQ(m.State(), cases[i].State);
        EXPECT_EQ(m.MultipleValues(), cases[i].Multiple);
        EXPECT_FALSE(m.Modified());
    }

    // A default fills records that hold nothing, never records with a value, even when the
    // last value added was null.
    TMultiCheckValues mixed;
    mixed.AddValue(Variant(false));
    mixed.AddValue(Variant::Null());
    mixed.SetDefaultValue(true);
    EXPECT_FALSE(mixed.Modified());
    EXPECT_EQ(mixed.State(), S::csPartial);

    TMultiCheckValues empty;
    empty.AddValue(Variant::Null());
    empty.AddValue(Variant::Null());
    // Both records are null, so the default applies to them and counts as a change; the record
    // count stays 2.
    empty.SetDefaultValue(true);
    EXPECT_TRUE(empty.Modified());
    EXPECT_TRUE(empty.Checked());
    EXPECT_EQ(empty.ValueCount(), 2);
    EXPECT_TRUE(empty.BoldCaption());

    // A click on a partial box decides for all records.
    TMultiCheckValues clicked;
    clicked.AddValue(Variant(true));
    clicked.AddValue(Variant(false));
    // From the partial state a click leads to checked, not to unchecked, and ends the mixture.
    clicked.UserClick();
    EXPECT_TRUE(clicked.Checked());
    EXPECT_TRUE(clicked.Modified());
    EXPECT_FALSE(clicked.MultipleValues());
}

// A step returns the new text, or nullopt when there is no step to take. An empty string is a real
// result: the step led to a blank.
TEST(SpinSteps, UpAndDownWithinTheRange) {
    TSpinSteps s;
    s.MinValue = 0;
    s.MaxValue = 5;
    // While zero is not allowed a blank stands in its place, so the step up from it gives 1; text
    // that is no number steps the same way.
    EXPECT_EQ(s.Up(""), "1");
    EXPECT_EQ(s.Up("abc"), "1");
    EXPECT_EQ(s.Up("4"), "5");
    EXPECT_EQ(s.Up("5"), std::nullopt);
    EXPECT_EQ(s.Down("1"), "");  // "0" is shown blank while zero is not allowed
    EXPECT_EQ(s.Down(""), std::nullopt);
    EXPECT_EQ(s.Down("3"), "2");
    EXPECT_TRUE(s.SelectAllOnEntry());
    s.AllowZero = true;
    EXPECT_EQ(s.Down("1"), "0");
    // With zero allowed, 0 is a step of its own, so a blank now goes up to "0" instead of "1".
    EXPECT_EQ(s.Up(""), "0");

    TSpinSteps named;
    named.MinValue = 1;
    named.MaxValue = 3;
    // The names stand for 1 to 3, so "2" gives "mid", and 0 lies outside and gives a blank. A text
    // that already is a name stays as it is.
    named.Values = {"low", "mid", "high"};
    EXPECT_EQ(named.StepText("2"), "mid");
    EXPECT_EQ(named.StepText("0"), "");
    EXPECT_EQ(named.StepText("high"), "high");
    EXPECT_EQ(named.ValueText(Variant(3)), "high");
    EXPECT_EQ(named.ValueText(Variant::Null()), "");
    // The way back from name to number. An unknown name gives null, whereas without names the text
    // itself is the value.
    EXPECT_EQ(named.GetValue("mid"), Variant(2));
    EXPECT_TRUE(named.GetValue("other").IsNull());
    EXPECT_EQ(TSpinSteps{}.GetValue("12"), Variant("12"));
}

TEST(ComboChoices, ValuesTextsAndTypedMatches) {
    TComboChoices c;
    c.Items = {"Red", "Green", "Grey"};
    int32_t index = 0;
    // The search ignores case and returns the spelling of the list; the position comes back
    // through the second argument, -1 when nothing matches.
    EXPECT_EQ(c.AddedText(std::string("green"), index), "Green");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(c.AddedText(std::string("Blue"), index), "Blue");
    EXPECT_EQ(index, -1);
    EXPECT_EQ(c.Value("Blue", -1), Variant("Blue"));  // without stored values: the text

    // Stored values run parallel to the items: 20 is the second value, so the second item,
    // "Green", is shown. From here on values are looked up instead of texts.
    c.Values = {Variant(10), Variant(20), Variant(30)};
    EXPECT_EQ(c.AddedText(std::string("20"), index), "Green");
    EXPECT_EQ(c.AddedText(Variant(30), index), "Grey");
    EXPECT_EQ(index, 2);
    // A stored value without an item shows a blank, not the number.
    EXPECT_EQ(c.AddedText(Variant(99), index), "");
    EXPECT_EQ(c.Value("Grey", 2), Variant(30));
    // An empty text wins over the index, so a cleared combo gives null even though position 2
    // holds 30.
    EXPECT_TRUE(c.Value("", 2).IsNull());
    EXPECT_TRUE(c.Value("Blue", -1).IsNull());
    c.AllowNew = true;
    EXPECT_EQ(c.Value("Blue", -1), Variant("Blue"));

    EXPECT_EQ(c.MatchTyped("GREEN"), 1);
    // Typed text matches the beginning of an item, ignoring case and outer blanks. "gre" fits both
    // Green and Grey, and the first in list order wins.
    EXPECT_EQ(c.MatchTyped(" gr"), 1);
    EXPECT_EQ(c.MatchTyped("gre"), 1);
    EXPECT_EQ(c.MatchTyped("grey"), 2);
    EXPECT_EQ(c.MatchTyped("x"), -1);
    EXPECT_EQ(c.MatchTyped(" "), -1);
}

TEST(ComboChoices, ListRowsAndPlaces) {
    EXPECT_EQ(ClampRowCount(0), 1);
    EXPECT_EQ(ClampRowCount(500), 100);
    // An empty list still opens with one row; otherwise the smaller of the limit and the number of
    // items counts.
    EXPECT_EQ(DropDownRowCount(12, 0), 1);
    EXPECT_EQ(DropDownRowCount(12, 40), 12);
    EXPECT_EQ(DropDownRowCount(12, 3), 3);

    const TScreenRect combo{100, 500, 120, 20};
    // The list is 140 wide and 200 high. Below the combo it starts at 500 + 20 = 520 and ends at
    // 720, which fits a screen of 1080 but not one of 600; there it goes above, at 500 - 200 =
    // 300. Aligned right, its left edge is 100 + 120 - 140 = 80.
    const TScreenRect below = DropDownPlace(combo, 140, 200, 1080, false);
    EXPECT_EQ(below.Top, 520);
    EXPECT_EQ(below.Left, 100);
    const TScreenRect above = DropDownPlace(combo, 140, 200, 600, false);
    EXPECT_EQ(above.Top, 300);
    EXPECT_EQ(DropDownPlace(combo, 140, 200, 1080, true).Left, 80);

    const TScreenRect edit{50, 10, 100, 20};
    // The calendar opens 6 left of the edit, 50 - 6 = 44. On a screen 220 wide it moves to 220 -
    // 200 - 6 = 14, and one wider than the screen stops at 0.
    EXPECT_EQ(CalendarPlace(edit, 200, 150, 400).Left, 44);
    EXPECT_EQ(CalendarPlace(edit, 200, 150, 400).Top, 30);
    EXPECT_EQ(CalendarPlace(edit, 200, 150, 220).Left, 14);
    EXPECT_EQ(CalendarPlace(edit, 300, 150, 220).Left, 0);
}

TEST(FileLinks, RelativeToTheBaseOrFileLinks) {
    struct TCase {
        const char* File;
        const char* Base;
        const char* Link;
    };
    // The base works with or without its closing slash, and a file outside it is reached through
    // "..". An empty base leaves nothing to be relative to, so the full path becomes a file link.
    const TCase cases[] = {
        {"/proj/img/a.jpg", "/proj/", "./img/a.jpg"},
        {"/proj/img/a.jpg", "/proj", "./img/a.jpg"},
        {"/other/b.doc", "/proj/", "../other/b.doc"},
        {"/proj/img/a.jpg", "", "file:///proj/img/a.jpg"},
    };
    for (const TCase& c : cases) EXPECT_EQ(MakeFileLink(c.File, c.Base), c.Link) << c.File << " " << c.Base;
    EXPECT_EQ(MakeFileLinks({"/proj/a.jpg", "/proj/b/c.pdf"}, "/proj/"), "./a.jpg\n./b/c.pdf");
    // A file on another file system cannot be reached relatively.
    EXPECT_EQ(MakeFileLink("/proc/self/status", "/nonexistent-base/"), "file:///proc/self/status");
}

TEST(Dates, ShortFormatAndTheRegionalMessage) {
    TFormatSettings us;
    TFormatSettings de;
    de.ShortDateFormat = "dd.mm.yyyy";
    de.DateSeparator = '.';
    // Day and month are both below 13, so a reading that swaps them would still be a valid date,
    // but a different one.
    const TDateTime d = EncodeDate(2024, 3, 9);
    EXPECT_EQ(FormatShortDate(d, us), "3/9/2024");
    EXPECT_EQ(FormatShortDate(d, de), "09.03.2024");
    EXPECT_DOUBLE_EQ(GetDateTime("3/9/2024", us), d);
    EXPECT_DOUBLE_EQ(GetDateTime("09.03.2024", de), d);
    // A date counts whole days and the time is the fraction, so the two can be added: 13:30 is
    // 0.5625.
    EXPECT_DOUBLE_EQ(GetDateTime("09.03.2024 13:30", de), d + EncodeTime(13, 30, 0, 0));
    EXPECT_DOUBLE_EQ(GetDateTime("3/9/2024 1:30 PM", us), d + EncodeTime(13, 30, 0, 0));
    // A day the month lacks, a word, a date in the wrong form and an impossible hour: each must
    // throw, since returning reaches the failure below.
    for (const char* bad : {"31.02.2024", "yesterday", "3/9", "09.03.2024 25:00"}) {
        try {
            GetDateTime(bad, de);
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            // The message quotes the input as typed, time included, and names the format of the
            // settings passed in.
            EXPECT_EQ(e.Message(), std::string("\"") + bad +
                                       "\" is not a valid date. Your computer's regional settings is set to the "
                                       "format \"dd.mm.yyyy\"");
        }
    }
}

}  // namespace
}  // namespace tarvik
