// What the layout dialogs share: how a number is shown in an edit and read back, the views
// list of the visibility pages, and the content menus of the three holders. The dialogs' logic
// lives in plain classes beside this file; the windows in layout/forms only show it.
//
// Numbers are shown in the user's decimal format and read back in that format or with ".", so
// a text copied from elsewhere still reads. Lengths of the print-frame dialog are converted with
// the point as 0.35277777778 mm.
#pragma once

#include "layout/MapContent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TMapView;
class TProject;

// Millimetres in one point and in one inch.
constexpr double KPointMm = 0.35277777778;
constexpr double KInchMm = 25.4;

// Value with at least MinDecimals and at most MaxDecimals decimals in the user's format:
// "#0.00" is (2, 2), "#0.000" is (3, 3), "0.##" is (0, 2).
std::string LayoutNumberText(double Value, int MinDecimals, int MaxDecimals);
// The text as a number in the user's format or with "." (blanks around it ignored); false when
// it is none.
bool TryReadLayoutNumber(const std::string& Text, double& Value);
// As TryReadLayoutNumber, Default when the text is no number.
double ReadLayoutNumber(const std::string& Text, double Default);
// The conversion error's text for a field that is no number.
std::string NotANumberMessage(const std::string& Text);

// One line of a visibility page's views list: every view of the project in tree order, a child
// view's name indented by two blanks per level.
struct TLayoutViewItem {
    TMapView* View = nullptr;
    std::string Caption;
    bool Checked = false;
};
std::vector<TLayoutViewItem> LayoutViewItems(TProject* Project);

// An item of a content menu: its caption and the content class it makes ("" for none).
struct TContentMenuEntry {
    std::string Caption;
    std::string ClassName;
};
// "Text...", "Image...", "Legend...", "North arrow...", "Scale bar...", "Document...",
// "Table...", "Locality map..." of a floating object.
const std::vector<TContentMenuEntry>& FloatingContentMenu();
// The callout's: a floating object's without the north arrow and the scale bar.
const std::vector<TContentMenuEntry>& CalloutContentMenu();
// The print frame's: "Primary map", "Frames" and then the eleven content kinds.
const std::vector<TContentMenuEntry>& FrameContentMenu();

// The content button of a floating object or callout: the content's name and "...", or
// "Empty..." without one.
std::string ContentButtonCaption(const TMapContent* Content);

}  // namespace tarvik
