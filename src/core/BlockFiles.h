// The block file layer of the older stores: its own file class (a namesake of core/Files.h's,
// with its own error texts and open rules), a buffered file whose contents are cached in
// fixed-size blocks held in discardable memory units, and stream adapters over both.
//
// A buffered file can be read and changed in memory and written back in one Flush. Blocks the
// pool discards go to the disk file when it is writable, else to a spill file, so nothing is
// lost before Flush. Closing a file with changes flushes them; a read-only file whose changes
// cannot be written says so through the busy handler. A read-write open that falls back to
// read-only says so too.
#pragma once

#include "core/Files.h"
#include "core/MemoryUnits.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Delegate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::blockfiles {

enum TFileMode { fmCreateNew, fmExclusive, fmRead, fmCreateTemp };

class EFileException : public Exception {
public:
    explicit EFileException(std::string message) : Exception(std::move(message)) {}
    // "File system error" CR LF msg CR LF and the text of the last system error.
    static EFileException CreateWithLastError(const std::string& msg);
};

class TFile : public TObject {
public:
    // A missing file is created for fmExclusive and fmRead; fmCreateTemp takes fileName as the
    // prefix of a new temporary file.
    TFile(const std::string& fileName, TFileMode fileMode);
    ~TFile() override;
    std::string ClassName() const override { return "TFile"; }

    virtual int64_t GetSize();
    // Grows with zeros or cuts; a read-only file stays read-only (and refuses).
    virtual void SetSize(int64_t newSize);
    virtual int64_t GetPos();
    virtual void SetPos(int64_t newPos);
    virtual void Open();
    virtual void Close();
    virtual int64_t Read(void* buffer, int64_t count);
    // A refused write raises "Error writing to".
    virtual int64_t Write(const void* buffer, int64_t count);
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // A negative pos means the current position.
    virtual void ReadBlock(void* buffer, int64_t pos, int64_t size);
    virtual void WriteBlock(const void* buffer, int64_t pos, int64_t size);
    virtual void ZeroBlock(int64_t pos, int64_t size);
    virtual void Flush();
    virtual void CopyBytes(TFile& source, int64_t count);
    virtual void Copy(const std::string& toName, bool overwrite);
    virtual void Move(const std::string& toName, bool overwrite);
    virtual void Delete();

    // "File system error (" msg, the file name, ": " and the system's text when there is
    // an error code, ")".
    [[noreturn]] void FileError(const std::string& msg) const;
    // Abort/Retry; returns after Retry, raises the silent abort otherwise.
    void AskRetry(const std::string& msg) const;

    int Handle() const { return FHandle; }
    bool IsOpen() const { return FHandle >= 0; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& name) { FFileName = name; }
    bool ReadOnly() const { return FReadOnly; }
    // Reopens an open file in the new mode.
    void SetReadOnly(bool value);
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool value) { FTemporary = value; }
    bool IsNew() const { return FIsNew; }
    // Last-write time: nanoseconds since 1970-01-01 UTC, and as a TDateTime in UTC.
    int64_t GetDate();
    void SetDate(int64_t value);
    TDateTime GetDateTime() { return files::FileDateToDateTime(GetDate()); }
    void SetDateTime(TDateTime value) { SetDate(files::DateTimeToFileDate(value)); }

    // The class methods are the other file layer's: free space, temporary names (made safely),
    // the system's error text and cleaned file names.
    static int64_t GetDiskSpace(const std::string& fileName) { return files::TFile::GetDiskSpace(fileName); }
    static std::string GetTempName(const std::string& prefix, const std::string& ext) {
        return files::TFile::GetTempName(prefix, ext);
    }
    // Always the calling thread's last error.
    static std::string GetLastErrorMsg() { return files::TFile::GetLastErrorMsg(0); }
    static std::string GetSafeName(const std::string& fileName) { return files::TFile::GetSafeName(fileName); }

    // Plain disk access by offset, past any cache above this class.
    int64_t DiskSize() const;
    void DiskSetSize(int64_t newSize);
    // Reads up to count bytes at pos; gives the number read.
    int64_t DiskReadAt(void* buffer, int64_t pos, int64_t count) const;
    void DiskWriteAt(const void* buffer, int64_t pos, int64_t count);

protected:
    void OpenFile();
    void CloseHandle();

    int FHandle = -1;
    std::string FFileName;
    bool FReadOnly = false;
    bool FTemporary = false;
    bool FIsNew = false;
};

class TBufferedFile;

// One cached block of a buffered file; the block owns its memory unit and handles its load
// and discard.
class TBufBlock : public TObject {
public:
    TBufBlock(TBufferedFile& file, int64_t filePos);
    ~TBufBlock() override;
    std::string ClassName() const override { return "TBufBlock"; }

    TBufferedFile& FFile;
    std::unique_ptr<TMemoryUnit> FMemUnit;
    int64_t FFilePos;
    int64_t FBlockSize = 0;  // bytes of the block that hold file data
    bool FTempDiscarded = false;
    int64_t FTempFilePos = -1;

    void Load(TMemoryUnit* unit);
    void Discard(TMemoryUnit* unit);
    bool Modified() const { return FMemUnit->Modified(); }
};

using TBufStreamEvent = TMethod<void(int64_t position)>;

class TBufferedFile : public TFile {
public:
    static constexpr int32_t DefaultBlockSize = 131072;

    TBufferedFile(const std::string& fileName, TFileMode fileMode, int32_t blockSize = DefaultBlockSize);
    // Unflushed changes are flushed; a failure is reported through the busy handler.
    ~TBufferedFile() override;
    std::string ClassName() const override { return "TBufferedFile"; }

    int64_t GetSize() override { return FSize; }
    // Only the cache changes; the disk file follows at Flush.
    void SetSize(int64_t newSize) override;
    int64_t GetPos() override { return FPos; }
    void SetPos(int64_t newPos) override { FPos = newPos; }
    void Open() override;
    // Flushes unflushed changes first (raising when that fails, the file staying open); a
    // read-only file's changes cannot be written and are reported, then dropped.
    void Close() override;
    // Stops at Size.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    void ReadBlock(void* buffer, int64_t pos, int64_t size) override;
    void WriteBlock(const void* buffer, int64_t pos, int64_t size) override;
    // Through the cache, so cached blocks never hold stale bytes.
    void ZeroBlock(int64_t pos, int64_t size) override;
    void Flush() override;
    // The free-space check of Flush alone.
    void CheckFlush();
    void Copy(const std::string& toName, bool overwrite) override;
    void Move(const std::string& toName, bool overwrite) override;
    void Delete() override;

    int32_t BlockSize() const { return FBlockSize; }
    int32_t BlockSlots() const { return int32_t(FBuffers.size()); }
    // True while changes wait for Flush.
    bool HasChanges() const;
    const TFile* TempFile() const { return FTempFile.get(); }
    TBufStreamEvent OnGetBuffer;

protected:
    friend class TBufBlock;
    void SetUpCache();
    void DropCache();
    // Close for destructors: a failure goes to the busy handler and the file is closed anyway.
    void CloseReporting() noexcept;
    TBufBlock& Block(int64_t index);
    void BufRead(int64_t pos, void* buffer, int64_t count);
    void BufWrite(int64_t pos, const void* buffer, int64_t count);
    // Puts a pending cut on disk before any block is written there.
    void ApplyPendingCut();
    TFile& SpillFile();
    std::string DrivePart() const;

    int64_t FPos = 0;
    int64_t FSize = 0;
    // The disk holds valid file data below this offset; a cut makes what lies above stale.
    int64_t FDiskValid = 0;
    std::vector<std::unique_ptr<TBufBlock>> FBuffers;
    std::unique_ptr<TFile> FTempFile;
    int32_t FBlockSize;
};

// A stream over any file of this layer (not owned).
class TFileStream2 : public TStream {
public:
    explicit TFileStream2(TFile& fileObject) : FFile(&fileObject) {}
    std::string ClassName() const override { return "TFileStream2"; }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FFile->GetSize(); }
    void SetSize(int64_t newSize) override;
    TFile& FileObject() const { return *FFile; }

protected:
    TFileStream2() = default;
    TFile* FFile = nullptr;
    int64_t FPos = 0;
};

// A stream that owns its buffered file and flushes it at the end unless it is read-only.
class TBufferedFileStream : public TFileStream2 {
public:
    TBufferedFileStream(const std::string& fileName, TFileMode fileMode,
                        int32_t blockSize = TBufferedFile::DefaultBlockSize);
    ~TBufferedFileStream() override;
    std::string ClassName() const override { return "TBufferedFileStream"; }

private:
    std::unique_ptr<TBufferedFile> FOwned;
};

}  // namespace tarvik::blockfiles
