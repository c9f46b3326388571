// Picture frames: the geometry of a placed picture, an area whose first ring is the frame in
// which the image is placed, together with the name of the image file.
//
// Invariants: the file name travels with the geometry through copies (Assign, AddPoints from
// another picture list), the stream and grid forms, geometry records (as the record's label,
// feature type 3) and the exchange text. The first part is the frame: nesting the rings keeps
// it first and as it is, and nests only the parts after it among themselves.
#pragma once

#include <string>

#include "geometry/AreaCoordList.h"

namespace tarvik {

class TPictureCoordList : public TAreaCoordList {
public:
    TPictureCoordList(ICoordMeasure* Projection, double Accuracy) : TAreaCoordList(Projection, Accuracy) {}
    std::string ClassName() const override { return "TPictureCoordList"; }

    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& V) { FFileName = V; }

    void CheckIslands() override;
    void AddPoints(TCoordList* PointList, bool NewPart) override;
    // The lines forms followed by the file name as a text of at most 255 bytes.
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToGrid(TStream& Stream, const TDRect& GridRect) override;
    void LoadFromGrid(TStream& Stream, const TDRect& GridRect) override;
    void LoadFromWKB(TWKBFeature& WKB) override;
    void SaveToWKB(TWKBFeature& WKB) override;
    // "P" with the frame's point count, its points unrounded, then "I" with the file name.
    void ExportWJX(TTextWriteStream& Stream) override;
    void SaveToWKBInv(TWKBFeature& WKB) override;

protected:
    TCoordList* CreateSame() const override {
        auto* L = new TPictureCoordList(FProjection, FAccuracy);
        L->FFileName = FFileName;
        return L;
    }

private:
    void WriteFileName(TStream& Stream) const;
    std::string FFileName;
};

}  // namespace tarvik
