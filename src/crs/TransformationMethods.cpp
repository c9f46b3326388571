/*
 * Turns a catalogue row for a datum change into an object that shifts latitude and longitude.
 * FindTransformation picks the row, GetMethod creates the object by its method name, and
 * SetMethodParameters fills it through its published properties, whose setters convert catalogue
 * units to formula units. The caller then sets the two projections and calls Transform, which runs
 * either through X, Y, Z or, for the offset methods, directly on the angles. Parameter names,
 * property names and the registrations form one chain and must be changed together. The handler in
 * Choice is the one piece of changeable shared state here.
 */
#include "crs/TransformationMethods.h"

#include "crs/Datums.h"
#include "crs/Projections.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TTransformationMethod, TObject) {}
TARVIK_REGISTER_CLASS(TNoTransformation, TTransformationMethod) {}

// SetMethodParameters finds these properties by name, so each string must equal the Prop column of
// the parameter tables below.
TARVIK_REGISTER_CLASS(TGeocentricTranslation, TTransformationMethod) {
    c.Property("dX", &TGeocentricTranslation::dX);
    c.Property("dY", &TGeocentricTranslation::dY);
    c.Property("dZ", &TGeocentricTranslation::dZ);
}

// Registered through accessors because the catalogue gives degrees while the field holds radians;
// binding the field directly would store degrees as radians.
TARVIK_REGISTER_CLASS(TLongitudeRotation, TTransformationMethod) {
    c.Property("LonOffset", &TLongitudeRotation::GetLonOffset, &TLongitudeRotation::SetLonOffset);
}

// LonOffset is registered by the parent class, so just the latitude is added here.
TARVIK_REGISTER_CLASS(TGeographicalOffset, TLongitudeRotation) {
    c.Property("LatOffset", &TGeographicalOffset::GetLatOffset,
               &TGeographicalOffset::SetLatOffset);
}

TARVIK_REGISTER_CLASS(TPositionVector7Transformation, TTransformationMethod) {
    c.Property("dX", &TPositionVector7Transformation::dX);
    c.Property("dY", &TPositionVector7Transformation::dY);
    c.Property("dZ", &TPositionVector7Transformation::dZ);
    c.Property("Rx", &TPositionVector7Transformation::GetRx, &TPositionVector7Transformation::SetRx);
    c.Property("Ry", &TPositionVector7Transformation::GetRy, &TPositionVector7Transformation::SetRy);
    c.Property("Rz", &TPositionVector7Transformation::GetRz, &TPositionVector7Transformation::SetRz);
    c.Property("dS", &TPositionVector7Transformation::GetdS, &TPositionVector7Transformation::SetdS);
}

// Has the same parameters as its parent; the difference lies in RotationSign, which the formulas
// apply when they run, so the stored angles keep the catalogue's sign.
TARVIK_REGISTER_CLASS(TCoordinateFrameRotation, TPositionVector7Transformation) {}

namespace crs_methods {

// Half a turn is 180 * 3600 = 648000 arc-seconds, so one arc-second is about 4.848e-6 radians.
constexpr long double SecondsToRad = PiL / 648000;

// Pairs a parameter name as the catalogue writes it with the published property that receives its
// value.
struct TParam {
    const char* Name;
    const char* Prop;
};
const TParam Translations[] = {
    {"X-axis translation", "dX"}, {"Y-axis translation", "dY"}, {"Z-axis translation", "dZ"}};
// Contains the three translations again under the same names, which lets GetPropName search this
// table and Offsets without looking at Translations or LonOffset. A parameter added to a smaller
// table must be added to one of these two as well.
const TParam SevenParams[] = {{"X-axis translation", "dX"}, {"Y-axis translation", "dY"},
                              {"Z-axis translation", "dZ"}, {"X-axis rotation", "Rx"},
                              {"Y-axis rotation", "Ry"},    {"Z-axis rotation", "Rz"},
                              {"Scale difference", "dS"}};
const TParam LonOffset[] = {{"Longitude offset", "LonOffset"}};
const TParam Offsets[] = {{"Latitude offset", "LatOffset"}, {"Longitude offset", "LonOffset"}};

// Replaces whatever the list held, keeping the order of the table.
template <size_t N>
void List(const TParam (&params)[N], TStrings& Strings) {
    Strings.BeginUpdate();
    Strings.Clear();
    for (const TParam& p : params) Strings.Add(p.Name);
    Strings.EndUpdate();
}

// The earth model a method works on: its system's spheroid, or WGS 84 without one.
struct TEarth {
    long double A, Es;
};
// Both results come from the same source, so axis and eccentricity always belong together. For the
// fallback, e² = 2f - f² with f = 1/298.257223563 gives about 0.00669438.
TEarth EarthOf(const TSpheroidProjection* P) {
    if (P) return {P->SemiMajorAxis(), P->EccentricitySquared()};
    const long double f = 1 / 298.257223563L;
    return {6378137.0L, 2 * f - f * f};
}

using TFactory = std::unique_ptr<TTransformationMethod> (*)();
template <typename T>
std::unique_ptr<TTransformationMethod> Make() {
    return std::make_unique<T>();
}
// In the order of the dialogs' lists.
const TFactory Factories[] = {Make<TNoTransformation>, Make<TGeocentricTranslation>,
                              Make<TLongitudeRotation>, Make<TGeographicalOffset>,
                              Make<TPositionVector7Transformation>,
                              Make<TCoordinateFrameRotation>};

// While this is null, FindTransformation settles for the first fitting row.
TTransformationChoice Choice = nullptr;

}  // namespace crs_methods

// --- base --------------------------------------------------------------------------------------

std::string TTransformationMethod::GetPropName(const std::string& Param) const {
    // The method's own list is checked first, because the tables below cover all methods. A
    // longitude rotation asked for "Latitude offset" must raise the exception even though Offsets
    // contains that name.
    TStringList names;
    GetParameters(names);
    for (int i = 0; i < names.Count(); ++i) {
        if (names[i] != Param) continue;
        // Every method names a parameter by the same property.
        for (const auto& p : crs_methods::SevenParams)
            if (Param == p.Name) return p.Prop;
        for (const auto& p : crs_methods::Offsets)
            if (Param == p.Name) return p.Prop;
    }
    throw Exception("Invalid parameter \"" + Param + "\"");
}

// With these empty steps the two-argument versions still change the spheroid: the point goes to X,
// Y, Z on one and comes back on the other.
void TTransformationMethod::ForwardTransform(long double&, long double&, long double&) {}
void TTransformationMethod::ReverseTransform(long double&, long double&, long double&) {}

// The three-argument call is virtual and supplies the shift of the actual method. The height that
// results on the target spheroid is not returned, so a later reverse starts from height 0 and need
// not give back exactly the same angles.
void TTransformationMethod::ForwardTransform(long double& Lat, long double& Lon) {
    const auto from = crs_methods::EarthOf(FromProjection), to = crs_methods::EarthOf(ToProjection);
    long double x, y, z;
    GeographicToGeocentric(from.A, from.Es, Lat, Lon, x, y, z);
    ForwardTransform(x, y, z);
    GeocentricToGeographic(to.A, to.Es, x, y, z, Lat, Lon);
}

// The input lies on the to-system here, so the spheroids swap roles as well as the step.
// FromProjection and ToProjection themselves keep their meaning in both directions.
void TTransformationMethod::ReverseTransform(long double& Lat, long double& Lon) {
    const auto from = crs_methods::EarthOf(FromProjection), to = crs_methods::EarthOf(ToProjection);
    long double x, y, z;
    GeographicToGeocentric(to.A, to.Es, Lat, Lon, x, y, z);
    ReverseTransform(x, y, z);
    GeocentricToGeographic(from.A, from.Es, x, y, z, Lat, Lon);
}

// --- the methods -------------------------------------------------------------------------------

void TGeocentricTranslation::GetParameters(TStrings& Strings) const {
    crs_methods::List(crs_methods::Translations, Strings);
}

void TGeocentricTranslation::ForwardTransform(long double& X, long double& Y, long double& Z) {
    X += dX;
    Y += dY;
    Z += dZ;
}

void TGeocentricTranslation::ReverseTransform(long double& X, long double& Y, long double& Z) {
    X -= dX;
    Y -= dY;
    Z -= dZ;
}

void TLongitudeRotation::GetParameters(TStrings& Strings) const {
    crs_methods::List(crs_methods::LonOffset, Strings);
}
long double TLongitudeRotation::GetLonOffset() const { return FLonOffset * RadToDegL; }
void TLongitudeRotation::SetLonOffset(long double Degrees) { FLonOffset = Degrees * DegToRadL; }
// Works directly on the angle, so neither projection is consulted and both may stay null. The sum
// is not wrapped: 179° with an offset of 2° gives 181°.
void TLongitudeRotation::ForwardTransform(long double&, long double& Lon) { Lon += FLonOffset; }
void TLongitudeRotation::ReverseTransform(long double&, long double& Lon) { Lon -= FLonOffset; }

void TGeographicalOffset::GetParameters(TStrings& Strings) const {
    crs_methods::List(crs_methods::Offsets, Strings);
}
long double TGeographicalOffset::GetLatOffset() const { return FLatOffset * RadToDegL; }
void TGeographicalOffset::SetLatOffset(long double Degrees) { FLatOffset = Degrees * DegToRadL; }
// Both offsets are added to the angles in radians, again without the geocentric route or any
// wrapping.
void TGeographicalOffset::ForwardTransform(long double& Lat, long double& Lon) {
    Lat += FLatOffset;
    Lon += FLonOffset;
}
void TGeographicalOffset::ReverseTransform(long double& Lat, long double& Lon) {
    Lat -= FLatOffset;
    Lon -= FLonOffset;
}

void TPositionVector7Transformation::GetParameters(TStrings& Strings) const {
    crs_methods::List(crs_methods::SevenParams, Strings);
}
long double TPositionVector7Transformation::GetRx() const { return FRx / crs_methods::SecondsToRad; }
void TPositionVector7Transformation::SetRx(long double S) { FRx = S * crs_methods::SecondsToRad; }
long double TPositionVector7Transformation::GetRy() const { return FRy / crs_methods::SecondsToRad; }
void TPositionVector7Transformation::SetRy(long double S) { FRy = S * crs_methods::SecondsToRad; }
long double TPositionVector7Transformation::GetRz() const { return FRz / crs_methods::SecondsToRad; }
void TPositionVector7Transformation::SetRz(long double S) { FRz = S * crs_methods::SecondsToRad; }
// The factor is kept ready for multiplying: 8.3 ppm is stored as 1.0000083. A value of 0 gives
// exactly 1, which IsZeroTransform relies on.
long double TPositionVector7Transformation::GetdS() const { return (FScale - 1) * 1e6L; }
void TPositionVector7Transformation::SetdS(long double Ppm) { FScale = 1 + Ppm / 1e6L; }

// Exact comparison works because the setters turn 0 into exactly 0 or 1; a tiny but nonzero
// parameter still counts as a shift.
bool TPositionVector7Transformation::IsZeroTransform() const {
    return dX == 0 && dY == 0 && dZ == 0 && FRx == 0 && FRy == 0 && FRz == 0 && FScale == 1;
}

void TPositionVector7Transformation::ForwardTransform(long double& X, long double& Y,
                                                      long double& Z) {
    // One formula serves both conventions: the sign flips all three angles. With Rz = 1 arc-second
    // and x = 6378137 m, Y gains about 30.92 m for the position vector and loses as much for the
    // coordinate frame.
    const long double s = RotationSign(), rx = s * FRx, ry = s * FRy, rz = s * FRz;
    // The old values are copied because every result needs all three; writing X first would spoil
    // Y and Z.
    const long double x = X, y = Y, z = Z;
    // The matrix is the small-angle form, without sines or cosines, so it suits rotations of
    // arc-seconds. The translation is added after scaling and is itself not scaled.
    X = FScale * (x - rz * y + ry * z) + dX;
    Y = FScale * (rz * x + y - rx * z) + dY;
    Z = FScale * (-ry * x + rx * y + z) + dZ;
}

// The translation comes off first, then the transposed rotation and the inverse scale: the
// inverse of the forward step to the second order of the rotations, as PROJ inverts it.
// Taking the translation off last (after rotating and scaling it) would misplace points by
// millimetres for the catalogue's rotations and scales.
void TPositionVector7Transformation::ReverseTransform(long double& X, long double& Y,
                                                      long double& Z) {
    const long double s = RotationSign(), rx = s * FRx, ry = s * FRy, rz = s * FRz;
    const long double x = X - dX, y = Y - dY, z = Z - dZ;
    // With only Rz = 1 arc-second and y = 0, going forward and back returns x * (1 + rz²), about
    // 0.15 mm too much at 6378137 m.
    X = (x + rz * y - ry * z) / FScale;
    Y = (-rz * x + y + rx * z) / FScale;
    Z = (ry * x - rx * y + z) / FScale;
}

// --- look-ups ----------------------------------------------------------------------------------

const std::vector<std::string>& TransformationMethodNames() {
    // Built once, on the first call. GetName is virtual, so a temporary object of each class is
    // made to ask it. Index i here must stay the index of the same class in Factories.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (auto make : crs_methods::Factories) n.push_back(make()->GetName());
        return n;
    }();
    return names;
}

// Each call gives the caller a new object with no shift set; an unknown or empty name gives null.
std::unique_ptr<TTransformationMethod> CreateTransformationMethod(std::string_view MethodName) {
    const auto& names = TransformationMethodNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], MethodName)) return crs_methods::Factories[i]();
    return nullptr;
}

// Names may come in any order, since each is resolved by itself. Values are in catalogue units and
// pass through the setters: {"X-axis translation", "Scale difference"} with the single value 100
// sets dX to 100 and leaves the factor at 1. An unknown name raises from GetPropName, with the
// earlier parameters already set.
void SetMethodParameters(TTransformationMethod& Method, const TStrings& Names,
                         const TFloatList& Values) {
    for (int i = 0; i < Names.Count(); ++i) {
        const std::string prop = Method.GetPropName(Names[i]);
        const TPropInfo* p = FindPropInfo(Method, prop);
        // A parameter without a value stays 0.
        if (p && p->Kind == TTypeKind::tkFloat && p->SetFloat && i < Values.Count())
            SetFloatProp(Method, *p, Values.Get(i));
    }
}

// The projections are still null and Reverse is false in the result; setting them is left to the
// caller. A bad parameter name raises here, while a method name without a class gives null.
std::unique_ptr<TTransformationMethod> TDatumTransformation::GetMethod() const {
    std::unique_ptr<TTransformationMethod> m = CreateTransformationMethod(Method);
    if (!m) return nullptr;
    SetMethodParameters(*m, *FParameterNames, *FParameterValues);
    return m;
}

bool TDatumTransformation::IsZeroTransform() const {
    if (Method.empty()) return true;
    // Answering takes a complete method object with its parameters, so this can raise for a bad
    // parameter name too.
    const std::unique_ptr<TTransformationMethod> m = GetMethod();
    // A method without a class never yields a shift: it is passed over like a zero one.
    return !m || m->IsZeroTransform();
}

void SetTransformationChoice(TTransformationChoice Choice) { crs_methods::Choice = Choice; }

// The row is returned as a plain pointer and does not say in which direction it was matched;
// FindMethod works that out again. Equal names and a search without result both end in
// NoTransformation().
TDatumTransformation* TDatumTransformations::FindTransformation(const std::string& FromCoordSys,
                                                                const std::string& ToCoordSys,
                                                                bool PickFirstMethod) {
    LoadIfEmpty();
    if (SameText(FromCoordSys, ToCoordSys)) return NoTransformation();
    std::vector<TDatumTransformation*> fitting;
    for (int i = 0; i < Count(); ++i) {
        TDatumTransformation* row = Items(i);
        // A row serves both directions: one from A to B also answers a request from B to A.
        const bool fits = (SameText(row->FromCoordSys, FromCoordSys) &&
                           SameText(row->ToCoordSys, ToCoordSys)) ||
                          (SameText(row->FromCoordSys, ToCoordSys) &&
                           SameText(row->ToCoordSys, FromCoordSys));
        // The name test comes first so that method objects are built just for rows that fit.
        if (!fits || row->IsZeroTransform()) continue;
        if (PickFirstMethod) return row;
        fitting.push_back(row);
    }
    // The handler is asked only when there is a real choice; if it returns null, the first fitting
    // row in catalogue order is used.
    if (fitting.size() >= 2 && crs_methods::Choice) {
        const std::string caption =
            "coordinate system \"" + FromCoordSys + "\" to \"" + ToCoordSys + "\":";
        TDatumTransformation* chosen = crs_methods::Choice(caption, fitting);
        return chosen ? chosen : fitting.front();
    }
    return fitting.empty() ? NoTransformation() : fitting.front();
}

std::unique_ptr<TTransformationMethod> TDatumTransformations::FindMethod(
    const std::string& FromCoordSys, const std::string& ToCoordSys, bool PickFirstMethod) {
    TDatumTransformation* row = FindTransformation(FromCoordSys, ToCoordSys, PickFirstMethod);
    if (!row) return nullptr;
    std::unique_ptr<TTransformationMethod> m = row->GetMethod();
    // The row was matched backwards if the requested target is its from-system. FromProjection
    // must then still receive the row's from-system, which is the request's target, because a
    // reversed Transform goes from ToProjection to FromProjection.
    if (m && SameText(ToCoordSys, row->FromCoordSys)) m->Reverse = true;
    return m;
}

}  // namespace tarvik
