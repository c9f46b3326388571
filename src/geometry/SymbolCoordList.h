// Point geometry: symbol positions with a rotation angle each, and text anchors with an angle
// and a text each.
//
// Invariants: after every public operation there is exactly one angle (and, for text lists, one
// text) per point, at the point's index. Every change of the points goes through the base list
// first and then through InsertExtra/DeleteExtra at the same position, so the extra arrays
// follow inserts, deletes, inversion, partial copies and clipping. Angles are degrees: the
// setters store NormalizeDegrees of the value (0 <= A <= 359.99999); copies keep angles as
// stored.
#pragma once

#include <string>
#include <vector>

#include "geometry/PointList.h"

namespace tarvik {

double NormalizeDegrees(double A);

class TSymbolCoordList : public TCoordList {
public:
    TSymbolCoordList(ICoordMeasure* Projection, double Accuracy) : TCoordList(Projection, Accuracy) {}
    std::string ClassName() const override { return "TSymbolCoordList"; }

    int32_t AngleCount() const { return int32_t(FAngles.size()); }
    const float* Angles() const { return FAngles.data(); }
    double GetAngle(int32_t Index) const;
    void SetAngle(int32_t Index, double Value);

    void PutSymbolXY(double X, double Y, double A);
    void PutSymbolPoint(const TDPoint& P, double A) { PutSymbolXY(P.X, P.Y, A); }
    void FPutSymbolXY(double X, double Y, double A);

    void Clear() override;
    using TCoordList::Assign;
    void Assign(TCoordList* Source) override;
    void PutXY(double X, double Y, Byte Flag) override;
    void FPutXY(double X, double Y) override;
    void Add(const TDPoint* P) override;
    void FastAdd(const TDPoint* P) override;
    void UnPutPoint() override;
    void InsertPoint(int32_t Index, const TDPoint& P) override;
    void InsertPointAfter(int32_t Index, const TDPoint& P) override;
    void DeletePoint(int32_t Index) override;
    void AddPoints(TCoordList* PointList, bool NewPart) override;
    void AddPointsInverted(TCoordList* PointList) override;
    void AddPartialPoints(TCoordList* PointList, int32_t StartIndex, int32_t EndIndex) override;
    void AddBoundedPoints(TCoordList* PointList, const TDRect& Rect, bool Radius, bool Intersect) override;
    void DeletePartialPoints(int32_t StartIndex, int32_t EndIndex) override;
    // Keeps the points inside Clipper's area, each with its angle (and text).
    bool Clip(TCoordList* Clipper) override;
    // The caller owns the area returned; null for a list without points.
    TAreaCoordList* CreateBuffer(double Radius) override;
    TAreaCoordList* CreateBuffer(double Radius, TBufferType) override { return CreateBuffer(Radius); }
    void SaveToWKB(TWKBFeature& WKB) override;
    void LoadFromWKB(TWKBFeature& WKB) override;
    TGridArray GetGridCells(double CellAlign) override;
    // Binary forms (CoordListStreams.cpp): the base forms, then one angle per point.
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
    void LoadFromOldStream(TStream& Stream, double Version) override;
    void SaveToGrid(TStream& Stream, const TDRect& GridRect) override;
    void LoadFromGrid(TStream& Stream, const TDRect& GridRect) override;

protected:
    TCoordList* CreateSame() const override { return new TSymbolCoordList(FProjection, FAccuracy); }
    // The extra data of point Index moves with it; descendants keep more arrays in step.
    virtual void InsertExtra(int32_t Index, double Angle, const std::string& Text);
    virtual void DeleteExtra(int32_t Index, int32_t Count);
    // Whether a copy from Source is allowed; the error names both classes.
    enum TCopyKind { ckAssign, ckAdd, ckAddEach };
    virtual bool Accepts(const TCoordList* Source, TCopyKind Kind) const;
    void CheckSource(const TCoordList* Source, TCopyKind Kind) const;
    // Appends P with the extra data of point I of Source (0 and empty when it has none).
    void AppendFrom(const TCoordList* Source, int32_t I);
    bool AppendWith(double X, double Y, double Angle, const std::string& Text);
    void DropLoad() override {
        FAngles.clear();
        TCoordList::DropLoad();
    }

    std::vector<float> FAngles;
};

class TTextCoordList : public TSymbolCoordList {
public:
    TTextCoordList(ICoordMeasure* Projection, double Accuracy) : TSymbolCoordList(Projection, Accuracy) {}
    std::string ClassName() const override { return "TTextCoordList"; }

    int32_t TextCount() const { return int32_t(FTexts.size()); }
    std::string GetText(int32_t Index) const;
    void SetText(int32_t Index, const std::string& Value);
    void PutTextXY(double X, double Y, double A, const std::string& Text);
    void PutTextPoint(const TDPoint& P, double A, const std::string& Text) { PutTextXY(P.X, P.Y, A, Text); }
    // Three lines per point: "C x y", "O angle", "T text".
    void ExportWJX(TTextWriteStream& Stream) override;
    // Binary forms (CoordListStreams.cpp): the symbol forms, then one text per point.
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
    void LoadFromOldStream(TStream& Stream, double Version) override;
    void SaveToGrid(TStream& Stream, const TDRect& GridRect) override;
    void LoadFromGrid(TStream& Stream, const TDRect& GridRect) override;

protected:
    TCoordList* CreateSame() const override { return new TTextCoordList(FProjection, FAccuracy); }
    void InsertExtra(int32_t Index, double Angle, const std::string& Text) override;
    void DeleteExtra(int32_t Index, int32_t Count) override;
    bool Accepts(const TCoordList* Source, TCopyKind Kind) const override;
    void DropLoad() override {
        FTexts.clear();
        TSymbolCoordList::DropLoad();
    }

    std::vector<std::string> FTexts;

    friend class TSymbolCoordList;
};

class TClippedSymbolCoordList : public TSymbolCoordList {
public:
    using TSymbolCoordList::TSymbolCoordList;
    std::string ClassName() const override { return "TClippedSymbolCoordList"; }
    TDRect ClipRect;
    // Appends the points of PointList within ClipRect widened by this list's accuracy.
    void ClipPoints(TSymbolCoordList* PointList);
    // The grid forms with ClipRect as the cell.
    using TSymbolCoordList::SaveToGrid;
    using TSymbolCoordList::LoadFromGrid;
    void SaveToGrid(TStream& Stream) { SaveToGrid(Stream, ClipRect); }
    void LoadFromGrid(TStream& Stream) { LoadFromGrid(Stream, ClipRect); }
};

class TClippedTextCoordList : public TTextCoordList {
public:
    using TTextCoordList::TTextCoordList;
    std::string ClassName() const override { return "TClippedTextCoordList"; }
    TDRect ClipRect;
    // Appends the points of PointList within ClipRect, without a margin.
    void ClipPoints(TTextCoordList* PointList);
    // The grid forms with ClipRect as the cell.
    using TTextCoordList::SaveToGrid;
    using TTextCoordList::LoadFromGrid;
    void SaveToGrid(TStream& Stream) { SaveToGrid(Stream, ClipRect); }
    void LoadFromGrid(TStream& Stream) { LoadFromGrid(Stream, ClipRect); }
};

}  // namespace tarvik
