// The reference catalogues of the earth models coordinate systems rest on: spheroids (ellipsoid
// axes), datums (a spheroid with an origin and a prime meridian) and datum transformations
// (how latitude and longitude move from one datum to another, mostly to WGS 84). The rows are
// plain data read from the built-in resources DATUMS, SPHEROIDS and DATUMTRANSFORMATIONS; the
// executable form of a transformation is in TransformationMethods.h.
//
// The global catalogues start empty and are read on their first look-up. The rows appended
// after reading ("Custom datum", "Custom spheroid", "No transformation" and "Custom") are the
// ones the dialogs edit in place; they always stay the last rows.
#pragma once

#include "core/RecordLists.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/TypInfo.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class TTransformationMethod;

// A collection of owned rows of one class, streamed as the items of a collection property.
template <typename Item>
class TCatalogueRows : public TObject {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    Item* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    Item* Add() { return FItems.emplace_back(std::make_unique<Item>()).get(); }
    void Clear() { FItems.clear(); }
    // The first row whose Name equals Name ignoring case; null when there is none. The
    // program's catalogues read their resource first when they are empty.
    Item* GetByName(std::string_view Name);
    // Read when the catalogue is asked for a row while empty; empty for catalogues of no
    // resource (generators, tests).
    void (*OnLoad)() = nullptr;
    void LoadIfEmpty() {
        if (FItems.empty() && OnLoad) OnLoad();
    }

private:
    std::vector<std::unique_ptr<Item>> FItems;
};

class TSpheroid : public TObject {
    TARVIK_CLASS(TSpheroid)
public:
    std::string Name;
    long double SemiMajor = 0;
    // 0 when the row is given by its inverse flattening.
    long double SemiMinor = 0;
    // 0 when the row is given by its semi-minor axis.
    long double InverseFlattening = 0;
    std::string Notes;
};

class TSpheroids : public TCatalogueRows<TSpheroid> {
    TARVIK_CLASS(TSpheroids)
};

class TDatum : public TObject {
    TARVIK_CLASS(TDatum)
public:
    std::string Name;
    std::string Origin;
    std::string Spheroid;
    std::string PrimeMeridian;
    // Descriptive only: nothing computes with it.
    double LongFromGreenwich = 0;
};

class TDatums : public TCatalogueRows<TDatum> {
    TARVIK_CLASS(TDatums)
};

class TDatumTransformation : public TObject {
    TARVIK_CLASS(TDatumTransformation)
public:
    TDatumTransformation();
    ~TDatumTransformation() override;

    // Datum keys of coordinate systems: source system, catalogue name or datum name.
    std::string FromCoordSys;
    std::string ToCoordSys;
    std::string AreaOfUse;
    std::string Method;
    TStringList* ParameterNames() const { return FParameterNames.get(); }
    TFloatList* ParameterValues() const { return FParameterValues.get(); }

    // A new method object of this row with its parameters set; null when Method names none of
    // the method classes. The caller owns it.
    std::unique_ptr<TTransformationMethod> GetMethod() const;
    // True when Method is empty or the method changes nothing.
    bool IsZeroTransform() const;

private:
    std::unique_ptr<TStringList> FParameterNames;
    std::unique_ptr<TFloatList> FParameterValues;
};

// Shows the transformations that fit a pair of datum keys and returns the one the user chose,
// or null for Cancel. Caption is the second caption line; each choice is shown by its area of
// use. The GUI installs one; without it the first row is taken.
using TTransformationChoice = TDatumTransformation* (*)(
    const std::string& Caption, const std::vector<TDatumTransformation*>& Choices);
void SetTransformationChoice(TTransformationChoice Choice);

class TDatumTransformations : public TCatalogueRows<TDatumTransformation> {
    TARVIK_CLASS(TDatumTransformations)
public:
    // The row between the two keys (in either direction) that changes something; the
    // "No transformation" row for equal keys or when none fits. With several fitting rows and
    // PickFirstMethod false the user chooses among them.
    TDatumTransformation* FindTransformation(const std::string& FromCoordSys,
                                             const std::string& ToCoordSys,
                                             bool PickFirstMethod);
    // The method of that row, reversed when the row runs from ToCoordSys; null when the row
    // has no method class. The caller owns it.
    std::unique_ptr<TTransformationMethod> FindMethod(const std::string& FromCoordSys,
                                                      const std::string& ToCoordSys,
                                                      bool PickFirstMethod);
    // The row every look-up without a fitting row returns (the next-to-last row).
    TDatumTransformation* NoTransformation();
};

// --- resources -------------------------------------------------------------------------------

// The root of a catalogue resource: one published collection, the rows of a catalogue (its
// own when none is given).
template <typename Rows>
class TCatalogueResource : public TObject {
public:
    explicit TCatalogueResource(Rows* Target) : FRows(Target ? Target : &FOwn) {}
    Rows* Collection() const { return FRows; }

private:
    Rows FOwn;
    Rows* FRows;
};

class TSpheroidsResource : public TCatalogueResource<TSpheroids> {
    TARVIK_CLASS(TSpheroidsResource)
public:
    explicit TSpheroidsResource(TSpheroids* Rows = nullptr) : TCatalogueResource(Rows) {}
    TSpheroids* Spheroids() const { return Collection(); }
};

class TDatumsResource : public TCatalogueResource<TDatums> {
    TARVIK_CLASS(TDatumsResource)
public:
    explicit TDatumsResource(TDatums* Rows = nullptr) : TCatalogueResource(Rows) {}
    TDatums* Datums() const { return Collection(); }
};

class TDatumTransformationsResource : public TCatalogueResource<TDatumTransformations> {
    TARVIK_CLASS(TDatumTransformationsResource)
public:
    explicit TDatumTransformationsResource(TDatumTransformations* Rows = nullptr)
        : TCatalogueResource(Rows) {}
    TDatumTransformations* Transformations() const { return Collection(); }
};

// Resource bytes: a zlib-compressed (RFC 1950) component stream.
std::vector<uint8_t> InflateResource(const unsigned char* Data, size_t Size);
std::vector<uint8_t> DeflateResource(const std::vector<uint8_t>& Raw);
// Reads the stream of Data into Root, replacing the rows of its collection.
void ReadResource(TObject& Root, const unsigned char* Data, size_t Size);

// Read a resource into a catalogue, replacing its rows, and append the rows the dialogs edit.
void LoadSpheroidsFrom(TSpheroids& Rows, const unsigned char* Data, size_t Size);
void LoadDatumsFrom(TDatums& Rows, const unsigned char* Data, size_t Size);
void LoadDatumTransformationsFrom(TDatumTransformations& Rows, const unsigned char* Data,
                                  size_t Size);

// The program's catalogues, empty until their first look-up.
TSpheroids& GlobalSpheroids();
TDatums& GlobalDatums();
TDatumTransformations& GlobalDatumTransformations();
// Read the built-in resources into the global catalogues.
void LoadSpheroidsResource();
void LoadDatumsResource();
void LoadDatumTransformationsResource();

template <typename Item>
Item* TCatalogueRows<Item>::GetByName(std::string_view Name) {
    LoadIfEmpty();
    for (const auto& row : FItems)
        if (SameText(row->Name, Name)) return row.get();
    return nullptr;
}

}  // namespace tarvik
