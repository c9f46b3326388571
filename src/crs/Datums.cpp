/*
 * Fills the catalogues of spheroids, datums and datum transformations from compressed resources.
 * The registrations tie property names to members and give each collection its count, item, add
 * and clear functions. A load function clears the catalogue, wraps it in a resource root whose one
 * property is that same catalogue, and calls ReadResource, which inflates the bytes and has
 * ReadComponent read them into the root. The editable rows are added only after that, so that they
 * come last.
 */
#include "crs/Datums.h"

#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/SysUtils.h"

#include <zlib.h>

namespace tarvik {

TARVIK_REGISTER_CLASS(TSpheroid, TObject) {
    c.Property("Name", &TSpheroid::Name);
    c.Property("SemiMajor", &TSpheroid::SemiMajor);
    c.Property("SemiMinor", &TSpheroid::SemiMinor);
    c.Property("InverseFlattening", &TSpheroid::InverseFlattening);
    c.Property("Notes", &TSpheroid::Notes);
}

TARVIK_REGISTER_CLASS(TSpheroids, TObject) {
    c.Collection(&TSpheroids::Count, &TSpheroids::Items, &TSpheroids::Add, &TSpheroids::Clear)
        .ItemClass<TSpheroid>();
}

TARVIK_REGISTER_CLASS(TDatum, TObject) {
    c.Property("Name", &TDatum::Name);
    c.Property("Origin", &TDatum::Origin);
    c.Property("Spheroid", &TDatum::Spheroid);
    c.Property("PrimeMeridian", &TDatum::PrimeMeridian);
    c.Property("LongFromGreenwich", &TDatum::LongFromGreenwich);
}

TARVIK_REGISTER_CLASS(TDatums, TObject) {
    c.Collection(&TDatums::Count, &TDatums::Items, &TDatums::Add, &TDatums::Clear)
        .ItemClass<TDatum>();
}

TARVIK_REGISTER_CLASS(TDatumTransformation, TObject) {
    c.Property("FromCoordSys", &TDatumTransformation::FromCoordSys);
    c.Property("ToCoordSys", &TDatumTransformation::ToCoordSys);
    c.Property("AreaOfUse", &TDatumTransformation::AreaOfUse);
    c.Property("Method", &TDatumTransformation::Method);
    c.Property("ParameterNames", &TDatumTransformation::ParameterNames);
    c.Property("ParameterValues", &TDatumTransformation::ParameterValues);
}

TARVIK_REGISTER_CLASS(TDatumTransformations, TObject) {
    c.Collection(&TDatumTransformations::Count, &TDatumTransformations::Items,
                 &TDatumTransformations::Add, &TDatumTransformations::Clear)
        .ItemClass<TDatumTransformation>();
}

TARVIK_REGISTER_CLASS(TSpheroidsResource, TObject) {
    // The getter returns the catalogue handed to the root's constructor, so rows read through this
    // property land there directly, with no copying afterwards.
    c.Property("Spheroids", &TSpheroidsResource::Spheroids);
}

TARVIK_REGISTER_CLASS(TDatumsResource, TObject) {
    c.Property("Datums", &TDatumsResource::Datums);
}

TARVIK_REGISTER_CLASS(TDatumTransformationsResource, TObject) {
    c.Property("Transformations", &TDatumTransformationsResource::Transformations);
}

// Both lists exist from construction on, so the accessors never return null.
TDatumTransformation::TDatumTransformation()
    : FParameterNames(std::make_unique<TStringList>()),
      FParameterValues(std::make_unique<TFloatList>()) {}

TDatumTransformation::~TDatumTransformation() = default;

std::vector<uint8_t> InflateResource(const unsigned char* Data, size_t Size) {
    // Zeroed fields make zlib use its own allocator and start without input.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw EReadError("Resource cannot be read");
    std::vector<uint8_t> out;
    // Component streams of names and numbers pack about six to one.
    out.reserve(Size * 8);
    uint8_t chunk[65536];
    z.next_in = const_cast<Bytef*>(Data);
    z.avail_in = static_cast<uInt>(Size);
    int rc;
    // A full chunk can mean that more output is waiting although the input is used up, so the loop
    // also goes on when avail_out is 0.
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            // z_stream has no destructor, so its state is released by hand before the throw.
            inflateEnd(&z);
            throw EReadError("Resource cannot be read");
        }
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (rc != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    // Input that breaks off early can leave the loop with Z_OK; only Z_STREAM_END shows that the
    // whole stream was read.
    if (rc != Z_STREAM_END) throw EReadError("Resource cannot be read");
    return out;
}

std::vector<uint8_t> DeflateResource(const std::vector<uint8_t>& Raw) {
    // size goes in as the capacity, the worst case for this input, and comes back as the packed
    // length, to which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(Raw.size()));
    std::vector<uint8_t> packed(size);
    if (compress2(packed.data(), &size, Raw.data(), static_cast<uLong>(Raw.size()), 9) != Z_OK)
        throw EWriteError("Resource cannot be compressed");
    packed.resize(size);
    return packed;
}

void ReadResource(TObject& Root, const unsigned char* Data, size_t Size) {
    // Inflating comes first, so damaged compressed data raises before Root is touched.
    TBytesStream stream(InflateResource(Data, Size));
    ReadComponent(stream, Root);
}

void LoadSpheroidsFrom(TSpheroids& Rows, const unsigned char* Data, size_t Size) {
    // Destroys the old rows, so row pointers obtained earlier must not be used afterwards. If
    // reading raises, the old rows are already gone.
    Rows.Clear();
    TSpheroidsResource root(&Rows);
    ReadResource(root, Data, Size);
    Rows.Add()->Name = "Custom spheroid";
}

void LoadDatumsFrom(TDatums& Rows, const unsigned char* Data, size_t Size) {
    Rows.Clear();
    TDatumsResource root(&Rows);
    ReadResource(root, Data, Size);
    TDatum* custom = Rows.Add();
    custom->Name = "Custom datum";
    custom->Spheroid = "WGS 84";
}

void LoadDatumTransformationsFrom(TDatumTransformations& Rows, const unsigned char* Data,
                                  size_t Size) {
    Rows.Clear();
    TDatumTransformationsResource root(&Rows);
    ReadResource(root, Data, Size);
    // The order of these two rows matters, as NoTransformation counts from the end: with 50 rows
    // read, this one is at index 50 and "Custom" at 51.
    Rows.Add()->Method = "No transformation";
    Rows.Add()->AreaOfUse = "Custom";
}

TDatumTransformation* TDatumTransformations::NoTransformation() {
    LoadIfEmpty();
    // Null when a catalogue without a loader holds fewer than two rows.
    return Count() >= 2 ? Items(Count() - 2) : nullptr;
}

}  // namespace tarvik
