// The coordinate system of a project: the base of every projection method, the geographic
// system and the flat non-earth system. The base owns what does not depend on projection
// formulas: names, the linear unit and its factors, the two display axes, the to-WGS 84
// settings and the prepared datum shift, and measures in the plane. Descendants that know the
// earth override the measures with ones of the same sign and direction conventions.
//
// Inside a system angles are radians and arithmetic is extended precision; published
// parameters are degrees; coordinates are stored as doubles. A direction is radians
// anticlockwise from +X (east), in [0, 2*pi); a compass bearing is 90 minus it in degrees.
#pragma once

#include "core/MapConst.h"
#include "core/RecordLists.h"
#include "geometry/CompGeom.h"
#include "geometry/CoordMeasure.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/TypInfo.h"
#include "project/ProjectObject.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TUnit;
class TTransformationMethod;
class TDatumTransformation;
class TCoordSystem;

// Raised by an operation that a class of coordinate system does not have.
TARVIK_EXCEPTION_CLASS(EAbstractError, Exception)

// Coordinate systems are project objects: a project holds one as its main system (the
// project constructor), dialogs and catalogues hold them in collections, and code that needs
// a temporary system makes a free one. Make them with Construct<T>(...), NewProjection<T>()
// or CreateProjectionByName, which complete them with their method's defaults.
class TCustomProjection : public TProjectObject, public ICoordMeasure {
    TARVIK_CLASS(TCustomProjection)
public:
    TCustomProjection();
    explicit TCustomProjection(TProject* Project);
    explicit TCustomProjection(TCollection* Collection);
    ~TCustomProjection() override;

    // Completes construction: the method's defaults.
    void InitDefaults() override;

    // --- published -------------------------------------------------------------------------
    const std::string& CoordSysName() const { return FCoordSysName; }
    void SetCoordSysName(const std::string& Value);
    std::string SourceSystem;
    const std::string& DatumName() const { return FDatumName; }
    virtual void SetDatumName(const std::string& Value);
    std::string GetUnitsName() const;
    void SetUnitsName(const std::string& Value);
    std::string Axis1Name, Axis1Abbrev, Axis2Name, Axis2Abbrev;
    std::string GetAxis1Orient() const;
    void SetAxis1Orient(const std::string& Value);
    std::string GetAxis2Orient() const;
    void SetAxis2Orient(const std::string& Value);
    int32_t Axis1Direction() const { return FAxis1Direction; }
    void SetAxis1Direction(int32_t Value) { FAxis1Direction = Value < 0 ? Value + 360 : Value; }
    int32_t Axis2Direction() const { return FAxis2Direction; }
    void SetAxis2Direction(int32_t Value) { FAxis2Direction = Value < 0 ? Value + 360 : Value; }
    const std::string& ToWGS84MethodName() const { return FToWGS84MethodName; }
    virtual void SetToWGS84MethodName(const std::string& Value) { FToWGS84MethodName = Value; }
    TStringList* ToWGS84ParameterNames() const { return FToWGS84ParameterNames.get(); }
    virtual void SetToWGS84ParameterNames(TStringList* Value);
    TFloatList* ToWGS84ParameterValues() const { return FToWGS84ParameterValues.get(); }
    virtual void SetToWGS84ParameterValues(TFloatList* Value);
    void SetToWGS84Values(const std::vector<double>& Value);
    std::vector<double> ToWGS84Values() const;

    // --- public, not streamed ----------------------------------------------------------------
    TUnit* Units() const { return FUnits; }
    virtual void SetUnits(TUnit* Value);
    double XUnitFactor() const { return FXUnitFactor; }
    double YUnitFactor() const { return FYUnitFactor; }
    bool Initialized() const { return FInitialized; }

    // What the owning project provides: display decimals, display format, and whether its
    // file is being read (setters then store values as written and derive nothing). A system
    // of no project keeps its own decimals and format.
    int32_t NumScale() const;
    void SetNumScale(int32_t Value) { FNumScale = Value; }
    TCoordDisplayFormat CoordDisplayFormat() const;
    void SetCoordDisplayFormat(TCoordDisplayFormat Value) { FCoordDisplayFormat = Value; }
    bool Reading() const;
    void SetReading(bool Value) {
        const bool ended = FReading && !Value;
        FReading = Value;
        if (ended) Loaded();
    }

    // --- method identity and parameters -------------------------------------------------------
    virtual void SetDefaults();
    // The method's name: the registry key that re-creates the class (and the object's name).
    std::string GetName() const override = 0;
    // Entries "Label|Key", Key naming a published float property.
    virtual void GetParameterNames(TStrings& Strings) const { Strings.Clear(); }
    virtual void GetCompareParameterNames(TStrings& Strings) const { GetParameterNames(Strings); }
    static void GetProjectionNames(TStrings& Strings);

    // --- conversions ----------------------------------------------------------------------------
    virtual void Initialize() { FInitialized = true; }
    // Radians <-> map coordinates in the system's unit.
    virtual void LL2XY(long double Lat, long double Lon, double& X, double& Y) = 0;
    virtual void XY2LL(double X, double Y, long double& Lat, long double& Lon) = 0;
    // Map coordinates <-> WGS 84 degrees.
    virtual void ToWGS84(double X, double Y, double& Lat, double& Lon);
    virtual void FromWGS84(double Lat, double Lon, double& X, double& Y);
    virtual bool InitDatumShift(TCustomProjection* ToProjection, bool PickFirstMethod);
    virtual void DatumShift(long double& Lat, long double& Lon);
    void ConvertPoint(double& X, double& Y, TCustomProjection& FromProjection);
    void ConvertPoint(TDPoint& P, TCustomProjection& FromProjection);
    bool MustConvert(TCustomProjection& Source);
    // The key under which datum transformations are looked up: the source system, else the
    // catalogue name, else the datum name.
    std::string DatumKey() const;
    // The to-WGS 84 settings from the catalogue's transformation of the datum key.
    void FindToWGSTransformation();
    // Copies a catalogue transformation's method, parameter names and values.
    void SetToWGS84Transformation(const TDatumTransformation* Value);
    // From another system or a catalogue entry (TCoordSystem); anything else is ignored.
    void Assign(TObject* Source) override;

    // --- measures (none raises): the coordinate lists of geometry measure through these ------
    double GetDistance(double X1, double Y1, double X2, double Y2, bool UseProjected) override;
    double GetDirection(double X1, double Y1, double X2, double Y2, bool UseProjected) override;
    virtual std::string GetDisplayDirection(double Dir);
    virtual std::string GetBearing(double Dir);
    void GetCoordinate1(double X, double Y, double Distance, double Direction, double& CX,
                        double& CY, bool UseProjected) override;
    void GetCoordinate2(double X, double Y, double DeltaX, double DeltaY, double& CX, double& CY,
                        bool UseProjected) override;
    // Signed triangle area, positive when the points run clockwise.
    double GetArea(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                   bool UseProjected) override;
    // Distance to the segment, or 1e10 when the perpendicular foot is off the segment.
    double GetDistanceToLine(double X, double Y, double X1, double Y1, double X2, double Y2,
                             bool UseProjected) override;
    // The two-point forms always measure in the projected plane, whatever the flag says:
    // coordinate lists rely on it for vertex distances.
    double GetDistance(const TDPoint& P0, const TDPoint& P1, bool UseProjected);
    double GetDirection(const TDPoint& P0, const TDPoint& P1, bool UseProjected);

    // --- display --------------------------------------------------------------------------------
    virtual void GetDisplayCoordinate(double X, double Y, double& C1, double& C2,
                                      TCoordDisplayFormat Format);
    virtual void GetDisplayCoordinate(double X, double Y, std::string& C1, std::string& C2,
                                      TCoordDisplayFormat Format, int Decimals);
    virtual void GetDisplayCoordinate(double X, double Y, std::string& C,
                                      TCoordDisplayFormat Format, int Decimals);
    virtual void GetDisplayCoordinateV(double X, double Y, std::string& C,
                                       TCoordDisplayFormat Format, int Decimals);
    virtual void GetDisplayCoordinateH(double X, double Y, std::string& C,
                                       TCoordDisplayFormat Format, int Decimals);
    virtual int GetEastingAxis();
    virtual int GetNorthingAxis();
    virtual std::string GetEastingName();
    virtual std::string GetNorthingName();
    virtual std::string GetEastingAbbrev();
    virtual std::string GetNorthingAbbrev();
    virtual std::string GetEastingOrient();
    virtual std::string GetNorthingOrient();
    virtual void GetDisplayXY(double X, double Y, double& DX, double& DY);
    virtual std::string GetDisplayAxis1Abbrev();
    virtual std::string GetDisplayAxis2Abbrev();
    virtual void GetInternalCoordinate(double C1, double C2, double& X, double& Y,
                                       TCoordDisplayFormat CDF);

    // Display degrees <-> internal direction radians through the two axes.
    double RadToDeg(double A) const;
    double DegToRad(double A) const override;

protected:
    // Called when the reading of a saved system has ended.
    virtual void Loaded() {}
    void AssignEntry(const TCoordSystem& Entry);
    void SetAxisOrient(int Axis, double Angle);

    std::string FCoordSysName;
    TUnit* FUnits = nullptr;
    double FAxis1Orient = 0;
    double FAxis2Orient = 0;
    int32_t FAxis1Direction = 0;
    int32_t FAxis2Direction = 0;
    TEPoint FAxis1Vector{1, 0};
    TEPoint FAxis2Vector{0, 1};
    double FXUnitFactor = 1;
    double FYUnitFactor = 1;
    std::string FDatumName;
    std::unique_ptr<TTransformationMethod> FDatumShiftMethod;
    std::unique_ptr<TTransformationMethod> FToWGS84Method;
    std::string FToWGS84MethodName;
    std::unique_ptr<TStringList> FToWGS84ParameterNames;
    std::unique_ptr<TFloatList> FToWGS84ParameterValues;
    bool FInitialized = false;

private:
    int32_t FNumScale = 2;
    TCoordDisplayFormat FCoordDisplayFormat = TCoordDisplayFormat::csXY;
    bool FReading = false;
};

}  // namespace tarvik
