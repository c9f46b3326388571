#include "data/SQTCursor.h"

#include "core/BufFileStream.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace tarvik {

namespace {

constexpr const char* kSqtModule = "SQTCursor";
// More columns than any table of the sources we read can have (SQLite's hard limit).
constexpr int32_t kMaxColumns = 32767;

void PutLE(uint8_t* out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = uint8_t(v >> (8 * i));
}

// Appends the entry of an integer to out.
void EncodeInt(std::string& out, int64_t v) {
    if (v >= 1 && v <= 10) {
        out += char(v + 5);
    } else if (v >= 11 && v <= 25) {
        out += char((v - 10) * 16 + 15);
    } else {
        const int n = IntByteCount(v);
        uint8_t buf[9];
        buf[0] = uint8_t(n * 16 + 2);
        PutLE(buf + 1, uint64_t(v), n);
        out.append(reinterpret_cast<const char*>(buf), size_t(n) + 1);
    }
}

void EncodeDouble(std::string& out, double v) {
    const double r = std::nearbyint(v);  // the default rounding mode rounds halves to even
    if (r >= -9223372036854775808.0 && r < 9223372036854775808.0 && std::fabs(v - r) < 1e-14) {
        EncodeInt(out, int64_t(r));
        return;
    }
    const float single = float(v);
    if (std::fabs(v - double(single)) < 1e-14) {
        uint32_t bits = 0;
        std::memcpy(&bits, &single, 4);
        uint8_t buf[5] = {0x43};
        PutLE(buf + 1, bits, 4);
        out.append(reinterpret_cast<const char*>(buf), 5);
    } else {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        uint8_t buf[9] = {0x83};
        PutLE(buf + 1, bits, 8);
        out.append(reinterpret_cast<const char*>(buf), 9);
    }
}

void EncodeBytes(std::string& out, const void* data, int32_t n, bool utf8) {
    const int m = LengthByteCount(n);
    uint8_t buf[5];
    buf[0] = uint8_t(m * 16 + (utf8 ? 4 : 5));
    PutLE(buf + 1, uint32_t(n), m);
    out.append(reinterpret_cast<const char*>(buf), size_t(m) + 1);
    if (n > 0) out.append(static_cast<const char*>(data), size_t(n));
}

}  // namespace

int IntByteCount(int64_t v) {
    if (v == 0) return 0;
    for (int n = 1; n < 8; ++n) {
        const int64_t limit = int64_t(1) << (8 * n - 1);
        if (v >= -limit && v < limit) return n;
    }
    return 8;
}

int LengthByteCount(int64_t n) {
    TARVIK_ASSERT(n >= 0, kSqtModule, nullptr);
    if (n == 0) return 0;
    if (n < 256) return 1;
    if (n <= 65535) return 2;
    if (n <= 16777215) return 3;
    return 4;
}

TSqtCursor::TSqtCursor(const std::string& fileName, uint32_t fileMode) : OwnsStream(true), FileName(fileName) {
    auto stream = std::make_unique<TBufFileStream>(fileName, fileMode);
    FBuffered = stream.get();
    FBuffered->OnBufferFill = TNotifyEvent(this, &TSqtCursor::BufferFilling);
    FCreated = (fileMode & 0xFF00) == fmCreate;
    FileStream = stream.get();
    // A file that is no sequential database file raises here, where no destructor runs: the
    // stream (and its open handle) stays with the guard until the header has been read.
    if (!FCreated) Reset();
    stream.release();
}

TSqtCursor::TSqtCursor(TMemoryStream* stream) : FileStream(stream), FMemory(stream) { Reset(); }

TSqtCursor::TSqtCursor() : OwnsStream(true) {
    FMemory = new TMemoryStream();
    FileStream = FMemory;
}

TSqtCursor::~TSqtCursor() {
    // Only a cursor that wrote rewrites the header: the row count it holds is final now, and
    // a stream that was only read keeps its bytes untouched.
    if (FCreated && FileStream) {
        try {
            FileStream->Seek(0, TSeekOrigin::soBeginning);
            WriteHeader();
        } catch (...) {
            // a destructor does not throw; the rows written are on disk already
        }
    }
    if (OwnsStream) delete FileStream;
}

std::string TSqtCursor::SourceName() const { return FileName.empty() ? std::string("Stream") : FileName; }

void TSqtCursor::NotValid(std::string_view Detail) {
    std::string Message = SourceName() + " is not a valid sequential database file";
    if (!Detail.empty()) Message += ": " + std::string(Detail);
    ThrowException(Message);
}

void TSqtCursor::WriteHeader() {
    uint8_t buf[12];
    PutLE(buf, uint32_t(Header.Identifier), 4);
    PutLE(buf + 4, uint32_t(Header.ColumnCount), 4);
    PutLE(buf + 8, uint32_t(Header.StmtLen), 4);
    FileStream->WriteBuffer(buf, 12);
}

void TSqtCursor::AssignParams(const TDataCursor& cursor) {
    TDataCursor::AssignParams(cursor);
    TStringList names;
    Params().GetNames(names);
    CreateSQL = names.CommaText();
}

void TSqtCursor::New() {
    RowCount = 0;
    FCreated = true;
    std::u16string stmt = Utf8ToUtf16(CreateSQL);
    Header.Identifier = SqtIdentifier;
    Header.ColumnCount = ParamCount();
    Header.StmtLen = int32_t(stmt.size());
    FileStream->Seek(0, TSeekOrigin::soBeginning);
    WriteHeader();
    std::string bytes(stmt.size() * 2, '\0');
    for (size_t i = 0; i < stmt.size(); ++i) {
        bytes[2 * i] = char(stmt[i] & 0xFF);
        bytes[2 * i + 1] = char(stmt[i] >> 8);
    }
    if (!bytes.empty()) FileStream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TSqtCursor::Append() {
    const int count = ParamCount();
    int k = 0;
    for (int i = count - 1; i >= 1; --i) {
        const TStorageType t = Params()[i]->Value.StorageType;
        if (t != stUnknown && t != stNull) {
            k = i;
            break;
        }
    }
    std::string row;
    for (int i = 0; i <= k && i < count; ++i) {
        const TFieldValue& v = Params()[i]->Value;
        switch (v.StorageType) {
        case stUnknown:
        case stNull:
            row += char(1);
            break;
        case stInt64:
            if (v.IntVal == 0)
                row += char(2);
            else
                EncodeInt(row, v.IntVal);
            break;
        case stDouble:
            EncodeDouble(row, v.FloatVal);
            break;
        case stBLOBStub:
            // a stub carries no bytes to store
            row += char(1);
            break;
        default: {
            int32_t size = 0;
            const void* data = GetFieldBytes(v, size);
            EncodeBytes(row, data, size, IsTextStorage(v.StorageType));
        }
        }
    }
    if (k < count - 1) row += char(0);
    FileStream->WriteBuffer(row.data(), int64_t(row.size()));
    CurRow = RowCount;
    ++RowCount;
}

void TSqtCursor::Reset() {
    TDataCursor::Reset();
    CurRow = -1;
    FileStream->Seek(0, TSeekOrigin::soBeginning);
    uint8_t buf[12];
    if (FileStream->Read(buf, 12) < 12) NotValid();
    auto le32 = [&](int at) {
        return int32_t(uint32_t(buf[at]) | uint32_t(buf[at + 1]) << 8 | uint32_t(buf[at + 2]) << 16 |
                       uint32_t(buf[at + 3]) << 24);
    };
    Header.Identifier = le32(0);
    Header.ColumnCount = le32(4);
    Header.StmtLen = le32(8);
    if (Header.Identifier != SqtIdentifier || Header.ColumnCount < 0 || Header.StmtLen < 0) NotValid();
    // Both sizes come from the file: the statement must lie inside it, and no source we read
    // has more columns than this, before either is allocated.
    if (Header.ColumnCount > kMaxColumns) NotValid(Format("%d columns", int(Header.ColumnCount)));
    if (int64_t(Header.StmtLen) * 2 > FileStream->GetSize() - FileStream->GetPosition())
        NotValid("the statement runs past the end of the file");
    std::string bytes(size_t(Header.StmtLen) * 2, '\0');
    if (!bytes.empty()) FileStream->ReadBuffer(bytes.data(), int64_t(bytes.size()));
    std::u16string stmt(size_t(Header.StmtLen), u'\0');
    for (size_t i = 0; i < stmt.size(); ++i)
        stmt[i] = char16_t(uint8_t(bytes[2 * i]) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
    CreateSQL = Utf16ToUtf8(stmt);
    SetColumnCount(Header.ColumnCount);
    FValuesSet = ColumnCount();
    if (!CreateSQL.empty()) {
        TStringList names;
        names.SetCommaText(CreateSQL);
        for (int i = 0; i < names.Count() && i < ColumnCount(); ++i) Columns()[i]->Name = names[i];
    }
}

uint64_t TSqtCursor::ReadUnsigned(int bytes) {
    uint8_t buf[8] = {};
    FileStream->ReadBuffer(buf, bytes);
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(buf[i]) << (8 * i);
    return v;
}

void TSqtCursor::ReadPayload(TFieldValue& v, int32_t n, bool utf8) {
    if (n == 0) {
        SetFieldBytes(v, nullptr, 0, false, utf8);
        return;
    }
    if (FBuffered && FBuffered->BytesAvail() >= n) {
        SetFieldBytes(v, FBuffered->BufferPos(), n, false, utf8);
        FBuffered->Skip(n);
        return;
    }
    // The length comes from the file: a value that would run past its end is refused before
    // its buffer is reserved.
    if (n > FileStream->GetSize() - FileStream->GetPosition())
        throw EReadError(Format("Stream read error: a value of row %d of %s runs past the end of the file",
                                int(CurRow + 2), SourceName()));
    ReserveFieldBytes(v, n);
    FileStream->ReadBuffer(v.Bytes.data(), n);
    v.StorageType = utf8 ? stBytesUTF8 : stBytes;
    v.Length = n;
}

bool TSqtCursor::Fetch() {
    if (FileStream->GetPosition() >= FileStream->GetSize()) return false;
    // The column values are reset as the base's Fetch resets them, but only those the last row
    // set can hold one: a row then costs its own bytes, not the table's width (a short file of
    // many columns and many empty rows would otherwise take minutes).
    for (int i = 0; i < FValuesSet && i < ColumnCount(); ++i) InitFieldValue(Columns()[i]->Value);
    FValuesSet = 0;
    // Every row of a table with columns starts with a tag byte; a table without columns has
    // empty rows, which take no bytes, so nothing may follow its statement.
    if (ColumnCount() == 0) NotValid("bytes after the statement of a table without columns");
    for (int i = 0; i < ColumnCount(); ++i) {
        uint8_t tag = 0;
        if (FileStream->Read(&tag, 1) < 1) break;
        const int low = tag & 0x0F, high = tag >> 4;
        if (low == 0) break;
        FValuesSet = i + 1;
        TFieldValue& v = Columns()[i]->Value;
        switch (low) {
        case 1:
            SetFieldNull(v);
            break;
        case 2: {
            if (high > 8) NotValid();
            uint64_t raw = ReadUnsigned(high);
            if (high > 0 && high < 8 && (raw >> (8 * high - 1)) & 1) raw |= ~uint64_t(0) << (8 * high);
            SetFieldInt64(v, int64_t(raw));
            break;
        }
        case 3:
            if (high == 4) {
                const uint32_t bits = uint32_t(ReadUnsigned(4));
                float f = 0;
                std::memcpy(&f, &bits, 4);
                SetFieldDouble(v, double(f));
            } else if (high == 8) {
                const uint64_t bits = ReadUnsigned(8);
                double d = 0;
                std::memcpy(&d, &bits, 8);
                SetFieldDouble(v, d);
            } else {
                SetFieldDouble(v, 0);
            }
            break;
        case 4:
        case 5: {
            if (high > 4) NotValid();
            const uint64_t n = ReadUnsigned(high);
            if (n > uint64_t(INT32_MAX)) NotValid();
            ReadPayload(v, int32_t(n), low == 4);
            break;
        }
        default:
            SetFieldInt64(v, (low - 5) + high);
        }
    }
    ++CurRow;
    if (RowCount < CurRow + 1) RowCount = CurRow + 1;
    return true;
}

void TSqtCursor::BufferFilling(TObject*) {
    for (const auto& c : Columns()) {
        if (c->Value.StorageType == stPointer || c->Value.StorageType == stPointerUTF8) OwnFieldBytes(c->Value);
    }
}

}  // namespace tarvik
