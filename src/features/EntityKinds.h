// The kinds of entity: areas with islands, multi-part lines, texts and symbols placed at points
// with an angle each, and pictures placed by their frame. A kind fixes the coordinate list, the
// kind code, the extra data of its older-store record and the record it writes into a block of
// the older store's grid index (its coordinates clipped to the block).
//
// What must stay true:
// - a grid record carries the entity's stored bounds, never the clipped ones, so that every
//   block an entity was written into finds it again under the same bounds;
// - the angles of texts and symbols turn with their points (degrees, clockwise, as a bearing).
#pragma once

#include "features/Entity.h"

#include <cstdint>
#include <string>

namespace tarvik {

class TAreaCoordList;
class TLinesCoordList;
class TPictureCoordList;
class TSymbolCoordList;
class TTextCoordList;

class TAreaEntity : public TEntity {
    TARVIK_CLASS(TAreaEntity)
public:
    explicit TAreaEntity(TProject* Project);
    TCoordList* CreatePointList() override;
    void WriteGridRecord(const TDRect& GridRect, TStream& Stream) override;
    void MoveTagPoint(TDPoint& P) override;
    // The base flip, then the ring order reversed after an odd number of mirrorings, so that
    // outer rings and islands keep their winding.
    void Flip(bool FlipX, bool FlipY, bool SwitchXY) override;
    void CheckIslands();

protected:
    // Two counted arrays of 8-byte items below map version 1.699: skipped on reading, written
    // empty (none at all while the project compacts).
    void ReadKindData(TStream& Stream) override;
    void WriteKindData(TStream& Stream) override;
};

class TLinesEntity : public TEntity {
    TARVIK_CLASS(TLinesEntity)
public:
    explicit TLinesEntity(TProject* Project);
    TCoordList* CreatePointList() override;
    void WriteGridRecord(const TDRect& GridRect, TStream& Stream) override;
    TCoordList* GetTagPoints() override;
    TCoordList* GetTagPoints(const TDRect& InsideRect) override;
    void MoveTagPoint(TDPoint& P) override;
    void UnbreakAll() override;
    void UnbreakAt(int32_t Index) override;

private:
    // The tolerance asked of the user; false when cancelled.
    bool AskTolerance(const std::string& Caption, double& Tolerance);
};

// Points with an angle each: the angles follow rotations, mirrorings and affine transforms.
class TSymbolEntity : public TEntity {
    TARVIK_CLASS(TSymbolEntity)
public:
    explicit TSymbolEntity(TProject* Project);
    TCoordList* CreatePointList() override;
    void WriteGridRecord(const TDRect& GridRect, TStream& Stream) override;
    void MoveTagPoint(TDPoint& P) override;
    void Flip(bool FlipX, bool FlipY, bool SwitchXY) override;
    void Rotate(double OriginX, double OriginY, double Alpha, double CosAlpha, double SinAlpha) override;
    void Transform(double A, double B, double C, double D, double E, double F) override;
};

class TTextEntity : public TSymbolEntity {
    TARVIK_CLASS(TTextEntity)
public:
    explicit TTextEntity(TProject* Project);
    TCoordList* CreatePointList() override;
    void WriteGridRecord(const TDRect& GridRect, TStream& Stream) override;
};

class TPictureEntity : public TEntity {
    TARVIK_CLASS(TPictureEntity)
public:
    explicit TPictureEntity(TProject* Project);
    TCoordList* CreatePointList() override;
    // Written into every block it is offered while its list has a part.
    void WriteGridRecord(const TDRect& GridRect, TStream& Stream) override;
    TCoordList* GetTagPoints() override;
    void MoveTagPoint(TDPoint&) override {}
    // A picture frame stays axis-aligned.
    void Rotate(double, double, double, double, double) override {}

    // ---- the tiled image pyramid (".ijp", named by the list's file, beside the project) ----
    // The pyramid's file, resolved against the project's folder; empty without one.
    std::string PyramidPath();
    // Built again from the TIFF (".tif") of the same name, else from its JPEG (".jpg"); the
    // former pyramid stays until the new one is complete.
    void RefreshIJP();
    // The downsampled levels built again (quality 70).
    void ReindexIJP();
    void DowngradeIJP(int32_t Quality);
    // Crops the JPEG beside the pyramid and the frame to Rect (see PictureClipFractions); the
    // former JPEG is kept as ".~jp". The user's picture survives a failure at any step.
    void Clip(const TDRect& Rect);
};

// The fractions of Frame that a clip to Rect cuts from each side, image-wise: Cut.Left and
// Cut.Right of the width, Cut.Top and Cut.Bottom of the height (map Top is the lower edge).
// True when cropping is due: all four at least 0, less than the whole in each direction, and
// at least one above 0.
bool PictureClipFractions(const TDRect& Frame, const TDRect& Rect, TDRect& Cut);

// A tiled image pyramid that is missing but has a JPEG (".jpg") of the same name beside it is
// built from that JPEG, complete or not at all. True when the pyramid exists afterwards.
bool BuildMissingPyramid(const std::string& Pyramid);

// The angle (degrees, clockwise) a point of a symbol or text takes through the edits.
double RotatedAngle(double Angle, double Alpha);
double FlippedAngle(double Angle, bool FlipX, bool FlipY, bool SwitchXY);
double TransformedAngle(double Angle, double A, double B, double D, double E);

}  // namespace tarvik
