// The rules of the data-entry screen's fields without its window: which keys a value editor
// takes, how typed numbers are read, the message that names missing required fields, and
// where the labels, check boxes and value labels of a page go.
//
// What must stay true:
// - numbers follow the user's locale: the locale's decimal separator and "." are both taken,
//   once, and a minus sign leads; what the editor lets through, saving can read;
// - the required check names the missing fields in page order.
#pragma once

#include "data/SQLiteCursor.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

inline constexpr char32_t EntryBackspace = 8;

// Whether the editor of a column of that affinity takes Key typed at Caret into Text.
// Integer columns take digits, Backspace and a leading minus; numeric columns also one
// decimal separator (the locale's or "."); other columns everything.
bool EntryKeyAccepted(TColumnAffinity Affinity, std::string_view Text, size_t Caret, char32_t Key,
                      char DecimalSeparator);
// Reads a typed number with the locale's separator or "."; false when it is not one.
bool ParseEntryNumber(std::string_view Text, char DecimalSeparator, double& Value);

// "The following fields are required: " and the headings joined by ", "; empty without any.
std::string RequiredFieldsMessage(const std::vector<std::string>& Headings);

// Lookup lists of a value column. An entry stands for its stored code, or (without one) for
// its id in an integer column and its display value in any other; the last entry that matches
// a value wins.
class TLookupList;
class TLookupValue;
std::string EntryLookupValue(const TLookupValue& Entry, bool IntegerColumn);
// The entry of the list that stands for Value; -1 for none.
int EntryLookupIndex(const TLookupList& List, bool IntegerColumn, const std::string& Value);
// The display text of the entry that stands for Value, else the value itself.
std::string EntryLookupDisplay(const TLookupList& List, bool IntegerColumn, const std::string& Value);
// The last entry of a drop-down list that allows additions.
inline constexpr const char* EntryLookupAddEntry = "[Add...]";

// Label appearance bits of a data-entry item.
enum TEntryLabelOption : uint32_t { eloBold = 1, eloItalic = 2, eloUnderline = 4, eloBig = 8, eloNewline = 16 };

// What the page layout needs to know of an item; widths are measured by the caller.
struct TEntryLayoutItem {
    enum TKind { ekHeader, ekLink, ekBlob, ekCheckBox, ekValue, ekNothing };
    TKind Kind = ekNothing;
    uint32_t Appearance = 0;
    double LeadingSpace = 0;
    int32_t HeadingWidth = 0;  // the heading's text (with ":" for a value)
    int32_t BoxWidth = 0;      // a check box's width with its box
    int32_t LinkWidth = 0;     // a link label's width
    int32_t ValueWidth = 0;    // the wanted width of a value label (text or widest lookup entry)
    bool HasLookup = false;
};

struct TEntryLayoutPlace {
    int32_t Left = 0, Top = 0, Width = 0;  // the heading, link or check box
    int32_t ValueLeft = 0, ValueTop = 0, ValueWidth = 0;  // the value label (value items)
};

struct TEntryLayout {
    std::vector<TEntryLayoutPlace> Places;  // one per item
    int32_t Tab = 0;                        // the value column
    int32_t MaxW = 0;                       // the usable width
    int32_t Bottom = 0;                     // y after the last item
    bool CheckBoxPending = false;           // the last check box still waits for a neighbour
};

// Lays a page out from y = 4 on a panel PanelWidth wide; TextHeight is the height of "Ag".
TEntryLayout LayoutEntryPage(const std::vector<TEntryLayoutItem>& Items, int32_t PanelWidth, int32_t TextHeight);

}  // namespace tarvik
