/*
 * Implements byte streams over file descriptors and memory, and string lists that load from and
 * save to them. The base stream builds exact reads, exact writes and copying on the Read, Write
 * and Seek of the concrete stream. Memory streams keep a block whose capacity may exceed its size,
 * and their Realloc functions decide how it grows. String lists hold text and object pairs and
 * convert them to and from lines, delimited text and name-value entries. A sorted list finds and
 * places items by search, which works only while the items stay in CompareStrings order.
 */
#include "platform/rtl/Classes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

// ---- TStream ----

int64_t TStream::GetSize() {
    // The size is found by seeking to the end and back, so the stream must be seekable; the
    // caller's position is restored.
    int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

// Default for streams of fixed size; those that can be resized supply their own version.
void TStream::SetSize(int64_t) { throw EStreamError("Stream cannot change its size"); }

// Read may deliver fewer bytes than asked, so it is repeated until count is met. Reaching the end
// early raises EReadError, with the bytes read so far already in the buffer and the position
// moved.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count < 0) throw EReadError(SReadError);
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        int64_t n = Read(p, count);
        if (n <= 0) throw EReadError(SReadError);
        p += n;
        count -= n;
    }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0) throw EWriteError(SWriteError);
    auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        int64_t n = Write(p, count);
        // A write that makes no progress is treated as a failure; otherwise the loop would never
        // end.
        if (n <= 0) throw EWriteError(SWriteError);
        p += n;
        count -= n;
    }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // A count of 0 means the whole source from its start, whatever its position. Any other count
    // copies from the current position.
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    const int64_t total = count;
    // The extra byte keeps the buffer non-empty when the source is empty. For a count of 3,000,000
    // the buffer has 1,048,577 bytes, and the copy runs in two full blocks and one of 902,846.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)) + 1);
    while (count > 0) {
        int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buf.size()));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        count -= n;
    }
    return total;
}

// ---- THandleStream / TFileStream ----

int64_t THandleStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    for (;;) {
        ssize_t n = ::read(FHandle, buffer, static_cast<size_t>(count));
        if (n >= 0) return n;
        // A signal that arrives before any data was transferred is not an error, so the call is
        // repeated; other failures return -1.
        if (errno != EINTR) return -1;
    }
}

// Unlike ReadBuffer, a short result is not an error: reading stops at the end or on a failure, and
// the count obtained is returned. The qualified call always uses this class's Read, even when a
// derived class has its own.
int64_t THandleStream::ReadFully(void* buffer, int64_t count) {
    auto* p = static_cast<char*>(buffer);
    int64_t n = 0;
    while (n < count) {
        const int64_t r = THandleStream::Read(p + n, count - n);
        if (r <= 0) break;
        n += r;
    }
    return n;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    for (;;) {
        ssize_t n = ::write(FHandle, buffer, static_cast<size_t>(count));
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                 : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                    : SEEK_END;
    off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

void THandleStream::SetSize(int64_t newSize) {
    if (::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
        throw EStreamError("Stream cannot change its size: " + SysErrorMessage(errno));
    // ftruncate does not move the file offset. Left beyond the new end, the next write would
    // create a gap of zero bytes.
    if (GetPosition() > newSize) SetPosition(newSize);
}

namespace rtl_filestream {

// Emulates the sharing flags with advisory locks: a writer or an exclusive opener holds an
// exclusive lock, a reader that denies writers holds a shared one.
bool LockForShareMode(int fd, uint32_t mode) {
    uint32_t share = mode & 0xF0;
    uint32_t access = mode & 0x3;
    int op = 0;
    if (mode == fmCreate || share == fmShareExclusive)
        op = LOCK_EX;
    else if (share == fmShareDenyWrite)
        op = access == fmOpenRead ? LOCK_SH : LOCK_EX;
    else if (share == fmShareDenyRead)
        op = LOCK_EX;
    else
        return true;  // fmShareDenyNone / compat: no lock
    // LOCK_NB makes a conflicting lock fail at once with EWOULDBLOCK instead of waiting; the
    // TFileStream constructor turns that code into its "being used by another process" text.
    return ::flock(fd, op | LOCK_NB) == 0;
}

}  // namespace rtl_filestream

TFileStream::TFileStream(const std::string& fileName, uint32_t mode)
    : THandleStream(-1), FFileName(fileName) {
    if ((mode & fmCreate) == fmCreate) {
        // emptied only once the lock is held, so another holder's data is never cut
        FHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (FHandle < 0)
            throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName,
                                       SysErrorMessage(errno)));
    } else {
        int flags = (mode & 3) == fmOpenWrite ? O_WRONLY
                    : (mode & 3) == fmOpenReadWrite ? O_RDWR
                                                    : O_RDONLY;
        FHandle = ::open(fileName.c_str(), flags | O_CLOEXEC);
        if (FHandle < 0)
            throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName,
                                     SysErrorMessage(errno)));
    }
    if (!rtl_filestream::LockForShareMode(FHandle, mode)) {
        // errno is saved first because close may overwrite it. The descriptor has to be closed
        // here, since ~TFileStream does not run when the constructor throws.
        int e = errno;
        ::close(FHandle);
        FHandle = -1;
        std::string text = Format("Cannot open file \"%s\". %s", fileName,
                                  e == EWOULDBLOCK ? std::string("The process cannot access the file because it is being used by another process")
                                                   : SysErrorMessage(e));
        if ((mode & fmCreate) == fmCreate) throw EFCreateError(text);
        throw EFOpenError(text);
    }
    if ((mode & fmCreate) == fmCreate && ::ftruncate(FHandle, 0) != 0) {
        int e = errno;
        ::close(FHandle);
        FHandle = -1;
        throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName, SysErrorMessage(e)));
    }
}

TFileStream::~TFileStream() {
    // Closing the file also gives up the lock taken in the constructor.
    if (FHandle >= 0) ::close(FHandle);
}

// ---- memory streams ----

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
    // Seek can leave the position beyond the end; reading there returns 0, as at the end.
    if (count <= 0 || FPosition >= FSize) return 0;
    int64_t n = std::min(count, FSize - FPosition);
    std::memcpy(buffer, static_cast<uint8_t*>(FMemory) + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0
                   : origin == TSeekOrigin::soCurrent ? FPosition
                                                      : FSize;
    int64_t pos = base + offset;
    if (pos < 0) pos = 0;  // positions before the start are not representable
    FPosition = pos;
    return FPosition;
}

// Writes the whole content whatever the current position is, and leaves that position alone.
void TCustomMemoryStream::SaveToStream(TStream& stream) {
    if (FSize > 0) stream.WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

TMemoryStream::~TMemoryStream() {
    // A capacity above zero is the sign that this class allocated the block and has to free it.
    if (FCapacity > 0) std::free(FMemory);
}

// newCapacity goes in as the wish and comes back as the size really used, so the caller must store
// both it and the returned pointer. Sizes are rounded up to a multiple of 8192: 10000 becomes
// 16384. A wish equal to the current size is left exact.
void* TMemoryStream::Realloc(int64_t& newCapacity) {
    if (newCapacity > 0 && newCapacity != FSize)
        newCapacity = (newCapacity + 0x1FFF) & ~int64_t(0x1FFF);
    if (newCapacity == FCapacity) return FMemory;
    if (newCapacity == 0) {
        std::free(FMemory);
        return nullptr;
    }
    void* p = std::realloc(FCapacity == 0 ? nullptr : FMemory, static_cast<size_t>(newCapacity));
    // When std::realloc fails the old block stays valid. Callers assign the pointer and capacity
    // only after this function returns, so the stream keeps its content.
    if (!p) throw EOutOfMemory("Out of memory while expanding memory stream");
    return p;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) newSize = 0;
    int64_t oldPos = FPosition;
    // Shrinking to a size above zero keeps the block for later growth; only size 0 releases it.
    if (newSize > FCapacity || newSize == 0) {
        int64_t cap = newSize;
        FMemory = Realloc(cap);
        FCapacity = cap;
    }
    FSize = newSize;
    if (oldPos > newSize) FPosition = newSize;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    int64_t end = FPosition + count;
    if (end > FSize) {
        // With a capacity of 8192 and data ending at 8193, the wish is max(8193, 10240) = 10240,
        // which Realloc rounds to 16384.
        if (end > FCapacity) {
            // grow by a quarter at least so that many small writes stay linear
            int64_t cap = std::max(end, FCapacity + FCapacity / 4);
            FMemory = Realloc(cap);
            FCapacity = cap;
        }
        FSize = end;
    }
    std::memcpy(static_cast<uint8_t*>(FMemory) + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

void TMemoryStream::Clear() {
    // Asking Realloc for 0 frees the block and returns null.
    int64_t cap = 0;
    FMemory = Realloc(cap);
    FCapacity = 0;
    FSize = 0;
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
    // The source is always read from its start, and its content replaces what this stream held.
    stream.SetPosition(0);
    int64_t n = stream.GetSize();
    // The size is set first so that the block is large enough for reading straight into it, which
    // bypasses Write and the position.
    SetSize(n);
    if (n > 0) stream.ReadBuffer(FMemory, n);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    // Other readers may share the file, but opening fails while a writer holds its lock.
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

TBytesStream::TBytesStream(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {
    FCapacity = static_cast<int64_t>(FBytes.size());
    // The stream works directly on the vector's storage, so FBytes must not be resized without
    // also updating the pointer.
    SetPointer(FBytes.empty() ? nullptr : FBytes.data(), FCapacity);
}

void* TBytesStream::Realloc(int64_t& newCapacity) {
    if (newCapacity > 0 && newCapacity != FSize)
        newCapacity = (newCapacity + 0x1FFF) & ~int64_t(0x1FFF);
    // Resizing can move the storage, so pointers obtained earlier become invalid and the returned
    // one has to take their place.
    FBytes.resize(static_cast<size_t>(newCapacity));
    return FBytes.empty() ? nullptr : FBytes.data();
}

std::vector<uint8_t> TBytesStream::ToBytes() const {
    // Realloc may have rounded FBytes up, so only its first FSize bytes are content.
    return std::vector<uint8_t>(FBytes.begin(), FBytes.begin() + FSize);
}

// ---- TStrings ----

TStrings::~TStrings() {
    if (OwnsObjects)
        for (auto& it : FItems) delete it.FObject;
}

// Never returns, so code after an index check can rely on a good index.
void TStrings::Error(const char* msg, int data) const { throw EListError(Format(msg, data)); }

const std::string& TStrings::Strings(int index) const {
    if (index < 0 || index >= Count()) Error("List index out of bounds (%d)", index);
    return FItems[index].FString;
}

void TStrings::SetString(int index, std::string s) {
    if (index < 0 || index >= Count()) Error("List index out of bounds (%d)", index);
    FItems[index].FString = std::move(s);
}

TObject* TStrings::Objects(int index) const {
    if (index < 0 || index >= Count()) Error("List index out of bounds (%d)", index);
    return FItems[index].FObject;
}

// The object held before is not deleted, even with OwnsObjects set; that is left to the caller.
void TStrings::SetObject(int index, TObject* obj) {
    if (index < 0 || index >= Count()) Error("List index out of bounds (%d)", index);
    FItems[index].FObject = obj;
}

int TStrings::AddObject(std::string s, TObject* obj) {
    FItems.push_back({std::move(s), obj});
    return Count() - 1;
}

void TStrings::InsertObject(int index, std::string s, TObject* obj) {
    // An index equal to Count() is allowed and appends.
    if (index < 0 || index > Count()) Error("List index out of bounds (%d)", index);
    FItems.insert(FItems.begin() + index, TStringItem{std::move(s), obj});
}

void TStrings::Delete(int index) {
    if (index < 0 || index >= Count()) Error("List index out of bounds (%d)", index);
    // The object has to be deleted before the erase, which discards the only pointer the list has
    // to it.
    if (OwnsObjects) delete FItems[index].FObject;
    FItems.erase(FItems.begin() + index);
}

void TStrings::Clear() {
    if (OwnsObjects)
        for (auto& it : FItems) delete it.FObject;
    FItems.clear();
}

void TStrings::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    if (curIndex < 0 || curIndex >= Count()) Error("List index out of bounds (%d)", curIndex);
    if (newIndex < 0 || newIndex >= Count()) Error("List index out of bounds (%d)", newIndex);
    TStringItem item = std::move(FItems[curIndex]);
    FItems.erase(FItems.begin() + curIndex);
    // newIndex is the place in the finished list, as the item has already been taken out: moving 0
    // to 2 in A, B, C, D gives B, C, A, D. The object moves along with its string.
    FItems.insert(FItems.begin() + newIndex, std::move(item));
}

void TStrings::Exchange(int index1, int index2) {
    if (index1 < 0 || index1 >= Count()) Error("List index out of bounds (%d)", index1);
    if (index2 < 0 || index2 >= Count()) Error("List index out of bounds (%d)", index2);
    std::swap(FItems[index1], FItems[index2]);
}

void TStrings::Assign(const TStrings& source) {
    // Without this check, assigning a list to itself would clear the items before they are copied.
    if (&source == this) return;
    Clear();
    AddStrings(source);
}

// Object pointers are copied, not the objects, so at most one of the two lists may own them.
void TStrings::AddStrings(const TStrings& source) {
    for (int i = 0; i < source.Count(); ++i) AddObject(source.FItems[i].FString, source.FItems[i].FObject);
}

int TStrings::IndexOf(std::string_view s) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(FItems[i].FString, s) == 0) return i;
    return -1;
}

// A name ends at the first separator, and lines without one are skipped. When a name occurs twice,
// the first line is found.
int TStrings::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = FItems[i].FString;
        size_t p = s.find(NameValueSeparator);
        if (p != std::string::npos && CompareStrings(std::string_view(s).substr(0, p), name) == 0)
            return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject* obj) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[i].FObject == obj) return i;
    return -1;
}

std::string TStrings::Names(int index) const {
    const std::string& s = Strings(index);
    size_t p = s.find(NameValueSeparator);
    return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStrings::ValueFromIndex(int index) const {
    const std::string& s = Strings(index);
    size_t p = s.find(NameValueSeparator);
    // Later separators belong to the value: with '=' as the separator, "a=b=c" gives "b=c".
    return p == std::string::npos ? std::string() : s.substr(p + 1);
}

// A missing name and a name with nothing after the separator both give an empty string;
// IndexOfName tells them apart.
std::string TStrings::Values(std::string_view name) const {
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValue(std::string_view name, std::string_view value) {
    int i = IndexOfName(name);
    // Setting an empty value removes the line, or does nothing if the name is absent.
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    std::string line = std::string(name) + NameValueSeparator + std::string(value);
    if (i < 0)
        Add(std::move(line));
    else
        FItems[i].FString = std::move(line);
}

std::string TStrings::Text() const {
    std::string out;
    for (auto& it : FItems) {
        out += it.FString;
        // The last line gets a line break too; SetText does not turn that final break into an
        // extra empty line.
        out += LineBreak;
    }
    return out;
}

void TStrings::SetText(std::string_view text) {
    BeginUpdate();
    // The list is emptied before text is read, so text must not be a view of one of its own
    // strings.
    Clear();
    size_t i = 0, start = 0;
    while (i < text.size()) {
        char c = text[i];
        // Only two different characters pair up as one line end, so "\n\n" counts as two.
        // "a\r\n\nb" gives "a", an empty line and "b".
        if (c == '\r' || c == '\n') {
            Add(std::string(text.substr(start, i - start)));
            // CR LF and LF CR count as one line end
            if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c)
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) Add(std::string(text.substr(start)));
    EndUpdate();
}

std::string TStrings::DelimitedText() const {
    std::string out;
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = FItems[i].FString;
        // A single empty string is written as a pair of quotes; written as nothing, it would read
        // back as an empty list.
        bool quote = s.empty() && Count() == 1;
        for (char c : s) {
            unsigned char u = static_cast<unsigned char>(c);
            // These characters would split or alter the item on reading, so they force quotes.
            // Blanks and control characters matter only when StrictDelimiter is off.
            if (c == QuoteChar || c == Delimiter || (!StrictDelimiter && u <= ' ')) {
                quote = true;
                break;
            }
        }
        if (i > 0) out += Delimiter;
        if (quote) {
            out += QuoteChar;
            for (char c : s) {
                // Quotes inside an item are doubled, which SetDelimitedText undoes: x"y is written
                // as "x""y".
                if (c == QuoteChar) out += QuoteChar;
                out += c;
            }
            out += QuoteChar;
        } else {
            out += s;
        }
    }
    return out;
}

// Reads what DelimitedText writes. With comma and double quote, the text a, "b ""c""", gives three
// items: a, then b "c", then an empty one for the trailing comma.
void TStrings::SetDelimitedText(std::string_view text) {
    BeginUpdate();
    Clear();
    size_t i = 0;
    auto isSpace = [&](char c) {
        // The delimiter itself is never skipped as a blank, so a tab or a space can serve as the
        // delimiter.
        return !StrictDelimiter && static_cast<unsigned char>(c) <= ' ' && c != Delimiter;
    };
    while (i < text.size() && isSpace(text[i])) ++i;
    while (i < text.size()) {
        std::string item;
        if (text[i] == QuoteChar) {
            ++i;
            while (i < text.size()) {
                if (text[i] == QuoteChar) {
                    // Two quote characters in a row stand for one; a single one closes the item.
                    if (i + 1 < text.size() && text[i + 1] == QuoteChar) {
                        item += QuoteChar;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < text.size() && text[i] != Delimiter && !isSpace(text[i])) item += text[i++];
        }
        // Unless StrictDelimiter is set, a blank ends an unquoted item just as a delimiter does,
        // so "a b" gives two items.
        Add(std::move(item));
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i < text.size() && text[i] == Delimiter) {
            ++i;
            while (i < text.size() && isSpace(text[i])) ++i;
            if (i == text.size()) Add(std::string());  // a trailing delimiter ends an empty item
        }
    }
    EndUpdate();
}

std::string TStrings::CommaText() const {
    // Works on a copy because this list is const and its own delimiter and quote settings must
    // stay as they are.
    TStringList tmp;
    tmp.Assign(*this);
    tmp.Delimiter = ',';
    tmp.QuoteChar = '"';
    return tmp.DelimitedText();
}

void TStrings::SetCommaText(std::string_view text) {
    // The caller's settings are swapped out for the parse and put back afterwards. StrictDelimiter
    // is turned off, so blanks separate items as well as commas.
    char d = Delimiter, q = QuoteChar;
    bool strict = StrictDelimiter;
    Delimiter = ',';
    QuoteChar = '"';
    StrictDelimiter = false;
    SetDelimitedText(text);
    Delimiter = d;
    QuoteChar = q;
    StrictDelimiter = strict;
}

void TStrings::LoadFromStream(TStream& stream) {
    // Reads from the current position to the end, without rewinding as TMemoryStream does.
    int64_t size = stream.GetSize() - stream.GetPosition();
    std::string buf(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    if (size > 0) stream.ReadBuffer(buf.data(), size);
    std::string_view text(buf);
    // A UTF-8 byte order mark is dropped, or it would become part of the first line. SaveToStream
    // does not write one back.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        text.remove_prefix(3);
    SetText(text);
}

void TStrings::SaveToStream(TStream& stream) const {
    std::string t = Text();
    stream.WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
}

void TStrings::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TStrings::SaveToFile(const std::string& fileName) const {
    // fmCreate empties an existing file, so its former content is replaced.
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

// ---- TStringList ----

int TStringList::AddObject(std::string s, TObject* obj) {
    if (!FSorted) return TStrings::AddObject(std::move(s), obj);
    int index;
    // Find sets index even without a match: it is then the place where the string belongs, and the
    // insert below relies on it.
    if (Find(s, index)) {
        switch (Duplicates) {
            // The existing item stays as it is and obj is not stored, so the list takes no
            // ownership of it.
            case TDuplicates::dupIgnore: return index;
            // Error throws, so control does not run on into the next case.
            case TDuplicates::dupError: Error("String list does not allow duplicates", 0);
            case TDuplicates::dupAccept: break;
        }
    }
    FItems.insert(FItems.begin() + index, TStringItem{std::move(s), obj});
    return index;
}

void TStringList::InsertObject(int index, std::string s, TObject* obj) {
    // A position chosen by the caller could break the order that Find depends on.
    if (FSorted) throw EListError("Operation not allowed on sorted list");
    TStrings::InsertObject(index, std::move(s), obj);
}

// Valid only while the items are in CompareStrings order, so on an unsorted list Sort has to come
// first.
bool TStringList::Find(std::string_view s, int& index) const {
    return FindSorted(Count(), Duplicates, index, [&](int32_t i) { return CompareStrings(FItems[size_t(i)].FString, s); });
}

int TStringList::IndexOf(std::string_view s) const {
    if (!FSorted) return TStrings::IndexOf(s);
    int index;
    return Find(s, index) ? index : -1;
}

// Strings that compare equal keep their relative order. FSorted is not changed, so items added
// later to an unsorted list still go to the end.
void TStringList::Sort() {
    std::stable_sort(FItems.begin(), FItems.end(), [this](const TStringItem& a, const TStringItem& b) {
        return CompareStrings(a.FString, b.FString) < 0;
    });
}

void TStringList::CustomSort(TStringListSortCompare compare) {
    // sort a permutation, then apply it, so the comparer sees a stable list
    std::vector<int> order(Count());
    for (int i = 0; i < Count(); ++i) order[i] = i;
    // The comparer gets indexes into the unchanged list. Items are moved only after all
    // comparisons are done, so an exception from the comparer leaves the list as it was.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<TStringItem> sorted;
    sorted.reserve(FItems.size());
    for (int i : order) sorted.push_back(std::move(FItems[i]));
    FItems = std::move(sorted);
}

void TStringList::SetSorted(bool value) {
    // Sorting comes before the flag is set, so the flag does not announce an order that is not
    // there yet. Switching it off keeps the present order.
    if (value && !FSorted) Sort();
    FSorted = value;
}

}  // namespace tarvik
