// The design-file reader (binary, version 7): elements become entities below one import group,
// one group per level and one class per kind and colour.
//
// What must stay true:
// - nothing is read outside the element it belongs to: counts and lengths from the file are
//   checked against the element's own length, and an element running past the end of the
//   file ends the import cleanly;
// - coordinates arrive in the project's units: the design's master units scale them, and the
//   project's own units change only while it holds no features;
// - positions are taken relative to the design's global origin, as other readers place them;
// - an element with a point the spatial index cannot hold refuses the file, naming the element.
#pragma once

#include "platform/os/Graphics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TEntity;
class TGeoFeature;
class TLayer;
class TProject;
class TUnit;

// The IEEE double of a stored 8-byte VAX D-floating value.
double VaxToIEEEDouble(const uint8_t* Bytes);

class TDGNReader {
public:
    TDGNReader(TProject* Project, const std::string& FileName);
    ~TDGNReader();
    void Run();
    TGeoFeature* ImportGroup() const { return FImportGroup; }
    double Scale() const { return FScale; }

private:
    // One element's bytes, read with checks against its end.
    struct TElement {
        const uint8_t* Data = nullptr;
        size_t Size = 0;
        size_t Pos = 0;
        bool Has(size_t n) const { return Pos + n <= Size; }
        uint8_t Byte();
        uint16_t Word();
        int32_t Long();
        double Double();
    };

    void ReadElement(int Type, int Level, TElement& E);
    TGeoFeature* ClassFor(int Type, int Level);
    void AddPoint(double X, double Y);
    void ReadVertices(TElement& E, std::vector<double>& xs, std::vector<double>& ys);
    void ReadCurve(TElement& E);
    void ReadArc(int Type, TElement& E);
    void ReadText(TElement& E);
    void ReadHeader(TElement& E);
    void ReadColourTable(TElement& E);
    TColor TableColour(int Index) const;

    // Point, when the index of the open entity's class can hold it (else the element is refused).
    void CheckPoint(double X, double Y) const;

    TProject* FProject;
    std::string FFileName;
    TGeoFeature* FImportGroup = nullptr;
    std::unique_ptr<TEntity> FEntity;
    // The spatial index side of the open entity's class (none in an older store).
    const TLayer* FLayer = nullptr;
    std::vector<uint8_t> FData;
    int FComponents = 0;
    double FScale = 1;
    double FOriginX = 0, FOriginY = 0;
    bool F3D = false;
    int FColour = 0;
    bool FSolid = false;
    TColor FTable[256] = {};
};

}  // namespace tarvik
