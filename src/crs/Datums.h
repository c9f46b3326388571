// Datum transformations as the coordinate systems use them: the executable method that moves
// latitude and longitude between two systems, and the spheroid rows that name earth models.
// The catalogues behind them are loaded on first use.
#pragma once

#include "platform/rtl/System.h"

#include <memory>
#include <string>
#include <string_view>

namespace tarvik {

class TSpheroidProjection;

// The executable form of a catalogue transformation between two spheroid systems.
class TTransformationMethod : public TObject {
public:
    std::string ClassName() const override { return "TTransformationMethod"; }
    virtual std::string GetName() const = 0;
    // The published property holding a catalogue parameter; raises "Invalid parameter" for a
    // name the method does not know.
    virtual std::string GetPropName(const std::string& Param) const = 0;
    // Radians in place: backwards when Reverse is set.
    void Transform(long double& Lat, long double& Lon) {
        if (Reverse)
            ReverseTransform(Lat, Lon);
        else
            ForwardTransform(Lat, Lon);
    }
    virtual void ForwardTransform(long double& Lat, long double& Lon) = 0;
    virtual void ReverseTransform(long double& Lat, long double& Lon) = 0;
    // False exactly when the method already joins NewFrom to NewTo in its direction.
    bool ChangedProjections(const TSpheroidProjection* NewFrom,
                            const TSpheroidProjection* NewTo) const {
        return Reverse ? !(NewFrom == ToProjection && NewTo == FromProjection)
                       : !(NewFrom == FromProjection && NewTo == ToProjection);
    }

    TSpheroidProjection* FromProjection = nullptr;
    TSpheroidProjection* ToProjection = nullptr;
    bool Reverse = false;
};

// The prepared method between two datum keys, or null when the catalogue has none.
std::unique_ptr<TTransformationMethod> FindTransformationMethod(std::string_view FromKey,
                                                                std::string_view ToKey,
                                                                bool PickFirstMethod);
// A new method object of the named method (case-insensitive), or null.
std::unique_ptr<TTransformationMethod> CreateTransformationMethod(std::string_view MethodName);

// A spheroid row: SemiMinor or InverseFlattening is 0 when the row is given by the other.
struct TSpheroidRow {
    std::string Name;
    long double SemiMajor;
    long double SemiMinor;
    long double InverseFlattening;
};
// Null when the name (case-insensitive) is unknown.
const TSpheroidRow* FindSpheroidRow(std::string_view Name);
// The spheroid name of a datum; empty when the datum is unknown.
std::string FindDatumSpheroid(std::string_view DatumName);

}  // namespace tarvik
