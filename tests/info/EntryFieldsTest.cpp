// The entry screen's field rules: the key filter of the value editor and the reading of typed
// numbers (as a table, in a comma locale and a point locale), the required-fields message, and
// the page layout of check boxes, headers and value labels.
#include "info/EntryFields.h"

#include "data/LookupLists.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(EntryKeyFilter, NumbersFollowTheLocaleAndTakeALeadingMinus) {
    const struct {
        TColumnAffinity Affinity;
        const char* Text;
        size_t Caret;
        char32_t Key;
        char Separator;
        bool Accepted;
    } cases[] = {
        {caInteger, "12", 2, '7', ',', true},
        {caInteger, "12", 2, EntryBackspace, ',', true},
        {caInteger, "12", 0, '-', ',', true},
        {caInteger, "12", 1, '-', ',', false},   // a minus only leads
        {caInteger, "-12", 0, '-', ',', false},  // and only once
        {caInteger, "12", 2, '.', '.', false},   // no separator in a whole number
        {caInteger, "12", 2, 'a', ',', false},
        {caNumeric, "-1", 2, ',', ',', true},  // "-1,5" in a comma locale
        {caNumeric, "1", 1, '.', ',', true},   // "1.5" as well
        {caNumeric, "-1,5", 4, '.', ',', false},  // a second separator is refused
        {caNumeric, "1.5", 3, ',', ',', false},
        {caReal, "1.5", 3, '.', '.', false},
        {caReal, "15", 1, '.', '.', true},
        {caNumeric, "1", 1, 'e', '.', false},
        {caText, "abc", 3, 'x', '.', true},
        {caNone, "", 0, '-', '.', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Text) + " + " + static_cast<char>(c.Key));
        EXPECT_EQ(EntryKeyAccepted(c.Affinity, c.Text, c.Caret, c.Key, c.Separator), c.Accepted);
    }
}

TEST(EntryKeyFilter, WhatTheFilterLetsThroughCanBeSaved) {
    const struct {
        const char* Text;
        char Separator;
        bool Ok;
        double Value;
    } cases[] = {
        {"-1,5", ',', true, -1.5}, {"1.5", ',', true, 1.5}, {"1.5", '.', true, 1.5},  {"42", '.', true, 42},
        {"1,5.2", ',', false, 0},  {"-", '.', false, 0},    {"", '.', false, 0},      {"1-2", '.', false, 0},
        {",5", ',', true, 0.5},    {"1e400", '.', false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        double v = 0;
        EXPECT_EQ(ParseEntryNumber(c.Text, c.Separator, v), c.Ok);
        if (c.Ok) {
            EXPECT_DOUBLE_EQ(v, c.Value);
        }
    }
}

TEST(EntryRequired, NamesTheMissingFieldsInPageOrder) {
    EXPECT_EQ(RequiredFieldsMessage({}), "");
    EXPECT_EQ(RequiredFieldsMessage({"Road type", "Width", "Surface"}),
              "The following fields are required: Road type, Width, Surface");
}

TEntryLayoutItem EntryCheckBoxItem(int32_t width, uint32_t appearance = 0) {
    TEntryLayoutItem i;
    i.Kind = TEntryLayoutItem::ekCheckBox;
    i.BoxWidth = width;
    i.HeadingWidth = width - 24;
    i.Appearance = appearance;
    return i;
}

TEntryLayoutItem EntryValueItem(int32_t headingWidth, int32_t valueWidth = 0, uint32_t appearance = 0) {
    TEntryLayoutItem i;
    i.Kind = TEntryLayoutItem::ekValue;
    i.HeadingWidth = headingWidth;
    i.ValueWidth = valueWidth;
    i.Appearance = appearance;
    return i;
}

TEntryLayoutItem EntryHeaderItem() {
    TEntryLayoutItem i;
    i.Kind = TEntryLayoutItem::ekHeader;
    i.HeadingWidth = 50;
    return i;
}

TEST(EntryLayout, CheckBoxesShareRowsWhenTheyFit) {
    // Panel 302 wide: MaxW 300, Tab 75 (quarter), text height 15 -> h 20, a 10.
    const TEntryLayout two = LayoutEntryPage({EntryCheckBoxItem(50), EntryCheckBoxItem(50), EntryCheckBoxItem(50), EntryHeaderItem()}, 302, 15);
    EXPECT_EQ(two.MaxW, 300);
    EXPECT_EQ(two.Tab, 75);
    const auto& p = two.Places;
    EXPECT_EQ((std::pair{p[0].Left, p[0].Top}), (std::pair{4, 4}));
    EXPECT_EQ((std::pair{p[1].Left, p[1].Top}), (std::pair{75, 4}));  // joins at Tab
    EXPECT_EQ((std::pair{p[2].Left, p[2].Top}), (std::pair{4, 24}));   // a third starts a new row
    // A header after a lone check box starts below the check box's row.
    EXPECT_EQ(p[3].Top, 48);

    // "New line" ends the row; a first box reaching the value column sends the second to
    // w + 16; too wide, a new row.
    const TEntryLayout newline = LayoutEntryPage({EntryCheckBoxItem(60, eloNewline), EntryCheckBoxItem(60)}, 302, 15);
    EXPECT_EQ(newline.Places[1].Top, 24);
    const TEntryLayout wide = LayoutEntryPage({EntryCheckBoxItem(100), EntryCheckBoxItem(60)}, 302, 15);
    EXPECT_EQ(wide.Places[1].Left, 116);
    EXPECT_EQ(wide.Places[1].Top, 4);
    const TEntryLayout tooWide = LayoutEntryPage({EntryCheckBoxItem(150), EntryCheckBoxItem(150)}, 302, 15);
    EXPECT_EQ((std::pair{tooWide.Places[1].Left, tooWide.Places[1].Top}), (std::pair{4, 24}));
    EXPECT_TRUE(tooWide.CheckBoxPending);
}

TEST(EntryLayout, ValueLabelsGoToTheValueColumnOrTheNextLine) {
    // A short heading: the value at Tab, as wide as the rest of the line.
    const TEntryLayout shortHeading = LayoutEntryPage({EntryValueItem(40, 50), EntryValueItem(40, 50, eloNewline)}, 302, 15);
    const auto& a = shortHeading.Places[0];
    EXPECT_EQ(shortHeading.Tab, 75);
    EXPECT_EQ((std::vector{a.ValueLeft, a.ValueTop, a.ValueWidth}), (std::vector{75, 4, 225}));
    // "New line": the value on its own line across the page.
    const auto& b = shortHeading.Places[1];
    EXPECT_EQ((std::vector{b.Top, b.ValueLeft, b.ValueTop, b.ValueWidth}), (std::vector{24, 4, 44, 296}));

    // A heading wider than the value column (limited to half the page) puts the value after it,
    // or right-aligned on the next line when the value would not fit.
    const TEntryLayout longHeading = LayoutEntryPage({EntryValueItem(180, 50), EntryValueItem(200, 200)}, 302, 15);
    EXPECT_EQ(longHeading.Tab, 150);
    const auto& c = longHeading.Places[0];
    EXPECT_EQ((std::vector{c.ValueLeft, c.ValueTop, c.ValueWidth}), (std::vector{194, 4, 106}));
    const auto& d = longHeading.Places[1];
    EXPECT_EQ((std::vector{d.ValueLeft, d.ValueTop, d.ValueWidth}), (std::vector{8, 42, 292}));
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// Entries: a coded one, an uncoded one, and an integer code written with a leading zero.
TEST(EntryLookup, EntriesStandForTheirCodeOrTheirIdAndTheLastMatchWins) {
    TLookupLists lists;
    TLookupList list(&lists);
    auto add = [&](int64_t id, const char* code, const char* display) {
        TLookupValue* v = list.Values().Add();
        v->ValueId = id;
        v->LookupValue = code;
        v->DisplayValue = display;
    };
    add(7, "ST", "Steel");
    add(8, "", "Clay");
    add(9, "012", "Twelve");
    add(10, "ST", "Stainless");
    const struct {
        bool Integer;
        const char* Value;
        const char* Display;
        int Index;
    } cases[] = {
        {false, "ST", "Stainless", 3},  // the last match wins
        {false, "Clay", "Clay", 1},     // no code: the display value
        {false, "8", "8", -1},
        {true, "8", "Clay", 1},          // an integer column: the id without an integer code
        {true, "12", "Twelve", 2},       // the integer code in decimal
        {true, "012", "012", -1},
        {true, "7", "Steel", 0},         // "ST" is no integer code: the id stands
        {false, "unknown", "unknown", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Value) + (c.Integer ? " (integer)" : ""));
        EXPECT_EQ(EntryLookupIndex(list, c.Integer, c.Value), c.Index);
        EXPECT_EQ(EntryLookupDisplay(list, c.Integer, c.Value), c.Display);
    }
    EXPECT_EQ(EntryLookupValue(*list.Values()[1], false), "Clay");
    EXPECT_EQ(EntryLookupValue(*list.Values()[1], true), "8");
}

}  // namespace
}  // namespace tarvik
