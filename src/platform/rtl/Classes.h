// Streams and string lists of the run-time layer.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// File open modes and sharing flags, combined with "|" as in the original run-time library.
constexpr uint32_t fmCreate = 0xFF00;
constexpr uint32_t fmOpenRead = 0x0000;
constexpr uint32_t fmOpenWrite = 0x0001;
constexpr uint32_t fmOpenReadWrite = 0x0002;
constexpr uint32_t fmShareCompat = 0x0000;
constexpr uint32_t fmShareExclusive = 0x0010;
constexpr uint32_t fmShareDenyWrite = 0x0020;
constexpr uint32_t fmShareDenyRead = 0x0030;
constexpr uint32_t fmShareDenyNone = 0x0040;

constexpr const char* SReadError = "Stream read error";
constexpr const char* SWriteError = "Stream write error";

class TStream : public TObject {
public:
    std::string ClassName() const override { return "TStream"; }

    // Read and Write move at most count bytes and return how many moved.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    virtual int64_t GetSize();
    virtual void SetSize(int64_t newSize);

    // Move exactly count bytes or raise EReadError / EWriteError.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source at its position; count 0 copies all of source from its
    // beginning. Returns the number of bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);

    template <typename T>
    T ReadValue() {
        static_assert(std::is_trivially_copyable_v<T>);
        T v;
        ReadBuffer(&v, sizeof v);
        return v;
    }
    template <typename T>
    void WriteValue(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        WriteBuffer(&v, sizeof v);
    }
};

// Stream over a POSIX file descriptor it does not own.
class THandleStream : public TStream {
public:
    explicit THandleStream(int handle) : FHandle(handle) {}
    std::string ClassName() const override { return "THandleStream"; }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    int Handle() const { return FHandle; }
    // Reads from the handle until count bytes are in or the file ends (or fails); gives the
    // bytes read. A single Read may stop short of what is there.
    int64_t ReadFully(void* buffer, int64_t count);

protected:
    int FHandle;
};

// A file opened or created by name. Sharing flags are kept with advisory locks (flock):
// fmShareExclusive and fmShareDenyWrite take an exclusive lock, fmShareDenyRead and read modes
// a shared one where others must not write.
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& fileName, uint32_t mode);
    ~TFileStream() override;
    std::string ClassName() const override { return "TFileStream"; }
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
};

class TCustomMemoryStream : public TStream {
public:
    std::string ClassName() const override { return "TCustomMemoryStream"; }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FSize; }
    void* Memory() const { return FMemory; }
    void SaveToStream(TStream& stream);
    void SaveToFile(const std::string& fileName);

protected:
    void SetPointer(void* ptr, int64_t size) {
        FMemory = ptr;
        FSize = size;
    }
    void* FMemory = nullptr;
    int64_t FSize = 0;
    int64_t FPosition = 0;
};

// Growable stream in memory.
class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    std::string ClassName() const override { return "TMemoryStream"; }
    int64_t Write(const void* buffer, int64_t count) override;
    void SetSize(int64_t newSize) override;
    void Clear();
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);

protected:
    virtual void* Realloc(int64_t& newCapacity);
    int64_t FCapacity = 0;
};

// Memory stream whose contents are a byte vector.
class TBytesStream : public TMemoryStream {
public:
    TBytesStream() = default;
    explicit TBytesStream(std::vector<uint8_t> bytes);
    // the vector owns the memory: keep the base destructor from freeing it
    ~TBytesStream() override {
        FCapacity = 0;
        FMemory = nullptr;
    }
    std::string ClassName() const override { return "TBytesStream"; }
    // The stream's bytes; the vector may be longer than Size.
    const std::vector<uint8_t>& Bytes() const { return FBytes; }
    std::vector<uint8_t> ToBytes() const;

protected:
    void* Realloc(int64_t& newCapacity) override;

private:
    std::vector<uint8_t> FBytes;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// Binary search of a sorted list; compareAt(i) compares item i with the one sought. With
// dupAccept the index is the first of a run of equal items (or the insertion point); with the
// other rules the search stops at the first equal item it meets.
template <typename F>
bool FindSorted(int32_t count, TDuplicates duplicates, int32_t& index, F compareAt) {
    bool found = false;
    int32_t lo = 0, hi = count - 1;
    while (lo <= hi) {
        const int32_t mid = int32_t((uint32_t(lo) + uint32_t(hi)) >> 1);
        const int c = compareAt(mid);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (duplicates != TDuplicates::dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

class TStrings;
using TStringListSortCompare = int (*)(TStrings& list, int index1, int index2);

// List of strings, each with an associated object pointer it does not own (unless
// OwnsObjects). Name=value lines, comma text and line text as in the original library.
class TStrings : public TObject {
public:
    std::string ClassName() const override { return "TStrings"; }

    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    void SetString(int index, std::string s);
    TObject* Objects(int index) const;
    void SetObject(int index, TObject* obj);

    virtual int Add(std::string s) { return AddObject(std::move(s), nullptr); }
    virtual int AddObject(std::string s, TObject* obj);
    virtual void Insert(int index, std::string s) { InsertObject(index, std::move(s), nullptr); }
    virtual void InsertObject(int index, std::string s, TObject* obj);
    virtual void Delete(int index);
    virtual void Clear();
    void Move(int curIndex, int newIndex);
    void Exchange(int index1, int index2);
    void Assign(const TStrings& source);
    void AddStrings(const TStrings& source);

    virtual int IndexOf(std::string_view s) const;
    int IndexOfName(std::string_view name) const;
    int IndexOfObject(const TObject* obj) const;

    // Name=value access: Names(i) is the text before the first NameValueSeparator.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    std::string Values(std::string_view name) const;
    // Sets name=value; an empty value deletes the line.
    void SetValue(std::string_view name, std::string_view value);

    // Lines joined with LineBreak (default "\r\n", the system's own text files), with a final
    // break after the last line. SetText splits on CR, LF, CR LF and LF CR.
    std::string Text() const;
    void SetText(std::string_view text);
    // Comma text: items separated by Delimiter, quoted with QuoteChar when they hold spaces,
    // the delimiter, quotes or control characters.
    std::string DelimitedText() const;
    void SetDelimitedText(std::string_view text);
    std::string CommaText() const;
    void SetCommaText(std::string_view text);

    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() { --FUpdateCount; }
    int UpdateCount() const { return FUpdateCount; }

    bool CaseSensitive = false;
    char Delimiter = ',';
    char QuoteChar = '"';
    char NameValueSeparator = '=';
    bool StrictDelimiter = false;
    std::string LineBreak = "\r\n";
    bool OwnsObjects = false;

    ~TStrings() override;

protected:
    struct TStringItem {
        std::string FString;
        TObject* FObject = nullptr;
    };
    int CompareStrings(std::string_view a, std::string_view b) const {
        return CaseSensitive ? CompareStr(a, b) : CompareText(a, b);
    }
    [[noreturn]] void Error(const char* msg, int data) const;
    std::vector<TStringItem> FItems;
    int FUpdateCount = 0;
};

class TStringList : public TStrings {
public:
    std::string ClassName() const override { return "TStringList"; }

    int Add(std::string s) override { return AddObject(std::move(s), nullptr); }
    int AddObject(std::string s, TObject* obj) override;
    void InsertObject(int index, std::string s, TObject* obj) override;
    int IndexOf(std::string_view s) const override;
    // Binary search in a sorted list: true when found; index is where s is or would go.
    bool Find(std::string_view s, int& index) const;
    void Sort();
    void CustomSort(TStringListSortCompare compare);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    TDuplicates Duplicates = TDuplicates::dupIgnore;

private:
    bool FSorted = false;
};

}  // namespace tarvik
