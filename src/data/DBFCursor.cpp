#include "data/DBFCursor.h"

#include "core/BufFileStream.h"
#include "core/DataCore.h"
#include "core/Files.h"
#include "core/USFormat.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tarvik {

namespace {

constexpr uint8_t EndOfFields = 0x0D;

// Up to the first zero byte, in the ANSI code page.
std::string FieldNameText(const char* name, size_t size) {
    return AnsiToUtf8(std::string_view(name, strnlen(name, size)));
}

uint32_t ReadBigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint64_t ReadBigEndian64(const uint8_t* p) {
    return (uint64_t(ReadBigEndian32(p)) << 32) | ReadBigEndian32(p + 4);
}

enum class TDescRead { Field, End, Short };

// One field descriptor, or the byte that ends them.
template <typename TDesc>
TDescRead ReadDescriptor(TStream& stream, TDesc& d) {
    d = TDesc{};
    if (stream.Read(&d, 1) != 1) return TDescRead::Short;
    if (static_cast<uint8_t>(d.FieldName[0]) == EndOfFields) return TDescRead::End;
    const auto rest = static_cast<int64_t>(sizeof d - 1);
    return stream.Read(reinterpret_cast<char*>(&d) + 1, rest) == rest ? TDescRead::Field : TDescRead::Short;
}

bool AllZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// The smallest number from 2 upward that, appended to name (cut to leave room when maxLen > 0),
// makes it differ from every earlier name.
std::string UniqueName(const std::string& name, const std::vector<std::string>& earlier, size_t maxLen) {
    auto taken = [&](const std::string& n) {
        return std::find(earlier.begin(), earlier.end(), n) != earlier.end();
    };
    if (!taken(name)) return name;
    for (int k = 2;; ++k) {
        const std::string suffix = std::to_string(k);
        std::string base = name;
        if (maxLen > 0 && base.size() + suffix.size() > maxLen) base.resize(maxLen - suffix.size());
        if (!taken(base + suffix)) return base + suffix;
    }
}

const TFormatSettings& PointSettings() {
    static const TFormatSettings fs = [] {
        TFormatSettings s;
        s.DecimalSeparator = '.';
        s.ThousandSeparator = 0;
        return s;
    }();
    return fs;
}

}  // namespace

TDbfCursor::TDbfCursor(const std::string& fileName, uint32_t fileMode) { OpenFile(fileName, fileMode); }

void TDbfCursor::OpenFile(const std::string& fileName, uint32_t fileMode) {
    FileName = fileName;
    FileMode = fileMode;
    FileStream = std::make_unique<TBufFileStream>(fileName, fileMode);
    if (fileMode != fmCreate) Open();
}

TDbfCursor::~TDbfCursor() {
    try {
        Close();
    } catch (...) {
        // a destructor must not throw; Close called by the owner reports the error
    }
}

void TDbfCursor::NotValid() { ThrowException("%s is not a valid DBase file", {FileName}); }

void TDbfCursor::SetColumnCount(int value) {
    TDataCursor::SetColumnCount(value);
    DbfFields.resize(static_cast<size_t>(value));
    FieldPtrs.resize(static_cast<size_t>(value));
    if (Version == TXBaseVersion::xBaseVII) Dbf7Fields.resize(static_cast<size_t>(value));
}

void TDbfCursor::SetParamCount(int value) {
    TDataCursor::SetParamCount(value);
    DbfFields.resize(static_cast<size_t>(value));
    FieldPtrs.resize(static_cast<size_t>(value));
}

void TDbfCursor::Open() {
    FStreamSize = FileStream->GetSize();
    if (FileStream->Read(&Header, sizeof Header) != sizeof Header) NotValid();
    switch (Header.VerDBF & 7) {
        case 2:
        case 5: Version = TXBaseVersion::xFoxPro; break;
        case 3: Version = Header.Language != 0 ? TXBaseVersion::xBaseIV : TXBaseVersion::xBaseIII; break;
        case 4: Version = TXBaseVersion::xBaseVII; break;
        default:
            if (Header.VerDBF == 0x30 || Header.VerDBF == 0x31)
                Version = TXBaseVersion::xFoxPro;
            else
                NotValid();
    }
    if (Header.FullHdrSize == 0 || Header.RecordSize == 0) NotValid();

    std::vector<std::string> names;
    int count = 0;
    if (Version == TXBaseVersion::xBaseVII) {
        if (Header.FullHdrSize < 68) NotValid();
        const int most = (Header.FullHdrSize - 68) / 48;
        if (FileStream->Read(&Header7Add, sizeof Header7Add) != sizeof Header7Add) NotValid();
        Dbf7Fields.resize(static_cast<size_t>(most));
        DbfFields.resize(static_cast<size_t>(most));
        for (; count < most; ++count) {
            TDbf7FieldDesc& d = Dbf7Fields[static_cast<size_t>(count)];
            const TDescRead got = ReadDescriptor(*FileStream, d);
            if (got == TDescRead::Short) NotValid();
            if (got == TDescRead::End) break;
            TDbfFieldDesc& f = DbfFields[static_cast<size_t>(count)];
            f = TDbfFieldDesc{};
            f.FieldType = d.FieldType;
            f.FieldSize = d.FieldSize;
            f.FieldPrecision = d.FieldPrecision;
            names.push_back(FieldNameText(d.FieldName, sizeof d.FieldName));
        }
        Dbf7Fields.resize(static_cast<size_t>(count));
    } else {
        const int most = std::max(0, (Header.FullHdrSize - 32) / 32);
        DbfFields.resize(static_cast<size_t>(most));
        for (; count < most; ++count) {
            TDbfFieldDesc& d = DbfFields[static_cast<size_t>(count)];
            const TDescRead got = ReadDescriptor(*FileStream, d);
            if (got == TDescRead::Short) NotValid();
            if (got == TDescRead::End) break;
            names.push_back(FieldNameText(d.FieldName, sizeof d.FieldName));
        }
    }
    DbfFields.resize(static_cast<size_t>(count));
    std::vector<TDbfFieldDesc> fields = DbfFields;
    SetColumnCount(count);
    DbfFields = fields;

    // A damaged header whose fields do not fit the record is refused rather than read past.
    size_t width = 1;
    for (const TDbfFieldDesc& d : DbfFields) width += d.FieldSize;
    if (width > Header.RecordSize) NotValid();

    std::vector<std::string> used;
    for (int i = 0; i < count; ++i) {
        TDataColumn& col = *Columns()[i];
        const TDbfFieldDesc& d = DbfFields[static_cast<size_t>(i)];
        col.Name = UniqueName(names[static_cast<size_t>(i)], used, 0);
        used.push_back(col.Name);
        const int w = d.FieldSize;
        switch (d.FieldType) {
            case '+':
            case 'I': col.ColumnType = ctInteger; col.DeclaredType = "INTEGER"; break;
            case '@': col.ColumnType = ctDateTime; col.DeclaredType = "TIMESTAMP"; break;
            case 'B':
            case 'M': col.ColumnType = ctBLOB; col.DeclaredType = "BLOB"; break;
            case 'C':
                col.ColumnType = ctText;
                col.MaxLength = w;
                col.DeclaredType = "CHAR(" + std::to_string(w) + ")";
                break;
            case 'D':
            case 'T': col.ColumnType = ctDateTime; col.DeclaredType = "DATETIME"; break;
            case 'F':
            case 'O': col.ColumnType = ctFloat; col.DeclaredType = "FLOAT"; break;
            case 'L': col.ColumnType = ctBoolean; col.DeclaredType = "BOOLEAN"; break;
            case 'N':
                if (d.FieldPrecision > 0) {
                    col.ColumnType = ctFloat;
                    col.DeclaredType = "NUMERIC(" + std::to_string(w) + "," +
                                       std::to_string(d.FieldPrecision) + ")";
                } else {
                    col.ColumnType = ctInteger;
                    col.DeclaredType = "INTEGER";
                }
                break;
            default: col.ColumnType = ctUnknown; col.DeclaredType = std::string(1, d.FieldType);
        }
    }
    RowCount = Header.RecordCount;
    AllocRecBuf();
    Reset();
}

void TDbfCursor::AllocRecBuf() {
    size_t total = 1;
    for (const TDbfFieldDesc& d : DbfFields) total += d.FieldSize;
    RecBuf.assign(std::max<size_t>(total, Header.RecordSize), ' ');
    FieldPtrs.resize(DbfFields.size());
    uint32_t at = 1;
    for (size_t i = 0; i < DbfFields.size(); ++i) {
        FieldPtrs[i] = at;
        at += DbfFields[i].FieldSize;
    }
    Decoded.assign(DbfFields.size(), false);
}

void TDbfCursor::Reset() {
    TDataCursor::Reset();
    CurRow = -1;
    if (FileStream) FileStream->Seek(Header.FullHdrSize, TSeekOrigin::soBeginning);
}

bool TDbfCursor::Fetch() {
    TDataCursor::Fetch();
    std::fill(Decoded.begin(), Decoded.end(), false);
    const int64_t size = Header.RecordSize;
    if (FileStream && CurRow < RowCount - 1 &&
        FileStream->Read(RecBuf.data(), size) == size) {
        ++CurRow;
        RowCount = std::max(RowCount, CurRow + 1);
        return true;
    }
    Done = true;
    return false;
}

bool TDbfCursor::FetchRow(int64_t row) {
    if (row < 0 || row >= RowCount || row == CurRow || !FileStream) return false;
    TDataCursor::Fetch();
    std::fill(Decoded.begin(), Decoded.end(), false);
    const int64_t size = Header.RecordSize;
    FileStream->Seek(Header.FullHdrSize + row * size, TSeekOrigin::soBeginning);
    if (FileStream->Read(RecBuf.data(), size) != size) return false;
    CurRow = row;
    return true;
}

PFieldValue TDbfCursor::GetValue(int fieldIndex) {
    TDataColumn& col = *Columns()[fieldIndex];
    TFieldValue& v = col.Value;
    const auto i = static_cast<size_t>(fieldIndex);
    if (i >= Decoded.size() || Decoded[i]) return &v;
    Decoded[i] = true;
    const TDbfFieldDesc& d = DbfFields[i];
    const uint8_t* p = RecBuf.data() + FieldPtrs[i];
    const size_t w = d.FieldSize;
    const bool fox = Version == TXBaseVersion::xFoxPro;
    const char t = d.FieldType;
    if ((t == '+' || t == 'I') && !fox) {
        if (w < 4 || AllZero(p, 4)) {
            SetFieldNull(v);
        } else {
            SetFieldInt64(v, static_cast<int32_t>(ReadBigEndian32(p) ^ 0x80000000u));
        }
        return &v;
    }
    if (t == 'O') {
        if (w < 8 || AllZero(p, 8)) {
            SetFieldNull(v);
            return &v;
        }
        uint64_t bits = ReadBigEndian64(p);
        bits = (bits & 0x8000000000000000ull) ? bits & 0x7FFFFFFFFFFFFFFFull : ~bits;
        double f = 0;
        std::memcpy(&f, &bits, sizeof f);
        SetFieldDouble(v, f);
        return &v;
    }
    if (fox && (t == '+' || t == 'I' || t == 'B')) {
        // The published FoxPro layout: integers and doubles least significant byte first.
        if (t == 'B' && w >= 8) {
            double f = 0;
            std::memcpy(&f, p, sizeof f);
            SetFieldDouble(v, f);
        } else if (w >= 4) {
            int32_t n = 0;
            std::memcpy(&n, p, sizeof n);
            SetFieldInt64(v, n);
        }
        return &v;
    }
    if (t == '@' || t == 'M' || t == 'T' || t == 'Y') return &v;

    size_t b = 0, e = w;
    while (e > b && p[e - 1] == ' ') --e;
    if (t != 'C')
        while (b < e && p[b] == ' ') ++b;
    if (b == e) {
        SetFieldNull(v);
        return &v;
    }
    const std::string_view text(reinterpret_cast<const char*>(p + b), e - b);
    // Common writers mark a null number with asterisks, a null date with zeros and a null
    // logical with '?'; read as numbers they would turn into 0 or a date before our era.
    const bool nullMark =
        ((t == 'N' || t == 'F') && text.find_first_not_of('*') == std::string_view::npos) ||
        (t == 'D' && text.find_first_not_of('0') == std::string_view::npos) ||
        (t == 'L' && text == "?");
    if (nullMark) {
        SetFieldNull(v);
        return &v;
    }
    int64_t n = 0;
    switch (col.ColumnType) {
        case ctInteger: SetFieldInt64(v, TryParseWholeInt64(text, n) ? n : 0); break;
        case ctFloat: {
            double f = 0;
            SetFieldDouble(v, TryStrToFloat(text, f, PointSettings()) ? f : 0);
            break;
        }
        case ctText:
            if (Encoding == TDbfEncoding::deUTF8)
                SetFieldText(v, text.substr(0, strnlen(text.data(), text.size())));
            else
                SetFieldText(v, BytesToText(text.data(), static_cast<int32_t>(text.size())));
            break;
        case ctBoolean: SetFieldInt64(v, text[0] == 'T' || text[0] == 't' ? 1 : 0); break;
        case ctDateTime:
            if (t == 'D') {
                if (!TryParseWholeInt64(text, n)) n = 0;
                SetFieldDouble(v, EncodeJulianDay(static_cast<int>(n / 10000),
                                                  static_cast<int>((n / 100) % 100),
                                                  static_cast<int>(n % 100)));
            }
            break;
        default: break;
    }
    return &v;
}

void TDbfCursor::AssignParams(const TDataCursor& cursor) {
    TDataCursor::AssignParams(cursor);
    MakeDbfFields();
}

void TDbfCursor::MakeDbfFields() {
    const int n = ParamCount();
    DbfFields.assign(static_cast<size_t>(n), TDbfFieldDesc{});
    std::vector<std::string> used;
    for (int i = 0; i < n; ++i) {
        TDataColumn& p = *Params()[i];
        std::string name = p.Name.size() > 10 ? p.Name.substr(0, 10) : p.Name;
        name = UniqueName(name, used, 10);
        p.Name = name;
        used.push_back(name);
        TDbfFieldDesc& d = DbfFields[static_cast<size_t>(i)];
        const std::string ansi = Utf8ToAnsi(name).substr(0, 10);
        std::memcpy(d.FieldName, ansi.data(), ansi.size());
        const int len = p.MaxLength;
        switch (p.ColumnType) {
            case ctInteger:
                d.FieldType = 'N';
                d.FieldSize = static_cast<uint8_t>(len >= 1 && len <= 8 ? len : 9);
                break;
            case ctFloat:
                d.FieldType = 'N';
                d.FieldSize = static_cast<uint8_t>(len >= 1 && len <= 17 ? len : 18);
                d.FieldPrecision = static_cast<uint8_t>(p.Precision >= 1 && p.Precision <= 7 ? p.Precision : 8);
                break;
            case ctBoolean: d.FieldType = 'L'; d.FieldSize = 1; break;
            case ctDateTime: d.FieldType = 'D'; d.FieldSize = 8; break;
            case ctGeometry: break;
            default:
                d.FieldType = 'C';
                d.FieldSize = static_cast<uint8_t>(len >= 1 && len <= 253 ? len : 254);
        }
    }
}

void TDbfCursor::NewFile(const std::string& fileName) {
    Close();
    FileName = fileName;
    FileMode = fmCreate;
    FileStream = std::make_unique<TBufFileStream>(fileName, fmCreate);
    New();
}

void TDbfCursor::New() {
    if (ParamCount() == 0 && ColumnCount() > 0) TDataCursor::AssignParams(*this);
    RowCount = 0;
    MakeDbfFields();
    TARVIK_ASSERT(Version != TXBaseVersion::xBaseVII, "DBFCursor", "DBase 7 is not supported");
    TARVIK_ASSERT(Version != TXBaseVersion::xFoxPro, "DBFCursor", "FoxPro is not supported");
    Header = TDbfHeader{};
    Header.VerDBF = 3;
    FileStream->Seek(0, TSeekOrigin::soBeginning);
    FileStream->Write(&Header, sizeof Header);
    for (const TDbfFieldDesc& d : DbfFields) FileStream->Write(&d, sizeof d);
    FileStream->Write(&EndOfFields, 1);
    size_t size = 1;
    for (const TDbfFieldDesc& d : DbfFields) size += d.FieldSize;
    Header.RecordSize = static_cast<uint16_t>(size);
    Header.FullHdrSize = static_cast<uint16_t>(32 * ParamCount() + 33);
    AllocRecBuf();
}

void TDbfCursor::SetValue(int fieldIndex, const TFieldValue* value, bool copy) {
    TDataCursor::SetValue(fieldIndex, value, copy);
    const TDataColumn& param = *Params()[fieldIndex];
    const TFieldValue& v = param.Value;
    const TDbfFieldDesc& d = DbfFields[static_cast<size_t>(fieldIndex)];
    uint8_t* p = RecBuf.data() + FieldPtrs[static_cast<size_t>(fieldIndex)];
    const size_t w = d.FieldSize;
    auto put = [&](std::string_view text, bool right) {
        if (text.size() > w) text = text.substr(0, w);
        std::memset(p, ' ', w);
        std::memcpy(p + (right ? w - text.size() : 0), text.data(), text.size());
    };
    if (v.StorageType == stNull || v.StorageType == stUnknown) {
        std::memset(p, ' ', w);
        return;
    }
    int32_t len = 0;
    const bool bytes = IsFieldBytesKind(v.StorageType) || IsFieldTextKind(v.StorageType);
    switch (d.FieldType) {
        case 'C':
        case 'N': {
            const bool right = d.FieldType == 'N';
            if (v.StorageType == stInt64) {
                const std::string text = std::to_string(v.IntVal);
                if (text.size() > w) {
                    throw EDBFOverflow(FormatV("Numeric overflow writing to DBF field %s, value %d",
                                               {param.Name, v.IntVal}),
                                       fieldIndex);
                }
                put(text, right);
            } else if (v.StorageType == stDouble) {
                put(USFloatToStr(v.FloatVal), right);
            } else if (bytes) {
                const void* b = GetFieldBytes(v, len);
                put(std::string_view(static_cast<const char*>(b), static_cast<size_t>(len)), false);
            }
            break;
        }
        case 'D':
            if (v.StorageType == stInt64 || v.StorageType == stDouble) {
                const double jd = v.StorageType == stInt64 ? static_cast<double>(v.IntVal) : v.FloatVal;
                if (jd == 0) {
                    std::memset(p, ' ', w);
                } else {
                    int y = 0, m = 0, day = 0;
                    DecodeJulianDay(jd, y, m, day);
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "%08d", y * 10000 + m * 100 + day);
                    put(buf, false);
                }
            } else if (bytes) {
                const void* b = GetFieldBytes(v, len);
                put(std::string_view(static_cast<const char*>(b), static_cast<size_t>(len)), false);
            }
            break;
        case 'L': put(v.IntVal > 0 ? "T" : "F", false); break;
        default:
            AssertionFailed("DBFCursor",
                            ("Writing to DBF type " + std::string(1, d.FieldType) + " not implemented").c_str());
    }
}

void TDbfCursor::Append() {
    FileStream->Write(RecBuf.data(), Header.RecordSize);
    CurRow = RowCount;
    ++RowCount;
}

void TDbfCursor::Close() {
    if (!FileStream) return;
    if (FileMode == fmCreate) {
        Header.RecordCount = static_cast<uint32_t>(RowCount);
        int y = 0, m = 0, d = 0;
        DecodeDate(Now(), y, m, d);
        Header.Year = static_cast<uint8_t>(y - 1900);  // dBase counts years from 1900
        Header.Month = static_cast<uint8_t>(m);
        Header.Day = static_cast<uint8_t>(d);
        // The buffered writer only appends: the header is rewritten through a plain stream.
        if (auto* buf = dynamic_cast<TBufFileStream*>(FileStream.get())) buf->Flush();
        FileStream.reset();
        TFileStream header(FileName, fmOpenWrite);
        header.Seek(0, TSeekOrigin::soBeginning);
        header.Write(&Header, sizeof Header);
        return;
    }
    FileStream.reset();
}

void TDbfCursor::Repack(int overflowCol) {
    Close();
    const std::string oldName =
        std::filesystem::path(FileName).replace_extension(".dbf.old").string();
    files::CopyOrMoveFile(FileName, oldName, true, true);
    {
        TDbfCursor old(oldName, fmOpenRead);
        // our own writer wrote the text as UTF-8
        old.Encoding = TDbfEncoding::deUTF8;
        if (overflowCol >= 0) {
            TDataColumn& p = *Params()[overflowCol];
            p.ColumnType = ctText;
            p.MaxLength = 19;
        }
        FileMode = fmCreate;
        FileStream = std::make_unique<TBufFileStream>(FileName, fmCreate);
        New();
        CopyFrom(old);
    }
    files::DeleteFileRetry(oldName, true);
}

}  // namespace tarvik
