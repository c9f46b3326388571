// A shapefile (.shp, .shx, .dbf) as one cursor: the .dbf columns followed by the column
// "SHAPE" whose value is the raw content of the current shape record. The same class writes
// shapefiles; rows of a second or third kind of geometry go to sibling files named
// "_points", "_lines", "_polygons" or "_multipoints".
//
// What must stay true:
// - nothing read from the files is trusted: a record header or index entry pointing past the
//   end of the main file, or a content length the file cannot hold, raises a clear error
//   before anything is allocated for it;
// - the SHAPE value refers to the cursor's own buffer, valid until the next fetch.
#pragma once

#include "data/DBFCursor.h"
#include "platform/rtl/Classes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TStream;
class TWKBFeature;

#pragma pack(push, 1)
struct TShpHeader {
    int32_t FileCode;  // big-endian
    int32_t Unused1[5];
    int32_t FileLength;  // big-endian, 16-bit words
    int32_t Version;
    int32_t ShapeType;
    double MinX, MinY, MaxX, MaxY, MinZ, MaxZ, MinM, MaxM;
};
struct TShpRecHeader {
    int32_t RecordNumber;   // big-endian
    int32_t ContentLength;  // big-endian, 16-bit words
};
struct TShxRec {
    int32_t Offset;         // big-endian, 16-bit words
    int32_t ContentLength;  // big-endian, 16-bit words
};
#pragma pack(pop)
static_assert(sizeof(TShpHeader) == 100 && sizeof(TShpRecHeader) == 8 && sizeof(TShxRec) == 8);

// Raised for a damaged or foreign shapefile.
class EShapefileError : public Exception {
public:
    using Exception::Exception;
};

class TShpCursor : public TDbfCursor {
public:
    // AFileName names the .shp; Mode is fmCreate or a read mode.
    TShpCursor(const std::string& AFileName, uint32_t Mode);
    ~TShpCursor() override;
    std::string ClassName() const override { return "TShpCursor"; }

    bool Fetch() override;
    bool FetchRow(int64_t ARow) override;
    void Reset() override;
    PFieldValue GetValue(int fieldIndex) override;
    using TDataCursor::GetValue;
    using TDataCursor::SetValue;
    void New() override;
    void SetValue(int fieldIndex, const TFieldValue* value, bool copy) override;
    void Append() override;

    // The geometry of the row to append; null (or no coordinates) writes a null record.
    void SetGeometry(const TWKBFeature* Feature);
    // Rebuilds the .dbf of the cursor that takes the current row after an overflow.
    void Repack(int Index);
    // Completes the headers and, after a split, renames this file after its own kind.
    void Close();

    // The cursor that receives the current row when writing (this one or a split-off one).
    TShpCursor* CurrentCursor() { return CurCur ? CurCur : this; }

    std::string ShpFileName;
    TShpHeader ShpHeader{};
    TShpRecHeader ShpRecHeader{};
    TShxRec ShxRec{};
    int32_t ShpType = -1;
    bool AutoCreated = false;
    int32_t ShpCount = 0;
    int64_t DbfCount = 0;
    int64_t NextPos = 100;

private:
    void ReadHeader();
    void ReadRecordAt(int64_t Pos);
    [[noreturn]] void Damaged(const std::string& What);
    TShpCursor* SplitCursor(int32_t RecClass);
    void WriteHeaders();

    std::unique_ptr<TStream> MainStream;
    std::unique_ptr<TStream> IndexStream;
    int64_t MainSize = 0, IndexSize = 0;
    std::vector<uint8_t> ShpData;  // grows only
    TMemoryStream FRecord;         // the record being written, reused
    bool Repacking = false;
    int64_t ShpLen = 0;
    int ShapeIndex = -1;
    bool DbfLive = false;
    bool FirstShape = true;
    bool Writing = false;
    TShpCursor* CurCur = nullptr;
    std::unique_ptr<TShpCursor> PointCur, LineCur, PolyCur, MultiPointCur;
};

}  // namespace tarvik
