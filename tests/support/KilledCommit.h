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

// Runs Write, which commits a transaction that grows File by some megabytes, in a child
// process, and kills the child with SIGKILL as soon as File is shorter than its header says
// while its journal lies beside it. True when the child was caught so: File and its journal
// stay as the kill left them. False when the write ended first (or took longer than a minute).
inline bool KillInsideCommit(const std::string& File, const std::function<void()>& Write) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        try {
            Write();
        } catch (...) {}
        ::_exit(0);
    }
    const std::string journal = File + "-journal";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return false;
        std::error_code ec;
        if ((std::filesystem::exists(journal, ec) && HeaderCountsMorePages(File)) ||
            std::chrono::steady_clock::now() > deadline)
            break;
        ::usleep(100);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::error_code ec;
    return WIFSIGNALED(status) && std::filesystem::exists(journal, ec) && HeaderCountsMorePages(File);
}

}  // namespace tarvik
