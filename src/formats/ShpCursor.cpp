/*
 * Puts the shapes of a main file beside the attribute rows of TDbfCursor, for reading and for
 * writing. When reading, Fetch takes one shape through FetchShape and ReadRecordAt, sets the .dbf
 * to the same position, and leaves the raw bytes in ShpData for GetValue and DecodeShape. When
 * writing, New comes first; then for each row SetGeometry encodes the shape into FRecord and picks
 * the cursor that SetValue and Append go to. The headers hold provisional values until Close
 * rewrites them. ShpCount, MainSize and NextPos or IndexSize tie the files together and have to
 * move in step.
 */
#include "formats/ShpCursor.h"

#include "core/BufFileStream.h"
#include "core/Files.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>

namespace tarvik {

namespace {

// Swaps unconditionally, so it serves both directions on a little-endian host: 9994 is 0x0000270A
// and goes to disk as 00 00 27 0A, and a second call restores it.
int32_t Big(int32_t v) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v))); }

// The plain kinds 1, 3, 5 and 8, the same plus 10 for Z and plus 20 for M, and 0 for a file of
// null shapes; WriteHeaders builds its type by the same sums.
bool AcceptedShapeType(int32_t t) {
    switch (t) {
        case 0: case 1: case 3: case 5: case 8: case 11: case 13: case 15:
        case 18: case 21: case 23: case 25: case 28: return true;
        default: return false;
    }
}

// Replaces the last extension alone: "a.b.shp" with ".dbf" gives "a.b.dbf".
std::string WithExtension(const std::string& name, const std::string& ext) {
    return std::filesystem::path(name).replace_extension(ext).string();
}

// The file beside name with extension ext, in lower or upper case as it exists (files from
// other systems come as ROADS.SHP, ROADS.DBF); the lower-case name when neither does.
std::string Sibling(const std::string& name, const std::string& ext) {
    const std::string lower = WithExtension(name, ext);
    // The lower-case name wins when both exist, and it is also the answer when neither does, so a
    // caller still has to test that the file exists.
    if (std::filesystem::exists(lower)) return lower;
    std::string upperExt = ext;
    for (char& c : upperExt) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string upper = WithExtension(name, upperExt);
    return std::filesystem::exists(upper) ? upper : lower;
}

// "roads.shp" + "_lines" -> "roads_lines.shp"
std::string WithSuffix(const std::string& name, const std::string& suffix, const std::string& ext) {
    std::filesystem::path p(name);
    return (p.parent_path() / (p.stem().string() + suffix + ext)).string();
}

const char* KindSuffix(int32_t recClass) {
    switch (recClass) {
        case 1: return "_points";
        case 3: return "_lines";
        case 5: return "_polygons";
        default: return "";
    }
}

void ReadExactly(TStream& s, int64_t pos, void* buffer, int64_t count) {
    s.Seek(pos, TSeekOrigin::soBeginning);
    s.ReadBuffer(buffer, count);
}

// The cast yields null for a null pointer and for a stream of another class, and both are passed
// over.
void Flush(TStream* s) {
    if (auto* buf = dynamic_cast<TBufFileStream*>(s)) buf->Flush();
}

// The 100 bytes at the start of a main or index file.
TShpHeader FileHeader(int32_t shapeType, int64_t size, const double bounds[8]) {
    // size is in bytes and is halved because the format counts 16-bit words: a bare header of 100
    // bytes gives 50. Code and length are swapped, the other fields stay in host order. bounds
    // runs MinX, MinY, MaxX, MaxY, then the Z pair and the M pair.
    TShpHeader h{};
    h.FileCode = Big(9994);
    h.FileLength = Big(static_cast<int32_t>(size / 2));
    h.Version = 1000;
    h.ShapeType = shapeType;
    h.MinX = bounds[0], h.MinY = bounds[1], h.MaxX = bounds[2], h.MaxY = bounds[3];
    h.MinZ = bounds[4], h.MaxZ = bounds[5], h.MinM = bounds[6], h.MaxM = bounds[7];
    return h;
}

}  // namespace

TShpCursor::TShpCursor(const std::string& AFileName, uint32_t Mode) : ShpFileName(AFileName) {
    // Creating opens the three files but writes no shapefile header yet; that is left to New, so
    // that the caller can set up the cursor in between.
    if (Mode == fmCreate) {
        Writing = true;
        OpenFile(WithExtension(AFileName, ".dbf"), fmCreate);
        MainStream = std::make_unique<TBufFileStream>(AFileName, fmCreate);
        IndexStream = std::make_unique<TBufFileStream>(WithExtension(AFileName, ".shx"), fmCreate);
        return;
    }
    ReservedName = "SHAPE";
    const std::string dbfName = Sibling(AFileName, ".dbf");
    if (std::filesystem::exists(dbfName)) {
        OpenFile(dbfName, fmOpenRead);
        // Kept apart because RowCount is reused for the shapes; Reset, Fetch and FetchRow put
        // DbfCount back into it before they call the .dbf code.
        DbfCount = Header.RecordCount;
        DbfLive = true;
    }
    MainStream = std::make_unique<TBufFileStream>(AFileName, Mode);
    MainSize = MainStream->GetSize();
    ReadHeader();
    // Added after the .dbf columns, so that their field indexes stay as the .dbf has them and the
    // geometry is the last column.
    TDataColumn* shape = Columns().New();
    shape->Name = "SHAPE";
    shape->ColumnType = ctGeometry;
    shape->DeclaredType = "BLOB";
    ShapeIndex = ColumnCount() - 1;
    // The index is optional: without it FetchShape goes from record to record by their lengths.
    const std::string shxName = Sibling(AFileName, ".shx");
    if (std::filesystem::exists(shxName)) {
        IndexStream = std::make_unique<TBufFileStream>(shxName, fmOpenRead);
        IndexSize = IndexStream->GetSize();
    }
    Reset();
}

TShpCursor::~TShpCursor() {
    try {
        Close();
    } catch (...) {
        // a destructor must not throw; an owner that wants the error calls Close itself
    }
}

// Record counts from 1, as the messages show it, while ARow and CurRow count from 0.
void TShpCursor::Damaged(int64_t Record, const std::string& What) {
    throw EShapefileError(ShpFileName + ", record " + std::to_string(Record) + ": " + What);
}

void TShpCursor::ReadHeader() {
    // Checked before the read, so that a short file gets this message and not a bare stream error.
    if (MainSize < static_cast<int64_t>(sizeof ShpHeader)) {
        throw EShapefileError(ShpFileName + " is not a valid shape file.\r\nThe file is shorter than its header.");
    }
    ReadExactly(*MainStream, 0, &ShpHeader, sizeof ShpHeader);
    // Swapped in place: from here on ShpHeader holds host order, unlike ShpRecHeader and ShxRec,
    // which keep the file's order and are swapped at each use.
    ShpHeader.FileCode = Big(ShpHeader.FileCode);
    ShpHeader.FileLength = Big(ShpHeader.FileLength);
    if (ShpHeader.FileCode < 9990 || ShpHeader.FileCode > 9999) {
        throw EShapefileError(ShpFileName + " is not a valid shape file.\r\nInvalid file id: " +
                              std::to_string(ShpHeader.FileCode));
    }
    if (!AcceptedShapeType(ShpHeader.ShapeType))
        throw EShapefileError("Invalid shape type (" + std::to_string(ShpHeader.ShapeType) + ")");
}

void TShpCursor::Reset() {
    if (DbfLive) {
        // The base class has to see the .dbf's own count here; RowCount is set to 0 below and then
        // counts the live rows fetched.
        RowCount = DbfCount;
        TDbfCursor::Reset();
    } else {
        TDataCursor::Reset();
    }
    ShpCount = 0;
    LiveRows = 0;
    RowCount = 0;
    CurRow = -1;
    // The first record follows the 100-byte header. ReadEnd starts there too, so an index without
    // entries makes FetchShape read the main file from its beginning.
    NextPos = 100;
    ReadEnd = 100;
    IndexDone = false;
    ShpLen = 0;
}

void TShpCursor::ReadRecordAt(int64_t Pos) {
    // The record is named as ShpCount + 1 in errors, so ShpCount must still be the number of
    // records before this one; callers raise it after the call.
    const int64_t record = ShpCount + 1;
    if (Pos + static_cast<int64_t>(sizeof ShpRecHeader) > MainSize) Damaged(record, "it lies past the end of the main file");
    ReadExactly(*MainStream, Pos, &ShpRecHeader, sizeof ShpRecHeader);
    // Doubled in 64 bits, so a large word count can't overflow. A point of 20 bytes is stored as
    // 10; read at Pos 100, its content starts at 108 and NextPos becomes 128.
    const int64_t len = 2 * static_cast<int64_t>(Big(ShpRecHeader.ContentLength));
    const int64_t start = Pos + static_cast<int64_t>(sizeof ShpRecHeader);
    if (len < 0 || start + len > MainSize) Damaged(record, "it is longer than the rest of the main file");
    NextPos = start + len;
    // An index may list records in any order, so the furthest end is kept apart from NextPos;
    // reading goes on from it once the index is used up.
    ReadEnd = std::max(ReadEnd, NextPos);
    // The buffer grows but does not shrink; ShpLen, not its size, tells how much belongs to the
    // current record.
    if (static_cast<int64_t>(ShpData.size()) < len) ShpData.resize(static_cast<size_t>(len));
    if (len > 0) MainStream->ReadBuffer(ShpData.data(), len);
    ShpLen = len;
}

bool TShpCursor::FetchShape() {
    if (IndexStream && !IndexDone) {
        // Index entries are 8 bytes after a 100-byte header: with two records read, the third
        // entry is at 116. An incomplete entry at the end counts as the end of the index.
        const int64_t at = 100 + 8 * static_cast<int64_t>(ShpCount);
        if (at + 8 <= IndexSize) {
            ReadExactly(*IndexStream, at, &ShxRec, sizeof ShxRec);
            const int64_t pos = 2 * static_cast<int64_t>(Big(ShxRec.Offset));
            // Also catches a negative offset, which would otherwise reach Seek.
            if (pos < 100) Damaged(ShpCount + 1, "its index entry points into the file header");
            if (pos >= MainSize) Damaged(ShpCount + 1, "its index entry points past the end of the main file");
            ReadRecordAt(pos);
            ++ShpCount;
            return true;
        }
        IndexDone = true;
        // The main file may go on after the records its index lists: those are read without
        // it rather than left out.
        NextPos = ReadEnd;
        // Warns when there is room for at least another record header. Reset leaves the flag set,
        // so reading the file again does not repeat the warning.
        if (NextPos + static_cast<int64_t>(sizeof ShpRecHeader) <= MainSize && !ShortIndexWarned) {
            ShortIndexWarned = true;
            Warn(FormatV("%s lists %d records, but %s goes on after them; the records after them are read without the "
                         "index",
                         {Sibling(ShpFileName, ".shx"), ShpCount, ShpFileName}));
        }
    }
    if (NextPos >= MainSize) return false;
    if (IndexStream) {
        // After the index a tail that is no whole record is left with a warning, not refused:
        // the listed records were whole.
        TShpRecHeader h{};
        bool whole = NextPos + static_cast<int64_t>(sizeof h) <= MainSize;
        if (whole) {
            ReadExactly(*MainStream, NextPos, &h, sizeof h);
            const int64_t len = 2 * static_cast<int64_t>(Big(h.ContentLength));
            whole = len >= 0 && NextPos + static_cast<int64_t>(sizeof h) + len <= MainSize;
        }
        if (!whole) {
            Warn(FormatV("%s: the %d bytes after record %d are no whole record; they are left out",
                         {ShpFileName, MainSize - NextPos, ShpCount}));
            // Makes the next call stop at the NextPos test above, without a second warning. A file
            // without an index doesn't come here: there ReadRecordAt raises for the same tail.
            NextPos = MainSize;
            return false;
        }
    }
    ReadRecordAt(NextPos);
    ++ShpCount;
    return true;
}

bool TShpCursor::Fetch() {
    for (;;) {
        if (!FetchShape()) {
            // Tested at the end of the shapes, when ShpCount is their full number, deleted ones
            // included, and so comparable with DbfCount.
            if (DbfLive && !DbfShortWarned && ShpCount < DbfCount) {
                DbfShortWarned = true;
                Warn(FormatV("%s holds %d records, %s only %d shapes; the records after them are left out",
                             {FileName, DbfCount, ShpFileName, ShpCount}));
            }
            Done = true;
            return false;
        }
        bool live = true;
        if (DbfLive) {
            // The .dbf record of this shape: its own record counter is the shape's position.
            RowCount = DbfCount;
            // One before the wanted row, from which ReadNextRecord steps on: for the first shape
            // ShpCount is 1 and CurRow becomes -1, the value it has after Reset.
            CurRow = ShpCount - 2;
            switch (ReadNextRecord()) {
                case TRecordRead::Live: break;
                case TRecordRead::Deleted: live = false; break;
                case TRecordRead::End:
                    // Closes the .dbf part alone, by the qualified call; the main file stays open.
                    // With DbfLive off, GetValue gives null for the attributes while this shape
                    // and the later ones are still returned.
                    TDbfCursor::Close();
                    DbfLive = false;
                    if (!DbfShortWarned) {
                        DbfShortWarned = true;
                        Warn(FormatV("%s has no records for the shapes of %s from record %d on; they have no "
                                     "attributes",
                                     {FileName, ShpFileName, ShpCount}));
                    }
                    break;
            }
        } else {
            TDataCursor::Fetch();
        }
        // CurRow is the position in the file and RowCount the number of live rows so far. With
        // three shapes of which the second is deleted, the third ends with CurRow 2 and RowCount
        // 2.
        CurRow = ShpCount - 1;
        if (!live) continue;  // the shape of a deleted record goes with it
        Done = false;
        RowCount = ++LiveRows;
        return true;
    }
}

bool TShpCursor::FetchRow(int64_t ARow) {
    bool result = false;
    if (DbfLive) {
        // As in Fetch, the .dbf code needs its own record count while it looks up the row.
        RowCount = DbfCount;
        result = TDbfCursor::FetchRow(ARow);
        RowCount = ShpCount;
    }
    // ARow counts from 0 and includes deleted records: row 2 has its index entry at 116.
    const int64_t at = 100 + 8 * ARow;
    if (IndexStream && ARow >= 0 && at + 8 <= IndexSize) {
        ReadExactly(*IndexStream, at, &ShxRec, sizeof ShxRec);
        const int64_t pos = 2 * static_cast<int64_t>(Big(ShxRec.Offset));
        // Set to ARow first, so that an error in ReadRecordAt names record ARow + 1, and then to
        // ARow + 1, so that a Fetch still working through the index goes on with the following
        // record.
        ShpCount = static_cast<int32_t>(ARow);
        if (pos < 100) Damaged(ARow + 1, "its index entry points into the file header");
        ReadRecordAt(pos);
        ShpCount = static_cast<int32_t>(ARow + 1);
        RowCount = ShpCount;
    }
    CurRow = ARow;
    return result;
}

PFieldValue TShpCursor::GetValue(int fieldIndex) {
    if (!Writing && fieldIndex == ShapeIndex) {
        TFieldValue& v = Columns()[fieldIndex]->Value;
        // A null shape still has its four type bytes and comes out as bytes; the value is null
        // when the record has no content at all.
        if (ShpLen > 0)
            v.SetBytes(ShpData.data(), static_cast<int32_t>(ShpLen), false, false);
        else
            v.SetNull();
        return &v;
    }
    // A shapefile whose .dbf is absent or used up keeps its columns, but their values are null.
    if (!DbfLive && !Writing) {
        TFieldValue& v = Columns()[fieldIndex]->Value;
        v.SetNull();
        return &v;
    }
    return TDbfCursor::GetValue(fieldIndex);
}

int32_t TShpCursor::RecordShapeType() const {
    int32_t type = 0;
    // The type is the first field of the content. It is copied out because the byte buffer
    // promises no alignment; a record too short to hold it counts as type 0.
    if (ShpLen >= 4) std::memcpy(&type, ShpData.data(), sizeof type);
    return type;
}

void TShpCursor::DecodeShape(TWKBFeature& Feature, bool WithTag) {
    std::string shortfall;
    try {
        // ShpCount already includes the record fetched, so it is the number to report. An
        // EShapefileError passes unchanged, and other exceptions get the file and record added. A
        // shortfall is not an error: what could be read is kept and a warning says what is
        // lacking.
        Feature.LoadFromShpBytes(ShpData.data(), static_cast<size_t>(ShpLen), &shortfall, WithTag);
    } catch (const EShapefileError&) {
        throw;
    } catch (const Exception& e) {
        Damaged(ShpCount, e.Message());
    }
    if (!shortfall.empty())
        Warn(ShpFileName + ", record " + std::to_string(ShpCount) + ": " + shortfall + "; the rest is read");
}

// ---- writing ----

void TShpCursor::WriteHeaders() {
    // The header's type is the records' type: their kind with the Z or M variant they share.
    const int32_t kind = ShpType == 1 && FileMulti ? 8 : ShpType;
    // Lines with Z give 3 + 10 = 13, multipoints with M give 8 + 20 = 28; Z decides when both are
    // set. A file that got no geometry still has ShpType -1 and is written as type 0.
    const int32_t type = ShpType <= 0 ? 0 : kind + (FileZ ? 10 : FileM ? 20 : 0);
    double bounds[8];
    std::copy(std::begin(Bounds), std::end(Bounds), bounds);
    if (!FileZ) bounds[4] = bounds[5] = 0;
    if (!FileM) bounds[6] = bounds[7] = 0;
    TShpHeader h = FileHeader(type, MainSize, bounds);
    {
        // Opens the finished file by name and overwrites its first 100 bytes, so the buffered
        // streams must be flushed and closed before; Close sees to that.
        TFileStream main(ShpFileName, fmOpenWrite);
        main.WriteBuffer(&h, sizeof h);
    }
    // The index header differs from the main one in its length alone: three records make 100 + 3 *
    // 8 = 124 bytes, or 62 words.
    h.FileLength = Big(static_cast<int32_t>(IndexSize / 2));
    TFileStream index(WithExtension(ShpFileName, ".shx"), fmOpenWrite);
    index.WriteBuffer(&h, sizeof h);
}

void TShpCursor::New() {
    TDbfCursor::New();
    ShpHeader = TShpHeader{};
    ShpCount = 0;
    // Counts the two headers written below, so that the first Append gets offset 100.
    MainSize = IndexSize = 100;
    // Completed by Close.
    const double none[8] = {};
    // While the kind is unknown the header says -1, a type AcceptedShapeType refuses, so a file
    // that Close did not complete is not taken for a finished one.
    const TShpHeader h = FileHeader(ShpType < 0 ? -1 : ShpType, 100, none);
    MainStream->WriteBuffer(&h, sizeof h);
    IndexStream->WriteBuffer(&h, sizeof h);
}

TShpCursor* TShpCursor::SplitCursor(int32_t RecClass) {
    // One cursor for each kind, made when the first shape of that kind arrives.
    std::unique_ptr<TShpCursor>& slot = RecClass == 1 ? PointCur : RecClass == 3 ? LineCur : PolyCur;
    if (!slot) {
        slot = std::make_unique<TShpCursor>(WithSuffix(ShpFileName, KindSuffix(RecClass), ".shp"), fmCreate);
        // AutoCreated keeps this cursor from splitting again. All settings come before New, which
        // writes the header with the kind in it.
        slot->AutoCreated = true;
        slot->ShpType = RecClass;
        slot->Encoding = Encoding;
        slot->Params().Assign(Params());
        slot->New();
    }
    return slot.get();
}

void TShpCursor::SetGeometry(const TWKBFeature* Feature) {
    // Stays 0 for a null or empty feature, which is written as a null shape to this cursor's own
    // file and does not decide its kind.
    int32_t recClass = 0;
    // Multipoints go with the points: a file of points that gets one becomes a file of
    // multipoints, each point a multipoint of one.
    if (Feature && Feature->CoordinateCount > 0)
        recClass = Feature->FeatureType == 0 || (Feature->FeatureType == 1 && Feature->MultiPoint) ? 1
                   : Feature->FeatureType == 1                                                   ? 3
                                                                                                 : 5;
    TShpCursor* target = this;
    // The first real geometry decides the kind of this file. If that is a line, a later polygon
    // goes to PolyCur, and the next line comes back here.
    if (ShpType < 0) {
        if (recClass != 0) ShpType = recClass;
    } else if (recClass != 0 && recClass != ShpType && !AutoCreated) {
        target = SplitCursor(recClass);
    }
    // SetValue, Append and Repack follow CurCur, so SetGeometry has to come first for each row,
    // with nullptr for a row without geometry; otherwise the row goes where the last one went.
    CurCur = target;
    target->WriteShape(Feature, recClass);
}

void TShpCursor::WriteShape(const TWKBFeature* Feature, int32_t RecClass) {
    if (RecClass == 0) {
        FRecord.assign(4, 0);  // the null shape: its type alone
        ShpLen = 4;
        return;
    }
    const bool z = Feature->Is3D, m = Feature->HasM, multi = Feature->FeatureType == 1 && Feature->MultiPoint;
    // The first real shape sets the variant without widening. Null shapes before it do not count,
    // as their four bytes are the same in each type.
    if (FirstShape) {
        FileZ = z;
        FileM = m;
        FileMulti = multi;
    } else if ((z && !FileZ) || (m && !FileM) || (multi && !FileMulti)) {
        // Flags are added and not taken back: a point with Z in a file of plain points turns the
        // whole file into type 11, and it stays so for the plain points that follow.
        WidenFile(FileZ || z, FileM || m, FileMulti || multi);
    }
    Feature->SaveToShpBytes(FRecord);
    // The opposite case: a record with less than the file has is brought up to the file's type, as
    // its records must share one.
    if (z != FileZ || m != FileM || multi != FileMulti) ReshapeShpContent(FRecord, FileZ, FileM, FileMulti);
    // A record without Z in a file with Z holds zeros, which the Z range then covers.
    const double minZ = z ? Feature->MinZ : 0, maxZ = z ? Feature->MaxZ : 0;
    // The first shape sets the box instead of joining it, since starting from zeros would pull 0,0
    // into the extent.
    if (FirstShape) {
        Bounds[0] = Feature->MinX, Bounds[1] = Feature->MinY, Bounds[2] = Feature->MaxX, Bounds[3] = Feature->MaxY;
        Bounds[4] = minZ, Bounds[5] = maxZ;
    } else {
        Bounds[0] = std::min(Bounds[0], Feature->MinX);
        Bounds[1] = std::min(Bounds[1], Feature->MinY);
        Bounds[2] = std::max(Bounds[2], Feature->MaxX);
        Bounds[3] = std::max(Bounds[3], Feature->MaxY);
        Bounds[4] = std::min(Bounds[4], minZ);
        Bounds[5] = std::max(Bounds[5], maxZ);
    }
    if (m) {
        // M has its own start flag because the first record with M may come long after the first
        // shape. Records without M leave the range alone, unlike Z, where they count as 0.
        if (!MRangeStarted) {
            Bounds[6] = Feature->MinM, Bounds[7] = Feature->MaxM;
            MRangeStarted = true;
        } else {
            Bounds[6] = std::min(Bounds[6], Feature->MinM);
            Bounds[7] = std::max(Bounds[7], Feature->MaxM);
        }
    }
    FirstShape = false;
    ShpLen = static_cast<int64_t>(FRecord.size());
}

void TShpCursor::WidenFile(bool Z, bool M, bool Multi) {
    // The records written so far are copied into new files beside the old ones in the wider
    // type, which then take the old names; the streams go on writing the new files.
    Flush(MainStream.get());
    // Both streams must be on disk and closed before the old main file is read back and replaced.
    Flush(IndexStream.get());
    MainStream.reset();
    IndexStream.reset();
    const std::string shxName = WithExtension(ShpFileName, ".shx");
    const std::string newMain = ShpFileName + ".new", newIndex = shxName + ".new";
    auto main = std::make_unique<TBufFileStream>(newMain, fmCreate);
    auto index = std::make_unique<TBufFileStream>(newIndex, fmCreate);
    const double none[8] = {};
    const TShpHeader h = FileHeader(ShpType, 100, none);
    main->WriteBuffer(&h, sizeof h);
    index->WriteBuffer(&h, sizeof h);
    int64_t size = 100;
    {
        // The block closes the old file before the renames below. The old index isn't read: its
        // entries are rebuilt from the new positions.
        TBufFileStream old(ShpFileName, fmOpenRead);
        old.Seek(100, TSeekOrigin::soBeginning);
        std::vector<uint8_t> content;
        for (int64_t pos = 100; pos < MainSize;) {
            TShpRecHeader rh{};
            old.ReadBuffer(&rh, sizeof rh);
            const int64_t len = 2 * static_cast<int64_t>(Big(rh.ContentLength));
            content.resize(static_cast<size_t>(len));
            old.ReadBuffer(content.data(), len);
            pos += static_cast<int64_t>(sizeof rh) + len;
            ReshapeShpContent(content, Z, M, Multi);
            // The content may have grown, so its length is taken anew; the record number stays as
            // it was.
            rh.ContentLength = Big(static_cast<int32_t>(content.size() / 2));
            // size is still the start of this record. The first is at 100 bytes, or 50 words; if
            // its content takes 20 bytes, the next is at 128, or 64 words.
            const TShxRec entry{Big(static_cast<int32_t>(size / 2)), rh.ContentLength};
            main->WriteBuffer(&rh, sizeof rh);
            main->WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
            index->WriteBuffer(&entry, sizeof entry);
            size += static_cast<int64_t>(sizeof rh + content.size());
        }
    }
    main->Flush();
    index->Flush();
    // Done once both new files are complete and flushed, so a failure while copying leaves the old
    // files under their names.
    std::filesystem::rename(newMain, ShpFileName);
    std::filesystem::rename(newIndex, shxName);
    MainStream = std::move(main);
    IndexStream = std::move(index);
    // IndexSize needs no change: the number of records is the same and each entry has 8 bytes.
    MainSize = size;
    FileZ = Z;
    FileM = M;
    FileMulti = Multi;
}

void TShpCursor::SetValue(int fieldIndex, const TFieldValue* value, bool copy) {
    TShpCursor* target = CurrentCursor();
    if (target != this)
        target->SetValue(fieldIndex, value, copy);
    else
        TDbfCursor::SetValue(fieldIndex, value, copy);
}

void TShpCursor::Append() {
    TShpCursor* target = CurrentCursor();
    if (target != this) {
        target->Append();
        return;
    }
    // File lengths are counted in 16-bit words in 32 bits: a shapefile holds less than 4 GiB.
    if ((MainSize + static_cast<int64_t>(sizeof ShpRecHeader) + ShpLen) / 2 > INT32_MAX)
        throw EShapefileError(ShpFileName + " would grow beyond the 4 GB a shapefile can hold");
    // Runs after the size check, so a refused shape adds no attribute row, and before the record
    // header, which takes its number from RowCount.
    TDbfCursor::Append();
    ShpRecHeader.RecordNumber = Big(static_cast<int32_t>(RowCount));
    ShpRecHeader.ContentLength = Big(static_cast<int32_t>(ShpLen / 2));
    // Taken before MainSize grows. After a first point of 20 bytes MainSize is 128, and the next
    // offset is 64 words.
    ShxRec.Offset = Big(static_cast<int32_t>(MainSize / 2));
    ShxRec.ContentLength = ShpRecHeader.ContentLength;
    MainStream->WriteBuffer(&ShpRecHeader, sizeof ShpRecHeader);
    MainStream->WriteBuffer(FRecord.data(), ShpLen);
    MainSize += static_cast<int64_t>(sizeof ShpRecHeader) + ShpLen;
    IndexStream->WriteBuffer(&ShxRec, sizeof ShxRec);
    IndexSize += static_cast<int64_t>(sizeof ShxRec);
    ++ShpCount;
}

std::vector<std::string> TShpCursor::TakeWarnings() {
    // Call it before Close to get the warnings of the split files too, as Close destroys their
    // cursors.
    std::vector<std::string> taken = TDbfCursor::TakeWarnings();
    for (auto* slot : {&PointCur, &LineCur, &PolyCur})
        if (*slot)
            for (std::string& w : (*slot)->TakeWarnings()) taken.push_back(std::move(w));
    return taken;
}

// The qualified name calls the base version on the chosen cursor directly; a virtual call would
// come back here.
void TShpCursor::Repack(int Index, int Width) { CurrentCursor()->TDbfCursor::Repack(Index, Width); }

void TShpCursor::Close() {
    TDbfCursor::Close();
    // The test of MainStream keeps a second Close, such as the destructor's, from writing the
    // headers again.
    if (Writing && MainStream) {
        Flush(MainStream.get());
        Flush(IndexStream.get());
        MainStream.reset();
        IndexStream.reset();
        WriteHeaders();
    }
    MainStream.reset();
    IndexStream.reset();
    // The suffix is given when a second kind turned up: "roads.shp" holding lines becomes
    // "roads_lines.shp", while a file of one kind keeps its name. It can't collide with a split
    // file, since shapes of this file's own kind do not go to a split cursor.
    if (PointCur || LineCur || PolyCur) {
        const char* suffix = KindSuffix(ShpType);
        if (*suffix) {
            for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"}) {
                // Not each of the four need exist, the .cpg for one; those absent are passed over.
                if (!std::filesystem::exists(WithExtension(ShpFileName, ext))) continue;
                files::CopyOrMoveFile(WithExtension(ShpFileName, ext), WithSuffix(ShpFileName, suffix, ext), true,
                                      true);
            }
        }
        for (auto* slot : {&PointCur, &LineCur, &PolyCur}) {
            if (*slot) (*slot)->Close();
            slot->reset();
        }
    }
    // May point to one of the split cursors just destroyed.
    CurCur = nullptr;
}

}  // namespace tarvik
