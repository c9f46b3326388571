/*
 * Decides which keys a value editor takes, reads typed numbers, translates between lookup entries
 * and stored text, and computes where the items of an entry page go. The functions keep no state
 * between calls. EntryLookupValue defines the text an entry stands for; EntryLookupIndex searches
 * by it and EntryLookupDisplay builds on that search. LayoutEntryPage first settles the value
 * column from the headings, then walks the items from top to bottom with a running y.
 */
#include "info/EntryFields.h"

#include "data/LookupLists.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tarvik {

bool EntryKeyAccepted(TColumnAffinity Affinity, std::string_view Text, size_t Caret, char32_t Key,
                      char DecimalSeparator) {
    const bool integer = Affinity == caInteger;
    const bool numeric = Affinity == caNumeric || Affinity == caReal;
    if (!integer && !numeric)
        return true;
    if (Key == EntryBackspace || (Key >= '0' && Key <= '9'))
        return true;
    if (Key == '-')
        return Caret == 0 && Text.find('-') == std::string_view::npos;
    // The separator goes through unsigned char because a plain char above 127 may be negative and
    // would widen to a huge char32_t that equals no key.
    if (numeric && (Key == '.' || Key == static_cast<char32_t>(static_cast<unsigned char>(DecimalSeparator))))
        return Text.find('.') == std::string_view::npos && Text.find(DecimalSeparator) == std::string_view::npos;
    return false;
}

bool ParseEntryNumber(std::string_view Text, char DecimalSeparator, double& Value) {
    std::string s(Text);
    size_t separators = 0;
    for (char& c : s)
        if (c == DecimalSeparator || c == '.') {
            c = '.';
            ++separators;
        }
    if (s.empty() || separators > 1)
        return false;
    // strtod alone would also take "1e5", "0x10", "inf" and leading blanks, so the characters are
    // checked first.
    for (size_t i = 0; i < s.size(); ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || (s[i] == '-' && i == 0)))
            return false;
    if (s == "-" || s == "." || s == "-.")
        return false;
    errno = 0;
    char* end = nullptr;
    // strtod needs '.' as the point of the C library's numeric locale; with another one it stops
    // at the point and the *end test refuses the text. Value is written only on success.
    const double v = std::strtod(s.c_str(), &end);
    if (errno == ERANGE || !end || *end != '\0' || !std::isfinite(v))
        return false;
    Value = v;
    return true;
}

namespace {

bool EntryLookupIsInteger(const std::string& Text) {
    if (Text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    (void)std::strtoll(Text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

}  // namespace

// In an integer column the code is rewritten in plain decimal, so "007" becomes "7"; a code that
// is no integer, such as "A1", gives way to ValueId.
std::string EntryLookupValue(const TLookupValue& Entry, bool IntegerColumn) {
    if (IntegerColumn)
        return EntryLookupIsInteger(Entry.LookupValue) ? std::to_string(std::strtoll(Entry.LookupValue.c_str(), nullptr, 10))
                                                       : std::to_string(Entry.ValueId);
    return Entry.LookupValue.empty() ? Entry.DisplayValue : Entry.LookupValue;
}

int EntryLookupIndex(const TLookupList& List, bool IntegerColumn, const std::string& Value) {
    int found = -1;
    const TLookupValues& values = List.Values();
    for (int i = 0; i < values.Count(); ++i)
        if (EntryLookupValue(*values[i], IntegerColumn) == Value) found = i;
    return found;
}

std::string EntryLookupDisplay(const TLookupList& List, bool IntegerColumn, const std::string& Value) {
    const int i = EntryLookupIndex(List, IntegerColumn, Value);
    return i < 0 ? Value : List.Values()[i]->DisplayText();
}

std::string RequiredFieldsMessage(const std::vector<std::string>& Headings) {
    if (Headings.empty())
        return {};
    std::string message = "The following fields are required: ";
    for (size_t i = 0; i < Headings.size(); ++i) {
        if (i > 0) message += ", ";
        message += Headings[i];
    }
    return message;
}

TEntryLayout LayoutEntryPage(const std::vector<TEntryLayoutItem>& Items, int32_t PanelWidth, int32_t TextHeight) {
    TEntryLayout out;
    out.Places.resize(Items.size());
    const int32_t h = TextHeight * 4 / 3;
    const int32_t a = h / 2;
    const int32_t maxW = PanelWidth - 2;
    int32_t tab = maxW / 4;
    for (const auto& item : Items)
        if (item.Kind == TEntryLayoutItem::ekValue || item.Kind == TEntryLayoutItem::ekCheckBox ||
            item.Kind == TEntryLayoutItem::ekBlob)
            tab = std::max(tab, a + item.HeadingWidth + 4);
    // The value column fits the widest heading but takes at most half the width: with maxW 300 and
    // a = 10, a heading of 90 gives 104, one of 170 gives 184 and is cut to 150.
    tab = std::min(tab, maxW / 2);
    out.Tab = tab;
    out.MaxW = maxW;

    int32_t y = 4;
    int32_t w = 0;
    int32_t x = 0;
    bool pending = false;
    // Anything placed below a lone check box starts under its row.
    auto leaveCheckRow = [&] {
        if (pending) {
            y += 24;
            pending = false;
        }
    };
    for (size_t i = 0; i < Items.size(); ++i) {
        const auto& item = Items[i];
        auto& place = out.Places[i];
        y += static_cast<int32_t>(std::lround(h * item.LeadingSpace));
        switch (item.Kind) {
        case TEntryLayoutItem::ekHeader:
            leaveCheckRow();
            place = {4, y, item.HeadingWidth};
            y += h;
            x = 0;
            break;
        case TEntryLayoutItem::ekLink: {
            leaveCheckRow();
            place = {x + 4, y, item.LinkWidth};
            x += item.LinkWidth + 8;
            // A link that reaches the panel's edge moves to a new row: on a panel of 200 the
            // second of two links 100 wide makes x 216, so it goes to Left 4 and x becomes 108.
            if (x >= PanelWidth) {
                place.Left = 4;
                place.Top = y + 18;
                y += 18;
                x = item.LinkWidth + 8;
            }
            if (i + 1 == Items.size() || Items[i + 1].Kind != TEntryLayoutItem::ekLink) {
                y += 20;
                x = 0;
            }
            break;
        }
        case TEntryLayoutItem::ekBlob:
            leaveCheckRow();
            place = {4, y, item.HeadingWidth};
            y += 20;
            break;
        case TEntryLayoutItem::ekCheckBox: {
            const int32_t width = item.BoxWidth;
            // Check boxes go two to a row. The first leaves y alone and sets pending; the second
            // shares its row if both fit, else it opens the next row and waits there itself.
            if (!pending) {
                place = {4, y, width};
                pending = true;
            } else if (w + width + 8 < maxW) {
                // With maxW 300, tab 104 and a second box of 80, a first box of 60 lets the second
                // line up with the value column at 104; a first box of 100 puts it at 116.
                const int32_t left = width < maxW - tab && w < tab - 16 ? tab : w + 16;
                place = {left, y, width};
                pending = false;
            } else {
                place = {4, y + 20, width};
                y += 20;
            }
            if (item.Appearance & eloNewline) pending = false;
            w = width;
            if (!pending) y += 20;
            break;
        }
        case TEntryLayoutItem::ekValue: {
            leaveCheckRow();
            place.Left = 4;
            place.Top = y;
            place.Width = item.HeadingWidth;
            w = item.HeadingWidth;
            if (item.Appearance & eloNewline) {
                w = 0;
                y += h;
            }
            if (item.Appearance & eloBig) y += 3;
            int32_t left = 0;
            int32_t width = 0;
            if (item.Appearance & eloNewline) {
                left = 4;
                width = maxW - 4;
            } else {
                const int32_t l = std::max(item.ValueWidth, item.HasLookup ? 30 : maxW / 3);
                // True only when tab was cut to half the width, since otherwise it leaves room for
                // the heading. With maxW 300, a = 10 and a heading of 170, l = 100 gives left 184
                // and width 116, while l = 120 drops the value to the next row.
                if (item.HeadingWidth > tab - a) {
                    if (a + w + l < maxW - 4) {
                        left = a + w + 4;
                        width = maxW - w - a - 4;
                    } else {
                        y += h - 2;
                        width = maxW - 8;
                        if (item.HasLookup) width = std::min(l, width);
                        left = maxW - width;
                    }
                } else {
                    left = tab;
                    width = maxW - tab;
                    if (width < l) {
                        // The column is too narrow for l, so the value slides left to end at maxW
                        // if the heading leaves room: tab 150, heading 50 and l = 160 give left
                        // 140.
                        if (a + w + l < maxW) {
                            width = l;
                            left = maxW - l;
                        } else {
                            y += h - 2;
                            width = std::min(l, maxW - 8);
                            left = maxW - width;
                        }
                    }
                }
            }
            place.ValueLeft = left;
            place.ValueTop = y;
            place.ValueWidth = width;
            y += h;
            break;
        }
        case TEntryLayoutItem::ekNothing:
            break;
        }
    }
    // A lone check box at the end has not moved y, so Bottom does not include its row;
    // CheckBoxPending reports that.
    out.Bottom = y;
    out.CheckBoxPending = pending;
    return out;
}

}  // namespace tarvik
