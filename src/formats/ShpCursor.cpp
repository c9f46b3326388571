#include "formats/ShpCursor.h"

#include "core/Files.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tarvik {

namespace {

int32_t Big(int32_t v) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v))); }

bool AcceptedShapeType(int32_t t) {
    switch (t) {
        case 0: case 1: case 3: case 5: case 8: case 11: case 13: case 15:
        case 18: case 21: case 23: case 25: case 28: return true;
        default: return false;
    }
}

std::string WithExtension(const std::string& name, const std::string& ext) {
    return std::filesystem::path(name).replace_extension(ext).string();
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
        case 8: return "_multipoints";
        default: return "";
    }
}

void ReadExactly(TStream& s, int64_t pos, void* buffer, int64_t count) {
    s.Seek(pos, TSeekOrigin::soBeginning);
    s.ReadBuffer(buffer, count);
}

}  // namespace

TShpCursor::TShpCursor(const std::string& AFileName, uint32_t Mode) : ShpFileName(AFileName) {
    const std::string dbfName = WithExtension(AFileName, ".dbf");
    const std::string shxName = WithExtension(AFileName, ".shx");
    if (Mode == fmCreate) {
        Writing = true;
        OpenFile(dbfName, fmCreate);
        // The encoder writes text as UTF-8; the reader of a .cpg-less file is told by New.
        Encoding = TDbfEncoding::deUTF8;
        MainStream = std::make_unique<TFileStream>(AFileName, fmCreate);
        IndexStream = std::make_unique<TFileStream>(shxName, fmCreate);
        return;
    }
    if (std::filesystem::exists(dbfName)) {
        OpenFile(dbfName, fmOpenRead);
        // The code page file names the text encoding; only UTF-8 changes what is read.
        std::ifstream cpg(WithExtension(AFileName, ".cpg"));
        std::string codePage;
        if (cpg && std::getline(cpg, codePage) && (codePage.rfind("UTF-8", 0) == 0 || codePage.rfind("UTF8", 0) == 0))
            Encoding = TDbfEncoding::deUTF8;
        DbfCount = Header.RecordCount;
        DbfLive = true;
    }
    MainStream = std::make_unique<TFileStream>(AFileName, Mode);
    MainSize = MainStream->GetSize();
    ReadHeader();
    TDataColumn* shape = Columns().New();
    shape->Name = "SHAPE";
    shape->ColumnType = ctGeometry;
    shape->DeclaredType = "BLOB";
    ShapeIndex = ColumnCount() - 1;
    if (std::filesystem::exists(shxName)) {
        IndexStream = std::make_unique<TFileStream>(shxName, fmOpenRead);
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

void TShpCursor::Damaged(const std::string& What) {
    throw EShapefileError(ShpFileName + " is damaged: " + What);
}

void TShpCursor::ReadHeader() {
    if (MainSize < static_cast<int64_t>(sizeof ShpHeader)) {
        throw EShapefileError(ShpFileName + " is not a valid shape file.\r\nThe file is shorter than its header.");
    }
    ReadExactly(*MainStream, 0, &ShpHeader, sizeof ShpHeader);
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
        RowCount = DbfCount;
        TDbfCursor::Reset();
    } else {
        TDataCursor::Reset();
    }
    ShpCount = 0;
    RowCount = 0;
    CurRow = -1;
    NextPos = 100;
    ShpLen = 0;
}

void TShpCursor::ReadRecordAt(int64_t Pos) {
    if (Pos < 100 || Pos + static_cast<int64_t>(sizeof ShpRecHeader) > MainSize)
        Damaged("record " + std::to_string(ShpCount + 1) + " lies past the end of the main file");
    ReadExactly(*MainStream, Pos, &ShpRecHeader, sizeof ShpRecHeader);
    const int64_t len = 2 * static_cast<int64_t>(Big(ShpRecHeader.ContentLength));
    const int64_t start = Pos + static_cast<int64_t>(sizeof ShpRecHeader);
    if (len < 0 || start + len > MainSize)
        Damaged("record " + std::to_string(ShpCount + 1) + " is longer than the rest of the main file");
    NextPos = start + len;
    if (static_cast<int64_t>(ShpData.size()) < len) ShpData.resize(static_cast<size_t>(len));
    if (len > 0) ReadExactly(*MainStream, start, ShpData.data(), len);
    ShpLen = len;
}

bool TShpCursor::Fetch() {
    int64_t pos = NextPos;
    if (IndexStream) {
        const int64_t at = 100 + 8 * static_cast<int64_t>(ShpCount);
        if (at + 8 > IndexSize) {
            Done = true;
            return false;
        }
        ReadExactly(*IndexStream, at, &ShxRec, sizeof ShxRec);
        pos = 2 * static_cast<int64_t>(Big(ShxRec.Offset));
        if (pos >= MainSize || pos < 100)
            Damaged("index entry " + std::to_string(ShpCount + 1) + " points past the end of the main file");
    } else if (pos >= MainSize) {
        Done = true;
        return false;
    }
    ReadRecordAt(pos);
    ++ShpCount;
    if (DbfLive) {
        RowCount = DbfCount;
        if (!TDbfCursor::Fetch()) {
            TDbfCursor::Close();
            DbfLive = false;
        }
    } else {
        TDataCursor::Fetch();
    }
    Done = false;
    RowCount = ShpCount;
    CurRow = ShpCount - 1;
    return true;
}

bool TShpCursor::FetchRow(int64_t ARow) {
    bool result = false;
    if (DbfLive) {
        RowCount = DbfCount;
        result = TDbfCursor::FetchRow(ARow);
        RowCount = ShpCount;
    }
    const int64_t at = 100 + 8 * ARow;
    if (IndexStream && ARow >= 0 && at + 8 <= IndexSize) {
        ReadExactly(*IndexStream, at, &ShxRec, sizeof ShxRec);
        ReadRecordAt(2 * static_cast<int64_t>(Big(ShxRec.Offset)));
        ShpCount = static_cast<int32_t>(ARow + 1);
        RowCount = ShpCount;
    }
    CurRow = ARow;
    return result;
}

PFieldValue TShpCursor::GetValue(int fieldIndex) {
    if (!Writing && fieldIndex == ShapeIndex) {
        TFieldValue& v = Columns()[fieldIndex]->Value;
        if (ShpLen > 0)
            v.SetBytes(ShpData.data(), static_cast<int32_t>(ShpLen), false, false);
        else
            v.SetNull();
        return &v;
    }
    if (!DbfLive && !Writing) {
        TFieldValue& v = Columns()[fieldIndex]->Value;
        v.SetNull();
        return &v;
    }
    return TDbfCursor::GetValue(fieldIndex);
}

void TShpCursor::WriteHeaders() {
    TShpHeader h = ShpHeader;
    h.FileCode = Big(9994);
    h.Version = 1000;
    h.ShapeType = ShpType < 0 ? 0 : h.ShapeType;
    h.FileLength = Big(static_cast<int32_t>(MainSize / 2));
    MainStream->Seek(0, TSeekOrigin::soBeginning);
    MainStream->Write(&h, sizeof h);
    h.FileLength = Big(static_cast<int32_t>(IndexSize / 2));
    IndexStream->Seek(0, TSeekOrigin::soBeginning);
    IndexStream->Write(&h, sizeof h);
}

void TShpCursor::New() {
    TDbfCursor::New();
    if (Repacking) return;
    ShpHeader = TShpHeader{};
    ShpCount = 0;
    MainSize = IndexSize = 100;
    WriteHeaders();
}

TShpCursor* TShpCursor::SplitCursor(int32_t RecClass) {
    std::unique_ptr<TShpCursor>& slot =
        RecClass == 1 ? PointCur : RecClass == 3 ? LineCur : RecClass == 8 ? MultiPointCur : PolyCur;
    if (!slot) {
        slot = std::make_unique<TShpCursor>(WithSuffix(ShpFileName, KindSuffix(RecClass), ".shp"), fmCreate);
        slot->AutoCreated = true;
        slot->ShpType = RecClass;
        slot->Params().Assign(Params());
        slot->New();
    }
    return slot.get();
}

void TShpCursor::SetGeometry(const TWKBFeature* Feature) {
    int32_t recClass = 0;
    // A multipoint is a shape type of its own: a file of points or of lines cannot hold it.
    if (Feature && Feature->CoordinateCount > 0)
        recClass = Feature->FeatureType == 0 ? 1 : Feature->FeatureType == 1 ? (Feature->MultiPoint ? 8 : 3) : 5;
    TShpCursor* target = this;
    if (ShpType < 0) {
        if (recClass != 0) ShpType = recClass;
    } else if (recClass != 0 && recClass != ShpType && !AutoCreated) {
        target = SplitCursor(recClass);
    }
    CurCur = target;
    if (target != this) {
        target->SetGeometry(Feature);
        return;
    }
    FRecord.Seek(0, TSeekOrigin::soBeginning);
    if (recClass == 0) {
        const int32_t nullShape = 0;
        FRecord.Write(&nullShape, sizeof nullShape);
    } else {
        Feature->SaveToShp(FRecord);
        if (FirstShape) {
            // The header carries the record variant (Z, M, multipoint) of the first shape.
            std::memcpy(&ShpHeader.ShapeType, FRecord.Memory(), sizeof(int32_t));
            ShpHeader.MinX = Feature->MinX;
            ShpHeader.MinY = Feature->MinY;
            ShpHeader.MaxX = Feature->MaxX;
            ShpHeader.MaxY = Feature->MaxY;
            ShpHeader.MinZ = Feature->MinZ;
            ShpHeader.MaxZ = Feature->MaxZ;
            ShpHeader.MinM = Feature->MinM;
            ShpHeader.MaxM = Feature->MaxM;
            FirstShape = false;
        } else {
            ShpHeader.MinX = std::min(ShpHeader.MinX, Feature->MinX);
            ShpHeader.MinY = std::min(ShpHeader.MinY, Feature->MinY);
            ShpHeader.MaxX = std::max(ShpHeader.MaxX, Feature->MaxX);
            ShpHeader.MaxY = std::max(ShpHeader.MaxY, Feature->MaxY);
            ShpHeader.MinZ = std::min(ShpHeader.MinZ, Feature->MinZ);
            ShpHeader.MaxZ = std::max(ShpHeader.MaxZ, Feature->MaxZ);
            ShpHeader.MinM = std::min(ShpHeader.MinM, Feature->MinM);
            ShpHeader.MaxM = std::max(ShpHeader.MaxM, Feature->MaxM);
        }
    }
    ShpLen = FRecord.GetPosition();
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
    if (Repacking) {
        // the rebuilt .dbf takes its old rows again; the shapes are written already
        TDbfCursor::Append();
        return;
    }
    if (target != this) {
        target->Append();
        return;
    }
    TDbfCursor::Append();
    ShpRecHeader.RecordNumber = Big(static_cast<int32_t>(RowCount));
    ShpRecHeader.ContentLength = Big(static_cast<int32_t>(ShpLen / 2));
    ShxRec.Offset = Big(static_cast<int32_t>(MainSize / 2));
    ShxRec.ContentLength = ShpRecHeader.ContentLength;
    MainStream->Seek(MainSize, TSeekOrigin::soBeginning);
    MainStream->Write(&ShpRecHeader, sizeof ShpRecHeader);
    MainStream->Write(FRecord.Memory(), ShpLen);
    MainSize += static_cast<int64_t>(sizeof ShpRecHeader) + ShpLen;
    IndexStream->Seek(IndexSize, TSeekOrigin::soBeginning);
    IndexStream->Write(&ShxRec, sizeof ShxRec);
    IndexSize += static_cast<int64_t>(sizeof ShxRec);
    ++ShpCount;
}

void TShpCursor::Repack(int Index) {
    TShpCursor* target = CurrentCursor();
    target->Repacking = true;
    try {
        target->TDbfCursor::Repack(Index);
    } catch (...) {
        target->Repacking = false;
        throw;
    }
    target->Repacking = false;
}

void TShpCursor::Close() {
    TDbfCursor::Close();
    if (Writing && MainStream) WriteHeaders();
    MainStream.reset();
    IndexStream.reset();
    if (PointCur || LineCur || PolyCur || MultiPointCur) {
        const char* suffix = KindSuffix(ShpType);
        if (*suffix) {
            for (const char* ext : {".shp", ".shx", ".dbf"}) {
                files::CopyOrMoveFile(WithExtension(ShpFileName, ext), WithSuffix(ShpFileName, suffix, ext), true,
                                      true);
            }
        }
        for (auto* slot : {&PointCur, &LineCur, &PolyCur, &MultiPointCur}) {
            if (*slot) (*slot)->Close();
            slot->reset();
        }
    }
    CurCur = nullptr;
}

}  // namespace tarvik
