/*
 * Reads dBase and FoxPro tables record by record and writes dBase tables, one fixed-width record
 * buffer serving both directions. For reading, Open parses the header, settles the text encoding
 * and names the columns; Fetch or FetchRow then loads RecBuf, and GetValue decodes a field when it
 * is first asked for. For writing, the params become field descriptors, New writes a provisional
 * header, SetValue encodes into RecBuf, Append writes the buffer out, and Close puts the final
 * header in place. A value too wide for its field raises EDBFOverflow, after which Repack can
 * rewrite the file with a wider field. DbfFields, FieldPtrs and RecBuf describe one record layout
 * and have to change together.
 */
#include "data/DBFCursor.h"

#include "core/BufFileStream.h"
#include "core/DataCore.h"
#include "core/Files.h"
#include "data/DbfCodePages.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

namespace {

// New and Repack write this through its address as a single byte, so its type has to stay one byte
// wide.
constexpr uint8_t EndOfFields = 0x0D;
// Stands in the first byte of a record; a live record has a blank there, which is why field
// offsets start at 1.
constexpr uint8_t DeletedFlag = '*';
// The widest field a descriptor can hold (its width is one byte; dBase keeps 255 for itself),
// and the widest whole number: "-9223372036854775808".
constexpr int MaxFieldWidth = 254;
constexpr int MaxWholeWidth = 20;

// Up to the first zero byte, as stored.
std::string RawName(const char* name, size_t size) { return std::string(name, strnlen(name, size)); }

// The bytes 80 00 00 05 give 0x80000005 whatever the byte order of the machine.
uint32_t ReadBigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint64_t ReadBigEndian64(const uint8_t* p) {
    return (uint64_t(ReadBigEndian32(p)) << 32) | ReadBigEndian32(p + 4);
}

// End means the terminator byte was met; Short means the stream ran out inside the descriptor
// list, which Open refuses.
enum class TDescRead { Field, End, Short };

// One field descriptor, or the byte that ends them.
template <typename TDesc>
TDescRead ReadDescriptor(TStream& stream, TDesc& d) {
    // The first byte is read alone because the terminator is a single byte and a whole descriptor
    // need not follow it. This relies on FieldName being the first member of TDesc and on the
    // struct having the exact layout of the file.
    d = TDesc{};
    if (stream.Read(&d, 1) != 1) return TDescRead::Short;
    if (static_cast<uint8_t>(d.FieldName[0]) == EndOfFields) return TDescRead::End;
    const auto rest = static_cast<int64_t>(sizeof d - 1);
    return stream.Read(reinterpret_cast<char*>(&d) + 1, rest) == rest ? TDescRead::Field : TDescRead::Short;
}

// Serves as the null test of binary fields. It is true for n = 0, so callers check the field's
// width first.
bool AllZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// The first bytes of a UTF-8 text that fit in max bytes without cutting a character.
size_t Utf8Cut(std::string_view text, size_t max) {
    // Returning here also keeps text[n] below within the text.
    if (text.size() <= max) return text.size();
    // text[n] is the first byte that would be dropped; while it continues a character, the cut
    // moves back to that character's lead byte. With max 2, the bytes 61 C3 A9 are cut to 1,
    // because A9 belongs to C3.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// The smallest number from 2 upward that, appended to name (cut to leave room when maxLen > 0),
// makes it differ from every earlier name. Case is ignored: the tables a file is imported into
// take column names without regard to case.
std::string UniqueName(const std::string& name, const std::vector<std::string>& earlier, size_t maxLen) {
    // Compares without regard to case, so "Name" and "NAME" count as the same.
    auto taken = [&](const std::string& n) {
        return std::any_of(earlier.begin(), earlier.end(), [&](const std::string& e) { return SameText(e, n); });
    };
    if (!taken(name)) return name;
    for (int k = 2;; ++k) {
        // With maxLen 10 and "CUSTOMERID" taken, the first try is "CUSTOMERI2" and the ninth
        // "CUSTOMER10". The loop ends because the list of earlier names is finite and every number
        // gives another candidate.
        const std::string suffix = std::to_string(k);
        std::string base = name;
        if (maxLen > 0 && base.size() + suffix.size() > maxLen) base.resize(Utf8Cut(base, maxLen - suffix.size()));
        if (!taken(base + suffix)) return base + suffix;
    }
}

// A number as dBase stores it: blanks around, an optional sign (also '+'), digits with '.',
// an optional exponent. Infinities and NaN are no numbers here.
bool ParseNumber(std::string_view text, double& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // from_chars accepts a minus sign but no plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // The check of the first character keeps out "inf" and "nan", which from_chars would accept.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '-' ||
                          text.front() == '.'))
        return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up, so "12abc" fails. The finite test catches "-inf", which
    // gets past the first-character check by its sign.
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(value);
}

// Strips no blanks, so callers trim first. It fails for "12.0" and for numbers beyond 64 bits,
// which callers then give to ParseNumber. On failure value may already hold the leading digits, so
// it must not be used.
bool ParseWhole(std::string_view text, int64_t& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || (text.front() == '-' && text.size() == 1)) return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The shortest text that reads back as the same double.
std::string ShortestText(double v) {
    // The longest shortest form of a double has 24 characters, so the conversion cannot run out of
    // room and its error code is not looked at.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool ValidDate(int y, int m, int d) {
    // February stands at 28 here; the leap day is added in the comparison below, so 1900 gets 28
    // days and 2000 gets 29.
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

// If opening raises, the destructor does not run; the stream is then released by the member that
// owns it.
TDbfCursor::TDbfCursor(const std::string& fileName, uint32_t fileMode) { OpenFile(fileName, fileMode); }

// An existing file is parsed at once. A file being created stays without a header until New is
// called, because its fields come from params that are set later. FileName is set first since the
// error messages and the path of the .cpg file are built from it.
void TDbfCursor::OpenFile(const std::string& fileName, uint32_t fileMode) {
    FileName = fileName;
    FileMode = fileMode;
    FileStream = std::make_unique<TBufFileStream>(fileName, fileMode);
    if (fileMode == fmCreate)
        Encoding = TDbfEncoding::deUTF8;  // what a writer writes unless told otherwise
    else
        Open();
}

TDbfCursor::~TDbfCursor() {
    try {
        // For a file being written this still puts the final header in place, but a failure goes
        // unnoticed here. A writer that has to know calls Close itself.
        Close();
    } catch (...) {
        // a destructor must not throw; Close called by the owner reports the error
    }
}

// Must not return: Open goes on after each call as if the check had passed.
void TDbfCursor::NotValid() { ThrowException("%s is not a valid DBase file", {FileName}); }

// Keeps the descriptor arrays as long as the column list. Version has to be set before the call,
// since it decides whether Dbf7Fields is resized too.
void TDbfCursor::SetColumnCount(int value) {
    TDataCursor::SetColumnCount(value);
    DbfFields.resize(static_cast<size_t>(value));
    FieldPtrs.resize(static_cast<size_t>(value));
    if (Version == TXBaseVersion::xBaseVII) Dbf7Fields.resize(static_cast<size_t>(value));
}

// The same DbfFields and FieldPtrs describe the columns when reading and the params when writing,
// so one cursor works in one direction at a time.
void TDbfCursor::SetParamCount(int value) {
    TDataCursor::SetParamCount(value);
    DbfFields.resize(static_cast<size_t>(value));
    FieldPtrs.resize(static_cast<size_t>(value));
}

// An index out of range, negative ones included, raises std::out_of_range.
int TDbfCursor::FieldWidth(int index) const { return DbfFields.at(static_cast<size_t>(index)).FieldSize; }

// Beyond MaxWarnings only the number of further warnings is kept, so that a badly damaged file
// cannot fill memory with messages.
void TDbfCursor::Warn(std::string message) {
    if (FWarnings.size() < MaxWarnings)
        FWarnings.push_back(std::move(message));
    else
        ++MoreWarnings;
}

// Hands the list over and leaves it empty, so later warnings are stored again up to the limit.
// MoreWarnings keeps its count.
std::vector<std::string> TDbfCursor::TakeWarnings() {
    std::vector<std::string> taken;
    taken.swap(FWarnings);
    return taken;
}

// For the reading side, where Columns and RecordNumber describe the current record. The writing
// methods build their own prefix from the params and RowCount + 1.
void TDbfCursor::FieldWarning(int fieldIndex, const std::string& what) {
    Warn(FileName + ", record " + std::to_string(RecordNumber()) + ", field " +
         Columns()[fieldIndex]->Name + ": " + what);
}

void TDbfCursor::Open() {
    // TextLooksUtf8 uses the size to limit its scan to records the file really holds.
    FStreamSize = FileStream->GetSize();
    if (FileStream->Read(&Header, sizeof Header) != sizeof Header) NotValid();
    // The low three bits carry the version and the bits above them are ignored here, so 0x83
    // counts as 3. 0x30 and 0x31 have 0 and 1 in those bits, match no case and are therefore
    // compared whole in the default branch.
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
    // A record size of zero would also make TextLooksUtf8 divide by zero.
    if (Header.FullHdrSize == 0 || Header.RecordSize == 0) NotValid();

    RawNames.clear();
    int count = 0;
    if (Version == TXBaseVersion::xBaseVII) {
        if (Header.FullHdrSize < 68) NotValid();
        // The bound comes from the header size, so a missing terminator cannot make the loop run
        // on into the records. A header of 165 bytes gives (165 - 68) / 48 = 2 fields.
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
            // The common descriptor is filled from the longer one so that the rest of the class
            // needs only DbfFields. The name is not copied over; it goes to RawNames.
            f = TDbfFieldDesc{};
            f.FieldType = d.FieldType;
            f.FieldSize = d.FieldSize;
            f.FieldPrecision = d.FieldPrecision;
            RawNames.push_back(RawName(d.FieldName, sizeof d.FieldName));
        }
        Dbf7Fields.resize(static_cast<size_t>(count));
    } else {
        // A header of 129 bytes gives (129 - 32) / 32 = 3 fields. When all of them are present the
        // loop ends by count and leaves the terminator unread, which does no harm because the
        // records are reached by seeking.
        const int most = std::max(0, (Header.FullHdrSize - 32) / 32);
        DbfFields.resize(static_cast<size_t>(most));
        for (; count < most; ++count) {
            TDbfFieldDesc& d = DbfFields[static_cast<size_t>(count)];
            const TDescRead got = ReadDescriptor(*FileStream, d);
            if (got == TDescRead::Short) NotValid();
            if (got == TDescRead::End) break;
            RawNames.push_back(RawName(d.FieldName, sizeof d.FieldName));
        }
    }
    // The arrays were sized for the most the header could hold; count is what was found before the
    // terminator.
    DbfFields.resize(static_cast<size_t>(count));
    // SetColumnCount resizes DbfFields, so the descriptors just read are kept aside and put back
    // after it.
    std::vector<TDbfFieldDesc> fields = DbfFields;
    SetColumnCount(count);
    DbfFields = fields;

    // A damaged header whose fields do not fit the record is refused rather than read past.
    size_t width = 1;
    // The sum starts at 1 for the deletion flag: fields of 10 and 8 bytes need a record of 19. A
    // record longer than the sum is accepted, and its extra bytes belong to no field.
    for (const TDbfFieldDesc& d : DbfFields) width += d.FieldSize;
    if (width > Header.RecordSize) NotValid();

    // The order matters: the bytes are tested for UTF-8 only when neither a .cpg file nor the
    // language driver names a code page, and NameColumns comes last because TextCodePage caches
    // the page it picks from these results.
    ReadDeclaredCodePage();
    FTextIsUtf8 = CpgCodePage.empty() && DriverCodePage.empty() && TextLooksUtf8();
    NameColumns();
    for (int i = 0; i < count; ++i) {
        TDataColumn& col = *Columns()[i];
        const TDbfFieldDesc& d = DbfFields[static_cast<size_t>(i)];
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
                // The width travels in the declared type, so that a table the file is imported
                // into writes the same field again. Whole numbers of 19 digits and more may
                // exceed 64 bits and are kept as floats.
                col.MaxLength = w;
                // Width 8 with 2 decimals becomes NUMERIC(8,2) and a float column; width 5 without
                // decimals becomes INTEGER(5). Up to 18 digits always fit in 64 bits, which puts
                // the limit at 19.
                col.Precision = d.FieldPrecision;
                if (d.FieldPrecision > 0 || w >= 19) {
                    col.ColumnType = ctFloat;
                    col.DeclaredType = "NUMERIC(" + std::to_string(w) + "," + std::to_string(d.FieldPrecision) + ")";
                } else {
                    col.ColumnType = ctInteger;
                    col.DeclaredType = "INTEGER(" + std::to_string(w) + ")";
                }
                break;
            default: col.ColumnType = ctUnknown; col.DeclaredType = std::string(1, d.FieldType);
        }
    }
    // This is the header's claim; ReadNextRecord ends earlier, with a warning, when the file is
    // shorter.
    RowCount = Header.RecordCount;
    // GetValue relies on the offsets and flags set up here, and Reset then moves the stream from
    // the descriptors to the first record.
    AllocRecBuf();
    Reset();
}

// Fills CpgCodePage and DriverCodePage, each left empty when nothing usable is declared. Both are
// kept because TextCodePage ranks them differently against Encoding.
void TDbfCursor::ReadDeclaredCodePage() {
    CpgCodePage.clear();
    DriverCodePage = CodePageOfLanguageDriver(Header.Language);
    if (!DriverCodePage.empty() && !TCodePage::Find(DriverCodePage)) {
        Warn(FormatV("%s: the language driver %d names code page %s, which cannot be read here; its text is read "
                     "as Windows-1252",
                     {FileName, int64_t(Header.Language), DriverCodePage}));
        DriverCodePage.clear();
    }
    std::filesystem::path cpg(FileName);
    // Both spellings are tried because file names can be case-sensitive. The first file that opens
    // decides, even when its content turns out to be of no use.
    for (const char* ext : {".cpg", ".CPG"}) {
        cpg.replace_extension(ext);
        std::ifstream in(cpg, std::ios::binary);
        if (!in) continue;
        char text[256] = {};
        // One byte fewer than the array is read, and gcount gives the real length, so a short file
        // is taken as it is.
        in.read(text, sizeof text - 1);
        const std::string name = CodePageOfCpg(std::string_view(text, static_cast<size_t>(in.gcount())));
        if (name.empty()) break;
        if (TCodePage::Find(name)) {
            CpgCodePage = name;
        } else {
            Warn(FormatV("%s names code page %s, which cannot be read here", {cpg.string(), name}));
        }
        break;
    }
}

// True only when some text goes beyond ASCII and everything looked at is valid UTF-8. A plain
// ASCII file gives false, which does no harm because ASCII reads the same in Windows-1252.
bool TDbfCursor::TextLooksUtf8() {
    bool beyondAscii = false;
    // A writer that cut a text at the field's width may have cut its last character.
    auto valid = [&](std::string_view text, bool field) {
        // The width is noted before the padding is stripped; comparing the two lengths afterwards
        // tells whether the text fills its field.
        const size_t width = text.size();
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
        // Only a text that fills its field can have been cut.
        const bool full = field && text.size() == width;
        if (text.empty()) return true;
        if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return true;
        beyondAscii = true;
        if (IsValidUtf8(text)) return true;
        if (!full) return false;
        // Steps back over continuation bytes to the lead byte of the last character and accepts
        // the text if everything before that byte is valid. In a field of four bytes, "ab" E2 82
        // leaves cut at 3, finds the lead byte E2 and checks "ab".
        size_t cut = text.size();
        while (cut > 0 && cut + 4 > text.size() && (static_cast<unsigned char>(text[cut - 1]) & 0xC0) == 0x80) --cut;
        return cut > 0 && static_cast<unsigned char>(text[cut - 1]) >= 0xC0 && IsValidUtf8(text.substr(0, cut - 1));
    };
    // The names come first: they cost no reading, and one invalid name settles the matter. A
    // broken last character is not excused in them.
    for (const std::string& name : RawNames)
        if (!valid(name, false)) return false;
    std::vector<std::pair<size_t, size_t>> texts;  // offset in the record and width
    // Offsets start behind the deletion flag and advance over every field, though only character
    // fields are collected.
    size_t offset = 1;
    for (const TDbfFieldDesc& d : DbfFields) {
        if (d.FieldType == 'C') texts.emplace_back(offset, d.FieldSize);
        offset += d.FieldSize;
    }
    // Without character fields the names alone decide, and the records need not be read.
    if (texts.empty()) return beyondAscii;
    const size_t recordSize = Header.RecordSize;
    const int64_t start = Header.FullHdrSize;
    // Only whole records count. With a header of 129 bytes, records of 20 and a file of 1129 bytes
    // this is 50, even when the header lists 80.
    const int64_t available = std::max<int64_t>(0, FStreamSize - start) / static_cast<int64_t>(recordSize);
    const int64_t records = std::min<int64_t>(Header.RecordCount, available);
    // Whole records a block at a time; the position is set back for the reading that follows.
    const int64_t perBlock = std::max<int64_t>(1, (1 << 20) / static_cast<int64_t>(recordSize));
    std::vector<char> block;
    bool result = true;
    FileStream->Seek(start, TSeekOrigin::soBeginning);
    for (int64_t done = 0; done < records && result;) {
        const int64_t n = std::min(perBlock, records - done);
        block.resize(static_cast<size_t>(n) * recordSize);
        // A short read ends the scan, and the answer rests on the records seen until then.
        if (FileStream->Read(block.data(), static_cast<int64_t>(block.size())) != static_cast<int64_t>(block.size())) break;
        for (int64_t r = 0; r < n && result; ++r) {
            const char* record = block.data() + static_cast<size_t>(r) * recordSize;
            for (const auto& [at, width] : texts)
                if (!valid(std::string_view(record + at, width), true)) {
                    result = false;
                    break;
                }
        }
        done += n;
    }
    return result && beyondAscii;
}

// Picks the page in a fixed order: the .cpg file, an Encoding set to UTF-8, the language driver,
// the UTF-8 test, then Windows-1252. The result is cached and picked again only when Encoding
// changes or FTextPage is reset, so code that changes one of the other inputs has to reset it. Do
// not hold the reference across such a change.
const TCodePage& TDbfCursor::TextCodePage() {
    if (!FTextPage || FPageEncoding != Encoding) {
        FPageEncoding = Encoding;
        const std::string& name = !CpgCodePage.empty()                 ? CpgCodePage
                                  : Encoding == TDbfEncoding::deUTF8 ? std::string("UTF-8")
                                  : !DriverCodePage.empty()          ? DriverCodePage
                                  : FTextIsUtf8                      ? std::string("UTF-8")
                                                                     : std::string("CP1252");
        FTextPage = TCodePage::Find(name);
        if (!FTextPage) FTextPage = TCodePage::Find("CP1252");
    }
    return *FTextPage;
}

// Works from the stored bytes in RawNames, so it can run again after a change of encoding without
// decoding a name twice.
void TDbfCursor::NameColumns() {
    const TCodePage& page = TextCodePage();
    std::vector<std::string> used;
    // Listed as if it were an earlier column, so a field of the same name gets a number: with "ID"
    // reserved, a field "ID" becomes "ID2".
    if (!ReservedName.empty()) used.push_back(ReservedName);
    for (size_t i = 0; i < RawNames.size() && i < size_t(ColumnCount()); ++i) {
        TDataColumn& col = *Columns()[static_cast<int>(i)];
        col.Name = UniqueName(page.ToUtf8(RawNames[i]), used, 0);
        used.push_back(col.Name);
    }
}

// Best called before rows are read: fields of the current record that are already decoded keep
// their text until another record is loaded.
void TDbfCursor::SetEncoding(TDbfEncoding encoding) {
    Encoding = encoding;
    // A file being created has no stored names to decode again; its names come from the params.
    if (FileMode != fmCreate && !RawNames.empty()) NameColumns();
}

// Rebuilds everything that depends on the record layout. Header.RecordSize has to be set before
// the call, because the buffer must hold a whole record even when it is longer than its fields.
void TDbfCursor::AllocRecBuf() {
    size_t total = 1;
    for (const TDbfFieldDesc& d : DbfFields) total += d.FieldSize;
    // Filling with blanks also marks the record as live, since its first byte is the deletion
    // flag.
    RecBuf.assign(std::max<size_t>(total, Header.RecordSize), ' ');
    FieldPtrs.resize(DbfFields.size());
    // Fields of 10 and 8 bytes start at 1 and 11.
    uint32_t at = 1;
    for (size_t i = 0; i < DbfFields.size(); ++i) {
        FieldPtrs[i] = at;
        at += DbfFields[i].FieldSize;
    }
    Decoded.assign(DbfFields.size(), false);
}

// Goes back to before the first record. The buffer keeps its old content until the next fetch.
void TDbfCursor::Reset() {
    TDataCursor::Reset();
    CurRow = -1;
    if (FileStream) FileStream->Seek(Header.FullHdrSize, TSeekOrigin::soBeginning);
}

// Reads the record at the stream's position, deleted or not, and leaves it to Fetch to skip.
// CurRow counts deleted records too, so it is always the physical position in the file.
TDbfCursor::TRecordRead TDbfCursor::ReadNextRecord() {
    TDataCursor::Fetch();
    // Values decoded from the previous record must not pass for those of the new one.
    std::fill(Decoded.begin(), Decoded.end(), false);
    const int64_t size = Header.RecordSize;
    // With RowCount 3 the last record is row 2, so nothing is read once CurRow has reached it.
    if (!FileStream || CurRow >= RowCount - 1) return TRecordRead::End;
    if (FileStream->Read(RecBuf.data(), size) != size) {
        // Warned about once per cursor, so that reading the rows again does not repeat the
        // message.
        if (!FShortWarned) {
            FShortWarned = true;
            Warn(FormatV("%s ends after record %d of the %d its header lists; the records after it are missing",
                         {FileName, CurRow + 1, RowCount}));
        }
        return TRecordRead::End;
    }
    ++CurRow;
    return RecBuf[0] == DeletedFlag ? TRecordRead::Deleted : TRecordRead::Live;
}

bool TDbfCursor::Fetch() {
    for (;;) {
        switch (ReadNextRecord()) {
            case TRecordRead::Live: return true;
            case TRecordRead::Deleted: continue;  // not part of the table
            case TRecordRead::End: Done = true; return false;
        }
    }
}

// Jumps to a physical row by its 0-based number. A deleted row gives false although it has been
// loaded and is then the current one.
bool TDbfCursor::FetchRow(int64_t row) {
    if (row < 0 || row >= RowCount || row == CurRow || !FileStream) return false;
    TDataCursor::Fetch();
    std::fill(Decoded.begin(), Decoded.end(), false);
    const int64_t size = Header.RecordSize;
    // With a header of 129 bytes and records of 20, row 3 starts at 129 + 60 = 189. After the read
    // the stream stands at the next record, so Fetch continues from there.
    FileStream->Seek(Header.FullHdrSize + row * size, TSeekOrigin::soBeginning);
    if (FileStream->Read(RecBuf.data(), size) != size) return false;
    CurRow = row;
    return RecBuf[0] != DeletedFlag;
}

// Text with unreadable bytes is still delivered, with replacement characters, and reported by a
// warning.
void TDbfCursor::DecodeText(TFieldValue& v, int fieldIndex, std::string_view bytes) {
    bool lossy = false;
    std::string text = TextCodePage().ToUtf8(bytes, &lossy);
    if (lossy)
        FieldWarning(fieldIndex, "the text is not valid " + TextCodePage().Name() + "; unreadable bytes read as \xEF\xBF\xBD");
    SetFieldText(v, text);
}

// Decodes a field on the first request for a record and answers later ones from the column. The
// pointer leads to the column's own value, which the next record overwrites.
PFieldValue TDbfCursor::GetValue(int fieldIndex) {
    TDataColumn& col = *Columns()[fieldIndex];
    TFieldValue& v = col.Value;
    const auto i = static_cast<size_t>(fieldIndex);
    if (i >= Decoded.size() || Decoded[i]) return &v;
    // Set before decoding, so that an unreadable value warns once per record and not at every
    // request.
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
            // The stored form has its sign bit flipped: 80 00 00 05 is 5 and 7F FF FF FF is -1.
            // Zero is therefore stored as 80 00 00 00, which leaves four zero bytes free to mean
            // null.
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
        // A set top bit marks a positive number, and only that bit is cleared; otherwise all bits
        // are inverted. BFF0000000000000 becomes 3FF0000000000000, which is 1.0, and
        // 400FFFFFFFFFFFFF becomes BFF0000000000000, which is -1.0.
        bits = (bits & 0x8000000000000000ull) ? bits & 0x7FFFFFFFFFFFFFFFull : ~bits;
        double f = 0;
        std::memcpy(&f, &bits, sizeof f);
        SetFieldDouble(v, f);
        return &v;
    }
    if (fox && (t == '+' || t == 'I' || t == 'B')) {
        // The published FoxPro layout: integers and doubles least significant byte first.
        if (t == 'B' && w >= 8) {
            // The bytes are copied as they stand, which relies on a little-endian machine; memcpy
            // is used because the field need not be aligned.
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

    // Text stops at a zero byte; trailing blanks are dropped, and leading ones too from
    // anything but character fields.
    size_t b = 0, e = strnlen(reinterpret_cast<const char*>(p), w);
    while (e > b && p[e - 1] == ' ') --e;
    if (t != 'C')
        while (b < e && p[b] == ' ') ++b;
    // A blank field is null, for character fields as well, so an empty text cannot be told from a
    // missing one.
    if (b == e) {
        SetFieldNull(v);
        return &v;
    }
    const std::string_view text(reinterpret_cast<const char*>(p + b), e - b);
    // Common writers mark a null number with asterisks, a null date with zeros and a null
    // logical with '?'.
    const bool nullMark =
        ((t == 'N' || t == 'F') && text.find_first_not_of('*') == std::string_view::npos) ||
        (t == 'D' && text.find_first_not_of('0') == std::string_view::npos) ||
        (t == 'L' && text == "?");
    if (nullMark) {
        SetFieldNull(v);
        return &v;
    }
    // A value that cannot be read is null, and the warning says what the field held.
    auto unreadable = [&](const char* what) {
        SetFieldNull(v);
        FieldWarning(fieldIndex, "\"" + TextCodePage().ToUtf8(text) + "\" is not " + what + "; read as null");
    };
    switch (col.ColumnType) {
        case ctInteger: {
            int64_t n = 0;
            double f = 0;
            // "12.0" fails as a whole number, parses as 12.0 and is stored as the integer 12,
            // while "1.5" stays a double. The limit of 9.2e18 keeps the conversion within the
            // range of int64_t.
            if (ParseWhole(text, n)) {
                SetFieldInt64(v, n);
            } else if (ParseNumber(text, f)) {
                // Kept as it is: the field's type promised a whole number, the file holds more.
                if (f == std::trunc(f) && std::fabs(f) < 9.2e18)
                    SetFieldInt64(v, static_cast<int64_t>(f));
                else
                    SetFieldDouble(v, f);
            } else {
                unreadable("a number");
            }
            break;
        }
        case ctFloat: {
            double f = 0;
            if (ParseNumber(text, f))
                SetFieldDouble(v, f);
            else
                unreadable("a number");
            break;
        }
        case ctText: DecodeText(v, fieldIndex, text); break;
        case ctBoolean:
            switch (text[0]) {
                case 'T': case 't': case 'Y': case 'y': SetFieldInt64(v, 1); break;
                case 'F': case 'f': case 'N': case 'n': SetFieldInt64(v, 0); break;
                default: unreadable("a logical value");
            }
            break;
        case ctDateTime:
            if (t == 'D') {
                int64_t n = 0;
                // YYYYMMDD; a year below 1000 some writers put as a number, right-aligned
                // ("   10101" is 0001-01-01), whose blanks are gone here.
                const std::string_view date = text;
                const bool digits = date.size() >= 5 && date.size() <= 8 &&
                                    date.find_first_not_of("0123456789") == std::string_view::npos;
                // "20240229" splits into 2024, 2 and 29; the digits alone would also let
                // "20230229" through, which ValidDate refuses. The value is stored as a Julian
                // day.
                if (digits && ParseWhole(date, n) &&
                    ValidDate(static_cast<int>(n / 10000), static_cast<int>((n / 100) % 100), static_cast<int>(n % 100)))
                    SetFieldDouble(v, EncodeJulianDay(static_cast<int>(n / 10000), static_cast<int>((n / 100) % 100),
                                                      static_cast<int>(n % 100)));
                else
                    unreadable("a date");
            }
            break;
        default: break;
    }
    return &v;
}

// The descriptors are made at once so that field widths are known before New, which makes them
// again in case the params were changed in between.
void TDbfCursor::AssignParams(const TDataCursor& cursor) {
    TDataCursor::AssignParams(cursor);
    MakeDbfFields();
}

// Turns the params into field descriptors. It also writes shortened or numbered names back into
// the params, so that they agree with what the file will say.
void TDbfCursor::MakeDbfFields() {
    const int n = ParamCount();
    DbfFields.assign(static_cast<size_t>(n), TDbfFieldDesc{});
    // Taken from Encoding directly, because New sets CpgCodePage only after this call and
    // TextCodePage could still answer from an earlier choice.
    const TCodePage& page = Encoding == TDbfEncoding::deUTF8 ? TCodePage::Utf8() : TCodePage::Ansi();
    std::vector<std::string> used;
    for (int i = 0; i < n; ++i) {
        TDataColumn& p = *Params()[i];
        // Ten bytes of the name in the file's code page, cut between characters.
        std::string stored = page.FromUtf8(p.Name);
        if (stored.size() > 10) {
            stored.resize(page.IsUtf8() ? Utf8Cut(stored, 10) : 10);
            p.Name = page.ToUtf8(stored);
        }
        const std::string name = UniqueName(p.Name, used, page.IsUtf8() ? 10 : 0);
        if (name != p.Name) {
            p.Name = name;
            stored = page.FromUtf8(name);
        }
        used.push_back(name);
        TDbfFieldDesc& d = DbfFields[static_cast<size_t>(i)];
        // The descriptor starts zeroed, so a shorter name ends at a zero byte, which is where
        // RawName stops.
        std::memcpy(d.FieldName, stored.data(), std::min<size_t>(stored.size(), 10));
        const int len = p.MaxLength;
        switch (p.ColumnType) {
            case ctInteger:
                d.FieldType = 'N';
                // A declared width of 1 to 20 is kept, so INTEGER(5) gives five digits again;
                // without a usable one the field starts at 9 and grows through Repack when a value
                // needs more.
                d.FieldSize = static_cast<uint8_t>(len >= 1 && len <= MaxWholeWidth ? len : 9);
                break;
            case ctFloat: {
                // A width the column declares is kept with its decimals (0 included); without
                // one the field holds 18 characters with 8 decimals.
                const bool sized = len >= 1 && len <= MaxFieldWidth;
                d.FieldType = 'N';
                d.FieldSize = static_cast<uint8_t>(sized ? len : 18);
                int decimals = p.Precision >= 1 && p.Precision <= 15 ? p.Precision : sized ? 0 : 8;
                // Leaves room for a digit and the decimal point: width 3 with 5 declared decimals
                // gets 1.
                decimals = std::min(decimals, std::max(0, d.FieldSize - 2));
                d.FieldPrecision = static_cast<uint8_t>(decimals);
                break;
            }
            case ctBoolean: d.FieldType = 'L'; d.FieldSize = 1; break;
            case ctDateTime: d.FieldType = 'D'; d.FieldSize = 8; break;
            case ctGeometry: break;
            default:
                d.FieldType = 'C';
                // Text without a usable length gets the widest field, which spares it a later
                // Repack.
                d.FieldSize = static_cast<uint8_t>(len >= 1 && len <= MaxFieldWidth ? len : MaxFieldWidth);
        }
    }
}

// Close comes first so that a file still being written gets its final header before the name
// changes. The params stay and describe the new file.
void TDbfCursor::NewFile(const std::string& fileName) {
    Close();
    FileName = fileName;
    FileMode = fmCreate;
    FileStream = std::make_unique<TBufFileStream>(fileName, fmCreate);
    New();
}

void TDbfCursor::WriteCpg() {
    std::ofstream cpg(std::filesystem::path(FileName).replace_extension(".cpg"), std::ios::binary | std::ios::trunc);
    cpg << CpgNameOfCodePage(CpgCodePage);
}

// Needs FileStream open for writing and the params, or at least the columns, set up. Rows can be
// set and appended once it returns.
void TDbfCursor::New() {
    // A cursor with columns but no params writes a table shaped like the one it describes.
    if (ParamCount() == 0 && ColumnCount() > 0) TDataCursor::AssignParams(*this);
    RowCount = 0;
    MakeDbfFields();
    TARVIK_ASSERT(Version != TXBaseVersion::xBaseVII, "DBFCursor", "DBase 7 is not supported");
    TARVIK_ASSERT(Version != TXBaseVersion::xFoxPro, "DBFCursor", "FoxPro is not supported");
    // The code page written is declared twice: by the .cpg beside the file and, where one
    // names it, by the language driver byte.
    CpgCodePage = Encoding == TDbfEncoding::deUTF8 ? "UTF-8" : "CP1252";
    DriverCodePage.clear();
    // CpgCodePage has changed while Encoding may not have, so TextCodePage would otherwise go on
    // using the page it cached.
    FTextPage.reset();
    Header = TDbfHeader{};
    Header.VerDBF = 3;
    Header.Language = LanguageDriverOfCodePage(CpgCodePage);
    FileStream->Seek(0, TSeekOrigin::soBeginning);
    // Sizes and record count are still zero here; this write reserves the place, and Close writes
    // the header again with the final values.
    FileStream->Write(&Header, sizeof Header);
    for (const TDbfFieldDesc& d : DbfFields) FileStream->Write(&d, sizeof d);
    FileStream->Write(&EndOfFields, 1);
    size_t size = 1;
    for (const TDbfFieldDesc& d : DbfFields) size += d.FieldSize;
    Header.RecordSize = static_cast<uint16_t>(size);
    // The header itself, one descriptor of 32 bytes per field and the terminator: three fields
    // give 129.
    Header.FullHdrSize = static_cast<uint16_t>(32 * ParamCount() + 33);
    // Comes after RecordSize is set, since the buffer is sized from it.
    AllocRecBuf();
    WriteCpg();
}

// Writes a number as text into its field. Integers are taken from IntVal, every other storage type
// from FloatVal. When the digits do not fit, it raises EDBFOverflow with the field index and the
// width needed, the two arguments Repack takes.
void TDbfCursor::PutNumber(int fieldIndex, const TFieldValue& v) {
    const TDataColumn& param = *Params()[fieldIndex];
    const TDbfFieldDesc& d = DbfFields[static_cast<size_t>(fieldIndex)];
    uint8_t* p = RecBuf.data() + FieldPtrs[static_cast<size_t>(fieldIndex)];
    const size_t w = d.FieldSize;
    // Numbers that land in a character field are left-aligned like other text.
    const bool right = d.FieldType == 'N';
    // The text must not be longer than the field, or the offset for right alignment would wrap
    // around; each caller checks the length first.
    auto put = [&](const std::string& text) {
        std::memset(p, ' ', w);
        std::memcpy(p + (right ? w - text.size() : 0), text.data(), text.size());
    };
    if (v.StorageType == stInt64) {
        const std::string whole = std::to_string(v.IntVal);
        // With the field's decimals when they fit, as other writers of such a field do.
        const std::string fixed = d.FieldPrecision > 0 && right ? whole + "." + std::string(d.FieldPrecision, '0') : whole;
        // With 8 characters and 2 decimals, 12 is written as "12.00"; in a field of 4 that form is
        // too long, and plain "12" is used.
        if (fixed.size() <= w) {
            put(fixed);
        } else if (whole.size() <= w) {
            put(whole);
        } else {
            // A whole-number field grows at once to the 18 digits other writers give 64-bit
            // integers, so that a column of growing numbers is not rebuilt digit by digit.
            const size_t need = d.FieldPrecision == 0 && right ? std::max<size_t>(whole.size(), 18) : whole.size();
            throw EDBFOverflow(FormatV("Numeric overflow writing to DBF field %s, value %d", {param.Name, v.IntVal}),
                               fieldIndex, static_cast<int32_t>(need));
        }
        return;
    }
    const double f = v.FloatVal;
    if (!std::isfinite(f)) {
        std::memset(p, ' ', w);
        Warn(FormatV("%s, record %d, field %s: %s cannot be stored in a dBase file; written as null",
                     {FileName, RowCount + 1, param.Name, ShortestText(f)}));
        return;
    }
    // The field's decimals when they hold the value exactly; else the shortest text that reads
    // back as the same number, so that nothing is rounded away.
    char buf[400];
    const int decimals = right ? d.FieldPrecision : 0;
    // The buffer holds the largest double, 309 digits, with sign, point and the at most 15
    // decimals MakeDbfFields allows.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, f);
    double back = 0;
    // With 2 decimals, 0.1 gives "0.10", which reads back the same and is kept; 0.125 is rounded
    // to two decimals, reads back differently and is written as "0.125".
    const bool exact = std::from_chars(buf, buf + std::strlen(buf), back).ec == std::errc() && back == f;
    if (exact && std::strlen(buf) <= w) {
        put(buf);
        return;
    }
    const std::string shortest = ShortestText(f);
    if (shortest.size() > w)
        throw EDBFOverflow(FormatV("Numeric overflow writing to DBF field %s, value %s", {param.Name, shortest}),
                           fieldIndex, static_cast<int32_t>(shortest.size()));
    put(shortest);
}

// Encodes the value into the record buffer; nothing reaches the file before Append. A value that
// cannot be stored becomes null with a warning, while one that a wider field could hold raises
// EDBFOverflow.
void TDbfCursor::SetValue(int fieldIndex, const TFieldValue* value, bool copy) {
    TDataCursor::SetValue(fieldIndex, value, copy);
    const TDataColumn& param = *Params()[fieldIndex];
    // The encoding works from what the base class stored in the param, not from the pointer passed
    // in.
    const TFieldValue& v = param.Value;
    const TDbfFieldDesc& d = DbfFields[static_cast<size_t>(fieldIndex)];
    uint8_t* p = RecBuf.data() + FieldPtrs[static_cast<size_t>(fieldIndex)];
    const size_t w = d.FieldSize;
    auto put = [&](std::string_view text) {
        std::memset(p, ' ', w);
        std::memcpy(p, text.data(), std::min(text.size(), w));
    };
    auto warn = [&](const std::string& what) {
        Warn(FormatV("%s, record %d, field %s: %s", {FileName, RowCount + 1, param.Name, what}));
    };
    // Blanks are what GetValue reads back as null.
    if (v.StorageType == stNull || v.StorageType == stUnknown) {
        std::memset(p, ' ', w);
        return;
    }
    const bool textKind = IsFieldTextKind(v.StorageType) || IsFieldBytesKind(v.StorageType);
    std::string text;
    if (textKind) {
        int32_t len = 0;
        const void* b = GetFieldBytes(v, len);
        text.assign(static_cast<const char*>(b), static_cast<size_t>(len));
    }
    switch (d.FieldType) {
        case 'C': {
            if (!textKind) {
                if (v.StorageType == stDouble) {
                    // A number without a finite value leaves the text field blank.
                    text = std::isfinite(v.FloatVal) ? ShortestText(v.FloatVal) : std::string();
                } else {
                    PutNumber(fieldIndex, v);
                    return;
                }
            }
            bool lossy = false;
            std::string stored = TextCodePage().FromUtf8(text, &lossy);
            if (lossy) warn("characters that " + TextCodePage().Name() + " cannot hold written as \"?\"");
            if (stored.size() > w) {
                // A narrower field asks to be widened first, for at most 254 bytes: a text of 300
                // in a field of 20 raises the overflow with 254. When the value is set again after
                // Repack, it is cut and reported.
                if (w < MaxFieldWidth)
                    throw EDBFOverflow(FormatV("Text too long for DBF field %s", {param.Name}), fieldIndex,
                                       static_cast<int32_t>(std::min<size_t>(stored.size(), MaxFieldWidth)));
                stored.resize(TextCodePage().IsUtf8() ? Utf8Cut(stored, w) : w);
                warn(FormatV("the text is longer than %d bytes, the most a dBase field holds; cut to them", {int64_t(w)}));
            }
            put(stored);
            break;
        }
        case 'N': {
            if (textKind) {
                double f = 0;
                int64_t n = 0;
                TFieldValue number;
                // Tried as a whole number first, because a double would change large ones:
                // 9007199254740993 would turn into 9007199254740992.
                if (ParseWhole(Trim(text), n)) {
                    SetFieldInt64(number, n);
                } else if (ParseNumber(text, f)) {
                    SetFieldDouble(number, f);
                } else {
                    std::memset(p, ' ', w);
                    warn("\"" + text + "\" is not a number; written as null");
                    break;
                }
                PutNumber(fieldIndex, number);
            } else {
                PutNumber(fieldIndex, v);
            }
            break;
        }
        case 'D':
            if (v.StorageType == stInt64 || v.StorageType == stDouble) {
                // Numbers are taken as Julian days, the form GetValue delivers for dates.
                const double jd = v.StorageType == stInt64 ? static_cast<double>(v.IntVal) : v.FloatVal;
                int y = 0, m = 0, day = 0;
                // Days beyond the years 1 to 9999 have no dBase date.
                const bool valid = std::isfinite(jd) && jd >= 1721426 && jd < 5373485;
                if (valid) DecodeJulianDay(jd, y, m, day);
                // A zero is treated as a missing date and left blank without a warning.
                if (jd == 0) {
                    std::memset(p, ' ', w);
                } else if (!valid || !ValidDate(y, m, day)) {
                    std::memset(p, ' ', w);
                    warn(ShortestText(jd) + " is no date dBase can hold; written as null");
                } else {
                    char buf[32];
                    // 2024-02-29 gives 20240000 + 200 + 29 = 20240229; the padding keeps eight
                    // digits for early years, as in 00010101.
                    std::snprintf(buf, sizeof buf, "%08d", y * 10000 + m * 100 + day);
                    put(buf);
                }
            } else {
                // A date given as text: "YYYYMMDD" as it is, "YYYY-MM-DD..." by its digits.
                std::string digits;
                // Ten characters cover "YYYY-MM-DD", so the digits of a time that follows are left
                // out.
                for (char c : text.substr(0, 10))
                    if (c >= '0' && c <= '9') digits.push_back(c);
                int64_t n = 0;
                if (digits.size() == 8 && ParseWhole(digits, n) &&
                    ValidDate(static_cast<int>(n / 10000), static_cast<int>((n / 100) % 100), static_cast<int>(n % 100))) {
                    put(digits);
                } else {
                    std::memset(p, ' ', w);
                    warn("\"" + text + "\" is not a date; written as null");
                }
            }
            break;
        case 'L':
            if (textKind) {
                // The first character decides. An empty or unknown text leaves the field blank,
                // which reads back as null.
                const char c = text.empty() ? ' ' : text[0];
                put(std::string_view("TtYy1").find(c) != std::string_view::npos   ? "T"
                    : std::string_view("FfNn0").find(c) != std::string_view::npos ? "F"
                                                                                   : " ");
            } else {
                // Only numbers above zero count as true; zero and negative ones are written as
                // "F".
                put((v.StorageType == stDouble ? v.FloatVal > 0 : v.IntVal > 0) ? "T" : "F");
            }
            break;
        default:
            AssertionFailed("DBFCursor",
                            ("Writing to DBF type " + std::string(1, d.FieldType) + " not implemented").c_str());
    }
}

// The buffer is not blanked afterwards: a field that is not set for the next row repeats the value
// of this one, so nulls have to be set too.
void TDbfCursor::Append() {
    FileStream->Write(RecBuf.data(), Header.RecordSize);
    CurRow = RowCount;
    ++RowCount;
}

// Can be called again, since without a stream there is nothing left to do. For a file being
// written, this is where the header gets its record count and date.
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
        // The rows have to be flushed and the stream gone before the file is opened a second time
        // by name.
        FileStream.reset();
        TFileStream header(FileName, fmOpenWrite);
        header.Seek(0, TSeekOrigin::soBeginning);
        header.Write(&Header, sizeof Header);
        return;
    }
    FileStream.reset();
}

// Rewrites the file with one field widened, or with the same layout when overflowCol is negative.
// A width of 0 or less picks the widest useful one: 20 for whole numbers, 254 otherwise. Writing
// then goes on in the new file.
void TDbfCursor::Repack(int overflowCol, int width) {
    TARVIK_ASSERT(FileMode == fmCreate && FileStream, "DBFCursor", "Repack needs a file being written");
    const auto col = static_cast<size_t>(overflowCol);
    if (overflowCol >= 0) {
        TDbfFieldDesc& d = DbfFields.at(col);
        if (width <= 0) width = d.FieldType == 'N' && d.FieldPrecision == 0 ? MaxWholeWidth : MaxFieldWidth;
        width = std::min(width, MaxFieldWidth);
        // Only ever wider: a writer that repacks on every overflow ends.
        if (width <= d.FieldSize)
            throw Exception(FormatV("DBF field %s cannot be widened beyond %d characters",
                                    {Params()[overflowCol]->Name, int64_t(d.FieldSize)}));
    }
    // The rows so far are copied into a new file beside the old one, field by field, the
    // widened field padded as its type is; the new file then takes the old one's name, so
    // that an interruption leaves either file whole.
    if (auto* buf = dynamic_cast<TBufFileStream*>(FileStream.get())) buf->Flush();
    FileStream.reset();
    // The old layout is needed to take the existing rows apart, so it is copied before the
    // descriptors and offsets change.
    const std::vector<TDbfFieldDesc> oldFields = DbfFields;
    const std::vector<uint32_t> oldPtrs = FieldPtrs;
    const int64_t oldSize = Header.RecordSize;
    if (overflowCol >= 0) {
        DbfFields[col].FieldSize = static_cast<uint8_t>(width);
        // The param has to agree with the descriptor, because MakeDbfFields derives the width from
        // it when New runs again.
        Params()[overflowCol]->MaxLength = width;
    }
    size_t size = 1;
    for (const TDbfFieldDesc& d : DbfFields) size += d.FieldSize;
    // Set before AllocRecBuf, which sizes the buffer from it.
    Header.RecordSize = static_cast<uint16_t>(size);
    AllocRecBuf();
    const std::string newName = FileName + ".new";
    {
        TBufFileStream old(FileName, fmOpenRead);
        auto out = std::make_unique<TBufFileStream>(newName, fmCreate);
        out->Write(&Header, sizeof Header);
        for (const TDbfFieldDesc& d : DbfFields) out->Write(&d, sizeof d);
        out->Write(&EndOfFields, 1);
        // The number of fields is unchanged, so the header size holds for the old file and the new
        // one alike.
        old.Seek(Header.FullHdrSize, TSeekOrigin::soBeginning);
        std::vector<uint8_t> in(static_cast<size_t>(oldSize));
        for (int64_t row = 0; row < RowCount; ++row) {
            old.ReadBuffer(in.data(), oldSize);
            std::fill(RecBuf.begin(), RecBuf.end(), ' ');
            // The deletion flag belongs to no field and is carried over separately.
            RecBuf[0] = in[0];
            for (size_t f = 0; f < DbfFields.size(); ++f) {
                const size_t from = oldFields[f].FieldSize, to = DbfFields[f].FieldSize;
                const uint8_t* src = in.data() + oldPtrs[f];
                uint8_t* dst = RecBuf.data() + FieldPtrs[f];
                if (from == to) {
                    std::memcpy(dst, src, from);
                } else if (DbfFields[f].FieldType == 'N') {
                    // Going from 5 to 8 characters, the digits move 3 places right, behind the
                    // blanks the buffer was filled with.
                    std::memcpy(dst + (to - from), src, from);  // numbers stay right-aligned
                } else {
                    std::memcpy(dst, src, from);
                }
            }
            out->Write(RecBuf.data(), Header.RecordSize);
        }
        out->Flush();
        std::filesystem::rename(newName, FileName);
        // The stream stands behind the last copied row, so Append continues there.
        FileStream = std::move(out);
    }
    // The buffer last held a copied row, and the row being built was lost when the layout changed.
    // All its fields have to be set again before Append.
    std::fill(RecBuf.begin(), RecBuf.end(), ' ');
}

}  // namespace tarvik
