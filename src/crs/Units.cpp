/*
 * Keeps the list of measurement units: inflates and reads it from a resource, looks units up by
 * name, abbreviation or type, converts values and writes them as text. Conversion goes through
 * each unit's Factor, and text output may step to a larger or smaller companion unit found by name
 * in the same list. LoadUnitsFrom has to run before look-ups can find the resource's units. Three
 * globals are shared: the screen pixel size, the metric preference and the switch that permits
 * changes of unit type.
 */
#include "crs/Units.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/SysUtils.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <langinfo.h>
#include <locale.h>

namespace tarvik {

// Measured like the Factor of paper units: at 0.25, a paper length of 10 with Factor 1 covers 40
// pixels.
double ScreenPixelSize = 0.25;

TARVIK_REGISTER_ENUM(TUnitType, "utPaper", "utReal", "utAngle", "utLength", "utMetric",
                     "utImperial", "utCommon", "utDefault", "utScale");

TARVIK_REGISTER_CLASS(TUnit, TObject) {
    c.Property("EPSG", &TUnit::EPSG).Default(0);
    c.Property("NameSingular", &TUnit::NameSingular, &TUnit::SetNameSingular);
    c.Property("NamePlural", &TUnit::NamePlural);
    c.Property("Abbrev", &TUnit::Abbrev);
    c.Property("Factor", &TUnit::Factor);
    c.Set<TUnitType>("UnitType", &TUnit::GetUnitTypeBits, &TUnit::SetUnitTypeBits);
    c.Property("SmallUnitName", &TUnit::SmallUnitName);
    c.Property("SmallUnitFactor", &TUnit::SmallUnitFactor);
    c.Property("BigUnitName", &TUnit::BigUnitName);
    c.Property("BigUnitFactor", &TUnit::BigUnitFactor);
    c.Property("Notes", &TUnit::Notes);
}

TARVIK_REGISTER_CLASS(TUnits, TObject) {
    c.Collection(&TUnits::Count, &TUnits::Items, &TUnits::Add, &TUnits::Clear).ItemClass<TUnit>();
}

TARVIK_REGISTER_CLASS(TUnitsResource, TObject) {
    c.Property("Units", &TUnitsResource::Units);
}

namespace crs_units {

// Guards SetUnitType; it is true just while a TUnitTypeChange object is alive.
bool AllowTypeChange = false;

// Reads the user's setting through a separate locale object, so the process's own locale stays
// untouched. Without a usable locale the answer is metric.
bool LocaleIsMetric() {
    // The measurement category of the user's locale: 1 metric, 2 US customary.
    locale_t loc = newlocale(LC_MEASUREMENT_MASK, "", static_cast<locale_t>(0));
    if (!loc) return true;
    const char* m = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, loc);
    // The category is the raw byte value 2, not the character '2'. This must be read before
    // freelocale, since the string belongs to the locale.
    const bool metric = !m || m[0] != 2;
    freelocale(loc);
    return metric;
}

bool Metric = LocaleIsMetric();

// Rounds by printing and reading back: 1234.56 with 3 digits becomes "1.23e+03" and then 1230.
// Zero, non-finite values and a digit count below 1 leave the value as it is.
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
    // Fourteen decimals make 15 significant digits. 1.5e-7 prints as 1.50000000000000E-07 and
    // leaves as "1.5E-7", without padding zeros in mantissa or exponent.
    std::snprintf(buf, sizeof buf, "%.14E", v);
    std::string s(buf);
    const size_t e = s.find('E');
    std::string mant = s.substr(0, e);
    while (mant.back() == '0') mant.pop_back();
    // The decimal point stops the zero stripping above, so 1e15 is left as "1." and loses the
    // point here, giving "1E15".
    if (mant.back() == '.') mant.pop_back();
    const int exp = std::atoi(s.c_str() + e + 1);
    return mant + "E" + std::to_string(exp);
}

}  // namespace crs_units

void TUnit::SetUnitType(TUnitTypes Value) {
    if (!crs_units::AllowTypeChange) throw Exception("Cannot change unit properties");
    FUnitType = Value;
}

// The common and default marks are taken out of the search, so a companion is not required to
// carry them; the rest of the type, such as paper or length, is still asked for.
TUnit* TUnit::FindCompanion(const std::string& Name) const {
    if (Name.empty() || !FOwner) return nullptr;
    return FOwner->FindByName(FUnitType - utCommon - utDefault, Name);
}

// Looks up both companions at once and remembers even a null result, so a call made before the
// companion is in the list caches its absence. The pointers refer to units owned by the same list.
TUnit* TUnit::SmallUnit() const {
    if (!FCompanionsFound) {
        FSmallUnit = FindCompanion(SmallUnitName);
        FBigUnit = FindCompanion(BigUnitName);
        FCompanionsFound = true;
    }
    return FSmallUnit;
}

TUnit* TUnit::BigUnit() const {
    // Called for its side effect of filling FBigUnit.
    SmallUnit();
    return FBigUnit;
}

// From a unit with Factor 1000 to one with Factor 1, 2 becomes 2000. The target's Factor must not
// be 0, and whether both units measure the same kind of thing is not checked.
long double TUnit::ConvertTo(const TUnit& Units, long double Value) const {
    return Value * Factor / Units.Factor;
}

int32_t TUnit::ToPixels(double Value, int32_t Default) const {
    double r;
    // A negative Factor marks a value that already counts pixels, so it is tested before the paper
    // type and the screen size is not applied.
    if (Factor < 0)
        r = std::nearbyint(Value);
    else if (FUnitType.Contains(utPaper))
        r = std::nearbyint(Value * static_cast<double>(Factor) / ScreenPixelSize);
    else
        r = Default;
    // The result is at least 1, even for a Default of 0. Written as a negation, the test also
    // catches NaN, which must not reach the integer cast.
    if (!(r >= 1)) return 1;
    if (r > 2147483647.0) return 2147483647;
    return static_cast<int32_t>(r);
}

std::string TUnit::ToString(double Value, int Digits) const {
    // Rounding precedes the choice of unit: with a big factor of 1000, 999.7 at 3 digits becomes
    // 1000 and is shown as 1 of the big unit.
    const double a = crs_units::RoundToSignificant(Value, Digits);
    if (TUnit* big = BigUnit(); big && std::fabs(a) >= BigUnitFactor)
        return big->ToString(static_cast<double>(a / BigUnitFactor), Digits);
    // Zero also goes down to the smallest unit, so a chain of small units must end and not form a
    // ring.
    if (TUnit* small = SmallUnit(); small && std::fabs(a) < 1)
        return small->ToString(static_cast<double>(a * SmallUnitFactor), Digits);
    return crs_units::FormatGeneral(a) + " " + Abbrev;
}

// Areas need the companion factors squared: with a big factor of 1000 the switch comes at 1000000,
// and 1500000 becomes 1.5.
std::string TUnit::ToString2(double Value, int Digits) const {
    const double a = crs_units::RoundToSignificant(Value, Digits);
    if (TUnit* big = BigUnit(); big && std::fabs(a) >= BigUnitFactor * BigUnitFactor)
        return big->ToString2(static_cast<double>(a / (BigUnitFactor * BigUnitFactor)), Digits);
    if (TUnit* small = SmallUnit(); small && std::fabs(a) < 1)
        return small->ToString2(static_cast<double>(a * SmallUnitFactor * SmallUnitFactor),
                                Digits);
    // The two bytes are the superscript two in UTF-8.
    return crs_units::FormatGeneral(a) + " " + Abbrev + "\xC2\xB2";
}

std::string TUnit::GetOldName() const {
    return FUnitType.Contains(utPaper) ? NamePlural + " (paper)" : NamePlural;
}

TUnit* TUnits::Add() {
    // Passing the list as owner lets the unit find its companions. Units are held by pointer, so
    // the returned address stays valid when the vector grows, until the unit is removed.
    FItems.push_back(std::make_unique<TUnit>(this));
    return FItems.back().get();
}

// Accepts singular or plural in any letter case; the first match in list order wins.
TUnit* TUnits::FindByName(TUnitTypes UnitType, std::string_view Name) const {
    for (const auto& u : FItems)
        if (u->Has(UnitType) && (SameText(u->NameSingular(), Name) || SameText(u->NamePlural, Name)))
            return u.get();
    return nullptr;
}

namespace crs_units {
// Being noreturn lets the callers end without a return statement.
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

// The list is filtered, so a position in it is generally not the unit's index in this collection.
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

// The user's preference decides only if the caller names neither system: utLength becomes utLength
// plus utImperial when Metric is false. The result may be null.
TUnit* TUnits::GetDefUnit(TUnitTypes UnitType) const {
    if (!UnitType.Contains(utMetric) && !UnitType.Contains(utImperial))
        UnitType = UnitType + (crs_units::Metric ? utMetric : utImperial);
    for (const auto& u : FItems)
        if (u->UnitType().Contains(utDefault) && u->Has(UnitType)) return u.get();
    return nullptr;
}

// The switch is a flag and not a count, so the end of an inner guard also closes an outer one.
TUnitTypeChange::TUnitTypeChange() { crs_units::AllowTypeChange = true; }
TUnitTypeChange::~TUnitTypeChange() { crs_units::AllowTypeChange = false; }

void LoadUnitsFrom(TUnits& Units, const unsigned char* Data, size_t Size) {
    // The resource is an RFC 1950 stream; its inflated size is not stored, so it grows.
    std::vector<uint8_t> raw(Size * 8 + 1024);
    for (;;) {
        // Reset on every pass because uncompress overwrites it. For 100 bytes the buffer starts at
        // 1824 and then doubles to 3648, and each attempt inflates from the beginning.
        uLongf length = static_cast<uLongf>(raw.size());
        const int rc = uncompress(raw.data(), &length, Data, static_cast<uLong>(Size));
        if (rc == Z_OK) {
            raw.resize(length);
            break;
        }
        if (rc != Z_BUF_ERROR) throw EReadError("The UNITS resource is damaged");
        raw.resize(raw.size() * 2);
    }
    TMemoryStream stream;
    stream.Write(raw.data(), static_cast<int64_t>(raw.size()));
    // Writing left the position at the end; reading has to start at the beginning.
    stream.SetPosition(0);
    // Comes after the inflating, so damaged compressed data raises with the old units intact. From
    // here on, earlier TUnit pointers are invalid.
    Units.Clear();
    TUnitsResource root(&Units);
    // Must live until ReadComponent is done; its destructor closes the switch again even if
    // reading raises.
    TUnitTypeChange allowed;
    ReadComponent(stream, root);
}

bool MetricPreference() { return crs_units::Metric; }
// Affects later GetDefUnit calls; units already handed out stay as they are.
void SetMetricPreference(bool Metric) { crs_units::Metric = Metric; }

}  // namespace tarvik
