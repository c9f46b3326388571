/*
 * Reads and writes files directly or through a cache of fixed-size blocks. TFile wraps a locked
 * descriptor; its DiskReadAt and DiskWriteAt take explicit offsets and leave the position alone.
 * TBufferedFile keeps its own size and position and splits transfers over TBufBlock objects, whose
 * memory units load from disk and are discarded to it, or to a temporary spill file while the file
 * is read-only. FDiskValid records how many disk bytes still count after a shrink, so the
 * truncation can wait for the next block write or Flush. The stream classes add a position of
 * their own on top.
 */
#include "core/BlockFiles.h"

#include "core/Busy.h"
#include "core/Files.h"
#include "core/ProgressTimer.h"
#include "platform/os/Clock.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik::blockfiles {

namespace {

constexpr const char* kCRLF = "\r\n";
constexpr int kMaxPauses = 75;
constexpr uint32_t kPauseMs = 100;

bool Exists(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

// Keeps the trailing slash: "/a/b.dat" gives "/a/", and a bare "b.dat" gives "./".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// Opens and locks as the mode asks: readers share, writers hold the file alone. Gives the
// descriptor, or -1 with errno set.
int OpenLocked(const std::string& name, bool readOnly, bool create) {
    const int fd = ::open(name.c_str(), (readOnly ? O_RDONLY : O_RDWR) | (create ? O_CREAT : 0) | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking, so the caller decides
    // whether to wait or ask. The lock goes away when the descriptor is closed.
    if (::flock(fd, (readOnly ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        // close may change errno, and callers need the reason the lock was refused.
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace

EFileException EFileException::CreateWithLastError(const std::string& msg) {
    // errno is taken before any string is built, since the allocations could overwrite it.
    const int e = errno;
    return EFileException(std::string("File system error") + kCRLF + msg + kCRLF + SysErrorMessage(e));
}

// --- TFile ------------------------------------------------------------------------------------

TFile::TFile(const std::string& fileName, TFileMode fileMode) : FFileName(fileName) {
    // A missing file is created even when it was to be read. The mode is changed before the flags
    // are derived from it, so such a file is writable and counts as new.
    if ((fileMode == fmExclusive || fileMode == fmRead) && !Exists(fileName)) fileMode = fmCreateNew;
    FReadOnly = fileMode == fmRead;
    FIsNew = fileMode == fmCreateNew || fileMode == fmCreateTemp;
    FTemporary = fileMode == fmCreateTemp;
    if (fileMode == fmCreateTemp) FFileName = files::TFile::GetTempName(fileName, "");
    if (FIsNew) {
        const int fd = OpenLocked(FFileName, false, true);
        if (fd < 0) FileError("Cannot create");
        // The file is emptied only once the exclusive lock is held. Truncating in the open call
        // would wipe a file that someone else has locked.
        if (::ftruncate(fd, 0) != 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            FileError("Cannot create");
        }
        FHandle = fd;
    } else {
        OpenFile();
    }
}

TFile::~TFile() {
    try {
        CloseHandle();
        if (FTemporary) ::unlink(FFileName.c_str());
    } catch (...) {
        // a destructor must not throw; the handle is gone in any case
    }
}

// One attempt per round; refusals for lack of rights are waited out for about 7.5 seconds.
// When the user abandons a read-write open, the file is opened read-only instead and the
// busy handler says so, so later refused writes do not come as a surprise.
void TFile::OpenFile() {
    // An open file is left as it is, so calling this twice neither leaks a descriptor nor drops
    // the lock.
    if (IsOpen()) return;
    int pauses = 0;
    for (;;) {
        const int fd = OpenLocked(FFileName, FReadOnly, false);
        if (fd >= 0) {
            FHandle = fd;
            if (DiskSize() > 0) FIsNew = false;
            return;
        }
        // Saved at once because Sleep and the dialog may change errno; it is put back before
        // AskRetry, which builds its text from it.
        const int e = errno;
        // Only missing rights are waited out. Other errors, a held lock among them, go straight to
        // the question below.
        if ((e == EACCES || e == EPERM) && pauses < kMaxPauses) {
            Clock().Sleep(kPauseMs);
            ++pauses;
            continue;
        }
        try {
            errno = e;
            AskRetry("Error opening");
            // Each retry by the user grants a full new round of pauses.
            pauses = 0;
        } catch (const EAbort&) {
            // A file that was already to be opened read-only has no lesser mode to fall back to,
            // so the abort goes on to the caller.
            if (FReadOnly) throw;
            const int ro = OpenLocked(FFileName, true, false);
            if (ro < 0) throw;
            FHandle = ro;
            FReadOnly = true;
            BusyHandler().Warn(FFileName + " is opened read-only: changes to it cannot be saved.");
            return;
        }
    }
}

void TFile::Open() { OpenFile(); }

void TFile::CloseHandle() {
    if (!IsOpen()) return;
    const int fd = FHandle;
    // The handle is forgotten before close is called, so a failing close leaves the object closed
    // and the descriptor is not closed a second time.
    FHandle = -1;
    if (::close(fd) != 0) FileError("Error closing");
}

void TFile::Close() { CloseHandle(); }

// The access mode is fixed when a descriptor is opened, so an open file is closed and opened
// again. The lock is released in between, and the new descriptor starts at position 0.
void TFile::SetReadOnly(bool value) {
    if (value == FReadOnly) return;
    FReadOnly = value;
    if (!IsOpen()) return;
    CloseHandle();
    OpenFile();
}

int64_t TFile::DiskSize() const {
    struct stat st;
    if (::fstat(FHandle, &st) != 0) FileError("Error determining size of");
    return st.st_size;
}

void TFile::DiskSetSize(int64_t newSize) {
    const int64_t size = DiskSize();
    if (size == newSize) return;
    if (::ftruncate(FHandle, newSize) != 0) FileError(newSize > size ? "Error writing to" : "Error truncating");
}

// Loops because pread may deliver less than asked. The result is smaller than count only when the
// end of the file is reached; errors throw. Single calls are capped at 1 GiB.
int64_t TFile::DiskReadAt(void* buffer, int64_t pos, int64_t count) const {
    auto* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t r = ::pread(FHandle, p + done, size_t(std::min<int64_t>(count - done, 1 << 30)), pos + done);
        if (r < 0) {
            // A signal interrupted the call before any data moved, so the same piece is simply
            // tried again.
            if (errno == EINTR) continue;
            FileError("Error reading from");
        }
        if (r == 0) break;
        done += r;
    }
    return done;
}

void TFile::DiskWriteAt(const void* buffer, int64_t pos, int64_t count) {
    const auto* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t w = ::pwrite(FHandle, p + done, size_t(std::min<int64_t>(count - done, 1 << 30)), pos + done);
        if (w < 0) {
            if (errno == EINTR) continue;
            FileError("Error writing to");
        }
        done += w;
    }
}

int64_t TFile::GetSize() { return DiskSize(); }

// Leaves the position at the new end, and a negative size counts as 0.
void TFile::SetSize(int64_t newSize) {
    DiskSetSize(std::max<int64_t>(newSize, 0));
    SetPos(std::max<int64_t>(newSize, 0));
}

int64_t TFile::GetPos() {
    const off_t p = ::lseek(FHandle, 0, SEEK_CUR);
    if (p < 0) FileError("Error determining current position in");
    return p;
}

void TFile::SetPos(int64_t newPos) {
    if (::lseek(FHandle, newPos, SEEK_SET) < 0)
        FileError("Error seeking to position " + std::to_string(newPos) + " in");
}

// Goes through DiskReadAt, which does not move the descriptor's position, so the position is
// advanced here by the bytes actually read.
int64_t TFile::Read(void* buffer, int64_t count) {
    const int64_t pos = GetPos();
    const int64_t n = DiskReadAt(buffer, pos, count);
    SetPos(pos + n);
    return n;
}

int64_t TFile::Write(const void* buffer, int64_t count) {
    const int64_t pos = GetPos();
    DiskWriteAt(buffer, pos, count);
    SetPos(pos + count);
    return count;
}

void TFile::ReadBuffer(void* buffer, int64_t count) {
    if (Read(buffer, count) != count) {
        errno = 0;  // a short transfer has no system error of its own
        FileError("Could not read " + std::to_string(count) + " bytes from");
    }
}

void TFile::WriteBuffer(const void* buffer, int64_t count) {
    if (Write(buffer, count) != count) {
        errno = 0;
        FileError("Could not write " + std::to_string(count) + " bytes to");
    }
}

// A negative pos means the current position. Unlike Read, a short read is an error here.
void TFile::ReadBlock(void* buffer, int64_t pos, int64_t size) {
    if (pos >= 0) SetPos(pos);
    if (Read(buffer, size) != size) {
        errno = 0;
        FileError("Could not read " + std::to_string(size) + " bytes from");
    }
}

void TFile::WriteBlock(const void* buffer, int64_t pos, int64_t size) {
    // Writing beyond the end first grows the file to pos, so the gap reads as zeros.
    if (pos >= 0 && GetSize() < pos) SetSize(pos);
    if (pos >= 0) SetPos(pos);
    if (Write(buffer, size) != size) {
        errno = 0;
        FileError("Could not write " + std::to_string(size) + " bytes to");
    }
}

void TFile::ZeroBlock(int64_t pos, int64_t size) {
    if (size <= 0) return;
    SetPos(pos);
    files::ForEachPiece(size, files::ZeroPiece, [&](char* zeros, int64_t n) { WriteBuffer(zeros, n); });
}

// Nothing is synced for a read-only file. Once the file has content it no longer counts as new.
void TFile::Flush() {
    if (!FReadOnly && ::fsync(FHandle) != 0) FileError("Error writing to");
    if (GetSize() > 0) FIsNew = false;
}

// Copies from the current position of source to the current position here and moves both. If
// source has fewer than count bytes left, ReadBuffer throws after the earlier pieces were already
// written.
void TFile::CopyBytes(TFile& source, int64_t count) {
    files::ForEachPiece(count, files::CopyPiece, [&](char* buf, int64_t n) {
        source.ReadBuffer(buf, n);
        WriteBuffer(buf, n);
    });
}

void TFile::Copy(const std::string& toName, bool overwrite) {
    const bool wasOpen = IsOpen();
    if (!FReadOnly) CloseHandle();
    const int e = files::SafeCopyFile(FFileName, toName, overwrite);
    // The file is opened again before the result is checked, so a failed copy still leaves it
    // open. Its position is back at 0.
    if (wasOpen && !FReadOnly) OpenFile();
    if (e != 0)
        throw EFileException(std::string("File system error") + kCRLF + "Error copying file " + FFileName + " to " +
                             toName + kCRLF + SysErrorMessage(e));
}

void TFile::Move(const std::string& toName, bool overwrite) {
    const bool wasOpen = IsOpen();
    CloseHandle();
    // The target is replaced by the rename itself, never removed beforehand.
    const int e = files::SafeMoveFile(FFileName, toName, overwrite);
    if (e != 0) {
        // The name has not changed yet, so after a failed move the old file is opened again.
        if (wasOpen) OpenFile();
        throw EFileException(std::string("File system error") + kCRLF + "Error moving file " + FFileName + " to " +
                             toName + kCRLF + SysErrorMessage(e));
    }
    FFileName = toName;
    if (wasOpen) OpenFile();
}

int64_t TFile::GetDate() {
    int64_t value = 0;
    if (!files::ReadFileDate(FHandle, value)) FileError("Error determining date of");
    return value;
}

void TFile::SetDate(int64_t value) {
    if (!files::WriteFileDate(FHandle, value)) FileError("Error setting date of");
}

void TFile::Delete() {
    Close();
    if (::unlink(FFileName.c_str()) != 0) FileError("Error deleting file");
}

// Callers must leave errno as the failed call set it, or set it to 0 where there is no system
// error; the reason is then left out of the message.
void TFile::FileError(const std::string& msg) const {
    const int e = errno;
    std::string text = "File system error (" + msg + " " + FFileName;
    if (e != 0) text += ": " + SysErrorMessage(e);
    throw EFileException(text + ")");
}

// Returns only when the user chooses to retry. Any other answer raises EAbort through Abort, which
// OpenFile catches to try read-only access.
void TFile::AskRetry(const std::string& msg) const {
    const int e = errno;
    const std::string text =
        std::string("File system error") + kCRLF + msg + " " + FFileName + kCRLF + (e ? SysErrorMessage(e) : "");
    if (UIServices().MessageDlg(text, mtError, mbAbortRetry) != mrRetry) Abort();
}

// --- TBufBlock --------------------------------------------------------------------------------

TBufBlock::TBufBlock(TBufferedFile& file, int64_t filePos)
    : FFile(file), FMemUnit(std::make_unique<TMemoryUnit>(this, GlobalMemoryUnits())), FFilePos(filePos) {
    // The memory unit reaches the block through these two hooks: Load fills its memory, Discard
    // saves or drops what it holds.
    FMemUnit->OnLoad = MakeMethod(this, &TBufBlock::Load);
    FMemUnit->OnDiscard = MakeMethod(this, &TBufBlock::Discard);
}

TBufBlock::~TBufBlock() = default;

// Fills the unit from the spill file if the block was put there, otherwise from disk. Two fields
// share a name: FFile.FBlockSize is the capacity of each block, while the block's own FBlockSize
// counts its bytes in use.
void TBufBlock::Load(TMemoryUnit* unit) {
    const int32_t size = FFile.FBlockSize;
    auto* p = static_cast<uint8_t*>(unit->Lock(false, size));
    TScopeGuard unlock([unit] { unit->Unlock(false); });
    if (FTempDiscarded) {
        FFile.FTempFile->DiskReadAt(p, FTempFilePos, size);
    } else {
        // Disk bytes past a pending cut are stale; the block shows zeros there.
        const int64_t valid = std::clamp<int64_t>(FFile.FDiskValid - FFilePos, 0, size);
        const int64_t got = valid > 0 ? FFile.DiskReadAt(p, FFilePos, valid) : 0;
        FBlockSize = std::max(FBlockSize, got);
    }
    if (FFile.OnGetBuffer) FFile.OnGetBuffer(FFilePos);
    unlock.Run();
}

void TBufBlock::Discard(TMemoryUnit* unit) {
    if (!unit->Modified()) {
        unit->Clear();
        return;
    }
    if (!FFile.ReadOnly()) {
        // The cut must reach the disk before this write raises FDiskValid. Take a file of 10000
        // bytes cut to 3000 and then written at 8192: without the truncation, the old bytes
        // between 3000 and 8192 would count as valid again.
        FFile.ApplyPendingCut();
        // Only the bytes in use are written, so a partly filled last block does not pad the file
        // to a full block.
        FFile.DiskWriteAt(unit->Memory(), FFilePos, std::min<int64_t>(FBlockSize, unit->Size()));
        FFile.FDiskValid = std::max(FFile.FDiskValid, FFilePos + FBlockSize);
        unit->Clear();
        FTempDiscarded = false;
        unit->SetModified(false);
    } else if (unit->Loaded()) {
        // The disk file cannot take it: the block waits in the spill file (still modified).
        TFile& spill = FFile.SpillFile();
        // A block takes its place at the end of the spill file the first time and keeps it, so
        // spilling it again overwrites the older copy.
        if (FTempFilePos < 0) FTempFilePos = spill.DiskSize();
        spill.DiskWriteAt(unit->Memory(), FTempFilePos, unit->Size());
        FTempDiscarded = true;
        unit->Clear();
    }
}

// --- TBufferedFile ----------------------------------------------------------------------------

TBufferedFile::TBufferedFile(const std::string& fileName, TFileMode fileMode, int32_t blockSize)
    : TFile(fileName, fileMode), FBlockSize(std::max(1, blockSize)) {
    SetUpCache();
}

TBufferedFile::~TBufferedFile() { CloseReporting(); }

// Serves the destructor, from which nothing may escape. If saving fails, the error is reported,
// the cached changes are dropped and the handle is closed.
void TBufferedFile::CloseReporting() noexcept {
    try {
        Close();
    } catch (const std::exception& e) {
        BusyHandler().Error(FFileName + ": changes could not be saved.\r\n" + e.what());
        try {
            DropCache();
            CloseHandle();
        } catch (...) {
        }
    }
}

void TBufferedFile::SetUpCache() {
    FSize = DiskSize();
    FDiskValid = FSize;
    FPos = 0;
    FBuffers.clear();
    // There is one slot more than there are full blocks: 10000 bytes in blocks of 4096 need 3
    // slots, and 8192 bytes also get 3, the last one ready for appending. Slots stay null until
    // Block needs them.
    FBuffers.resize(size_t(FSize / FBlockSize + 1));
}

void TBufferedFile::DropCache() {
    FBuffers.clear();
    FTempFile.reset();
}

// The cache is built anew from the size on disk, so the position returns to 0.
void TBufferedFile::Open() {
    if (IsOpen()) return;
    OpenFile();
    SetUpCache();
}

// Spilled blocks stay marked as modified, so they count too. A size that differs from the disk is
// a change even when no block was touched, as after SetSize.
bool TBufferedFile::HasChanges() const {
    for (const auto& b : FBuffers)
        if (b && b->Modified()) return true;
    return IsOpen() && DiskSize() != FSize;
}

void TBufferedFile::Close() {
    if (!IsOpen()) return;
    if (HasChanges()) {
        if (!FReadOnly)
            Flush();
        else
            BusyHandler().Warn("Changes to " + FFileName + " were not saved: the file is open read-only.");
    }
    // The cache goes before the handle, since blocks read and write through it. If Flush throws,
    // neither line is reached and the changes stay in memory.
    DropCache();
    CloseHandle();
}

// Creates the block on first use and lengthens the list as needed. The reference survives later
// growth of the list, because the slots hold pointers.
TBufBlock& TBufferedFile::Block(int64_t index) {
    if (index >= int64_t(FBuffers.size())) FBuffers.resize(size_t(index + 1));
    auto& slot = FBuffers[size_t(index)];
    if (!slot) slot = std::make_unique<TBufBlock>(*this, index * FBlockSize);
    return *slot;
}

// Splits the range at block borders. With blocks of 4096, reading 4000 bytes at 5000 takes 3192
// from offset 904 of block 1 and 808 from the start of block 2. Callers check the range against
// FSize; this method does not, and it leaves FPos alone.
void TBufferedFile::BufRead(int64_t pos, void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const int64_t offset = pos % FBlockSize;
        const int64_t piece = std::min<int64_t>(count, FBlockSize - offset);
        TMemoryUnit& unit = *Block(pos / FBlockSize).FMemUnit;
        const auto* p = static_cast<const uint8_t*>(unit.Lock(true));
        std::memcpy(out, p + offset, size_t(piece));
        unit.Unlock(true);
        out += piece;
        pos += piece;
        count -= piece;
    }
}

void TBufferedFile::BufWrite(int64_t pos, const void* buffer, int64_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        const int64_t offset = pos % FBlockSize;
        const int64_t piece = std::min<int64_t>(count, FBlockSize - offset);
        TBufBlock& block = Block(pos / FBlockSize);
        TMemoryUnit& unit = *block.FMemUnit;
        auto* p = static_cast<uint8_t*>(unit.Lock(false));
        std::memcpy(p + offset, in, size_t(piece));
        // The count of bytes in use only grows here; without it Discard would write too little of
        // the block.
        block.FBlockSize = std::max(block.FBlockSize, offset + piece);
        // Marked before the unlock, because Discard merely clears a unit that is not modified.
        unit.SetModified(true);
        unit.Unlock(false);
        in += piece;
        pos += piece;
        count -= piece;
        FSize = std::max(FSize, pos);
    }
}

// Changes only the bookkeeping and the cache; the disk file keeps its length until a block is
// written or Flush runs. Shrinking 10000 to 5000 with blocks of 4096 keeps blocks 0 and 1, zeroes
// block 1 from offset 904 and sets its bytes in use to 904. The position moves only if it lies
// past the new end.
void TBufferedFile::SetSize(int64_t newSize) {
    newSize = std::max<int64_t>(newSize, 0);
    const int64_t old = FSize;
    FSize = newSize;
    FPos = std::min(FPos, newSize);
    FDiskValid = std::min(FDiskValid, newSize);
    const int64_t last = newSize / FBlockSize;
    if (newSize < old && last < int64_t(FBuffers.size()) && FBuffers[size_t(last)]) {
        // Bytes cut off inside the last block must read as zeros if the file grows again.
        TBufBlock& block = *FBuffers[size_t(last)];
        // Only bytes held in memory or in the spill file need clearing. A block still to be read
        // from disk is limited by FDiskValid, lowered above.
        if (block.FMemUnit->Loaded() || block.FTempDiscarded) {
            const int64_t keep = newSize - block.FFilePos;
            auto* p = static_cast<uint8_t*>(block.FMemUnit->Lock(false));
            std::memset(p + keep, 0, size_t(FBlockSize - keep));
            block.FMemUnit->SetModified(true);
            block.FMemUnit->Unlock(false);
        }
    }
    // Blocks wholly past the new end are destroyed with their unsaved changes.
    FBuffers.resize(size_t(last + 1));
    if (FBuffers[size_t(last)]) FBuffers[size_t(last)]->FBlockSize = newSize - last * FBlockSize;
}

int64_t TBufferedFile::Read(void* buffer, int64_t count) {
    // Nothing is read at or past the end, and a negative count is treated as 0.
    const int64_t n = std::max<int64_t>(0, std::min(count, FSize - FPos));
    BufRead(FPos, buffer, n);
    FPos += n;
    return n;
}

int64_t TBufferedFile::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    BufWrite(FPos, buffer, count);
    FPos += count;
    return count;
}

void TBufferedFile::ReadBlock(void* buffer, int64_t pos, int64_t size) {
    if (pos < 0) pos = FPos;
    // The whole range is checked before any byte is copied, so a refused read leaves the buffer
    // untouched. The position does not move, unlike in TFile::ReadBlock.
    if (size < 0 || pos + size > FSize) {
        errno = 0;
        FileError("Could not read " + std::to_string(size) + " bytes from");
    }
    BufRead(pos, buffer, size);
}

void TBufferedFile::WriteBlock(const void* buffer, int64_t pos, int64_t size) {
    if (pos < 0) pos = FPos;
    // Growing first sets the size up to pos, so the gap belongs to the file. The class name in the
    // call bypasses overrides in derived classes.
    if (FSize < pos) TBufferedFile::SetSize(pos);
    BufWrite(pos, buffer, size);
}

void TBufferedFile::ZeroBlock(int64_t pos, int64_t size) {
    files::ForEachPiece(size, FBlockSize, [&](char* zeros, int64_t n) {
        BufWrite(pos, zeros, n);
        pos += n;
    });
}

// Can only shorten the disk file, never lengthen it; growth is left to block writes and to the end
// of Flush.
void TBufferedFile::ApplyPendingCut() {
    if (FDiskValid < DiskSize()) DiskSetSize(FDiskValid);
}

// Created on the first spill and removed from disk when the object is destroyed. Its name prefix
// is up to three characters of the extension: "data.index" gives "ind", and a name without a dot
// gives none.
TFile& TBufferedFile::SpillFile() {
    if (!FTempFile) {
        const std::string name = FFileName.substr(FFileName.rfind('/') + 1);
        const auto dot = name.rfind('.');
        const std::string prefix = dot == std::string::npos ? std::string() : name.substr(dot + 1, 3);
        FTempFile = std::make_unique<TFile>(prefix, fmCreateTemp);
    }
    return *FTempFile;
}

std::string TBufferedFile::DrivePart() const { return FolderOf(FFileName); }

void TBufferedFile::CheckFlush() {
    // A high estimate that counts all slots as full blocks: 3 slots of 4096 for a file of 10000
    // bytes on disk need 2288 more. It runs before anything is written, so answering no leaves the
    // file as it was.
    const int64_t needed = int64_t(FBuffers.size()) * FBlockSize - DiskSize();
    const int64_t available = files::TFile::GetDiskSpace(FFileName) - 1048576;
    if (available >= needed) return;
    const std::string what = "Not enough space on " + DrivePart() + " to flush buffered file " + FFileName + ".";
    if (UIServices().MessageDlg(what + kCRLF + "Attempt to flush anyway?", mtConfirmation, mbYesNo) != mrYes)
        throw EFileException(std::string("File system error") + kCRLF + what);
}

void TBufferedFile::Flush() {
    CheckFlush();
    TProgressTimer& progress = ProgressTimer();
    progress.Start(int32_t(std::min<size_t>(FBuffers.size(), INT32_MAX)), "Saving data...");
    TScopeGuard stopProgress([&progress] { progress.Stop(); });
    if (!FReadOnly) ApplyPendingCut();
    std::vector<uint8_t> spilled;
    for (auto& slot : FBuffers) {
        if (slot) {
            TBufBlock& block = *slot;
            TMemoryUnit& unit = *block.FMemUnit;
            if (!unit.Modified()) {
                // Unchanged memory can be read from disk again, so it is given back. A locked unit
                // is in use and must keep its memory.
                if (!unit.Locked()) unit.Clear();
            } else if (!block.FTempDiscarded) {
                unit.Flush(true);
            }
            if (unit.Modified() && block.FTempDiscarded) {
                spilled.resize(size_t(FBlockSize));
                FTempFile->DiskReadAt(spilled.data(), block.FTempFilePos, FBlockSize);
                DiskWriteAt(spilled.data(), block.FFilePos, block.FBlockSize);
                FDiskValid = std::max(FDiskValid, block.FFilePos + block.FBlockSize);
                block.FTempDiscarded = false;
                unit.SetModified(false);
                unit.Clear();
            }
        }
        progress.Step();
    }
    // Set after the blocks are written, so that a file grown by SetSize alone gets its full length
    // although no block covers the new part.
    DiskSetSize(FSize);
    FDiskValid = FSize;
    TFile::Flush();
    stopProgress.Run();
    // The spill file is dropped only after the sync has succeeded. The saved offsets refer to it
    // and are reset with it, so that later spills get places in a new file.
    FTempFile.reset();
    for (auto& slot : FBuffers)
        if (slot) slot->FTempFilePos = -1;
}

// Copies through the cache, so the new file also holds changes not yet saved, while this file is
// not flushed.
void TBufferedFile::Copy(const std::string& toName, bool overwrite) {
    if (!overwrite && Exists(toName))
        throw EFileException(std::string("File system error") + kCRLF + "Error copying file " + FFileName + " to " +
                             toName + kCRLF + "File already exists");
    TFile out(toName, fmCreateNew);
    std::vector<uint8_t> buf(size_t(std::min<int64_t>(FSize, FBlockSize)));
    for (int64_t pos = 0; pos < FSize; pos += FBlockSize) {
        const int64_t n = std::min<int64_t>(FBlockSize, FSize - pos);
        BufRead(pos, buf.data(), n);
        out.DiskWriteAt(buf.data(), pos, n);
    }
    out.Flush();
}

void TBufferedFile::Move(const std::string& toName, bool overwrite) {
    struct stat from, to;
    // A rename works only within one file system. The device of the target's folder is compared,
    // since the target itself need not exist.
    const bool sameFileSystem = ::stat(FFileName.c_str(), &from) == 0 &&
                                ::stat(FolderOf(toName).c_str(), &to) == 0 && from.st_dev == to.st_dev;
    if (IsOpen() && sameFileSystem) {
        Flush();
        Close();
        // TFile::Move finds the file closed and leaves it so; Open then rebuilds the cache under
        // the new name.
        TFile::Move(toName, overwrite);
        Open();
        return;
    }
    const bool wasOpen = IsOpen();
    Copy(toName, overwrite);
    Delete();
    FFileName = toName;
    if (wasOpen) Open();
}

void TBufferedFile::Delete() {
    // Unsaved changes are thrown away on purpose: going through Close would first write them to a
    // file about to be removed.
    DropCache();
    FSize = 0;
    FDiskValid = 0;
    CloseHandle();
    if (::unlink(FFileName.c_str()) != 0) FileError("Error deleting file");
}

// --- streams ----------------------------------------------------------------------------------

int64_t TFileStream2::Read(void* buffer, int64_t count) {
    // The file's position is set before each transfer, so several streams can share one file
    // without disturbing each other's place.
    FFile->SetPos(FPos);
    const int64_t n = FFile->Read(buffer, count);
    FPos += n;
    return n;
}

int64_t TFileStream2::Write(const void* buffer, int64_t count) {
    FFile->SetPos(FPos);
    const int64_t n = FFile->Write(buffer, count);
    FPos += n;
    return n;
}

// Positions are the stream's own, so a seek is seen by the next read wherever the file's
// position stands.
int64_t TFileStream2::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case TSeekOrigin::soBeginning: FPos = offset; break;
        case TSeekOrigin::soCurrent: FPos += offset; break;
        case TSeekOrigin::soEnd: FPos = FFile->GetSize() + offset; break;
    }
    return FPos;
}

void TFileStream2::SetSize(int64_t newSize) {
    FFile->SetSize(newSize);
    // Only a position past the new end is pulled back, although TFile::SetSize moves the file's
    // own position to the end.
    FPos = std::min(FPos, newSize);
}

TBufferedFileStream::TBufferedFileStream(const std::string& fileName, TFileMode fileMode, int32_t blockSize)
    : FOwned(std::make_unique<TBufferedFile>(fileName, fileMode, blockSize)) {
    // The inherited methods work through FFile, while FOwned keeps the file alive and closes it
    // with the stream.
    FFile = FOwned.get();
}

// Saves here so that a failure is reported instead of leaving the destructor. Read-only files are
// skipped; closing them warns about unsaved changes.
TBufferedFileStream::~TBufferedFileStream() {
    try {
        if (!FOwned->ReadOnly()) FOwned->Flush();
    } catch (const std::exception& e) {
        BusyHandler().Error(FOwned->FileName() + ": changes could not be saved.\r\n" + e.what());
    }
}

}  // namespace tarvik::blockfiles
