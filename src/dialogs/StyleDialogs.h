// What the style dialog, the group styles dialog and the range control dialogs do apart from
// their windows. These work on the styles and points themselves: additions, removals, moves,
// recolourings and point edits are made at once and stay when the dialog is cancelled; only the
// style's new name waits for OK.
//
// What must stay true:
// - the element list shows the inherited elements (an ancestor's elements drawn for child
//   styles) before the style's own, outermost ancestor first, counted per kind across both;
// - a range's number of intervals changes only when the user commits it, so that passing
//   through "2" on the way to "20" never drops colour controls;
// - every change to range points (count, scheme, point edit) flags them Modified, so that an
//   element dialog's OK passes them on to the style;
// - a point dialog's OK reads the size first and writes nothing when it is not a number.
#pragma once

#include "dialogs/ElementDialogs.h"
#include "platform/rtl/Types.h"
#include "symbology/RandomColours.h"
#include "symbology/StyleElement.h"

#include <string>
#include <vector>

namespace tarvik {

class TCustomFeature;
class TNewStyle;
class TRangeControlPoint;

class TStyleDialogLogic {
public:
    struct TItem {
        TStyleElement* Element;
        std::string Caption;  // "Pen 1", "Inherited Fill 1", ...
    };

    // Remembers the style (not owned), takes its name and fills the list.
    void SetStyle(TNewStyle* Style);
    TNewStyle* Style() const { return FStyle; }
    std::string Name;
    const std::vector<TItem>& Items() const { return FItems; }
    void Refill();

    // A new element of the kind at the end of the style, its dialog opened at once; the
    // element stays (with its defaults) when that dialog is cancelled.
    TStyleElement* Add(TStyleElementType Kind);
    void Edit(int Item);
    void Duplicate(int Item);
    void Remove(int Item);
    // Dragging Item onto Target gives it Target's position in its style.
    bool CanDrop(int Item, int Target) const;
    void Drop(int Item, int Target);
    // Stores the trimmed name and rebuilds the range children.
    void Ok();

private:
    TStyleElement* ElementAt(int Item) const;
    TNewStyle* FStyle = nullptr;
    std::vector<TItem> FItems;
};

class TGroupStylesLogic {
public:
    void SetStyle(TNewStyle* Style);
    // The class whose groups are shown: its feature type for the samples, its default style.
    void SetFeature(TCustomFeature* Feature);
    TNewStyle* Style() const { return FStyle; }
    TFeatureType FeatureType = TFeatureType::ftArea;
    // Row 0 is the group style, row k child k - 1.
    int RowCount() const;
    TNewStyle* StyleAt(int Row) const;
    // One colour per child in the scheme's band, as the child's range colour.
    void ApplyScheme(const TColourScheme& Scheme);

private:
    TNewStyle* FStyle = nullptr;
};

// The range control points dialog: the element's points, one row per interval.
class TRangeControlPointsLogic {
public:
    void SetStyleElement(TStyleElement* Element);
    TStyleElement* StyleElement() const { return FElement; }
    int Count() const;
    TRangeControlPoint* Point(int Row) const;
    // A picture symbol has no colour to vary.
    bool RandomEnabled() const;
    // Black frame for a point that fixes colour or size.
    bool Fixes(int Row) const;
    std::string IntervalText;
    // The committed interval text (Enter, leaving the box, a list choice): a whole number sets
    // the number of points; anything else leaves them and shows their number again.
    void CommitIntervals(const std::string& Text);
    void ApplyScheme(const TColourScheme& Scheme);
    // A point dialog closed with OK.
    void PointEdited();

private:
    TStyleElement* FElement = nullptr;
};

// The single point dialog.
class TRangeControlPointLogic {
public:
    void SetControlPoint(TRangeControlPoint* Point);
    TRangeControlPoint* ControlPoint() const { return FPoint; }
    bool SizeEnabled = false;  // the element has a size unit
    std::string UnitText;      // that unit's abbreviation
    bool ColourTicked = false, SizeTicked = false;
    TColor Colour = 0;
    const std::string& SizeText() const { return FSizeText; }
    // Typing ticks "Size:".
    void TypeSize(const std::string& Text);
    // A colour from the picker ticks "Colour:"; no colour stays -1.
    void PickedColour(TColor Value);
    // Raises EConvertError naming "Size" and writes nothing when the ticked size is no number.
    void Ok();

private:
    TRangeControlPoint* FPoint = nullptr;
    std::string FSizeText;
};

}  // namespace tarvik
