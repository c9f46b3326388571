// Sequential database files (".sqt"): a table's definition and its rows one after another,
// each value a tag byte plus the fewest bytes that hold it. The SQL console saves a result and
// the table content editor a selection in this form. Reading hands out text and binary values
// that point into the file buffer; the buffer-fill event copies them before the buffer is
// overwritten, so every value stays valid for the whole row.
#pragma once

#include "data/DataCursor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvik {

class TBufFileStream;
class TMemoryStream;
class TStream;

inline constexpr int32_t SqtIdentifier = 179650;  // bytes C2 BD 02 00

struct TSqtHeader {
    int32_t Identifier = 0;
    int32_t ColumnCount = 0;
    int32_t StmtLen = 0;  // UTF-16 code units of the statement, stored two bytes each
};

// The fewest bytes (1..8) holding v as two's complement; 0 for v = 0.
int IntByteCount(int64_t v);
// 0 for 0, 1 below 256, 2 to 65535, 3 to 16777215, else 4. n must not be negative.
int LengthByteCount(int64_t n);

class TSqtCursor : public TDataCursor {
public:
    // fileMode fmCreate starts a new file (call AssignParams/New); any other mode reads the
    // header.
    TSqtCursor(const std::string& fileName, uint32_t fileMode);
    // Reads stream (not owned) from its start.
    explicit TSqtCursor(TMemoryStream* stream);
    // Writes into a memory stream of its own (MemoryStream()).
    TSqtCursor();
    ~TSqtCursor() override;
    std::string ClassName() const override { return "TSqtCursor"; }

    bool Fetch() override;
    void Reset() override;
    void New() override;
    void AssignParams(const TDataCursor& cursor) override;
    void Append() override;

    // The memory stream written or read, nil for a file cursor.
    TMemoryStream* MemoryStream() const { return FMemory; }

    bool OwnsStream = false;
    std::string FileName;
    TStream* FileStream = nullptr;
    TSqtHeader Header;
    std::string CreateSQL;  // UTF-8

private:
    void WriteHeader();
    // The file name in messages ("Stream" for a memory stream).
    std::string SourceName() const;
    // "<file> is not a valid sequential database file", with what is wrong when known.
    [[noreturn]] void NotValid(std::string_view Detail = {});
    void BufferFilling(TObject* sender);
    void ReadPayload(TFieldValue& v, int32_t n, bool utf8);
    uint64_t ReadUnsigned(int bytes);

    TBufFileStream* FBuffered = nullptr;
    TMemoryStream* FMemory = nullptr;
    bool FCreated = false;
    // The leading columns the last fetched row may have set; those after it hold no value.
    int FValuesSet = 0;
};

}  // namespace tarvik
