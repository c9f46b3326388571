// The one table of units: paper units (millimetres), real-world lengths (metres) and angles
// (radians), with the companion units that pick a readable unit for lengths and areas.
#pragma once

#include "platform/rtl/TypInfo.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class TStrings;

enum TUnitType { utPaper, utReal, utAngle, utLength, utMetric, utImperial, utCommon, utDefault, utScale };

// A set of unit types; a unit "has" a set when its own set contains every member.
class TUnitTypes {
public:
    constexpr TUnitTypes() = default;
    constexpr TUnitTypes(std::initializer_list<TUnitType> types) {
        for (TUnitType t : types) FBits |= 1u << t;
    }
    static constexpr TUnitTypes FromBits(uint32_t bits) { TUnitTypes r; r.FBits = bits; return r; }
    constexpr uint32_t Bits() const { return FBits; }
    constexpr bool Contains(TUnitType t) const { return FBits & (1u << t); }
    constexpr bool ContainsAll(TUnitTypes o) const { return (FBits & o.FBits) == o.FBits; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr TUnitTypes operator+(TUnitType t) const { return FromBits(FBits | (1u << t)); }
    constexpr TUnitTypes operator-(TUnitType t) const { return FromBits(FBits & ~(1u << t)); }
    friend constexpr bool operator==(TUnitTypes, TUnitTypes) = default;

private:
    uint32_t FBits = 0;
};

class TUnits;

class TUnit : public TObject {
    TARVIK_CLASS(TUnit)
public:
    explicit TUnit(TUnits* Owner = nullptr) : FOwner(Owner) {}

    int32_t EPSG = 0;
    const std::string& NameSingular() const { return FNameSingle; }
    void SetNameSingular(std::string v) { FNameSingle = std::move(v); }
    std::string NamePlural;
    std::string Abbrev;
    // Millimetres, metres or radians by kind; negative for the device pixel.
    long double Factor = 0;
    TUnitTypes UnitType() const { return FUnitType; }
    // Units never change kind once loaded: styles and systems keep references to them.
    void SetUnitType(TUnitTypes Value);
    uint32_t GetUnitTypeBits() const { return FUnitType.Bits(); }
    void SetUnitTypeBits(uint32_t Value) { SetUnitType(TUnitTypes::FromBits(Value)); }
    std::string SmallUnitName;
    long double SmallUnitFactor = 0;
    std::string BigUnitName;
    long double BigUnitFactor = 0;
    std::string Notes;

    // Companions, looked up on first use among units of the same kinds.
    TUnit* SmallUnit() const;
    TUnit* BigUnit() const;

    bool Has(TUnitTypes Types) const { return FUnitType.ContainsAll(Types); }
    long double ConvertTo(const TUnit& Units, long double Value) const;
    int32_t ToPixels(double Value, int32_t Default) const;
    // A length (ToString) or area (ToString2) in the most readable unit of the chain.
    std::string ToString(double Value, int Digits) const;
    std::string ToString2(double Value, int Digits) const;
    // The form in which older projects stored unit names.
    std::string GetOldName() const;

private:
    TUnit* FindCompanion(const std::string& Name) const;

    TUnits* FOwner;
    std::string FNameSingle;
    TUnitTypes FUnitType;
    mutable TUnit* FSmallUnit = nullptr;
    mutable TUnit* FBigUnit = nullptr;
    mutable bool FCompanionsFound = false;
};

class TUnits : public TObject {
    TARVIK_CLASS(TUnits)
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TUnit* Items(int Index) const { return FItems.at(Index).get(); }
    TUnit* Add();
    void Clear() { FItems.clear(); }

    TUnit* FindByName(TUnitTypes UnitType, std::string_view Name) const;
    TUnit* GetByName(TUnitTypes UnitType, std::string_view Name) const;
    TUnit* GetByAbbrev(TUnitTypes UnitType, std::string_view Abbrev) const;
    TUnit* GetByOldName(std::string_view Name) const;
    void GetList(TUnitTypes UnitType, TStrings& List) const;
    void GetOldList(TUnitTypes UnitType, TStrings& List) const;
    TUnit* GetDefUnit(TUnitTypes UnitType) const;

private:
    std::vector<std::unique_ptr<TUnit>> FItems;
};

// The root of the UNITS resource: the table as a published collection.
class TUnitsResource : public TObject {
    TARVIK_CLASS(TUnitsResource)
public:
    explicit TUnitsResource(TUnits* Units = nullptr) : FUnits(Units ? Units : &FOwn) {}
    TUnits* Units() const { return FUnits; }

private:
    TUnits FOwn;
    TUnits* FUnits;
};

// The program-wide table, filled on first use.
TUnits& GlobalUnits();
// Reads the built-in UNITS resource into GlobalUnits, replacing its rows.
void LoadUnitsResource();
// Reads a UNITS resource (a zlib-compressed component stream) into Units.
void LoadUnitsFrom(TUnits& Units, const unsigned char* Data, size_t Size);
// Units change kind only while a resource is read or written.
class TUnitTypeChange {
public:
    TUnitTypeChange();
    ~TUnitTypeChange();
    TUnitTypeChange(const TUnitTypeChange&) = delete;
    TUnitTypeChange& operator=(const TUnitTypeChange&) = delete;
};

// Whether default units are metric; taken from the user's locale at start-up.
bool MetricPreference();
void SetMetricPreference(bool Metric);

// Size of a screen pixel in millimetres; 0.25 until the main window measures the screen.
extern double ScreenPixelSize;

}  // namespace tarvik
