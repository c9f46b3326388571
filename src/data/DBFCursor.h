// dBase tables (.dbf) as a cursor: reads the dBase III, IV and 7 and FoxPro families, writes
// dBase III. Records are read whole into one buffer and a field is decoded only when asked for,
// so scanning a few columns of a wide table does not convert the others. Memo files are not
// read or written (memo fields stay unknown).
#pragma once

#include "data/DataCursor.h"
#include "platform/rtl/Classes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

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

// An integer did not fit its field; FieldIdx is the parameter. The caller may Repack(FieldIdx)
// and write the record again.
class EDBFOverflow : public Exception {
public:
    EDBFOverflow(std::string message, int32_t fieldIdx)
        : Exception(std::move(message)), FieldIdx(fieldIdx) {}
    int32_t FieldIdx;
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
    // Rewrites the file being created, parameter overflowCol (when >= 0) turned into a text
    // column of 19 characters.
    void Repack(int overflowCol);
    // What the file constructor does, for a descendant whose file is known only later.
    void OpenFile(const std::string& fileName, uint32_t fileMode);
    bool IsOpen() const { return FileStream != nullptr; }

    std::string FileName;
    uint32_t FileMode = fmOpenRead;
    TXBaseVersion Version = TXBaseVersion::xUnknown;
    TDbfHeader Header{};
    TDbf7HeaderAdditional Header7Add{};
    std::vector<TDbfFieldDesc> DbfFields;
    std::vector<TDbf7FieldDesc> Dbf7Fields;
    TDbfEncoding Encoding = TDbfEncoding::deANSI;

private:
    void Open();
    [[noreturn]] void NotValid();
    void AllocRecBuf();
    bool ReadRecord(int64_t row);

    std::unique_ptr<TStream> FileStream;
    std::vector<uint8_t> RecBuf;
    std::vector<uint32_t> FieldPtrs;  // offsets of the fields inside RecBuf
    std::vector<bool> Decoded;
    int64_t FStreamSize = 0;
};

}  // namespace tarvik
