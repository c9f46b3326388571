// A database as a program killed inside the commit of a large transaction leaves it. SQLite
// writes the first page (whose header counts the pages of the grown database) before the
// pages after it, so that for the whole of such a commit the file is shorter than its header
// says, with the journal that restores it beside it: a reader that judges the file by its
// header alone takes it for damaged.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <sqlite3.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvik {

// Whether File's header counts more pages than File holds, the count being valid for the
// header's change counter.
inline bool HeaderCountsMorePages(const std::string& File) {
    unsigned char h[100] = {};
    std::FILE* f = std::fopen(File.c_str(), "rb");
    if (!f) return false;
    const size_t got = std::fread(h, 1, sizeof h, f);
    std::fclose(f);
    if (got < sizeof h) return false;
    auto be32 = [&](int at) {
        return (uint32_t(h[at]) << 24) | (uint32_t(h[at + 1]) << 16) | (uint32_t(h[at + 2]) << 8) | uint32_t(h[at + 3]);
    };
    uint32_t pageSize = (uint32_t(h[16]) << 8) | h[17];
    if (pageSize == 1) pageSize = 65536;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(File, ec);
    return !ec && be32(24) == be32(92) && uint64_t(be32(28)) * pageSize > size;
}

// The length of the journal beside File when SQLite would play it back (its header begins
// with the journal's mark, which SQLite writes once the journal is synced, before the first
// page of the database is written); 0 for none, or for one left before that.
inline uintmax_t JournalToPlayBack(const std::string& File) {
    static const unsigned char Mark[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    unsigned char head[8] = {};
    std::FILE* f = std::fopen((File + "-journal").c_str(), "rb");
    if (!f) return 0;
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(File + "-journal", ec);
    return got == sizeof head && std::equal(head, head + 8, Mark) && !ec ? size : 0;
}

namespace killed_commit {

// The child's SQLite files go through this layer over the platform's own: once the first page
// of the watched database is written during a commit that grows it (its header then counts
// pages the file does not hold yet, and the journal lies beside it), the child kills itself
// before the next write. So the kill falls inside the commit however busy the machine is.
struct WatchedFile {
    sqlite3_file Base;
    sqlite3_file* Real;
    bool Watched;
};

inline sqlite3_vfs*& PlatformVfs() {
    static sqlite3_vfs* vfs = nullptr;
    return vfs;
}

inline std::string& WatchedName() {
    static std::string name;
    return name;
}

inline sqlite3_file* Real(sqlite3_file* F) { return reinterpret_cast<WatchedFile*>(F)->Real; }

inline int Close(sqlite3_file* F) { return Real(F)->pMethods->xClose(Real(F)); }
inline int Read(sqlite3_file* F, void* B, int N, sqlite3_int64 At) { return Real(F)->pMethods->xRead(Real(F), B, N, At); }
inline int Write(sqlite3_file* F, const void* B, int N, sqlite3_int64 At) {
    const int rc = Real(F)->pMethods->xWrite(Real(F), B, N, At);
    std::error_code ec;
    if (rc == SQLITE_OK && At == 0 && reinterpret_cast<WatchedFile*>(F)->Watched &&
        std::filesystem::exists(WatchedName() + "-journal", ec) && HeaderCountsMorePages(WatchedName()))
        ::raise(SIGKILL);
    return rc;
}
inline int Truncate(sqlite3_file* F, sqlite3_int64 N) { return Real(F)->pMethods->xTruncate(Real(F), N); }
inline int Sync(sqlite3_file* F, int Flags) { return Real(F)->pMethods->xSync(Real(F), Flags); }
inline int FileSize(sqlite3_file* F, sqlite3_int64* N) { return Real(F)->pMethods->xFileSize(Real(F), N); }
inline int Lock(sqlite3_file* F, int L) { return Real(F)->pMethods->xLock(Real(F), L); }
inline int Unlock(sqlite3_file* F, int L) { return Real(F)->pMethods->xUnlock(Real(F), L); }
inline int CheckReservedLock(sqlite3_file* F, int* Out) { return Real(F)->pMethods->xCheckReservedLock(Real(F), Out); }
inline int FileControl(sqlite3_file* F, int Op, void* Arg) { return Real(F)->pMethods->xFileControl(Real(F), Op, Arg); }
inline int SectorSize(sqlite3_file* F) { return Real(F)->pMethods->xSectorSize(Real(F)); }
inline int DeviceCharacteristics(sqlite3_file* F) { return Real(F)->pMethods->xDeviceCharacteristics(Real(F)); }
inline int ShmMap(sqlite3_file* F, int Region, int Size, int Extend, void volatile** Out) {
    return Real(F)->pMethods->xShmMap(Real(F), Region, Size, Extend, Out);
}
inline int ShmLock(sqlite3_file* F, int Offset, int N, int Flags) { return Real(F)->pMethods->xShmLock(Real(F), Offset, N, Flags); }
inline void ShmBarrier(sqlite3_file* F) { Real(F)->pMethods->xShmBarrier(Real(F)); }
inline int ShmUnmap(sqlite3_file* F, int Delete) { return Real(F)->pMethods->xShmUnmap(Real(F), Delete); }
inline int Fetch(sqlite3_file* F, sqlite3_int64 At, int N, void** Out) { return Real(F)->pMethods->xFetch(Real(F), At, N, Out); }
inline int Unfetch(sqlite3_file* F, sqlite3_int64 At, void* P) { return Real(F)->pMethods->xUnfetch(Real(F), At, P); }

// The methods for a platform file of Version (1 to 3): the same version, so that SQLite asks
// this layer only for what the platform's file answers.
inline const sqlite3_io_methods* MethodsOfVersion(int Version) {
    static sqlite3_io_methods methods[3];
    static bool made = false;
    if (!made) {
        for (int v = 1; v <= 3; ++v) {
            sqlite3_io_methods& m = methods[v - 1];
            m = sqlite3_io_methods{v,         Close,     Read,        Write,       Truncate,         Sync,
                                   FileSize,  Lock,      Unlock,      CheckReservedLock, FileControl, SectorSize,
                                   DeviceCharacteristics, v >= 2 ? ShmMap : nullptr, v >= 2 ? ShmLock : nullptr,
                                   v >= 2 ? ShmBarrier : nullptr, v >= 2 ? ShmUnmap : nullptr,
                                   v >= 3 ? Fetch : nullptr, v >= 3 ? Unfetch : nullptr};
        }
        made = true;
    }
    return &methods[std::clamp(Version, 1, 3) - 1];
}

inline int Open(sqlite3_vfs*, const char* Name, sqlite3_file* F, int Flags, int* OutFlags) {
    WatchedFile* file = reinterpret_cast<WatchedFile*>(F);
    file->Real = reinterpret_cast<sqlite3_file*>(file + 1);
    const int rc = PlatformVfs()->xOpen(PlatformVfs(), Name, file->Real, Flags, OutFlags);
    file->Base.pMethods = file->Real->pMethods ? MethodsOfVersion(file->Real->pMethods->iVersion) : nullptr;
    std::error_code ec;
    file->Watched = (Flags & SQLITE_OPEN_MAIN_DB) && Name && std::filesystem::equivalent(Name, WatchedName(), ec);
    return rc;
}

// Makes the layer SQLite's default in this process, watching File.
inline void WatchCommitsOf(const std::string& File) {
    static sqlite3_vfs layer;
    sqlite3_initialize();
    PlatformVfs() = sqlite3_vfs_find(nullptr);
    WatchedName() = File;
    layer = *PlatformVfs();
    layer.pNext = nullptr;
    layer.zName = "killed-commit";
    layer.szOsFile = int(sizeof(WatchedFile)) + PlatformVfs()->szOsFile;
    layer.xOpen = Open;
    sqlite3_vfs_register(&layer, 1);
}

}  // namespace killed_commit

// Runs Write, which commits a transaction that grows File by some megabytes, in a child
// process, which is killed with SIGKILL as soon as File is shorter than its header says while
// its journal lies beside it. True when the child was caught so: File and its journal stay as
// the kill left them. False when the write ended first (or took longer than two minutes).
inline bool KillInsideCommit(const std::string& File, const std::function<void()>& Write) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        killed_commit::WatchCommitsOf(File);
        try {
            Write();
        } catch (...) {}
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        ::usleep(1000);
    }
    std::error_code ec;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && std::filesystem::exists(File + "-journal", ec) &&
           HeaderCountsMorePages(File);
}

}  // namespace tarvik
