// A vector shape: a small drawing in a coordinate space of its own, made of parts of points; a
// part whose last point returns to its first is a filled polygon, any other part an open
// polyline. Pens repeat shapes along lines, fills tile them and symbols draw them at points, all
// at a pixel size and a rotation of their own.
//
// Drawing many copies goes in three steps: the caller sets the pixel box (SetPixelSize),
// Prepare turns the points into device points relative to the hot spot for one angle, and each
// Draw at a position only shifts them (Offset) unless the angle or the shape changed.
//
// What must stay true: PL and PA hold the points of the last preparation shifted by (CX, CY);
// the scale is uniform (the smaller of the two box ratios); a positive angle turns the shape
// clockwise on screen, since device y grows downward while the shape's y grows upward.
#pragma once

#include "geometry/DevicePointList.h"
#include "platform/os/Graphics.h"
#include "project/ProjectObject.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tarvik {

class TLinesCoordList;
class TFiler;

class TShape : public TProjectObject {
    TARVIK_CLASS(TShape)
public:
    // The export to the stored-object files of the next format (ObjectStoreExport.cpp).
    bool SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) override;
    using TProjectObject::TProjectObject;
    ~TShape() override;
    void InitDefaults() override;

    // From another shape: name, group, hot spot and a copy of the points.
    void Assign(TObject* Source) override;

    int32_t GroupId() const { return FGroupId; }
    void SetGroupId(int32_t Value) { FGroupId = Value; }
    double HotX() const { return FHotX; }
    void SetHotX(double Value);
    double HotY() const { return FHotY; }
    void SetHotY(double Value);
    // The geometry in shape units; owned by the shape.
    TLinesCoordList* Points() const { return FPoints.get(); }

    // The pixel box the shape is scaled into by the next preparation.
    int32_t PixWidth() const { return FPixWidth; }
    int32_t PixHeight() const { return FPixHeight; }
    void SetPixelSize(int32_t Width, int32_t Height);
    // Marks the prepared device points stale (after the points were edited).
    void Invalidate() { FChanged = true; }

    // Device points for the current pixel box at Angle (degrees), relative to the hot spot.
    void Prepare(float Angle);
    // Moves the prepared points so that the hot spot lies on (X, Y).
    void Offset(int32_t X, int32_t Y);
    // The shape with its hot spot on Point: closed parts as one poly-polygon (pen and brush),
    // open parts as one poly-polyline (pen).
    void Draw(TCanvas& Canvas, TPoint Point, float Angle);
    // The shape fitted into Rect, centred, at angle 0. Only ever shrinks the pixel box.
    void Draw(TCanvas& Canvas, const TRect& Rect);

    // The prepared device points: polylines (open parts) and polygons (closed parts).
    const TPointList& PreparedLines() const { return PL; }
    const TPointList& PreparedPolygons() const { return PA; }
    TPoint PreparedOffset() const { return TPoint{CX, CY}; }
    double LastAngle() const { return FLastAngle; }

    // Orders shapes by name, ignoring case.
    int Compare(const TMapObject* MapObject) const override;

    // The 16 x 16 (Large false) or 32 x 32 picture of the design window: the shape in black on
    // the design lists' transparency key colour.
    std::unique_ptr<TBitmap> MakeDesignPicture(bool Large);
    // ---- design window (ShapeDesign.cpp) ----
    // Positions of the pictures in the design image lists, made on first use (-1: no list).
    virtual int32_t SmallDesignPictureIndex();
    virtual int32_t LargeDesignPictureIndex();
    // A named change also redraws the pictures made so far.
    void DoUpdate(const TClassInfo* ItemClass) override;
    TTreeNode* MakeNode(TTreeNode* Parent) override;
    TListItem* MakeItem() override;
    void UpdateNode(TTreeNode* Node) override;
    void UpdateItem(TListItem* Item) override;
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    bool DesignDblClick(const std::vector<TObject*>& List) override { return PropertiesDlg(); }

    // The "Shape properties" dialog for this shape; true on OK. Without a registered dialog
    // nothing is shown and the answer is false.
    bool PropertiesDlg();
    using TPropertiesDialog = std::function<bool(TShape& Shape)>;
    static void SetPropertiesDialog(TPropertiesDialog Dialog);

    void DefineProperties(TFiler& Filer);

private:
    int32_t FGroupId = 0;
    std::unique_ptr<TLinesCoordList> FPoints;
    TPointList PL;
    TPointList PA;
    long double CosA = 1, SinA = 0;
    double FLastAngle = 0;
    int32_t CX = 0, CY = 0;
    int32_t FPixWidth = 0, FPixHeight = 0;
    double FHotX = 0, FHotY = 0;
    bool FChanged = true;
    int32_t FSmallDesignPictureIndex = -1;
    int32_t FLargeDesignPictureIndex = -1;
};

}  // namespace tarvik
