// A shapefile (.shp, .shx, .dbf) as one cursor: the .dbf columns followed by the column
// "SHAPE" whose value is the raw content of the current shape record. The same class writes
// shapefiles; rows of a second or third kind of geometry go to sibling files named
// "_points", "_lines" or "_polygons" (multipoints go with the points).
//
// What must stay true:
// - nothing read from the files is trusted: a record header or index entry pointing outside
//   the main file's records, or a content length the file cannot hold, raises an
//   EShapefileError naming the file and the record before anything is allocated for it;
// - nothing is dropped without a word: a .dbf record flagged deleted takes its shape with it
//   (it is not part of the table); records the .shx does not list are read without it, and
//   a .dbf shorter or longer than the .shp leaves a warning (TakeWarnings);
// - the SHAPE value refers to the cursor's own buffer, valid until the next fetch;
// - all records a file is written with share one shape type, the header's: a record without
//   Z or M in a file that has them gets zeros or no-data values, and a record that needs Z
//   or M the file does not have yet (or a multipoint in a file of points) turns the records
//   written so far into the wider type.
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

    // Reading: the current record decoded into Feature. A record that cannot be read raises
    // EShapefileError naming the file and record; one read only in part (points beyond its
    // content, a missing Z or M block) is kept as far as it goes and leaves a warning. Without
    // WithTag the tag point is left for the save to place (TWKBFeature::LoadFromShpBytes).
    void DecodeShape(TWKBFeature& Feature, bool WithTag = true);
    // The shape type of the current record (0 for a null record), and its 1-based number in
    // the main file.
    int32_t RecordShapeType() const;
    int64_t ShapeNumber() const { return ShpCount; }

    // The geometry of the row to append; null (or no coordinates) writes a null record.
    void SetGeometry(const TWKBFeature* Feature);
    // Rebuilds the .dbf of the cursor that takes the current row after an overflow, the field
    // widened to Width (see TDbfCursor::Repack).
    void Repack(int Index, int Width = 0);
    // Completes the headers and, after a split, renames this file after its own kind.
    void Close();

    // The cursor that receives the current row when writing (this one or a split-off one).
    TShpCursor* CurrentCursor() { return CurCur ? CurCur : this; }
    // The warnings of this cursor and of the split-off ones.
    std::vector<std::string> TakeWarnings();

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
    [[noreturn]] void Damaged(int64_t Record, const std::string& What);
    bool FetchShape();
    TShpCursor* SplitCursor(int32_t RecClass);
    void WriteHeaders();
    void WriteShape(const TWKBFeature* Feature, int32_t RecClass);
    void WidenFile(bool Z, bool M, bool Multi);

    std::unique_ptr<TStream> MainStream;
    std::unique_ptr<TStream> IndexStream;
    int64_t MainSize = 0, IndexSize = 0;
    int64_t DataEnd = 0;     // where the main file's records end
    int64_t ReadEnd = 100;   // the end of the furthest record read
    bool IndexDone = false;  // the index listed no more records
    bool ShortIndexWarned = false, DbfShortWarned = false;
    int64_t LiveRows = 0;  // rows fetched: the shapes whose record is not deleted
    std::vector<uint8_t> ShpData;  // grows only
    std::vector<uint8_t> FRecord;  // the record being written, reused
    int64_t ShpLen = 0;
    int ShapeIndex = -1;
    bool DbfLive = false;
    bool FirstShape = true;
    bool Writing = false;
    // The written file's Z and M blocks, whether its points are multipoints, and its bounds
    // (kept apart from the packed header, whose doubles are not aligned).
    bool FileZ = false, FileM = false, FileMulti = false;
    double Bounds[8] = {};  // MinX, MinY, MaxX, MaxY, MinZ, MaxZ, MinM, MaxM
    bool MRangeStarted = false;
    TShpCursor* CurCur = nullptr;
    std::unique_ptr<TShpCursor> PointCur, LineCur, PolyCur;
};

}  // namespace tarvik
