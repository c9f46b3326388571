// The executable form of a catalogue datum transformation: six method classes that move
// latitude and longitude (radians, in place) from one spheroid system to another. Methods of
// the geocentric route convert to earth-centred X, Y, Z on the from-system's spheroid, apply
// their step, and convert back on the to-system's spheroid (height 0). A method whose system
// is not set works on WGS 84 there: the to-WGS 84 method of a free system has no WGS 84
// system object to point to.
//
// Parameters are published in the catalogue's units (metres, degrees, arc-seconds, parts per
// million) and kept in the units the formulas use (radians, a scale factor).
#pragma once

#include "core/RecordLists.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/TypInfo.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class TSpheroidProjection;

class TTransformationMethod : public TObject {
    TARVIK_CLASS(TTransformationMethod)
public:
    virtual std::string GetName() const = 0;
    // The parameter names in catalogue order.
    virtual void GetParameters(TStrings& Strings) const = 0;
    // The published property that holds a parameter; raises "Invalid parameter" for a name
    // the method does not know (compared case-sensitively).
    virtual std::string GetPropName(const std::string& Param) const;
    // Geocentric steps, metres in place; the base changes nothing.
    virtual void ForwardTransform(long double& X, long double& Y, long double& Z);
    virtual void ReverseTransform(long double& X, long double& Y, long double& Z);
    // Radians in place, through the geocentric steps.
    virtual void ForwardTransform(long double& Lat, long double& Lon);
    virtual void ReverseTransform(long double& Lat, long double& Lon);
    virtual bool IsZeroTransform() const { return false; }

    // Backwards when Reverse is set.
    void Transform(long double& Lat, long double& Lon) {
        if (Reverse)
            ReverseTransform(Lat, Lon);
        else
            ForwardTransform(Lat, Lon);
    }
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

class TNoTransformation : public TTransformationMethod {
    TARVIK_CLASS(TNoTransformation)
public:
    std::string GetName() const override { return "No transformation"; }
    void GetParameters(TStrings& Strings) const override { Strings.Clear(); }
    std::string GetPropName(const std::string&) const override { return {}; }
    void ForwardTransform(long double&, long double&) override {}
    void ReverseTransform(long double&, long double&) override {}
    using TTransformationMethod::ForwardTransform;
    using TTransformationMethod::ReverseTransform;
    bool IsZeroTransform() const override { return true; }
};

class TGeocentricTranslation : public TTransformationMethod {
    TARVIK_CLASS(TGeocentricTranslation)
public:
    std::string GetName() const override { return "Geocentric translations"; }
    void GetParameters(TStrings& Strings) const override;
    using TTransformationMethod::ForwardTransform;
    using TTransformationMethod::ReverseTransform;
    void ForwardTransform(long double& X, long double& Y, long double& Z) override;
    void ReverseTransform(long double& X, long double& Y, long double& Z) override;
    bool IsZeroTransform() const override { return dX == 0 && dY == 0 && dZ == 0; }

    long double dX = 0, dY = 0, dZ = 0;
};

class TLongitudeRotation : public TTransformationMethod {
    TARVIK_CLASS(TLongitudeRotation)
public:
    std::string GetName() const override { return "Longitude rotation"; }
    void GetParameters(TStrings& Strings) const override;
    using TTransformationMethod::ForwardTransform;
    using TTransformationMethod::ReverseTransform;
    void ForwardTransform(long double& Lat, long double& Lon) override;
    void ReverseTransform(long double& Lat, long double& Lon) override;
    // Degrees published, radians kept.
    long double GetLonOffset() const;
    void SetLonOffset(long double Degrees);

    long double FLonOffset = 0;
};

class TGeographicalOffset : public TLongitudeRotation {
    TARVIK_CLASS(TGeographicalOffset)
public:
    std::string GetName() const override { return "Geographical offsets"; }
    void GetParameters(TStrings& Strings) const override;
    void ForwardTransform(long double& Lat, long double& Lon) override;
    void ReverseTransform(long double& Lat, long double& Lon) override;
    bool IsZeroTransform() const override { return FLatOffset == 0 && FLonOffset == 0; }
    long double GetLatOffset() const;
    void SetLatOffset(long double Degrees);

    long double FLatOffset = 0;
};

class TPositionVector7Transformation : public TTransformationMethod {
    TARVIK_CLASS(TPositionVector7Transformation)
public:
    std::string GetName() const override { return "Position Vector 7-param. transformation"; }
    void GetParameters(TStrings& Strings) const override;
    using TTransformationMethod::ForwardTransform;
    using TTransformationMethod::ReverseTransform;
    void ForwardTransform(long double& X, long double& Y, long double& Z) override;
    void ReverseTransform(long double& X, long double& Y, long double& Z) override;
    bool IsZeroTransform() const override;
    // Arc-seconds published, radians kept.
    long double GetRx() const;
    void SetRx(long double Seconds);
    long double GetRy() const;
    void SetRy(long double Seconds);
    long double GetRz() const;
    void SetRz(long double Seconds);
    // Parts per million published, the factor 1 + dS/1e6 kept.
    long double GetdS() const;
    void SetdS(long double Ppm);

    long double dX = 0, dY = 0, dZ = 0;
    long double FRx = 0, FRy = 0, FRz = 0;
    long double FScale = 1;

protected:
    // The rotation signs of the position vector convention; the coordinate frame convention
    // turns the other way.
    virtual long double RotationSign() const { return 1; }
};

class TCoordinateFrameRotation : public TPositionVector7Transformation {
    TARVIK_CLASS(TCoordinateFrameRotation)
public:
    std::string GetName() const override { return "Coordinate frame rotation"; }

protected:
    long double RotationSign() const override { return -1; }
};

// The six method names in their order (the order of the dialogs' lists).
const std::vector<std::string>& TransformationMethodNames();
// A new method object of the named method (case-insensitive), or null.
std::unique_ptr<TTransformationMethod> CreateTransformationMethod(std::string_view MethodName);
// Sets each parameter of Names whose property the method has to the value at the same index.
void SetMethodParameters(TTransformationMethod& Method, const TStrings& Names,
                         const TFloatList& Values);

}  // namespace tarvik
