/*
 * Holds what map coordinate systems have in common: names, units, axis orientation, the link to
 * WGS 84, copying, comparing and plane geometry. Directions are radians counterclockwise from the
 * positive X axis; the two axis vectors turn map coordinates into displayed ones, and the axis
 * directions in degrees scale angles for display. A conversion goes from the source's plane to
 * latitude and longitude, through the source's datum shift, and into the target's plane, with
 * InitDatumShift choosing the method for the pair beforehand. Parameters are reached by property
 * name through lists of "label|property" entries, so copying and comparing need no knowledge of
 * the concrete method.
 */
#include "crs/CustomProjection.h"

#include "crs/DMS.h"
#include "crs/CoordSystems.h"
#include "crs/Datums.h"
#include "crs/TransformationMethods.h"
#include "crs/Projections.h"
#include "crs/Units.h"
#include "platform/rtl/ComponentStream.h"
#include "project/Project.h"

#include <cmath>

namespace tarvik {

namespace crs_custom_projection {

constexpr double TwoPi = 2.0 * M_PI;

double OrientFromText(const std::string& text) {
    const std::string t = LowerCase(text);
    if (t == "north") return M_PI / 2;
    if (t == "west") return M_PI;
    if (t == "south") return 3 * M_PI / 2;
    return 0;
}

bool Near(double a, double b) { return std::fabs(a - b) < 1e-8; }

// A writable floating-point published property of that name, or null.
const TPropInfo* FloatProp(const TObject& Object, const std::string& Name) {
    if (Name.empty()) return nullptr;
    const TPropInfo* p = FindPropInfo(Object, Name);
    return p && p->Kind == TTypeKind::tkFloat && p->SetFloat ? p : nullptr;
}

double NormalizeDegrees(double a) {
    // fmod keeps the sign of its first argument, so -450 gives -90 here and the next line lifts it
    // to 270.
    a = std::fmod(a, 360.0);
    if (a < 0) a += 360;
    return a;
}

}  // namespace crs_custom_projection

TARVIK_REGISTER_CLASS(TCustomProjection, TProjectObject) {
    c.Property("CoordSysName", &TCustomProjection::CoordSysName,
               &TCustomProjection::SetCoordSysName);
    c.Property("SourceSystem", &TCustomProjection::SourceSystem);
    c.Property("DatumName", &TCustomProjection::DatumName, &TCustomProjection::SetDatumName);
    // The unit is streamed by its plural name, since FUnits is only a pointer into the unit table.
    c.Property("UnitsName", &TCustomProjection::GetUnitsName, &TCustomProjection::SetUnitsName);
    c.Property("Axis1Name", &TCustomProjection::Axis1Name);
    c.Property("Axis1Abbrev", &TCustomProjection::Axis1Abbrev);
    c.Property("Axis1Orient", &TCustomProjection::GetAxis1Orient,
               &TCustomProjection::SetAxis1Orient);
    c.Property("Axis1Direction", &TCustomProjection::Axis1Direction,
               &TCustomProjection::SetAxis1Direction)
        .NoDefault();
    c.Property("Axis2Name", &TCustomProjection::Axis2Name);
    c.Property("Axis2Abbrev", &TCustomProjection::Axis2Abbrev);
    c.Property("Axis2Orient", &TCustomProjection::GetAxis2Orient,
               &TCustomProjection::SetAxis2Orient);
    c.Property("Axis2Direction", &TCustomProjection::Axis2Direction,
               &TCustomProjection::SetAxis2Direction)
        .NoDefault();
    c.Property("ToWGS84MethodName", &TCustomProjection::ToWGS84MethodName,
               &TCustomProjection::SetToWGS84MethodName);
    c.Property("ToWGS84ParameterNames", &TCustomProjection::ToWGS84ParameterNames,
               &TCustomProjection::SetToWGS84ParameterNames);
    c.Property("ToWGS84ParameterValues", &TCustomProjection::ToWGS84ParameterValues,
               &TCustomProjection::SetToWGS84ParameterValues);
}

TCustomProjection::TCustomProjection()
    : FToWGS84ParameterNames(std::make_unique<TStringList>()),
      FToWGS84ParameterValues(std::make_unique<TFloatList>()) {}
TCustomProjection::TCustomProjection(TProject* Project)
    : TProjectObject(Project),
      FToWGS84ParameterNames(std::make_unique<TStringList>()),
      FToWGS84ParameterValues(std::make_unique<TFloatList>()) {}
TCustomProjection::TCustomProjection(TCollection* Collection)
    : TProjectObject(Collection),
      FToWGS84ParameterNames(std::make_unique<TStringList>()),
      FToWGS84ParameterValues(std::make_unique<TFloatList>()) {}

int32_t TCustomProjection::NumScale() const {
    return Project() ? Project()->NumScale() : FNumScale;
}

TCoordDisplayFormat TCustomProjection::CoordDisplayFormat() const {
    return Project() ? Project()->CoordDisplayFormat() : FCoordDisplayFormat;
}

bool TCustomProjection::Reading() const { return FReading || (Project() && Project()->Reading()); }

void TCustomProjection::InitDefaults() {
    TProjectObject::InitDefaults();
    SetDefaults();
}

TCustomProjection::~TCustomProjection() { FUnits = nullptr; }

void TCustomProjection::SetCoordSysName(const std::string& Value) {
    if (Value == FCoordSysName) return;
    FCoordSysName = Value;
    Changed();
}

void TCustomProjection::SetDatumName(const std::string& Value) { FDatumName = Value; }

std::string TCustomProjection::GetUnitsName() const {
    return FUnits ? FUnits->NamePlural : std::string("Meters");
}

void TCustomProjection::SetUnitsName(const std::string& Value) {
    TUnit* u = GlobalUnits().FindByName({utReal}, Value);
    SetUnits(u ? u : GlobalUnits().FindByName({utReal}, "Meters"));
}

void TCustomProjection::SetUnits(TUnit* Value) {
    FUnits = Value;
    FXUnitFactor = FYUnitFactor = Value ? static_cast<double>(Value->Factor) : 1.0;
}

void TCustomProjection::SetAxisOrient(int Axis, double Angle) {
    // Exact zeros for the four compass axes, so that display coordinates equal map ones.
    auto snap = [](long double x) { return std::fabs(x) < 1e-15L ? 0.0L : x; };
    // For north, Angle is the double nearest to pi/2, whose cosine comes out near 6e-17 and not 0;
    // snap turns it into 0, giving the vector (0, 1).
    const TEPoint v{snap(std::cos(static_cast<long double>(Angle))),
                    snap(std::sin(static_cast<long double>(Angle)))};
    if (Axis == 1) {
        FAxis1Orient = Angle;
        FAxis1Vector = v;
    } else {
        FAxis2Orient = Angle;
        FAxis2Vector = v;
    }
}

// An angle that matches none of the three reads as east, the default direction of the first axis;
// axis 2 falls back to north instead.
std::string TCustomProjection::GetAxis1Orient() const {
    using crs_custom_projection::Near;
    if (Near(FAxis1Orient, M_PI / 2)) return "North";
    if (Near(FAxis1Orient, M_PI)) return "West";
    if (Near(FAxis1Orient, 3 * M_PI / 2)) return "South";
    return "East";
}

std::string TCustomProjection::GetAxis2Orient() const {
    using crs_custom_projection::Near;
    if (Near(FAxis2Orient, 0)) return "East";
    if (Near(FAxis2Orient, M_PI)) return "West";
    if (Near(FAxis2Orient, 3 * M_PI / 2)) return "South";
    return "North";
}

void TCustomProjection::SetAxis1Orient(const std::string& Value) {
    SetAxisOrient(1, crs_custom_projection::OrientFromText(Value));
}

void TCustomProjection::SetAxis2Orient(const std::string& Value) {
    SetAxisOrient(2, crs_custom_projection::OrientFromText(Value));
}

void TCustomProjection::SetToWGS84ParameterNames(TStringList* Value) {
    if (Value)
        FToWGS84ParameterNames->Assign(*Value);
    else
        FToWGS84ParameterNames->Clear();
}

void TCustomProjection::SetToWGS84ParameterValues(TFloatList* Value) {
    // The values are copied one by one after the own list is emptied, so Value must not be the own
    // list; null just clears it.
    FToWGS84ParameterValues->Clear();
    if (Value)
        for (int32_t i = 0; i < Value->Count(); ++i) FToWGS84ParameterValues->Add(Value->Get(i));
}

void TCustomProjection::SetToWGS84Values(const std::vector<double>& Value) {
    TFloatList list;
    for (double v : Value) list.Add(v);
    SetToWGS84ParameterValues(&list);
}

std::vector<double> TCustomProjection::ToWGS84Values() const {
    std::vector<double> values(static_cast<size_t>(FToWGS84ParameterValues->Count()));
    for (int32_t i = 0; i < FToWGS84ParameterValues->Count(); ++i)
        values[static_cast<size_t>(i)] = FToWGS84ParameterValues->Get(i);
    return values;
}

void TCustomProjection::SetDefaults() {
    SetName(GetName());
    SetUnits(GlobalUnits().FindByName({utReal}, "Meters"));
    Axis1Name = "Easting";
    Axis2Name = "Northing";
    Axis1Abbrev = "X";
    Axis2Abbrev = "Y";
    // Orientations 0 and pi/2 pair with directions 0 and 90, so by default displayed degrees are
    // the plane angle itself, counterclockwise from east.
    SetAxisOrient(1, 0);
    SetAxisOrient(2, M_PI / 2);
    FAxis1Direction = 0;
    FAxis2Direction = 90;
}

void TCustomProjection::GetProjectionNames(TStrings& Strings) {
    Strings.BeginUpdate();
    Strings.Clear();
    for (const std::string& name : RegisteredProjectionNames()) Strings.Add(name);
    Strings.EndUpdate();
}

// A projected system is known by the geographic system beneath it, otherwise a system goes by its
// own name, and the bare datum name serves only when both are blank. Two systems with the same key
// need no datum shift.
std::string TCustomProjection::DatumKey() const {
    if (!SourceSystem.empty()) return SourceSystem;
    if (!FCoordSysName.empty()) return FCoordSysName;
    return FDatumName;
}

// Systems without an earth relation have nothing to convert to WGS 84.
void TCustomProjection::ToWGS84(double, double, double&, double&) {
    throw EAbstractError("Abstract error: " + ClassName() + " has no relation to WGS 84");
}
void TCustomProjection::FromWGS84(double, double, double&, double&) {
    throw EAbstractError("Abstract error: " + ClassName() + " has no relation to WGS 84");
}
void TCustomProjection::DatumShift(long double&, long double&) {}

// True means the pair can be converted: a prepared method still fits, both keys are equal and none
// is needed, or one was found. False covers a null target and a pair for which the search finds no
// method.
bool TCustomProjection::InitDatumShift(TCustomProjection* ToProjection, bool PickFirstMethod) {
    if (!ToProjection) return false;
    // A method already prepared for this pair stays.
    if (FDatumShiftMethod) {
        auto* from = dynamic_cast<TSpheroidProjection*>(this);
        auto* to = dynamic_cast<TSpheroidProjection*>(ToProjection);
        if (!FDatumShiftMethod->ChangedProjections(from, to)) return true;
    }
    // Dropped before the keys are compared, so that a method for an earlier target cannot linger
    // when the new pair shares its datum.
    FDatumShiftMethod.reset();
    const std::string own = DatumKey(), other = ToProjection->DatumKey();
    if (own == other) return true;
    FDatumShiftMethod = GlobalDatumTransformations().FindMethod(own, other, PickFirstMethod);
    return FDatumShiftMethod != nullptr;
}

// X and Y come in on the source's plane and go out on this one's. The shift is applied by the
// source, so InitDatumShift belongs to the source too, called with this projection as its argument
// before points are converted.
void TCustomProjection::ConvertPoint(double& X, double& Y, TCustomProjection& FromProjection) {
    long double lat, lon;
    FromProjection.XY2LL(X, Y, lat, lon);
    FromProjection.DatumShift(lat, lon);
    LL2XY(lat, lon, X, Y);
}

void TCustomProjection::ConvertPoint(TDPoint& P, TCustomProjection& FromProjection) {
    ConvertPoint(P.X, P.Y, FromProjection);
}

// Tells whether coordinates of Source need recalculating for this projection. System names,
// SourceSystem and axis settings are not compared; the class, datum name, unit and the numeric
// parameters listed by the source decide.
bool TCustomProjection::MustConvert(TCustomProjection& Source) {
    // If either side is a TNonEarthProjection, the coordinates are taken as they are, whatever the
    // other settings.
    if (dynamic_cast<TNonEarthProjection*>(this) || dynamic_cast<TNonEarthProjection*>(&Source))
        return false;
    if (ClassName() != Source.ClassName() || FDatumName != Source.FDatumName ||
        FUnits != Source.FUnits)
        return true;
    TStringList names;
    Source.GetCompareParameterNames(names);
    for (int i = 0; i < names.Count(); ++i) {
        const std::string& entry = names[i];
        const size_t bar = entry.find('|');
        // An entry is "label|property" or just the property: "Latitude|OriginLat" gives the key
        // OriginLat, and "OriginLat" alone gives the same.
        const std::string key = bar == std::string::npos ? entry : entry.substr(bar + 1);
        const TPropInfo* a = FindPropInfo(*this, key);
        const TPropInfo* b = FindPropInfo(Source, key);
        const bool hasA = a && a->Kind == TTypeKind::tkFloat && a->GetFloat;
        const bool hasB = b && b->Kind == TTypeKind::tkFloat && b->GetFloat;
        if (hasA != hasB) return true;
        if (hasA && std::fabs(static_cast<double>(GetFloatProp(*this, *a) - GetFloatProp(Source, *b))) > 1e-8)
            return true;
    }
    return false;
}

void TCustomProjection::SetToWGS84Transformation(const TDatumTransformation* Value) {
    // Null, as when the search finds nothing, leaves the present method and parameters untouched.
    if (!Value) return;
    SetToWGS84MethodName(Value->Method);
    SetToWGS84ParameterNames(Value->ParameterNames());
    SetToWGS84ParameterValues(Value->ParameterValues());
}

void TCustomProjection::FindToWGSTransformation() {
    SetToWGS84Transformation(
        GlobalDatumTransformations().FindTransformation(DatumKey(), "WGS 84", true));
}

// Labels in the entry are text from the catalogue, so each is translated into a property name
// before its value is written; a label with no match is skipped without an error.
void TCustomProjection::AssignEntry(const TCoordSystem& Entry) {
    SetCoordSysName(Entry.Name);
    SourceSystem = Entry.SourceSystem;
    SetDatumName(Entry.Datum);
    SetUnitsName(Entry.Units);
    Axis1Name = Entry.Axis1Name;
    Axis1Abbrev = Entry.Axis1Abbrev;
    SetAxis1Orient(Entry.Axis1Orient);
    SetAxis1Direction(Entry.Axis1Direction);
    Axis2Name = Entry.Axis2Name;
    Axis2Abbrev = Entry.Axis2Abbrev;
    SetAxis2Orient(Entry.Axis2Orient);
    SetAxis2Direction(Entry.Axis2Direction);
    // Comes after the names above because DatumKey, which the search uses, reads CoordSysName,
    // SourceSystem and the datum name.
    FindToWGSTransformation();
    TStringList names;
    GetParameterNames(names);
    const TStringList& labels = *Entry.ParameterNames();
    // Entries of the two-parallel methods place the grid at a false origin: the latitude and
    // longitude at which the easting and northing "at false origin" apply. That point is the
    // origin of the method's formulas, not the point whose map coordinates are (0, 0).
    const bool falseOriginForm = labels.IndexOf("Easting at false origin") >= 0 &&
                                 labels.IndexOf("Latitude of false origin") >= 0 &&
                                 crs_custom_projection::FloatProp(*this, "OriginLat");
    for (int i = 0; i < labels.Count() && i < Entry.ParameterValues()->Count(); ++i) {
        std::string key;
        if (falseOriginForm && SameText(labels[i], "Latitude of false origin"))
            key = "OriginLat";
        else if (falseOriginForm && SameText(labels[i], "Longitude of false origin"))
            key = "CenterLon";
        // Runs only while key is empty, so the false-origin choice above takes precedence and
        // otherwise the first matching label wins.
        for (int j = 0; j < names.Count() && key.empty(); ++j) {
            const std::string& entry = names[j];
            const size_t bar = entry.find('|');
            if (SameText(bar == std::string::npos ? entry : entry.substr(0, bar), labels[i]))
                key = bar == std::string::npos ? entry : entry.substr(bar + 1);
        }
        if (const TPropInfo* p = crs_custom_projection::FloatProp(*this, key))
            SetFloatProp(*this, *p, Entry.ParameterValues()->Get(i));
    }
}

// Accepts a catalogue entry or another projection; another kind of object, null, or the projection
// itself leaves everything as it was.
void TCustomProjection::Assign(TObject* SourceObject) {
    if (auto* entry = dynamic_cast<TCoordSystem*>(SourceObject)) {
        AssignEntry(*entry);
        return;
    }
    auto* source = dynamic_cast<TCustomProjection*>(SourceObject);
    if (!source || source == this) return;
    TCustomProjection& Source = *source;
    SetUnits(Source.FUnits);
    SetCoordSysName(Source.FCoordSysName);
    SourceSystem = Source.SourceSystem;
    SetDatumName(Source.FDatumName);
    Axis1Name = Source.Axis1Name;
    Axis1Abbrev = Source.Axis1Abbrev;
    SetAxis1Orient(Source.GetAxis1Orient());
    FAxis1Direction = Source.FAxis1Direction;
    Axis2Name = Source.Axis2Name;
    Axis2Abbrev = Source.Axis2Abbrev;
    SetAxis2Orient(Source.GetAxis2Orient());
    FAxis2Direction = Source.FAxis2Direction;
    SetToWGS84MethodName(Source.FToWGS84MethodName);
    SetToWGS84ParameterNames(Source.FToWGS84ParameterNames.get());
    SetToWGS84ParameterValues(Source.FToWGS84ParameterValues.get());
    // The source's list decides what is copied. The method may differ: a value passes over when
    // both classes publish a number under the same property name, and the rest of the target's
    // parameters keep their values.
    TStringList names;
    Source.GetParameterNames(names);
    for (int i = 0; i < names.Count(); ++i) {
        const std::string& entry = names[i];
        const size_t bar = entry.find('|');
        const std::string key = bar == std::string::npos ? entry : entry.substr(bar + 1);
        const TPropInfo* from = FindPropInfo(Source, key);
        const TPropInfo* to = FindPropInfo(*this, key);
        if (from && to && from->Kind == TTypeKind::tkFloat && to->Kind == TTypeKind::tkFloat &&
            from->GetFloat && to->SetFloat && from->IsStored(Source))
            SetFloatProp(*this, *to, GetFloatProp(Source, *from));
    }
}

// --- plane measures ------------------------------------------------------------------------

double TCustomProjection::GetDistance(double X1, double Y1, double X2, double Y2, bool) {
    return std::sqrt((X2 - X1) * (X2 - X1) + (Y2 - Y1) * (Y2 - Y1));
}

double TCustomProjection::GetDirection(double X1, double Y1, double X2, double Y2, bool) {
    // atan2 gives -pi to pi; the lower half is lifted by a full turn, so straight down is 3 pi / 2
    // instead of -pi / 2. Coincident points give 0.
    double r = std::atan2(Y2 - Y1, X2 - X1);
    if (r < 0) r += crs_custom_projection::TwoPi;
    return r;
}

std::string TCustomProjection::GetDisplayDirection(double Dir) {
    double a;
    if (CoordDisplayFormat() == TCoordDisplayFormat::csXY) {
        // With axis directions 90 for east and 0 for north, a plane angle of pi comes out of
        // RadToDeg as -90, which normalizing turns into 270.
        a = crs_custom_projection::NormalizeDegrees(RadToDeg(Dir));
    } else {
        // The other formats show a compass bearing, clockwise from north: Dir 0 is 90, and Dir pi
        // is -90, lifted to 270. One added turn is enough for Dir up to 2 pi.
        a = 90 - Dir * 180 / M_PI;
        if (a < 0) a += 360;
    }
    return FormatDecimals(1, a) + "\xC2\xB0";
}

std::string TCustomProjection::GetBearing(double Dir) {
    double b = 90 - Dir * 180 / M_PI;
    if (b < 0) b += 360;
    static const char* const names[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    // Each name owns 45 degrees centred on its bearing, lower edge included: 45 fails 22.5 and
    // passes 67.5, so it is NE. From 337.5 up no test passes and the bearing is north again.
    for (int i = 0; i < 8; ++i)
        if (b < 22.5 + 45 * i) return names[i];
    return "N";
}

void TCustomProjection::GetCoordinate1(double X, double Y, double Distance, double Direction,
                                       double& CX, double& CY, bool) {
    // The counterpart of GetDistance and GetDirection: their results, put in here, lead back from
    // the first point to the second.
    CX = X + Distance * std::cos(Direction);
    CY = Y + Distance * std::sin(Direction);
}

void TCustomProjection::GetCoordinate2(double X, double Y, double DeltaX, double DeltaY,
                                       double& CX, double& CY, bool) {
    CX = X + DeltaX;
    CY = Y + DeltaY;
}

double TCustomProjection::GetArea(double X1, double Y1, double X2, double Y2, double X3,
                                  double Y3, bool) {
    // The sign carries the turning sense: clockwise corners are positive. (0, 0), (1, 0), (0, 1)
    // run counterclockwise and give -0.5.
    return -((X2 - X1) * (Y3 - Y1) - (X3 - X1) * (Y2 - Y1)) / 2;
}

double TCustomProjection::GetDistanceToLine(double X, double Y, double X1, double Y1, double X2,
                                            double Y2, bool) {
    return DistanceToSegment(X, Y, X1, Y1, X2, Y2);
}

double TCustomProjection::GetDistance(const TDPoint& P0, const TDPoint& P1, bool) {
    return GetDistance(P0.X, P0.Y, P1.X, P1.Y, true);
}

double TCustomProjection::GetDirection(const TDPoint& P0, const TDPoint& P1, bool) {
    return GetDirection(P0.X, P0.Y, P1.X, P1.Y, true);
}

// --- display -------------------------------------------------------------------------------

void TCustomProjection::GetDisplayCoordinate(double X, double Y, double& C1, double& C2,
                                             TCoordDisplayFormat) {
    // Each displayed coordinate is the projection of the point on its axis vector. With axis 1
    // north and axis 2 east the vectors are (0, 1) and (1, 0), so the point (100, 200) displays as
    // 200, 100.
    C1 = static_cast<double>(X * FAxis1Vector.X + Y * FAxis1Vector.Y);
    C2 = static_cast<double>(X * FAxis2Vector.X + Y * FAxis2Vector.Y);
}

void TCustomProjection::GetDisplayCoordinate(double X, double Y, std::string& C1,
                                             std::string& C2, TCoordDisplayFormat Format, int) {
    double c1, c2;
    GetDisplayCoordinate(X, Y, c1, c2, Format);
    C1 = FormatDecimals(NumScale(), c1);
    C2 = FormatDecimals(NumScale(), c2);
}

void TCustomProjection::GetDisplayCoordinate(double X, double Y, std::string& C,
                                             TCoordDisplayFormat Format, int Decimals) {
    std::string c1, c2;
    GetDisplayCoordinate(X, Y, c1, c2, Format, Decimals);
    C = c1 + "; " + c2 + " " + (FUnits ? FUnits->Abbrev : std::string("m"));
}

void TCustomProjection::GetDisplayCoordinateV(double X, double Y, std::string& C,
                                              TCoordDisplayFormat Format, int Decimals) {
    std::string c1, c2;
    GetDisplayCoordinate(X, Y, c1, c2, Format, Decimals);
    // A zero cosine means axis 1 runs up or down the map, so its text is the vertical one;
    // GetDisplayCoordinateH makes the same choice by the sine.
    C = std::fabs(std::cos(FAxis1Orient)) < 1e-8 ? c1 : c2;
}

void TCustomProjection::GetDisplayCoordinateH(double X, double Y, std::string& C,
                                              TCoordDisplayFormat Format, int Decimals) {
    std::string c1, c2;
    GetDisplayCoordinate(X, Y, c1, c2, Format, Decimals);
    C = std::fabs(std::sin(FAxis1Orient)) < 1e-8 ? c1 : c2;
}

// Returns the number of the axis that runs east or west, negative when it points west, and 0 when
// both run north or south. Axis 1 west and axis 2 south give -1 here and -2 from GetNorthingAxis.
int TCustomProjection::GetEastingAxis() {
    const std::string a1 = GetAxis1Orient(), a2 = GetAxis2Orient();
    if (a2 == "East") return 2;
    if (a2 == "West") return -2;
    if (a1 == "East") return 1;
    if (a1 == "West") return -1;
    return 0;
}

int TCustomProjection::GetNorthingAxis() {
    const std::string a1 = GetAxis1Orient(), a2 = GetAxis2Orient();
    if (a1 == "North") return 1;
    if (a1 == "South") return -1;
    if (a2 == "North") return 2;
    if (a2 == "South") return -2;
    return 0;
}

std::string TCustomProjection::GetEastingName() {
    // A zero sine means axis 1 lies east-west and so carries the easting; the cosine test of the
    // northing getters is its mirror.
    return std::fabs(std::sin(FAxis1Orient)) < 1e-8 ? Axis1Name : Axis2Name;
}
std::string TCustomProjection::GetNorthingName() {
    return std::fabs(std::cos(FAxis1Orient)) < 1e-8 ? Axis1Name : Axis2Name;
}
std::string TCustomProjection::GetEastingAbbrev() {
    return std::fabs(std::sin(FAxis1Orient)) < 1e-8 ? Axis1Abbrev : Axis2Abbrev;
}
std::string TCustomProjection::GetNorthingAbbrev() {
    return std::fabs(std::cos(FAxis1Orient)) < 1e-8 ? Axis1Abbrev : Axis2Abbrev;
}

std::string TCustomProjection::GetEastingOrient() {
    // remainder rounds to the nearest multiple of pi, so an angle a hair under pi leaves nearly 0,
    // where fmod would leave nearly pi. This picks the axis that lies east-west.
    const double o = std::fabs(std::remainder(FAxis1Orient, M_PI)) < 1e-8 ? FAxis1Orient : FAxis2Orient;
    return std::fabs(o) < 1e-8 ? "East" : "West";
}

std::string TCustomProjection::GetNorthingOrient() {
    const double o = std::fabs(std::remainder(FAxis1Orient, M_PI)) < 1e-8 ? FAxis2Orient : FAxis1Orient;
    return std::fabs(o - 3 * M_PI / 2) < 1e-8 ? "South" : "North";
}

void TCustomProjection::GetDisplayXY(double X, double Y, double& DX, double& DY) {
    double c1, c2;
    GetDisplayCoordinate(X, Y, c1, c2, TCoordDisplayFormat::csXY);
    // The abbreviation decides, not the orientation: a first axis labelled other than X is handed
    // out as Y.
    if (Axis1Abbrev == "X") {
        DX = c1;
        DY = c2;
    } else {
        DX = c2;
        DY = c1;
    }
}

std::string TCustomProjection::GetDisplayAxis1Abbrev() { return Axis1Abbrev; }
std::string TCustomProjection::GetDisplayAxis2Abbrev() { return Axis2Abbrev; }

void TCustomProjection::GetInternalCoordinate(double C1, double C2, double& X, double& Y,
                                              TCoordDisplayFormat) {
    X = static_cast<double>(C1 * FAxis1Vector.X + C2 * FAxis1Vector.Y);
    Y = static_cast<double>(C1 * FAxis2Vector.X + C2 * FAxis2Vector.Y);
}

double TCustomProjection::RadToDeg(double A) const {
    // Linear map through both axes: orientation 1 gives direction 1, orientation 2 gives direction
    // 2. With orientations 0 and pi/2 and directions 0 and 90, pi/4 gives 45. The two orientations
    // must differ, or the denominator is zero.
    return (FAxis2Direction - FAxis1Direction) * (A - FAxis1Orient) /
               (FAxis2Orient - FAxis1Orient) +
           FAxis1Direction;
}

double TCustomProjection::DegToRad(double A) const {
    // Inverse of RadToDeg; it needs two different directions. With the default axes, 45 gives
    // pi/4.
    return FAxis1Orient + (FAxis2Orient - FAxis1Orient) * (A - FAxis1Direction) /
                              double(FAxis2Direction - FAxis1Direction);
}

}  // namespace tarvik
