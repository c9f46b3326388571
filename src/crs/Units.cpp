#include "crs/Units.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <cstdio>
#include <langinfo.h>
#include <locale.h>

namespace tarvik {

double ScreenPixelSize = 0.25;

namespace crs_units {

struct TUnitRow {
    const char* NameSingular;
    const char* NamePlural;
    const char* Abbrev;
    long double Factor;
    TUnitTypes UnitType;
    const char* SmallUnitName;
    long double SmallUnitFactor;
    const char* BigUnitName;
    long double BigUnitFactor;
};

// The built-in units in their fixed order: look-ups return the first match, so the order
// decides which of two units with one abbreviation wins (Foot before Clarke's foot).
const TUnitRow UnitRows[] = {
    {"Pixel", "Pixels", "px", -1L, {utPaper, utLength, utCommon}, "", 0, "", 0},
    {"Point", "Points", "pt", 0.35277777778L, {utPaper, utLength, utCommon}, "", 0, "", 0},
    {"Millimeter", "Millimeters", "mm", 1L, {utPaper, utLength, utMetric, utCommon, utDefault}, "", 0, "Centimeters", 10},
    {"Centimeter", "Centimeters", "cm", 10L, {utPaper, utLength, utMetric, utCommon}, "Millimeters", 10, "Meters", 100},
    {"Inch", "Inches", "in", 25.4L, {utPaper, utLength, utImperial, utCommon, utDefault}, "", 0, "Feet", 12},
    {"Millimeter", "Millimeters", "mm", 0.001L, {utReal, utLength, utMetric, utCommon}, "", 0, "Centimeters", 10},
    {"Centimeter", "Centimeters", "cm", 0.01L, {utReal, utLength, utMetric, utCommon}, "Millimeters", 10, "Meters", 100},
    {"Decimeter", "Decimeters", "dm", 0.1L, {utReal, utLength, utMetric}, "Centimeters", 10, "Meters", 10},
    {"Meter", "Meters", "m", 1L, {utReal, utLength, utMetric, utCommon, utDefault}, "Centimeters", 100, "Kilometers", 1000},
    {"Kilometer", "Kilometers", "km", 1000L, {utReal, utLength, utMetric, utCommon}, "Meters", 1000, "", 0},
    {"Inch", "Inches", "in", 0.0254L, {utReal, utLength, utImperial, utCommon}, "", 0, "Feet", 12},
    {"Foot", "Feet", "ft", 0.3048L, {utReal, utLength, utImperial, utCommon, utDefault}, "Inches", 12, "Miles", 5280},
    {"Yard", "Yards", "yd", 0.9144L, {utReal, utLength, utImperial, utCommon}, "Feet", 3, "Miles", 1760},
    {"Mile", "Miles", "mi", 1609.344L, {utReal, utLength, utImperial, utCommon}, "Feet", 5280, "", 0},
    {"US Survey Foot", "US Survey Feet", "sft", 0.3048006096012192L, {utReal, utLength}, "", 0, "", 0},
    {"US Survey Chain", "US Survey Chains", "sch", 20.116840233680467L, {utReal, utLength}, "", 0, "", 0},
    {"US Survey Link", "US Survey Links", "slk", 0.20116840233680466L, {utReal, utLength}, "", 0, "", 0},
    {"US Survey Mile", "US Survey Miles", "smi", 1609.3472186944373L, {utReal, utLength}, "", 0, "", 0},
    {"Fathom", "Fathoms", "f", 1.8288L, {utReal, utLength}, "", 0, "", 0},
    {"Nautical Mile", "Nautical Miles", "nm", 1852L, {utReal, utLength}, "", 0, "", 0},
    {"German legal meter", "German legal meters", "m", 1.0000135965L, {utReal, utLength}, "", 0, "", 0},
    {"Clarke's foot", "Clarke's feet", "ft", 0.304797265L, {utReal, utLength}, "", 0, "", 0},
    {"Clarke's yard", "Clarke's yards", "yd", 0.914391795L, {utReal, utLength}, "", 0, "", 0},
    {"Clarke's chain", "Clarke's chains", "ch", 20.11661949L, {utReal, utLength}, "", 0, "", 0},
    {"Clarke's link", "Clarke's links", "lk", 0.2011661949L, {utReal, utLength}, "", 0, "", 0},
    {"British foot (Sears 1922)", "British feet (Sears 1922)", "ft", 0.30479947153867626L, {utReal, utLength}, "", 0, "", 0},
    {"British yard (Sears 1922)", "British yards (Sears 1922)", "yd", 0.9143984146160288L, {utReal, utLength}, "", 0, "", 0},
    {"British chain (Sears 1922)", "British chains (Sears 1922)", "ch", 20.116765121552632L, {utReal, utLength}, "", 0, "", 0},
    {"British link (Sears 1922)", "British links (Sears 1922)", "lk", 0.20116765121552632L, {utReal, utLength}, "", 0, "", 0},
    {"British foot (Benoit 1895 A)", "British feet (Benoit 1895 A)", "ft", 0.3047997333333333L, {utReal, utLength}, "", 0, "", 0},
    {"British yard (Benoit 1895 A)", "British yards (Benoit 1895 A)", "yd", 0.9143992L, {utReal, utLength}, "", 0, "", 0},
    {"British chain (Benoit 1895 A)", "British chains (Benoit 1895 A)", "ch", 20.1167824L, {utReal, utLength}, "", 0, "", 0},
    {"British link (Benoit 1895 A)", "British links (Benoit 1895 A)", "lk", 0.201167824L, {utReal, utLength}, "", 0, "", 0},
    {"British foot (Benoit 1895 B)", "British feet (Benoit 1895 B)", "ft", 0.3047997347632708L, {utReal, utLength}, "", 0, "", 0},
    {"British yard (Benoit 1895 B)", "British yards (Benoit 1895 B)", "yd", 0.9143992042898125L, {utReal, utLength}, "", 0, "", 0},
    {"British chain (Benoit 1895 B)", "British chains (Benoit 1895 B)", "ch", 20.116782494375872L, {utReal, utLength}, "", 0, "", 0},
    {"British link (Benoit 1895 B)", "British links (Benoit 1895 B)", "lk", 0.20116782494375873L, {utReal, utLength}, "", 0, "", 0},
    {"British foot (1865)", "British feet (1865)", "ft", 0.30480083333333335L, {utReal, utLength}, "", 0, "", 0},
    {"Indian foot", "Indian feet", "ft", 0.30479951024814694L, {utReal, utLength}, "", 0, "", 0},
    {"Indian foot (1937)", "Indian feet (1937)", "ft", 0.30479841L, {utReal, utLength}, "", 0, "", 0},
    {"Indian foot (1962)", "Indian feet (1962)", "ft", 0.3047996L, {utReal, utLength}, "", 0, "", 0},
    {"Indian foot (1975)", "Indian feet (1975)", "ft", 0.3047995L, {utReal, utLength}, "", 0, "", 0},
    {"Indian yard", "Indian yards", "yd", 0.9143985307444408L, {utReal, utLength}, "", 0, "", 0},
    {"Indian yard (1937)", "Indian yards (1937)", "yd", 0.91439523L, {utReal, utLength}, "", 0, "", 0},
    {"Indian yard (1962)", "Indian yards (1962)", "yd", 0.9143988L, {utReal, utLength}, "", 0, "", 0},
    {"Indian yard (1975)", "Indian yards (1975)", "yd", 0.9143985L, {utReal, utLength}, "", 0, "", 0},
    {"Cape foot", "Cape feet", "ft", 0.31485557516L, {utReal, utLength}, "", 0, "", 0},
    {"Cape rood", "Cape roods", "rd", 3.77826690192L, {utReal, utLength}, "", 0, "", 0},
    {"Radian", "Radians", "rad", 1L, {utReal, utAngle}, "", 0, "", 0},
    {"Degree", "Degrees", "deg", 0.017453292519943295L, {utReal, utAngle}, "Minutes", 60, "", 0},
    {"Minute", "Minutes", "min", 0.0002908882086657216L, {utReal, utAngle}, "Seconds", 60, "Degrees", 60},
    {"Second", "Seconds", "sec", 4.84813681109536e-06L, {utReal, utAngle}, "", 0, "Minutes", 60},
    {"Grad", "Grads", "grad", 0.015707963267948967L, {utReal, utAngle}, "", 0, "", 0},
    {"Gon", "Gons", "gon", 0.015707963267948967L, {utReal, utAngle}, "", 0, "", 0},
    {"Microradian", "Microradians", "urad", 1e-06L, {utReal, utAngle}, "", 0, "", 0},
    {"Centesimal minute", "Centesimal minutes", "cmin", 0.00015707963267948965L, {utReal, utAngle}, "", 0, "", 0},
    {"Centesimal second", "Centesimal seconds", "csec", 1.5707963267948967e-06L, {utReal, utAngle}, "", 0, "", 0},
    {"Mil_6400", "Mil_6400", "mil", 0.0009817477042468104L, {utReal, utAngle}, "", 0, "", 0},
};

bool AllowTypeChange = false;

bool LocaleIsMetric() {
    // The measurement category of the user's locale: 1 metric, 2 US customary.
    locale_t loc = newlocale(LC_MEASUREMENT_MASK, "", static_cast<locale_t>(0));
    if (!loc) return true;
    const char* m = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, loc);
    const bool metric = !m || m[0] != 2;
    freelocale(loc);
    return metric;
}

bool Metric = LocaleIsMetric();

double RoundToSignificant(double value, int digits) {
    if (value == 0 || !std::isfinite(value) || digits <= 0) return value;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, value);
    return std::strtod(buf, nullptr);
}

// The general format with 15 significant digits: fixed notation unless the value is tiny or
// too large for 15 digits.
std::string FormatGeneral(double v) {
    char buf[64];
    const double a = std::fabs(v);
    if (v == 0 || (a >= 1e-5 && a < 1e15)) {
        std::snprintf(buf, sizeof buf, "%.15g", v);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.14E", v);
    std::string s(buf);
    const size_t e = s.find('E');
    std::string mant = s.substr(0, e);
    while (mant.back() == '0') mant.pop_back();
    if (mant.back() == '.') mant.pop_back();
    const int exp = std::atoi(s.c_str() + e + 1);
    return mant + "E" + std::to_string(exp);
}

}  // namespace crs_units

void TUnit::SetUnitType(TUnitTypes Value) {
    if (!crs_units::AllowTypeChange) throw Exception("Cannot change unit properties");
    FUnitType = Value;
}

TUnit* TUnit::FindCompanion(const std::string& Name) const {
    if (Name.empty() || !FOwner) return nullptr;
    return FOwner->FindByName(FUnitType - utCommon - utDefault, Name);
}

TUnit* TUnit::SmallUnit() const {
    if (!FCompanionsFound) {
        FSmallUnit = FindCompanion(SmallUnitName);
        FBigUnit = FindCompanion(BigUnitName);
        FCompanionsFound = true;
    }
    return FSmallUnit;
}

TUnit* TUnit::BigUnit() const {
    SmallUnit();
    return FBigUnit;
}

long double TUnit::ConvertTo(const TUnit& Units, long double Value) const {
    return Value * Factor / Units.Factor;
}

int32_t TUnit::ToPixels(double Value, int32_t Default) const {
    double r;
    if (Factor < 0)
        r = std::nearbyint(Value);
    else if (FUnitType.Contains(utPaper))
        r = std::nearbyint(Value * static_cast<double>(Factor) / ScreenPixelSize);
    else
        r = Default;
    if (!(r >= 1)) return 1;
    if (r > 2147483647.0) return 2147483647;
    return static_cast<int32_t>(r);
}

std::string TUnit::ToString(double Value, int Digits) const {
    const double a = crs_units::RoundToSignificant(Value, Digits);
    if (TUnit* big = BigUnit(); big && std::fabs(a) >= BigUnitFactor)
        return big->ToString(static_cast<double>(a / BigUnitFactor), Digits);
    if (TUnit* small = SmallUnit(); small && std::fabs(a) < 1)
        return small->ToString(static_cast<double>(a * SmallUnitFactor), Digits);
    return crs_units::FormatGeneral(a) + " " + Abbrev;
}

std::string TUnit::ToString2(double Value, int Digits) const {
    const double a = crs_units::RoundToSignificant(Value, Digits);
    if (TUnit* big = BigUnit(); big && std::fabs(a) >= BigUnitFactor * BigUnitFactor)
        return big->ToString2(static_cast<double>(a / (BigUnitFactor * BigUnitFactor)), Digits);
    if (TUnit* small = SmallUnit(); small && std::fabs(a) < 1)
        return small->ToString2(static_cast<double>(a * SmallUnitFactor * SmallUnitFactor),
                                Digits);
    return crs_units::FormatGeneral(a) + " " + Abbrev + "\xC2\xB2";
}

std::string TUnit::GetOldName() const {
    return FUnitType.Contains(utPaper) ? NamePlural + " (paper)" : NamePlural;
}

TUnit* TUnits::Add() {
    FItems.push_back(std::make_unique<TUnit>(this));
    return FItems.back().get();
}

TUnit* TUnits::FindByName(TUnitTypes UnitType, std::string_view Name) const {
    for (const auto& u : FItems)
        if (u->Has(UnitType) && (SameText(u->NameSingular(), Name) || SameText(u->NamePlural, Name)))
            return u.get();
    return nullptr;
}

namespace crs_units {
[[noreturn]] void NotFound(std::string_view name) {
    throw Exception("Unit \"" + std::string(name) + "\" not found");
}
}  // namespace crs_units

TUnit* TUnits::GetByName(TUnitTypes UnitType, std::string_view Name) const {
    if (TUnit* u = FindByName(UnitType, Name)) return u;
    crs_units::NotFound(Name);
}

TUnit* TUnits::GetByAbbrev(TUnitTypes UnitType, std::string_view Abbrev) const {
    for (const auto& u : FItems)
        if (u->Has(UnitType) && SameText(u->Abbrev, Abbrev)) return u.get();
    crs_units::NotFound(Abbrev);
}

TUnit* TUnits::GetByOldName(std::string_view Name) const {
    for (const auto& u : FItems)
        if (SameText(u->GetOldName(), Name)) return u.get();
    crs_units::NotFound(Name);
}

void TUnits::GetList(TUnitTypes UnitType, TStrings& List) const {
    List.Clear();
    for (const auto& u : FItems)
        if (u->Has(UnitType)) List.Add(u->NamePlural);
}

void TUnits::GetOldList(TUnitTypes UnitType, TStrings& List) const {
    List.Clear();
    for (const auto& u : FItems)
        if (u->Has(UnitType)) List.Add(u->GetOldName());
}

TUnit* TUnits::GetDefUnit(TUnitTypes UnitType) const {
    if (!UnitType.Contains(utMetric) && !UnitType.Contains(utImperial))
        UnitType = UnitType + (crs_units::Metric ? utMetric : utImperial);
    for (const auto& u : FItems)
        if (u->UnitType().Contains(utDefault) && u->Has(UnitType)) return u.get();
    return nullptr;
}

void LoadUnitsResource() {
    TUnits& units = GlobalUnits();
    units.Clear();
    crs_units::AllowTypeChange = true;
    try {
        for (const auto& row : crs_units::UnitRows) {
            TUnit* u = units.Add();
            u->SetNameSingular(row.NameSingular);
            u->NamePlural = row.NamePlural;
            u->Abbrev = row.Abbrev;
            u->Factor = row.Factor;
            u->SetUnitType(row.UnitType);
            u->SmallUnitName = row.SmallUnitName;
            u->SmallUnitFactor = row.SmallUnitFactor;
            u->BigUnitName = row.BigUnitName;
            u->BigUnitFactor = row.BigUnitFactor;
        }
    } catch (...) {
        crs_units::AllowTypeChange = false;
        throw;
    }
    crs_units::AllowTypeChange = false;
}

TUnits& GlobalUnits() {
    static TUnits table;
    // Set before loading: the loader itself asks for the table.
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        LoadUnitsResource();
    }
    return table;
}

bool MetricPreference() { return crs_units::Metric; }
void SetMetricPreference(bool Metric) { crs_units::Metric = Metric; }

}  // namespace tarvik
