// The geographic system: map X is longitude and Y latitude, in degrees. A degree is no ground
// length, so measures are taken on a sphere of the spheroid's radius, or in the plane of an
// attached projected companion when the caller asks for projected measures.
#pragma once

#include "crs/CenterLonProjection.h"

namespace tarvik {

class TLatLonProjection : public TSpheroidProjection {
    TARVIK_CLASS(TLatLonProjection)
public:
    using TSpheroidProjection::TSpheroidProjection;
    void SetDefaults() override;
    // The unit ground distances (measures and buffers) are given in: the system's unit when it
    // is a length, else metres (an angle unit measures no ground).
    TUnit* DistanceUnits() const;
    std::string GetName() const override { return "Latitude/Longitude"; }
    void GetParameterNames(TStrings& Strings) const override;
    void GetCompareParameterNames(TStrings& Strings) const override;
    void LL2XY(long double Lat, long double Lon, double& X, double& Y) override;
    void XY2LL(double X, double Y, long double& Lat, long double& Lon) override;

    // Published, degrees. Setting the centre latitude sets the unit factors to the ground
    // length of one degree of longitude and of latitude there.
    long double GetCenterLat() const { return center_lat * RadToDegL; }
    void SetCenterLat(long double Value);
    long double GetOriginLon() const { return origin_lon * RadToDegL; }
    void SetOriginLon(long double Value) { origin_lon = Value * DegToRadL; }
    long double GetOriginLat() const { return origin_lat * RadToDegL; }
    void SetOriginLat(long double Value) { origin_lat = Value * DegToRadL; }
    long double GetPoleOffset() const { return pole_off * RadToDegL; }
    void SetPoleOffset(long double Value) { pole_off = Value * DegToRadL; }

    // The projected companion (owned by the project) and whether it is re-centred on use.
    TCenterLonSpheroidProjection* Projected() const { return FProjected; }
    void SetProjected(TCenterLonSpheroidProjection* Value) { FProjected = Value; }
    bool PickMeridian() const { return FPickMeridian; }
    void SetPickMeridian(bool Value) { FPickMeridian = Value; }
    // Whether measures go through the companion (the project's "use for measurements"). The
    // companion also shows coordinates and reads projected imports, so it stays set while
    // measures are taken on the earth.
    bool MeasureProjected() const { return FMeasureProjected; }
    void SetMeasureProjected(bool Value) { FMeasureProjected = Value; }

    using TCustomProjection::GetDistance;
    using TCustomProjection::GetDirection;
    double GetDistance(double X1, double Y1, double X2, double Y2, bool UseProjected) override;
    double GetDirection(double X1, double Y1, double X2, double Y2, bool UseProjected) override;
    void GetCoordinate1(double X, double Y, double Distance, double Direction, double& CX,
                        double& CY, bool UseProjected) override;
    void GetCoordinate2(double X, double Y, double DeltaX, double DeltaY, double& CX, double& CY,
                        bool UseProjected) override;
    double GetArea(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                   bool UseProjected) override;
    double GetDistanceToLine(double X, double Y, double X1, double Y1, double X2, double Y2,
                             bool UseProjected) override;

    using TCustomProjection::GetDisplayCoordinate;
    void GetDisplayCoordinate(double X, double Y, double& C1, double& C2,
                              TCoordDisplayFormat Format) override;
    void GetDisplayCoordinate(double X, double Y, std::string& C1, std::string& C2,
                              TCoordDisplayFormat Format, int Decimals) override;
    void GetDisplayCoordinate(double X, double Y, std::string& C, TCoordDisplayFormat Format,
                              int Decimals) override;
    std::string GetDisplayAxis1Abbrev() override;
    std::string GetDisplayAxis2Abbrev() override;
    void GetInternalCoordinate(double C1, double C2, double& X, double& Y,
                               TCoordDisplayFormat CDF) override;

protected:
    // The companion to measure in, re-centred when asked; null to measure on the sphere.
    TCenterLonSpheroidProjection* Companion(bool UseProjected, double Lon1, double Lon2);

    long double origin_lon = 0;
    long double origin_lat = 0;
    long double center_lat = 0;
    long double pole_off = 0;
    TMeridianArc arc;
    TCenterLonSpheroidProjection* FProjected = nullptr;
    bool FPickMeridian = false;
    bool FMeasureProjected = true;
};

}  // namespace tarvik
