// Hatch patterns: named fill patterns made of families of parallel, optionally dashed lines. A
// fill clips the device to its polygon and has the hatch draw itself over the polygon's
// bounding rectangle at a unit size in pixels.
//
// A family (THatchLine) is kept in pattern units: its direction, a point on its first line,
// the step from one line to the next measured in the line's own frame (along the line, which
// staggers the dashes, and across it, the spacing) and the dash pattern (>= 0 a dash, 0 a dot,
// < 0 a gap). Its text form, "angle, x,y, dx,dy, dash, ...", is its only stream entry (Data).
//
// Drawing walks each family from the widened rectangle's lower left corner forward and then
// backward until a line misses the rectangle; the pattern's y axis points up, the device's
// down. So that a damaged pattern cannot keep the drawing busy for ever: a family without
// spacing (its lines would never leave the rectangle) is drawn as its first line only, lines
// closer than half a pixel are stepped half a pixel apart (the area is covered either way), and
// dash patterns shorter than a tenth of a pixel are drawn as solid lines.
#pragma once

#include "platform/os/Graphics.h"
#include "platform/rtl/Collections.h"
#include "project/ProjectObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class THatchLine : public TCollectionItem {
    TARVIK_CLASS(THatchLine)
public:
    explicit THatchLine(TCollection* Collection = nullptr) : TCollectionItem(Collection) {}

    // Radians, counter-clockwise from the x axis.
    double Angle = 0;
    double XOrigin = 0, YOrigin = 0;
    double XDelta = 0, YDelta = 0;
    std::vector<double> Dashes;

    // Parses the text form into this (fresh) line: an empty text changes nothing; fewer than
    // five numbers, or one that is not a number, raise EConvertError; the first empty field
    // after them ends the dashes.
    void ReadLine(std::string_view Text);
    // "angle, x,y, dx,dy[, dash]...", numbers with a full stop and up to 15 digits.
    std::string WriteLine() const;
    std::string GetData() const { return WriteLine(); }
    void SetData(const std::string& Value) { ReadLine(Value); }

    void Assign(TObject* Source) override;
};

class THatchLines : public TCollection {
    TARVIK_CLASS(THatchLines)
public:
    THatchLines() : TCollection(ItemClassOf<THatchLine>()) {}
    THatchLine* GetItem(int Index) const { return static_cast<THatchLine*>(TCollection::GetItem(Index)); }
    THatchLine* Add() { return static_cast<THatchLine*>(TCollection::Add()); }
    // Replaces the lines with copies of Source's.
    void Assign(const THatchLines& Source);
};

class THatch : public TProjectObject {
    TARVIK_CLASS(THatch)
public:
    // The export to the stored-object files of the next format (ObjectStoreExport.cpp).
    bool SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) override;
    using TProjectObject::TProjectObject;
    ~THatch() override;
    void InitDefaults() override;

    // From another hatch, inside one update bracket: name, unit size and copies of the lines.
    void Assign(TObject* Source) override;

    THatchLines* Lines() const { return FLines.get(); }
    // The default size of one pattern unit, in millimetres.
    double DefUnitSize() const { return FDefUnitSize; }
    void SetDefUnitSize(double Value) { FDefUnitSize = Value; }

    // All line families over Rect with the canvas's current pen, UnitSize pixels per pattern
    // unit (nothing for 0). Lines run past Rect where a dash pattern ends beyond it: the caller
    // clips.
    void Draw(TCanvas& Canvas, const TRect& Rect, int32_t UnitSize);

    // A new hatch of the same collection with this one's name, unit size and lines.
    THatch* Duplicate();
    // Asks "Delete hatch "<name>"?" and frees the hatch on Yes; true when it was freed.
    bool DeleteDlg();
    // Frees the hatches among Selected after "Delete selected hatches ?" is answered Yes.
    static bool DeleteHatchesDlg(const std::vector<TObject*>& Selected);

    // Orders hatches by name, ignoring case.
    int Compare(const TMapObject* MapObject) const override;

    // The 16 x 16 (Large false) or 32 x 32 picture of the design window: the hatch in black on
    // the design lists' transparency key colour, at the unit size a millimetre has at 36 (72)
    // dots per inch.
    std::unique_ptr<TBitmap> MakeDesignPicture(bool Large);
    // ---- design window (ShapeDesign.cpp): a hatch is a list item, never a node ----
    virtual int32_t SmallDesignPictureIndex();
    virtual int32_t LargeDesignPictureIndex();
    void DoUpdate(const TClassInfo* ItemClass) override;
    TListItem* MakeItem() override;
    void UpdateItem(TListItem* Item) override;
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    bool DesignDblClick(const std::vector<TObject*>& List) override;

    // The "Hatch properties" and "Hatch view" dialogs; true on OK. Without registered dialogs
    // nothing is shown and the answer is false.
    using TDialog = std::function<bool(THatch& Hatch)>;
    bool PropertiesDlg();
    bool ViewDlg();
    static void SetDialogs(TDialog Properties, TDialog View);

private:
    std::unique_ptr<THatchLines> FLines;
    double FDefUnitSize = 10.0;
    int32_t FSmallDesignPictureIndex = -1;
    int32_t FLargeDesignPictureIndex = -1;
};

}  // namespace tarvik
