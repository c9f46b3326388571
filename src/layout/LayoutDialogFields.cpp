/*
 * Turns numbers and project views into the text shown by the layout dialogs, reads such text back,
 * and supplies the entries of three content menus. LayoutNumberText and TryReadLayoutNumber are
 * the two directions of one conversion, and ReadLayoutNumber adds a fallback to the reading side.
 * The menus are static tables built on the first call, so the returned references stay valid and
 * must be treated as shared by their callers.
 */
#include "layout/LayoutDialogFields.h"

#include "core/USFormat.h"
#include "drawing/MapView.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cmath>
#include <cstdio>

namespace tarvik {

// Rounds to MaxDecimals, then drops trailing zeros down to MinDecimals: 2.5 at (0, 2) prints as
// "2.50" and ends as "2.5", but at (2, 2) it stays "2.50". NaN and infinities are shown as 0.
std::string LayoutNumberText(double Value, int MinDecimals, int MaxDecimals) {
    if (!std::isfinite(Value)) Value = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", MaxDecimals, Value);
    std::string text = buffer;
    const size_t point = text.find('.');
    if (point != std::string::npos) {
        size_t keep = text.size();
        while (keep > point + 1 + static_cast<size_t>(MinDecimals) && text[keep - 1] == '0') --keep;
        // With no decimals left the point goes too: "3.00" at (0, 2) shrinks to "3." and then to
        // "3".
        if (keep == point + 1) keep = point;
        text.resize(keep);
        if (keep > point) text[point] = FormatSettings().DecimalSeparator;
    }
    // A small negative such as -0.001 at (0, 2) prints as "-0.00" and is trimmed to "-0".
    if (text == "-0") text = "0";
    return text;
}

bool TryReadLayoutNumber(const std::string& Text, double& Value) {
    const std::string trimmed = Trim(Text);
    if (trimmed.empty()) return false;
    // Parsed into a local, so Value keeps its old content when the text is refused.
    double v = 0;
    if (!TryStrToFloatAny(trimmed, v) || !std::isfinite(v)) return false;
    Value = v;
    return true;
}

double ReadLayoutNumber(const std::string& Text, double Default) {
    double value = Default;
    return TryReadLayoutNumber(Text, value) ? value : Default;
}

std::string NotANumberMessage(const std::string& Text) {
    return "'" + Text + "' is not a valid floating point value";
}

std::vector<TLayoutViewItem> LayoutViewItems(TProject* Project) {
    std::vector<TLayoutViewItem> items;
    if (!Project) return items;
    for (TMapView* view : Project->AllViews()) {
        // Depth is the number of ancestors, so a view two levels down gets four blanks.
        int depth = 0;
        for (TMapView* parent = view->ParentView(); parent; parent = parent->ParentView()) ++depth;
        items.push_back({view, std::string(static_cast<size_t>(depth) * 2, ' ') + view->GetName(), false});
    }
    return items;
}

const std::vector<TContentMenuEntry>& FloatingContentMenu() {
    static const std::vector<TContentMenuEntry> menu = {
        {"Text...", "TInsetText"},        {"Image...", "TInsetImage"},  {"Legend...", "TLegend"},
        {"North arrow...", "TNorthArrow"}, {"Scale bar...", "TScaleBar"}, {"Document...", "TInsetOLE"},
        {"Table...", "TInsetTable"},      {"Locality map...", "TLocalityMap"}};
    return menu;
}

const std::vector<TContentMenuEntry>& CalloutContentMenu() {
    static const std::vector<TContentMenuEntry> menu = {
        {"Text...", "TInsetText"},   {"Image...", "TInsetImage"}, {"Legend...", "TLegend"},
        {"Document...", "TInsetOLE"}, {"Table...", "TInsetTable"}, {"Locality map...", "TLocalityMap"}};
    return menu;
}

const std::vector<TContentMenuEntry>& FrameContentMenu() {
    static const std::vector<TContentMenuEntry> menu = {
        {"Primary map", "TPrimaryMap"},   {"Frames", ""},
        {"Text...", "TInsetText"},        {"Image...", "TInsetImage"},
        {"Legend...", "TLegend"},         {"North arrow...", "TNorthArrow"},
        {"Scale bar...", "TScaleBar"},    {"Document...", "TInsetOLE"},
        {"Table...", "TInsetTable"},      {"Secondary map...", "TInsetMap"},
        {"Locality map...", "TLocalityMap"}, {"Plugin canvas...", "TPluginCanvas"},
        {"Page reference...", "TPageRef"}};
    return menu;
}

std::string ContentButtonCaption(const TMapContent* Content) {
    return Content ? Content->GetName() + "..." : std::string("Empty...");
}

}  // namespace tarvik
