#include "storage/StoredObjects.h"

#include "core/RelativePaths.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "storage/StoredLinkProperties.h"
#include "storage/StoredObject.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>

namespace tarvik {

namespace {

constexpr int32_t cHeaderSize = 64;
constexpr int32_t cObjectHeaderSize = 44;
constexpr int32_t cRefSize = 28;
// Object headers written to a new file at a time.
constexpr int32_t cHeaderPiece = 4096;
// Save output gathered before it goes to the file.
constexpr size_t cOutPiece = size_t(1) << 18;

std::mt19937& MagicGenerator() {
    static std::mt19937 generator(uint32_t(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    return generator;
}

int32_t RandomMagic() { return std::uniform_int_distribution<int32_t>(1, 2147483646)(MagicGenerator()); }

[[noreturn]] void InvalidFormat(files::TFile& file) { file.FileError("Invalid file format"); }

// A bounded reader over the table area: every count and length is checked against what is
// left before anything is allocated.
class TTableReader {
public:
    TTableReader(files::TFile& file, std::vector<uint8_t> bytes) : FFile(file), FBytes(std::move(bytes)) {}
    size_t Left() const { return FBytes.size() - FPos; }
    void Need(size_t n) {
        if (n > Left()) InvalidFormat(FFile);
    }
    void Read(void* v, size_t n) {
        Need(n);
        std::memcpy(v, FBytes.data() + FPos, n);
        FPos += n;
    }
    int32_t Int32() {
        int32_t v;
        Read(&v, 4);
        return v;
    }
    uint16_t UInt16() {
        uint16_t v;
        Read(&v, 2);
        return v;
    }
    uint8_t Byte() {
        uint8_t v;
        Read(&v, 1);
        return v;
    }
    std::string String() {
        const int32_t n = Int32();
        if (n < 0) InvalidFormat(FFile);
        Need(size_t(n) * 2);
        std::u16string units(size_t(n), u'\0');
        Read(units.data(), size_t(n) * 2);
        return Utf16ToUtf8(units);
    }
    // count records of at least minSize bytes each must fit in what is left.
    void CheckCount(int64_t count, size_t minSize) {
        if (count < 0 || uint64_t(count) * minSize > Left()) InvalidFormat(FFile);
    }

private:
    files::TFile& FFile;
    std::vector<uint8_t> FBytes;
    size_t FPos = 0;
};

// Output of a save, gathered in memory and written in large pieces.
class TOutBuffer {
public:
    // The buffer counts its position itself: asking the file costs a system call per object.
    explicit TOutBuffer(files::TFile& file) : FFile(file), FFilePos(file.GetPos()) { FBytes.reserve(cOutPiece); }
    // The buffer never grows past its piece: a larger write goes to the file by itself.
    void Write(const void* v, size_t n) {
        const auto* p = static_cast<const uint8_t*>(v);
        if (FBytes.size() + n > cOutPiece) Flush();
        if (n > cOutPiece) {
            FFile.WriteBuffer(p, int64_t(n));
            FFilePos += int64_t(n);
            return;
        }
        FBytes.insert(FBytes.end(), p, p + n);
    }
    void Int32(int32_t v) { Write(&v, 4); }
    void UInt16(uint16_t v) { Write(&v, 2); }
    void Byte(uint8_t v) { Write(&v, 1); }
    void String(const std::string& s) {
        const std::u16string units = Utf8ToUtf16(s);
        Int32(int32_t(units.size()));
        Write(units.data(), units.size() * 2);
    }
    void Flush() {
        if (!FBytes.empty()) FFile.WriteBuffer(FBytes.data(), int64_t(FBytes.size()));
        FFilePos += int64_t(FBytes.size());
        FBytes.clear();
    }
    // After the file was written or moved past the buffer: where it is now.
    void Resync() {
        Flush();
        FFilePos = FFile.GetPos();
    }
    int64_t Pos() const { return FFilePos + int64_t(FBytes.size()); }

private:
    files::TFile& FFile;
    int64_t FFilePos;
    std::vector<uint8_t> FBytes;
};

void SyncFolderOf(const std::string& fileName) {
    const std::string folder = std::filesystem::path(fileName).parent_path().string();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

bool TStoredObjectClass::InheritsFrom(const TStoredObjectClass* other) const {
    for (const TStoredObjectClass* c = this; c; c = c->Parent)
        if (c == other) return true;
    return false;
}

int32_t TStoreFileHeader::Checksum() const {
    int32_t words[15];
    std::memcpy(words, this, sizeof(words));
    uint32_t sum = 0;
    for (int32_t w : words) sum += uint32_t(w);
    return int32_t(sum);
}

void WriteFileString(files::TFile& file, const std::string& text) {
    const std::u16string units = Utf8ToUtf16(text);
    const int32_t n = int32_t(units.size());
    file.WriteBuffer(&n, 4);
    file.WriteBuffer(units.data(), int64_t(units.size()) * 2);
}

std::string ReadFileString(files::TFile& file) {
    int32_t n = 0;
    file.ReadBuffer(&n, 4);
    if (n < 0 || int64_t(n) * 2 > file.GetSize() - file.GetPos()) file.FileError("Invalid file format");
    std::u16string units(size_t(n), u'\0');
    file.ReadBuffer(units.data(), int64_t(n) * 2);
    return Utf16ToUtf8(units);
}

// --- module-level lists ------------------------------------------------------------------------

TObjectStores& ObjectStores() {
    static TObjectStores stores;
    return stores;
}

std::vector<const TStoredObjectClass*>& RegisteredClasses() {
    static std::vector<const TStoredObjectClass*> classes;
    return classes;
}

void TObjectStores::Remove(TStoredObjects* store) {
    FStores.erase(std::remove(FStores.begin(), FStores.end(), store), FStores.end());
}

TObjectStores::~TObjectStores() {
    try {
        Clear();
    } catch (...) {
        // At shutdown nothing can report; each store keeps its last saved state.
    }
}

TStoredObjects* TObjectStores::GetObjectStore(const std::string& fileName) {
    for (TStoredObjects* s : FStores)
        if (SameText(s->FileName(), fileName)) return s;
    FOwned.push_back(std::make_unique<TStoredObjects>(fileName, false, Exclusive, KeepOpen));
    return FOwned.back().get();
}

TObjQuickList TObjectStores::QuickListAll(const TStoredObjectClass* classType) {
    TObjQuickList list;
    list.reserve(100);
    for (TStoredObjects* s : FStores) {
        TObjQuickList part = s->QuickListAll(classType);
        list.insert(list.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    list.shrink_to_fit();
    return list;
}

TStoredObject* TObjectStores::FindObject(int32_t id, int32_t magic, const TStoredObjectClass* classType) {
    for (TStoredObjects* s : FStores)
        if (TStoredObject* obj = s->FetchObject(id, classType, magic)) return obj;
    return nullptr;
}

void TObjectStores::IdleClose() {
    for (TStoredObjects* s : FStores) s->Close();
}

void TObjectStores::CloseAll(int32_t startIdx) {
    for (int32_t i = int32_t(FStores.size()) - 1; i >= std::max(startIdx, 0); --i) {
        TStoredObjects* s = FStores[size_t(i)];
        s->Close();
        auto owned = std::find_if(FOwned.begin(), FOwned.end(), [&](const auto& o) { return o.get() == s; });
        if (owned != FOwned.end()) FOwned.erase(owned);  // its destructor leaves the list
    }
}

// --- opening and the file state ----------------------------------------------------------------

TStoredObjects::TStoredObjects(const std::string& fileName, bool autoCreate, bool exclusive, bool keepOpen)
    : FExclusive(exclusive), FKeepOpen(keepOpen) {
    if (!autoCreate && !std::filesystem::exists(fileName)) Abort();
    try {
        FFile = std::make_unique<files::TFile>(fileName, exclusive ? files::fmExclusive : files::fmRead, autoCreate);
    } catch (const files::EFileException&) {
        Abort();
    }
    if (!FFile->IsOpen()) Abort();
    ObjectStores().Add(this);
    ObjectStores().Exclusive = exclusive;
    ObjectStores().KeepOpen = keepOpen;
    TScopeGuard forget([this] { ObjectStores().Remove(this); });
    ReadHeader();
    forget.Dismiss();
}

TStoredObjects::~TStoredObjects() {
    ObjectStores().Remove(this);
    try {
        Save();
    } catch (...) {
        // A destructor cannot report; the file keeps its last saved state.
    }
    for (int32_t id = int32_t(FObjects.size()) - 1; id >= 0; --id) {
        try {
            delete FObjects[size_t(id)];
        } catch (...) {
        }
    }
}

void TStoredObjects::DropReadCache() {
    FReadCachePos = -1;
    ++FReadCacheDrops;
}

void TStoredObjects::OpenFile() {
    if (!FFile->IsOpen() && !FFile->TryOpen()) Abort();
}

// While the file stays open the descriptor holds the inode read at opening: a save by another
// process renames a new file over the name and cannot change what this descriptor reads, so the
// header is compared only when the file is opened again.
void TStoredObjects::CheckReading() {
    if (FFile->IsOpen()) return;
    OpenFile();
    ReadHeader();
}

void TStoredObjects::CheckWriting() {
    if (FFile->IsOpen() && !FFile->ReadOnly()) return;
    try {
        FFile->SetReadOnly(false);
    } catch (const files::EFileException&) {
        Abort();
    }
    OpenFile();
    if (FFile->ReadOnly()) Abort();
    ReadHeader();
}

void TStoredObjects::Changed() {
    CheckWriting();
    FModified = true;
}

void TStoredObjects::ReadHeader() {
    DropReadCache();
    TStoreFileHeader header;
    const int64_t size = FFile->GetSize();
    if (size > 0 && size < cHeaderSize) InvalidFormat(*FFile);
    if (size >= cHeaderSize) FFile->ReadBlock(&header, 0, cHeaderSize);
    if (header.HeaderChecksum != header.Checksum()) InvalidFormat(*FFile);
    if (FRevision >= header.FileRevision) return;
    // Everything the header points at must lie inside the file.
    if (header.ObjectStart < cHeaderSize || header.ObjectCount < 0 ||
        int64_t(header.ObjectStart) + int64_t(header.ObjectCount) * cObjectHeaderSize > size)
        InvalidFormat(*FFile);
    FFileHeader = header;
    ReadTables();
    ReadObjectHeaders();
}

void TStoredObjects::ReadTables() {
    const TStoreFileHeader& h = FFileHeader;
    std::vector<uint8_t> bytes(size_t(h.ObjectStart - cHeaderSize));
    FFile->ReadBlock(bytes.data(), cHeaderSize, int64_t(bytes.size()));
    TTableReader r(*FFile, std::move(bytes));

    std::vector<TEnumType> enums;
    r.CheckCount(h.EnumCount, 6);
    enums.resize(size_t(h.EnumCount));
    for (TEnumType& e : enums) {
        e.TypeName = r.String();
        const uint16_t m = r.UInt16();
        r.CheckCount(m, 4);
        e.EnumValues.resize(m);
        for (std::string& v : e.EnumValues) v = r.String();
    }
    std::vector<TClassDescription> classes;
    r.CheckCount(h.ClassCount, 6);
    if (h.ClassCount > 255) InvalidFormat(*FFile);
    classes.resize(size_t(h.ClassCount));
    for (TClassDescription& c : classes) {
        c.ClassName = r.String();
        const uint16_t p = r.UInt16();
        r.CheckCount(p, 10);
        c.Properties.resize(p);
        for (TPropertyDescription& d : c.Properties) {
            d.PropName = r.String();
            d.PropType = r.Byte();
            d.Precision = int8_t(r.Byte());
            d.Description = r.String();
        }
        std::vector<std::string_view> sorted;
        sorted.reserve(c.Properties.size());
        for (const TPropertyDescription& d : c.Properties) sorted.push_back(d.PropName);
        std::sort(sorted.begin(), sorted.end());
        c.DuplicateNames = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    }
    std::vector<std::string> names;
    r.CheckCount(h.NameCount, 4);
    names.resize(size_t(h.NameCount));
    for (std::string& n : names) n = r.String();
    r.CheckCount(h.ExtFileCount, 4);
    if (h.ExtFileCount > 65535) InvalidFormat(*FFile);
    std::vector<TExternalFile> files(size_t(h.ExtFileCount));
    for (TExternalFile& f : files) f.RelativePath = r.String();
    r.CheckCount(h.RefCount, cRefSize);
    std::vector<TObjRef> refs(size_t(h.RefCount));
    if (!refs.empty()) r.Read(refs.data(), refs.size() * cRefSize);
    for (const TObjRef& ref : refs)
        if (ref.PrevInRef < 0 || ref.PrevInRef > h.RefCount || ref.PrevOutRef < 0 || ref.PrevOutRef > h.RefCount ||
            ref.FromFile > h.ExtFileCount || ref.ToFile > h.ExtFileCount)
            InvalidFormat(*FFile);

    // Stores opened for external files stay attached to the entries that name the same path.
    for (TExternalFile& f : files)
        for (const TExternalFile& old : FExternalFiles)
            if (old.RelativePath == f.RelativePath) {
                f.ObjectStore = old.ObjectStore;
                f.NotFound = old.NotFound;
            }
    FEnums = std::move(enums);
    FClasses = std::move(classes);
    FNames = std::move(names);
    FNameCount = h.NameCount;
    FExternalFiles = std::move(files);
    FReferences = std::move(refs);
    FReferenceCount = h.RefCount;
}

void TStoredObjects::ReadObjectHeaders() {
    const TStoreFileHeader& h = FFileHeader;
    const int64_t size = FFile->GetSize();
    const int64_t dataStart = int64_t(h.ObjectStart) + int64_t(h.ObjectCount) * cObjectHeaderSize;
    TStoredChunkedTable<TObjectHeader> headers;
    headers.resize(size_t(h.ObjectCount));
    for (size_t c = 0; c < headers.ChunkCount(); ++c) {
        const size_t first = c * headers.cChunkLength;
        const size_t n = std::min(headers.cChunkLength, headers.size() - first);
        FFile->ReadBlock(headers.Chunk(c), h.ObjectStart + int64_t(first) * cObjectHeaderSize,
                         int64_t(n) * cObjectHeaderSize);
    }
    for (size_t id = 0; id < headers.size(); ++id) {
        const TObjectHeader& o = headers[id];
        const bool hasData = o.FilePointer != 0 || o.DataSize != 0;
        if (hasData && (o.DataSize < 0 || o.FilePointer < dataStart || int64_t(o.FilePointer) + o.DataSize > size))
            InvalidFormat(*FFile);
        if (o.LastInRef < 0 || o.LastInRef > h.RefCount || o.LastOutRef < 0 || o.LastOutRef > h.RefCount ||
            o.NameId < 0 || o.NameId > h.NameCount || o.ClassId > h.ClassCount)
            InvalidFormat(*FFile);
    }
    for (size_t id = 0; id < FObjects.size(); ++id) {
        TStoredObject* obj = FObjects[id];
        if (!obj) continue;
        if (int32_t(id) >= h.ObjectCount || obj->Revision() < headers[id].Revision) {
            obj->BeforeDrop();
            delete obj;
            FObjects[id] = nullptr;
        }
    }
    if (FObjects.size() > headers.size()) FObjects.resize(headers.size());
    FObjects.resize(std::max(FObjects.size(), headers.size()));
    FObjectHeaders.swap(headers);
    FRevision = h.FileRevision;
    FObjectCount = h.ObjectCount;
}

// --- saving --------------------------------------------------------------------------------------

void TStoredObjects::WriteTables(files::TFile& file) {
    TOutBuffer out(file);
    for (const TEnumType& e : FEnums) {
        out.String(e.TypeName);
        out.UInt16(uint16_t(e.EnumValues.size()));
        for (const std::string& v : e.EnumValues) out.String(v);
    }
    for (const TClassDescription& c : FClasses) {
        out.String(c.ClassName);
        out.UInt16(uint16_t(c.Properties.size()));
        for (const TPropertyDescription& d : c.Properties) {
            out.String(d.PropName);
            out.Byte(d.PropType);
            out.Byte(uint8_t(d.Precision));
            out.String(d.Description);
        }
    }
    for (int32_t i = 0; i < FNameCount; ++i) out.String(FNames[size_t(i)]);
    for (const TExternalFile& f : FExternalFiles) out.String(f.RelativePath);
    if (FReferenceCount > 0) out.Write(FReferences.data(), size_t(FReferenceCount) * cRefSize);
    out.Flush();
    FFileHeader.EnumCount = int32_t(FEnums.size());
    FFileHeader.ClassCount = int32_t(FClasses.size());
    FFileHeader.NameCount = FNameCount;
    FFileHeader.ExtFileCount = int32_t(FExternalFiles.size());
    FFileHeader.RefCount = FReferenceCount;
}

// Unchanged data is copied from the old file in runs of adjacent blocks, one bulk copy per run;
// a run is found from the blocks' own positions, so no assumption about object 0 is needed.
void TStoredObjects::WriteObjectData(files::TFile& file, TStoredChunkedTable<TObjectPlace>& places) {
    TOutBuffer out(file);
    int64_t runStart = 0, runLength = 0;
    auto copyRun = [&]() {
        if (runLength == 0) return;
        out.Flush();
        // CopyBlock leaves the position after the copied bytes.
        file.CopyBlock(*FFile, runStart, out.Pos(), runLength);
        out.Resync();
        runLength = 0;
    };
    TSizeEncAccess buffer;
    // An object made by a save hook waits for the next save.
    const int32_t count = FObjectCount;
    places.resize(size_t(count));
    for (int32_t id = 0; id < count; ++id) {
        const TObjectHeader& old = FObjectHeaders[size_t(id)];
        TObjectPlace& h = places[size_t(id)];
        h = {old.FilePointer, old.DataSize, old.Revision};
        TStoredObject* obj = FObjects[size_t(id)];
        if (obj && obj->IsModified()) {
            buffer.SetSize(0);
            buffer.SetPos(0);
            obj->WritePropsToStream(buffer);
            h.FilePointer = int32_t(out.Pos() + runLength);
            h.DataSize = buffer.Size();
            h.Revision = FRevision;
            copyRun();
            out.Write(buffer.Memory(), size_t(buffer.Size()));
        } else if (old.MagicNumber != 0) {
            const int64_t writeAt = out.Pos() + runLength;
            if (h.DataSize > 0) {
                if (runLength > 0 && runStart + runLength != h.FilePointer) copyRun();
                if (runLength == 0) runStart = h.FilePointer;
                runLength += h.DataSize;
            }
            h.FilePointer = int32_t(writeAt);
        } else if (h.FilePointer > 0) {
            h.FilePointer = 0;
            h.DataSize = 0;
            h.Revision = FRevision;
        }
        if (out.Pos() + runLength > INT32_MAX) throw files::EFileException("Stored-object file too large");
    }
    copyRun();
    out.Flush();
}

int32_t TStoredObjects::MakeBackup() {
    namespace fs = std::filesystem;
    const fs::path store(FFile->FileName());
    const fs::path folder = fs::path(store.parent_path().string() + ".backup");
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string base = (folder / store.filename()).string();
    const std::string prefix = store.filename().string() + ";";
    int32_t lowest = 0, highest = 0;
    std::vector<std::pair<int32_t, std::string>> found;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size(), 6);
        int32_t n = 0;
        bool number = !digits.empty();
        for (char c : digits) number = number && c >= '0' && c <= '9';
        if (number) n = std::stoi(digits);
        found.emplace_back(n, entry.path().string());
        if (n > 0) {
            if (lowest == 0 || n < lowest) lowest = n;
            highest = std::max(highest, n);
        }
    }
    if (highest - lowest >= 10)
        for (const auto& [n, path] : found)
            if (n > 0 && n <= highest - 9) files::DeleteFileRetry(path, true);
    int32_t number = highest + 1;
    while (fs::exists(base + ";" + std::to_string(number))) ++number;
    // The store keeps its name until the new file replaces it: the backup is a second link
    // (a copy where links are refused), so no moment leaves the store's name without a file.
    const std::string backup = base + ";" + std::to_string(number);
    if (::link(FFile->FileName().c_str(), backup.c_str()) != 0) {
        const int e = files::SafeCopyFile(FFile->FileName(), backup, true);
        if (e != 0) throw files::EFileException("Error copying file " + FFile->FileName() + " to " + backup);
    }
    SyncFolderOf(backup);
    return number;
}

void TStoredObjects::Save() {
    if (!FModified) return;
    CheckWriting();
    const std::string tempName = FFile->FileName() + ";new";
    ::unlink(tempName.c_str());
    // As a table of chunks whose pages come at once (1.2 MB for 100,000 objects).
    TStoredChunkedTable<TObjectPlace> places;
    {
        files::TFile temp(tempName, files::fmCreateNew);
        TScopeGuard discardTemp([&] {
            --FRevision;
            temp.Close();
            ::unlink(tempName.c_str());
        });
        ++FRevision;
        temp.SetSize(cHeaderSize);
        temp.SetPos(cHeaderSize);
        WriteTables(temp);
        FFileHeader.ObjectStart = int32_t(temp.GetPos());
        temp.SetSize(int64_t(FFileHeader.ObjectStart) + int64_t(FObjectCount) * cObjectHeaderSize);
        temp.SetPos(temp.GetSize());
        WriteObjectData(temp, places);
        const int32_t count = int32_t(places.size());
        FFileHeader.ObjectCount = count;
        FFileHeader.FileRevision = FRevision;
        FFileHeader.HeaderChecksum = FFileHeader.Checksum();
        // The headers go out in pieces, each the store's header with its new place: a copy of
        // every header would cost as much memory as the table itself.
        std::vector<TObjectHeader> piece(static_cast<size_t>(cHeaderPiece));
        for (int32_t first = 0; first < count; first += cHeaderPiece) {
            const int32_t n = std::min(cHeaderPiece, count - first);
            for (int32_t i = 0; i < n; ++i) {
                piece[size_t(i)] = FObjectHeaders[size_t(first + i)];
                places[size_t(first + i)].PutInto(piece[size_t(i)]);
            }
            temp.WriteBlock(piece.data(), FFileHeader.ObjectStart + int64_t(first) * cObjectHeaderSize,
                            int64_t(n) * cObjectHeaderSize);
        }
        temp.WriteBlock(&FFileHeader, 0, cHeaderSize);
        temp.Flush();
        temp.Close();
        discardTemp.Dismiss();
    }
    if (FBackupNum == 0 && FFile->GetSize() > 0) FBackupNum = MakeBackup();
    const bool keepOpen = FKeepOpen;
    FFile->Close();
    const int e = files::SafeMoveFile(tempName, FFile->FileName(), true);
    if (e != 0) throw files::EFileException("Error moving file " + tempName + " to " + FFile->FileName());
    SyncFolderOf(FFile->FileName());
    DropReadCache();
    if (keepOpen) OpenFile();
    for (size_t id = 0; id < places.size(); ++id) places[id].PutInto(FObjectHeaders[id]);
    FModified = false;
    for (size_t id = 0; id < FObjects.size(); ++id)
        if (TStoredObject* obj = FObjects[id]; obj && obj->FModified) {
            obj->FModified = false;
            obj->FNew = false;
            obj->FLoaded = true;
        }
}

void TStoredObjects::Close() {
    Save();
    if (!FKeepOpen) {
        FFile->Close();
        FFile->SetReadOnly(true);
    }
}

void TStoredObjects::Empty() {
    DropReadCache();
    FFile->SetReadOnly(false);
    OpenFile();
    FFile->SetSize(0);
    for (size_t id = 0; id < FObjects.size(); ++id) {
        delete FObjects[id];
        FObjects[id] = nullptr;
    }
    FObjects.clear();
    FObjectHeaders.clear();
    FObjectCount = 0;
    FClasses.clear();
    FEnums.clear();
    FNames.clear();
    FNameCount = 0;
    FReferences.clear();
    FReferenceCount = 0;
}

void TStoredObjects::Rename(const std::string& newName) {
    Save();
    const std::string folder = std::filesystem::path(FFile->FileName()).parent_path().string();
    const std::string target =
        (folder.empty() ? std::filesystem::path(newName).filename()
                        : std::filesystem::path(folder) / std::filesystem::path(newName).filename())
            .string();
    FFile->Rename(target, true);
}

void TStoredObjects::Delete() {
    Save();
    Empty();
    FFile->Close();
    FFile->Delete();
}

// --- objects -------------------------------------------------------------------------------------

void TStoredObjects::CheckObjectId(int32_t id) const {
    TARVIK_ASSERT(id >= 0 && id < FObjectCount, cStoredObjectsModule, "Object index out of bounds");
}

const TObjectHeader& TStoredObjects::ObjectHeader(int32_t id) const {
    CheckObjectId(id);
    return FObjectHeaders[size_t(id)];
}

TObjectHeader& TStoredObjects::ObjectHeaderForChange(int32_t id) {
    CheckObjectId(id);
    return FObjectHeaders[size_t(id)];
}

const TObjRef& TStoredObjects::Reference(int32_t refId) const {
    TARVIK_ASSERT(refId >= 1 && refId <= FReferenceCount, cStoredObjectsModule, nullptr);
    return FReferences[size_t(refId - 1)];
}

TObjRef& TStoredObjects::ReferenceForChange(int32_t refId) {
    TARVIK_ASSERT(refId >= 1 && refId <= FReferenceCount, cStoredObjectsModule, nullptr);
    return FReferences[size_t(refId - 1)];
}

void TStoredObjects::RegisterObject(TStoredObject* object, const std::string& className) {
    CheckWriting();
    FFileHeader.FirstDeleted = 0;
    if (size_t(FObjectCount) >= FObjects.size() || size_t(FObjectCount) >= FObjectHeaders.size()) {
        // A chunk at a time: the tables' entries never move.
        const size_t length = size_t(FObjectCount) + TStoredChunkedTable<TObjectHeader>::cChunkLength;
        FObjects.resize(length);
        FObjectHeaders.resize(length);
    }
    const int32_t id = FObjectCount++;
    FObjects[size_t(id)] = object;
    TObjectHeader& h = FObjectHeaders[size_t(id)];
    if (h.MagicNumber == 0) h.MagicNumber = RandomMagic();
    const int32_t classId = GetClassId(className.empty() ? std::string(object->ClassType()->Name) : className, 0);
    TARVIK_ASSERT(classId <= 255, cStoredObjectsModule, "Too many classes");
    h.ClassId = uint8_t(classId);
    object->FId = id;
    object->FModified = true;
    object->FNew = true;
    FModified = true;
}

TStoredObject* TStoredObjects::NewObject(const TStoredObjectClass* classType) {
    return new TStoredObject(this, classType);
}

TStoredObject* TStoredObjects::CloneObject(TStoredObject*, TStoredObject*, TStoredObject*) { return nullptr; }

TStoredObject* TStoredObjects::FindObject(const TStoredObjectClass* classType, const std::string& name,
                                          int32_t magic) {
    const int32_t classId = GetClassId(classType);
    for (int32_t id = 1; id < FObjectCount; ++id) {
        const TObjectHeader& h = FObjectHeaders[size_t(id)];
        if (h.MagicNumber == magic && h.ClassId == classId && GetName(id) == name)
            return FetchObject(id, nullptr, 0);
    }
    return nullptr;
}

TStoredObject* TStoredObjects::FetchObject(int32_t objId, const TStoredObjectClass* classType, int32_t magic) {
    CheckObjectId(objId);
    TStoredObject* obj = FObjects[size_t(objId)];
    const TObjectHeader& h = FObjectHeaders[size_t(objId)];
    if (obj) {
        if ((classType && obj->ClassType() != classType) || (magic != 0 && magic != h.MagicNumber)) return nullptr;
        return obj;
    }
    if (h.MagicNumber == 0) return nullptr;
    TARVIK_ASSERT(h.ClassId >= 1 && h.ClassId <= ClassCount(), cStoredObjectsModule, nullptr);
    TClassDescription& cls = FClasses[size_t(h.ClassId - 1)];
    const TStoredObjectClass* instanceClass = cls.ClassType;
    if (!instanceClass) {
        for (const TStoredObjectClass* c : RegisteredClasses())
            if (cls.ClassName == c->Name) {
                instanceClass = cls.ClassType = c;
                break;
            }
        if (!instanceClass) instanceClass = &TStoredObject::StaticClass;
    }
    if ((classType && classType != instanceClass) || (magic != 0 && magic != h.MagicNumber)) return nullptr;
    obj = instanceClass->CreateFromStorage(*this, objId);
    obj->FClassType = instanceClass;
    FObjects[size_t(objId)] = obj;
    obj->AfterFetch();
    return obj;
}

TStoredObject* TStoredObjects::FetchExternalObject(uint16_t extFile, int32_t objId,
                                                   const TStoredObjectClass* classType, int32_t magic) {
    if (extFile == 0) return FetchObject(objId, classType, magic);
    TStoredObjects* store = GetExternalStore(extFile);
    if (!store) return nullptr;
    store->BeginRead();
    if (objId < 0 || objId >= store->ObjectCount()) return nullptr;
    TStoredObject* obj = store->FetchObject(objId, classType, magic);
    store->EndRead();
    return obj;
}

void TStoredObjects::LoadObject(int32_t objId) {
    CheckObjectId(objId);
    TStoredObject* obj = FObjects[size_t(objId)];
    if (!obj) return;
    try {
        CheckReading();
        const TObjectHeader& h = FObjectHeaders[size_t(objId)];
        if (h.DataSize <= 0) return;
        // Data inside the read cache was inside the file when it was read: only a read from the
        // file is checked against its size (one system call per block, not per object).
        if (FReadCachePos < 0 || h.FilePointer < FReadCachePos ||
            int64_t(h.FilePointer) + h.DataSize > FReadCachePos + int64_t(FReadCache.size())) {
            const int64_t fileSize = FFile->GetSize();
            if (int64_t(h.FilePointer) + h.DataSize > fileSize) InvalidFormat(*FFile);
            const int64_t n = std::min<int64_t>(std::max<int64_t>(h.DataSize, 1 << 16), fileSize - h.FilePointer);
            FReadCache.resize(size_t(n));
            FReadCachePos = -1;
            FFile->ReadBlock(FReadCache.data(), h.FilePointer, n);
            FReadCachePos = h.FilePointer;
        }
        // The properties read straight from the read-ahead. A property that loads another
        // object while reading would refill the read-ahead under the cursor, so the block is
        // taken out of the store for the read and put back after it.
        std::vector<uint8_t> block = std::move(FReadCache);
        const int64_t blockPos = FReadCachePos;
        FReadCache.clear();
        FReadCachePos = -1;
        const int32_t drops = FReadCacheDrops;
        TScopeGuard restore([&] {
            if (FReadCacheDrops != drops) return;
            FReadCache = std::move(block);
            FReadCachePos = blockPos;
        });
        TSizeEncAccess cursor(block.data() + (h.FilePointer - blockPos), h.DataSize);
        if (!obj->ReadPropsFromStream(cursor)) throw Exception("Incomplete object data");
    } catch (const EAbort&) {
        throw;
    } catch (...) {
        obj->FModified = true;
        FModified = true;
    }
}

void TStoredObjects::FreeInstance(int32_t id) {
    TStoredObject* obj = FObjects[size_t(id)];
    FObjects[size_t(id)] = nullptr;
    delete obj;
}

void TStoredObjects::DeleteObject(int32_t id) {
    CheckWriting();
    CheckObjectId(id);
    const int32_t magic = FObjectHeaders[size_t(id)].MagicNumber;
    // The in-chain: every referrer learns that its target is gone.
    int32_t steps = FReferenceCount;
    for (int32_t r = FObjectHeaders[size_t(id)].LastInRef; r > 0 && r <= FReferenceCount && steps-- > 0;) {
        TObjRef& ref = FReferences[size_t(r - 1)];
        if (ref.ToMagic != magic) break;
        const int32_t next = ref.PrevInRef;
        TStoredObject* from = nullptr;
        if (ref.FromFile == 0) {
            if (ref.FromId >= 0 && ref.FromId < FObjectCount) from = FetchObject(ref.FromId, nullptr, 0);
        } else {
            from = FetchExternalObject(ref.FromFile, ref.FromId, nullptr, 0);
        }
        if (from && ref.FromPropId != 0) {
            if (auto* prop = dynamic_cast<TReferenceProperty*>(from->GetPropertyById(ref.FromPropId)))
                prop->TargetDeleted(id, magic);
        } else if (from) {
            from->ObjectDeleted(id, magic);
        }
        ref.FromFile = 0;
        ref.ToMagic = 0;
        ref.ToId = 0;
        ref.PrevInRef = 0;
        r = next;
    }
    FObjectHeaders[size_t(id)].LastInRef = 0;
    steps = FReferenceCount + 1;
    while (FObjectHeaders[size_t(id)].LastOutRef > 0 && steps-- > 0)
        RemoveReference(FObjectHeaders[size_t(id)].LastOutRef, true);
    TObjectHeader& h = FObjectHeaders[size_t(id)];
    h.MagicNumber = 0;
    if (h.NameId > 0 && h.NameId <= FNameCount) {
        FNames[size_t(h.NameId - 1)].clear();
        ++FFileHeader.EmptyNames;
    }
    h.NameId = h.ParentId = 0;
    h.ParentPropId = h.ClassId = 0;
    h.OwnerId = 0;
    h.PrevDeleted = FFileHeader.LastDeleted;
    if (FFileHeader.LastDeleted > 0 && FFileHeader.LastDeleted < FObjectCount)
        FObjectHeaders[size_t(FFileHeader.LastDeleted)].NextDeleted = id;
    FFileHeader.LastDeleted = id;
    if (FFileHeader.FirstDeleted == 0) FFileHeader.FirstDeleted = id;
    FModified = true;
    FreeInstance(id);
}

// --- classes, names, enumerations and property descriptions ------------------------------------

int32_t TStoredObjects::GetClassId(const TStoredObjectClass* classType, std::string name) {
    if (!classType) classType = &TStoredObject::StaticClass;
    if (name.empty()) name = classType->Name;
    for (size_t i = 0; i < FClasses.size(); ++i)
        if (FClasses[i].ClassName == name) return int32_t(i + 1);
    int32_t parent = 0;
    const TStoredObjectClass* p = classType->Parent;
    if (p && std::strcmp(p->Name, "TProjectObject") != 0 && std::strcmp(p->Name, "TRootObject") != 0)
        parent = GetClassId(p);
    return GetClassId(name, parent);
}

int32_t TStoredObjects::GetClassId(const std::string& name, int32_t parent) {
    for (size_t i = 0; i < FClasses.size(); ++i)
        if (FClasses[i].ClassName == name) return int32_t(i + 1);
    TClassDescription c;
    c.ClassName = name;
    c.ParentClass = uint8_t(parent);
    FClasses.push_back(std::move(c));
    FModified = true;
    return int32_t(FClasses.size());
}

const TClassDescription& TStoredObjects::ClassDescription(int32_t classId) const {
    TARVIK_ASSERT(classId >= 1 && classId <= ClassCount(), cStoredObjectsModule, nullptr);
    return FClasses[size_t(classId - 1)];
}

std::string TStoredObjects::GetObjectClassName(int32_t objectId) {
    CheckObjectId(objectId);
    const int32_t classId = FObjectHeaders[size_t(objectId)].ClassId;
    TARVIK_ASSERT(classId <= ClassCount(), cStoredObjectsModule, nullptr);
    return classId == 0 ? std::string() : FClasses[size_t(classId - 1)].ClassName;
}

int32_t TStoredObjects::AddName(int32_t objectId, const std::string& name) {
    CheckWriting();
    CheckObjectId(objectId);
    if (size_t(FNameCount) >= FNames.size()) FNames.resize(FNames.size() + 25);
    FNames[size_t(FNameCount++)] = name;
    FObjectHeaders[size_t(objectId)].NameId = FNameCount;
    FModified = true;
    return FNameCount;
}

void TStoredObjects::SetName(int32_t objectId, const std::string& name) {
    CheckWriting();
    CheckObjectId(objectId);
    size_t b = 0, e = name.size();
    while (b < e && uint8_t(name[b]) <= 32) ++b;
    while (e > b && uint8_t(name[e - 1]) <= 32) --e;
    const std::string trimmed = name.substr(b, e - b);
    TObjectHeader& h = FObjectHeaders[size_t(objectId)];
    if (h.NameId > 0) {
        TARVIK_ASSERT(h.NameId <= FNameCount, cStoredObjectsModule, nullptr);
        std::string& slot = FNames[size_t(h.NameId - 1)];
        if (slot == trimmed) return;
        slot = trimmed;
        if (trimmed.empty()) {
            h.NameId = 0;
            ++FFileHeader.EmptyNames;
        }
        FModified = true;
    } else if (!trimmed.empty()) {
        AddName(objectId, trimmed);
    }
}

std::string TStoredObjects::GetName(int32_t objectId) {
    CheckReading();
    CheckObjectId(objectId);
    const int32_t nameId = FObjectHeaders[size_t(objectId)].NameId;
    if (nameId < 1) return {};
    TARVIK_ASSERT(nameId <= FNameCount, cStoredObjectsModule, nullptr);
    return FNames[size_t(nameId - 1)];
}

int32_t TStoredObjects::GetEnumId(const std::string& enumName) {
    for (size_t i = 0; i < FEnums.size(); ++i)
        if (FEnums[i].TypeName == enumName) return int32_t(i + 1);
    FEnums.push_back({enumName, {}});
    return int32_t(FEnums.size());
}

int32_t TStoredObjects::GetEnumId(const TEnumTypeInfo& typeInfo) {
    int32_t last = 0;
    for (size_t i = 0; i < FEnums.size(); ++i)
        if (FEnums[i].TypeName == typeInfo.TypeName) {
            if (FEnums[i].EnumValues.size() == typeInfo.ValueNames.size()) return int32_t(i + 1);
            last = int32_t(i + 1);
        }
    if (last == 0) {
        FEnums.push_back({typeInfo.TypeName, {}});
        last = int32_t(FEnums.size());
    }
    FEnums[size_t(last - 1)].EnumValues = typeInfo.ValueNames;
    FModified = true;
    return last;
}

void TStoredObjects::AddEnumStr(int32_t enumId, int32_t value, const std::string& str) {
    TARVIK_ASSERT(enumId >= 1 && enumId <= EnumCount() && value >= 0 && value < 65535, cStoredObjectsModule, nullptr);
    auto& values = FEnums[size_t(enumId - 1)].EnumValues;
    if (values.size() < size_t(value) + 1) values.resize(size_t(value) + 1);
    values[size_t(value)] = str;
}

int32_t TStoredObjects::GetEnumCount(int32_t enumId) {
    TARVIK_ASSERT(enumId >= 1 && enumId <= EnumCount(), cStoredObjectsModule, nullptr);
    return int32_t(FEnums[size_t(enumId - 1)].EnumValues.size());
}

std::string TStoredObjects::GetEnumStr(int32_t enumId, int32_t value) {
    TARVIK_ASSERT(enumId >= 1 && enumId <= EnumCount(), cStoredObjectsModule, nullptr);
    const TEnumType& e = FEnums[size_t(enumId - 1)];
    if (value < 0 || size_t(value) >= e.EnumValues.size())
        return "Enum out of range " + e.TypeName + "(" + std::to_string(value) + ")";
    return e.EnumValues[size_t(value)];
}

bool TStoredObjects::HasProperty(int32_t classId, const std::string& name, int32_t& propId) {
    TARVIK_ASSERT(classId >= 1 && classId <= ClassCount(), cStoredObjectsModule, nullptr);
    TClassDescription& c = FClasses[size_t(classId - 1)];
    // Objects of a class mostly name their properties in the same order, object after object:
    // the search starts after the last one found and wraps around.
    const size_t count = c.Properties.size();
    const size_t start = c.LookupHint < count && !c.DuplicateNames ? c.LookupHint : 0;
    for (size_t k = 0; k < count; ++k) {
        const size_t i = start + k < count ? start + k : start + k - count;
        if (c.Properties[i].PropName == name) {
            c.LookupHint = i + 1;
            propId = int32_t(i + 1);
            return true;
        }
    }
    propId = 0;
    return false;
}

int32_t TStoredObjects::GetPropertyId(int32_t classId, const std::string& name) {
    int32_t id = 0;
    if (!HasProperty(classId, name, id)) throw Exception("Property not found");
    return id;
}

int32_t TStoredObjects::GetPropertyId(int32_t classId, const std::string& name, TPropertyType propType,
                                      int8_t precision, const std::string& description) {
    TARVIK_ASSERT(classId >= 1, cStoredObjectsModule, nullptr);
    int32_t id = 0;
    if (HasProperty(classId, name, id)) {
        if (propType != ptSet && (FClasses[size_t(classId - 1)].Properties[size_t(id - 1)].PropType & 0x7F) != propType)
            throw Exception("Property type mismatch");
        return id;
    }
    auto& props = FClasses[size_t(classId - 1)].Properties;
    TARVIK_ASSERT(props.size() < 255, cStoredObjectsModule, "Too many properties");
    props.push_back({name, uint8_t(propType), precision, description});
    return int32_t(props.size());
}

// --- external files and references -------------------------------------------------------------

uint16_t TStoredObjects::GetExternalId(TStoredObject* object) {
    TStoredObjects* store = object->ObjectStore();
    if (store == this) return 0;
    for (size_t i = 0; i < FExternalFiles.size(); ++i)
        if (FExternalFiles[i].ObjectStore == store) return uint16_t(i + 1);
    TARVIK_ASSERT(FExternalFiles.size() < 65535, cStoredObjectsModule, nullptr);
    FExternalFiles.push_back({MakeRelativeFileName(FileName(), store->FileName()), store, false});
    FModified = true;
    return uint16_t(FExternalFiles.size());
}

TStoredObjects* TStoredObjects::GetExternalStore(uint16_t externalId) {
    TARVIK_ASSERT(externalId >= 1 && externalId <= FExternalFiles.size(), cStoredObjectsModule, nullptr);
    TExternalFile& f = FExternalFiles[externalId - 1];
    if (f.NotFound) return nullptr;
    if (f.ObjectStore) return f.ObjectStore;
    f.ObjectStore = ObjectStores().GetObjectStore(ExpandRelativePath(FileName(), f.RelativePath));
    if (!f.ObjectStore) f.NotFound = true;
    return f.ObjectStore;
}

TStoredObjects* TStoredObjects::ExternalStoreIfOpen(uint16_t externalId) {
    if (externalId < 1 || externalId > FExternalFiles.size()) return nullptr;
    TExternalFile& f = FExternalFiles[externalId - 1];
    if (f.ObjectStore || f.NotFound) return f.ObjectStore;
    const std::string path = ExpandRelativePath(FileName(), f.RelativePath);
    for (int32_t i = 0; i < ObjectStores().Count(); ++i)
        if (SameText(ObjectStores().Items(i)->FileName(), path)) return f.ObjectStore = ObjectStores().Items(i);
    return nullptr;
}

int32_t TStoredObjects::NewReference() {
    if (size_t(FReferenceCount) >= FReferences.size()) FReferences.resize(FReferences.size() + 100);
    FReferences[size_t(FReferenceCount)] = TObjRef();
    return ++FReferenceCount;
}

int32_t TStoredObjects::NewReference(TStoredObject* fromObject, TStoredObject* toObject, int32_t fromPropId) {
    const int32_t r = NewReference();
    TObjRef& ref = FReferences[size_t(r - 1)];
    ref.FromId = fromObject->Id();
    ref.FromPropId = uint8_t(fromPropId);
    ref.ToId = toObject->Id();
    ref.ToMagic = toObject->MagicNumber();
    FModified = true;
    if (fromObject->ObjectStore() != this) {
        TARVIK_ASSERT(toObject->ObjectStore() == this, cStoredObjectsModule, nullptr);
        TObjectHeader& to = FObjectHeaders[size_t(toObject->Id())];
        ref.PrevInRef = to.LastInRef;
        to.LastInRef = r;
        ref.FromFile = GetExternalId(fromObject);
    } else if (toObject->ObjectStore() == this) {
        TObjectHeader& to = FObjectHeaders[size_t(toObject->Id())];
        ref.PrevInRef = to.LastInRef;
        to.LastInRef = r;
        TObjectHeader& from = FObjectHeaders[size_t(fromObject->Id())];
        ref.PrevOutRef = from.LastOutRef;
        from.LastOutRef = r;
    } else {
        const uint16_t toFile = GetExternalId(toObject);
        FReferences[size_t(r - 1)].ToFile = toFile;
        TStoredObjects* other = toObject->ObjectStore();
        other->CheckWriting();
        other->NewReference(fromObject, toObject, fromPropId);
    }
    return r;
}

int32_t TStoredObjects::NewReference(TStoredProperty* fromProp, TStoredObject* toObject) {
    return NewReference(fromProp->StoredObject(), toObject, fromProp->PropId);
}

void TStoredObjects::UnlinkInChain(int32_t objectId, int32_t refId) {
    TObjectHeader& h = FObjectHeaders[size_t(objectId)];
    TObjRef& ref = FReferences[size_t(refId - 1)];
    if (h.LastInRef == refId) {
        h.LastInRef = ref.PrevInRef;
        return;
    }
    int32_t steps = FReferenceCount;
    for (int32_t r = h.LastInRef; r > 0 && r <= FReferenceCount && steps-- > 0;) {
        TObjRef& cur = FReferences[size_t(r - 1)];
        if (cur.PrevInRef == refId) {
            cur.PrevInRef = ref.PrevInRef;
            FModified = true;
            return;
        }
        r = cur.PrevInRef;
    }
}

void TStoredObjects::UnlinkOutChain(int32_t objectId, int32_t refId) {
    TObjectHeader& h = FObjectHeaders[size_t(objectId)];
    TObjRef& ref = FReferences[size_t(refId - 1)];
    if (h.LastOutRef == refId) {
        h.LastOutRef = ref.PrevOutRef;
        return;
    }
    int32_t steps = FReferenceCount;
    for (int32_t r = h.LastOutRef; r > 0 && r <= FReferenceCount && steps-- > 0;) {
        TObjRef& cur = FReferences[size_t(r - 1)];
        if (cur.PrevOutRef == refId) {
            cur.PrevOutRef = ref.PrevOutRef;
            FModified = true;
            return;
        }
        r = cur.PrevOutRef;
    }
}

void TStoredObjects::RemoveReference(int32_t refId, bool doDelete) {
    if (refId < 1 || refId > FReferenceCount) return;
    TObjRef& ref = FReferences[size_t(refId - 1)];
    if (ref.ToFile == 0 && ref.ToId >= 1 && ref.ToId < FObjectCount &&
        ref.ToMagic == FObjectHeaders[size_t(ref.ToId)].MagicNumber)
        UnlinkInChain(ref.ToId, refId);
    ref.ToId = 0;
    ref.ToMagic = 0;
    if (doDelete) {
        if (ref.FromFile == 0 && ref.FromId >= 1 && ref.FromId < FObjectCount) UnlinkOutChain(ref.FromId, refId);
        // A record still heading its referrer's out-chain (object 0) must leave it too, or the
        // chain would never shrink.
        if (ref.FromFile == 0 && ref.FromId == 0 && FObjectCount > 0 && FObjectHeaders[0].LastOutRef == refId)
            FObjectHeaders[0].LastOutRef = ref.PrevOutRef;
        ref.FromId = 0;
        ref.FromPropId = 0;
        ref.PrevInRef = 0;
        ref.PrevOutRef = 0;
        ++FFileHeader.EmptyRefs;
    }
}

void TStoredObjects::ChangeReference(int32_t refId, TStoredObject* toObject) {
    TObjRef& ref = ReferenceForChange(refId);
    TARVIK_ASSERT(ref.FromFile == 0, cStoredObjectsModule, nullptr);
    if (!toObject) {
        RemoveReference(refId, false);
        return;
    }
    if (ref.ToFile != 0) {
        TStoredObjects* target = GetExternalStore(ref.ToFile);
        TARVIK_ASSERT(target && toObject->ObjectStore() == target, cStoredObjectsModule, "Implement me");
        return;
    }
    TARVIK_ASSERT(toObject->ObjectStore() == this, cStoredObjectsModule, "Implement me");
    if (ref.ToId == toObject->Id() && ref.ToMagic == toObject->MagicNumber()) return;
    RemoveReference(refId, false);
    TObjectHeader& to = FObjectHeaders[size_t(toObject->Id())];
    ref.PrevInRef = to.LastInRef;
    to.LastInRef = refId;
    ref.ToId = toObject->Id();
    ref.ToMagic = toObject->MagicNumber();
    FModified = true;
}

TObjQuickList TStoredObjects::QuickListAll(const TStoredObjectClass* classType) {
    BeginRead();
    const int32_t classId = classType ? GetClassId(classType) : 0;
    TObjQuickList list;
    list.reserve(100);
    for (int32_t id = 0; id < FObjectCount; ++id)
        if (!classType || FObjectHeaders[size_t(id)].ClassId == classId) list.push_back({this, id, GetName(id)});
    list.shrink_to_fit();
    EndRead();
    return list;
}

}  // namespace tarvik
