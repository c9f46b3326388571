// dBase tables (.dbf) as a cursor: reads the dBase III, IV and 7 and FoxPro families, writes
// dBase III. Records are read whole into one buffer and a field is decoded only when asked for,
// so scanning a few columns of a wide table does not convert the others. Memo files are not
// read or written (memo fields stay unknown).
//
// What must stay true:
// - nothing read is lost without a word: records flagged deleted are skipped (they are not
//   part of the table), and a value that cannot be read (a damaged number, logical or date,
//   text not in the declared code page) or a file shorter than its header says reads as null
//   and leaves a warning naming the file, the record and the field;
// - text is read in the code page the file declares (its .cpg beside it, else the language
//   driver byte), and written in the writer's code page, declared by both;
// - a value is never cut to fit a field: a number or text wider than its field raises
//   EDBFOverflow with the width it needs, Repack widens the field keeping its type, and only
//   text beyond the widest field dBase allows is cut, with a warning.
#pragma once

#include "data/DataCursor.h"
#include "platform/rtl/Classes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TCodePage;

#pragma pack(push, 1)
struct TDbfHeader {
    uint8_t VerDBF;
    uint8_t Year;  // years since 1900
    uint8_t Month;
    uint8_t Day;
    uint32_t RecordCount;
    uint16_t FullHdrSize;  // bytes before the first record
    uint16_t RecordSize;   // the flag byte included
    uint16_t Dummy1;
    uint8_t IncTrans;
    uint8_t Encrypt;
    uint32_t MultiUse;
    uint32_t LastUserID;
    uint32_t Dummy2;
    uint8_t MDXFlag;
    uint8_t Language;
    uint16_t Dummy3;
};

struct TDbfFieldDesc {
    char FieldName[11];
    char FieldType;
    uint32_t FieldOffset;  // not used
    uint8_t FieldSize;
    uint8_t FieldPrecision;
    uint8_t FoxProFlags;
    uint8_t Dummy2[13];
};

struct TDbf7HeaderAdditional {
    char Language[32];
    uint32_t Dummy1;
};

struct TDbf7FieldDesc {
    char FieldName[32];
    char FieldType;
    uint8_t FieldSize;
    uint8_t FieldPrecision;
    uint16_t Dummy1;
    uint8_t Indexed;
    uint16_t Dummy2;
    uint32_t NextAutoInc;
    uint32_t Dummy3;
};
#pragma pack(pop)

static_assert(sizeof(TDbfHeader) == 32 && sizeof(TDbfFieldDesc) == 32);
static_assert(sizeof(TDbf7HeaderAdditional) == 36 && sizeof(TDbf7FieldDesc) == 48);

enum class TXBaseVersion : uint8_t { xUnknown, xClipper, xBaseIII, xBaseIV, xBaseV, xFoxPro, xBaseVII };
enum class TDbfEncoding : uint8_t { deANSI, deUTF8 };

// A value did not fit its field; FieldIdx is the parameter and Width the width it needs. The
// caller may Repack(FieldIdx, Width) and write the record again.
class EDBFOverflow : public Exception {
public:
    EDBFOverflow(std::string message, int32_t fieldIdx, int32_t width = 0)
        : Exception(std::move(message)), FieldIdx(fieldIdx), Width(width) {}
    int32_t FieldIdx;
    int32_t Width;
};

class TDbfCursor : public TDataCursor {
public:
    TDbfCursor() = default;
    // fmOpenRead reads the header and builds the columns; fmCreate makes a new file whose
    // header New writes.
    TDbfCursor(const std::string& fileName, uint32_t fileMode);
    ~TDbfCursor() override;
    std::string ClassName() const override { return "TDbfCursor"; }

    void SetColumnCount(int value) override;
    void SetParamCount(int value) override;
    bool Fetch() override;
    void Reset() override;
    PFieldValue GetValue(int fieldIndex) override;
    using TDataCursor::GetValue;
    using TDataCursor::SetValue;
    void New() override;
    void AssignParams(const TDataCursor& cursor) override;
    void SetValue(int fieldIndex, const TFieldValue* value, bool copy) override;
    void Append() override;
    // Reads record row directly; false for a row out of range, the current row, or a record
    // that is not whole in the file.
    virtual bool FetchRow(int64_t row);

    void MakeDbfFields();
    void NewFile(const std::string& fileName);
    // Finishes a file being created (record count and date into the header) and frees the
    // stream.
    void Close();
    // Rewrites the file being created with parameter overflowCol (when >= 0) widened to width
    // characters (0: as wide as its type allows, 254, or 20 for whole numbers), of the same
    // type. The new file replaces the old one only when it is complete.
    void Repack(int overflowCol, int width = 0);
    // What the file constructor does, for a descendant whose file is known only later.
    void OpenFile(const std::string& fileName, uint32_t fileMode);
    bool IsOpen() const { return FileStream != nullptr; }
    // The width of parameter (writing) or column (reading) index.
    int FieldWidth(int index) const;
    // Sets Encoding and reads the column names again in the code page it implies.
    void SetEncoding(TDbfEncoding encoding);
    // The code page text is read or written in: the declared one, else UTF-8 when Encoding
    // says so, else the language driver's, else UTF-8 when the file's text is all valid UTF-8
    // and holds some character beyond ASCII, else Windows-1252.
    const TCodePage& TextCodePage();

    // Damage found while reading (or text a code page could not hold while writing), each
    // warning naming the file and, where there is one, the record and field. The first
    // MaxWarnings are kept; the rest are only counted in MoreWarnings. TakeWarnings hands them
    // over and forgets them.
    static constexpr size_t MaxWarnings = 1000;
    std::vector<std::string> TakeWarnings();
    void Warn(std::string message);
    int64_t MoreWarnings = 0;
    // The 1-based record number the warnings of the current row name.
    int64_t RecordNumber() const { return CurRow + 1; }

    std::string FileName;
    uint32_t FileMode = fmOpenRead;
    TXBaseVersion Version = TXBaseVersion::xUnknown;
    TDbfHeader Header{};
    TDbf7HeaderAdditional Header7Add{};
    std::vector<TDbfFieldDesc> DbfFields;
    std::vector<TDbf7FieldDesc> Dbf7Fields;
    // How text is read when the file declares no code page by a .cpg; a writer writes UTF-8
    // unless set to deANSI before New.
    TDbfEncoding Encoding = TDbfEncoding::deANSI;
    // The iconv names of the code pages the file declares: by its .cpg, by its language driver.
    std::string CpgCodePage, DriverCodePage;

protected:
    // One physical record after the current one: read into the record buffer (flagged deleted
    // or not, its values cleared), or the end of the file. A file that ends inside the records its header lists
    // gives one warning.
    enum class TRecordRead { Live, Deleted, End };
    TRecordRead ReadNextRecord();
    // A column name the file's columns must not take (the shapefile's geometry column).
    std::string ReservedName;

private:
    void Open();
    [[noreturn]] void NotValid();
    void AllocRecBuf();
    void ReadDeclaredCodePage();
    // Whether every text field (and column name) of the file is valid UTF-8 and at least one
    // holds a character beyond ASCII: what a file that names no code page is written in.
    bool TextLooksUtf8();
    void NameColumns();
    void WriteCpg();
    void FieldWarning(int fieldIndex, const std::string& what);
    void DecodeText(TFieldValue& v, int fieldIndex, std::string_view bytes);
    void PutNumber(int fieldIndex, const TFieldValue& v);

    std::unique_ptr<TStream> FileStream;
    std::vector<uint8_t> RecBuf;
    std::vector<uint32_t> FieldPtrs;  // offsets of the fields inside RecBuf
    std::vector<bool> Decoded;
    std::vector<std::string> RawNames;  // the column names as stored, for a change of code page
    std::vector<std::string> FWarnings;
    std::shared_ptr<const TCodePage> FTextPage;
    TDbfEncoding FPageEncoding = TDbfEncoding::deANSI;  // the Encoding FTextPage was chosen for
    bool FShortWarned = false;
    bool FTextIsUtf8 = false;  // found by TextLooksUtf8 for a file that names no code page
    int64_t FStreamSize = 0;
};

}  // namespace tarvik
