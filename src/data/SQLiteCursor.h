// The SQLite driver's prepared statement behind the cursor interface, and the column
// description that derives SQLite's affinity. The connection is in SQLiteConnection.h.
//
// What must stay true:
// - text and BLOB values of a row are handed out as pointers into SQLite's row buffer and are
//   valid only until the cursor moves (Fetch, Reset, Finalize).
#pragma once

#include "data/SQLTables.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvik {

class TSQLiteConnection;

enum TColumnAffinity : uint8_t { caText, caNumeric, caInteger, caReal, caNone };

class TSQLiteColumn : public TSQLColumn {
public:
    explicit TSQLiteColumn(TDataColumns* collection) : TSQLColumn(collection) {}
    std::string ClassName() const override { return "TSQLiteColumn"; }

    TColumnAffinity ColumnAffinity = caNumeric;

    void Assign(const TDataColumn& source) override;
    // Stores the text, reads length and precision, then derives affinity and column type.
    void SetDeclaredType(const std::string& typeName) override;
};

class TSQLiteCursor : public TSQLCursor {
public:
    explicit TSQLiteCursor(TSQLiteConnection* connection);
    ~TSQLiteCursor() override;
    std::string ClassName() const override { return "TSQLiteCursor"; }

    sqlite3_stmt* StatementH = nullptr;
    sqlite3* ConnectionH = nullptr;
    std::string LastStatement;

    bool Fetch() override;
    void Reset() override;
    PFieldValue GetValue(int fieldIndex) override;
    using TDataCursor::GetValue;
    void SetValue(int fieldIndex, const TFieldValue* value, bool copy) override;
    using TDataCursor::SetValue;
    // Binds parameter firstParam + i to column columns[i] of source's current row, value by
    // value as SQLite holds it (bytes copied, so the source may move on): the row loop of a
    // copy between two SQLite statements, without field values in between.
    void BindColumnsOf(TSQLiteCursor& source, const std::vector<int>& columns, int firstParam = 0);
    void Append() override { Execute(); }
    // The typed getters read the row's values straight from SQLite where the value already has
    // the asked-for kind; every conversion is the base cursor's.
    bool IsNull(int fieldIndex) override { return RowValue(fieldIndex)->StorageType == stNull; }
    using TDataCursor::IsNull;
    int64_t GetInt64(int fieldIndex) override;
    using TDataCursor::GetInt64;
    double GetFloat(int fieldIndex) override;
    using TDataCursor::GetFloat;
    const void* GetBytes(int fieldIndex, int32_t& size) override;
    using TDataCursor::GetBytes;
    const void* GetPChar(int fieldIndex, int32_t& len) override { return GetBytes(fieldIndex, len); }
    using TDataCursor::GetPChar;
    // Row loops that know their columns read these straight from SQLite, without filling the
    // column's value slot. ReadFloat is false for NULL (Value untouched) and converts other kinds
    // as GetFloat does; ReadBytes gives a BLOB's or text's bytes (null for NULL, converted as
    // GetBytes converts otherwise); ReadText and ReadInt64 are false for NULL (Value untouched),
    // ReadInt64 converting as GetInt64 does.
    bool ReadFloat(int fieldIndex, double& value);
    // ReadFloat of Count columns from First on into Values (0 for NULL); bit i of the result is
    // set when column First + i is NULL. Count is at most 32.
    uint32_t ReadFloats(int first, int count, double* values);
    bool ReadInt64(int fieldIndex, int64_t& value);
    const void* ReadBytes(int fieldIndex, int32_t& size);
    bool ReadText(int fieldIndex, std::string& value);
    TStorageType GetStorageType(int fieldIndex) override;
    using TDataCursor::GetStorageType;
    int32_t GetColumnSize(int fieldIndex) override;
    using TDataCursor::GetColumnSize;

    void PrepareCommand(const std::string& sql) override;
    int Execute() override;
    void PrepareSelect(const std::string& sql) override;
    void PrepareInsert(const std::string& tableName) override;
    void New(const std::string& tableName) override;
    using TSQLCursor::New;
    void Finalize() override;

private:
    // The value of a column of the current row, read from SQLite once.
    const TFieldValue* RowValue(int fieldIndex) {
        if (static_cast<size_t>(fieldIndex) < FValues.size()) {
            const TFieldValue* v = FValues[static_cast<size_t>(fieldIndex)];
            if (v->StorageType != stUnknown) return v;
        }
        return GetValue(fieldIndex);
    }
    void ClearRowValues();
    // The value slots of the columns, taken at the first row of a statement.
    std::vector<TFieldValue*> FValues;
    TSQLiteConnection* SQLite() const;
    void Chat(const std::string& text) const;
    void CountChanges(int rows);
};

// Rows read from one SQLite statement, or put together value by value, and held for binding
// into another: the values keep SQLite's storage classes, and the bytes of texts and BLOBs live
// in one buffer that is reused from batch to batch, so binding them needs no copy.
class TSQLiteRowBatch {
public:
    // Holds columns[i] of source's current row, i = 0 .. columns.size() - 1.
    void Add(TSQLiteCursor& source, const std::vector<int>& columns);
    // A row value by value: its values, then EndRow. Every row has as many values as the first.
    void AddNull();
    void AddInt64(int64_t value);
    // A whole number as an integer, as TSQLiteCursor::SetFloat binds it.
    void AddFloat(double value);
    void AddText(std::string_view value);
    void AddBlob(const void* data, size_t size);
    // As TSQLiteCursor::SetValue binds it to a parameter of no declared type; no value at all
    // is NULL.
    void AddValue(const TFieldValue* value);
    void EndRow();
    int Rows() const { return FRows; }
    // Binds the values of rows firstRow .. firstRow + rows - 1 to target's parameters from the
    // first on. Texts and BLOBs are bound by reference: the batch must stay unchanged until
    // target has run, and target must not run again after the batch changed without being bound
    // anew.
    void BindTo(TSQLiteCursor& target, int firstRow, int rows) const;
    void Clear();

private:
    // 16 bytes: a value is written once per row and column, and read once when bound.
    struct TValue {
        int32_t Type;    // SQLite's storage class
        int32_t Length;  // of a text or BLOB
        union {
            int64_t Int;
            double Float;
            uint64_t Offset;  // of a text or BLOB in FBytes
        };
    };
    TValue& Next(int type) { return FValues.emplace_back(TValue{type, 0, {0}}); }
    std::vector<TValue> FValues;
    std::string FBytes;
    int FRows = 0;
    size_t FPerRow = 0;
};

}  // namespace tarvik
