#pragma once
// Fixture for the tests of the file formats of this folder: a scratch folder for each test with
// one file name in it, and plain byte access to files, past the classes under test.

#include "platform/os/UIServices.h"
#include "support/FileContents.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace storage_test {

using TBytes = std::vector<uint8_t>;

class TFileTest : public ::testing::Test {
protected:
    // prefix names the folder, so that one left behind tells which tests made it.
    TFileTest(const char* prefix, const char* fileName) : FPrefix(prefix), FFileName(fileName) {}

    void SetUp() override {
        FScratch = std::make_unique<tarvik::TScratchFolder>(FPrefix);
        Dir = FScratch->Dir();
        Name = FScratch->Path(FFileName);
    }
    void TearDown() override { FScratch.reset(); }

    static int64_t FileSize(const std::string& n) {
        struct stat st;
        return ::stat(n.c_str(), &st) == 0 ? st.st_size : -1;
    }
    static TBytes ReadFile(const std::string& n) { return tarvik::FileBytes(n); }
    static void WriteFile(const std::string& n, const TBytes& b) {
        std::ofstream(n, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    static TBytes ReadAt(const std::string& n, int64_t pos, size_t count) {
        TBytes b(count);
        const int fd = ::open(n.c_str(), O_RDONLY);
        EXPECT_EQ(::pread(fd, b.data(), count, pos), ssize_t(count));
        ::close(fd);
        return b;
    }
    static void WriteAt(const std::string& n, int64_t pos, const void* data, size_t count) {
        const int fd = ::open(n.c_str(), O_WRONLY);
        EXPECT_EQ(::pwrite(fd, data, count, pos), ssize_t(count));
        ::close(fd);
    }

    std::string Dir, Name;

private:
    std::unique_ptr<tarvik::TScratchFolder> FScratch;
    std::string FPrefix, FFileName;
};

// A file test whose messages to the user go to a script the test reads, and not to a window.
class TScriptedFileTest : public TFileTest {
protected:
    using TFileTest::TFileTest;
    void SetUp() override {
        TFileTest::SetUp();
        FPrevious = &tarvik::UIServices();
        tarvik::SetUIServices(&Script);
    }
    void TearDown() override {
        tarvik::SetUIServices(FPrevious);
        TFileTest::TearDown();
    }

    tarvik::TScriptedUIServices Script;

private:
    tarvik::IUIServices* FPrevious = nullptr;
};

// Runs work in a child process, which writes one byte to the descriptor it is given when it may
// be killed and then goes on (or waits); delayUs after that byte the child is killed with
// SIGKILL. Gives what else the child wrote to the descriptor before it died.
inline std::string KillWhenReady(const std::function<void(int ready)>& work, useconds_t delayUs = 0) {
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            work(fds[1]);
            ::pause();
        } catch (...) {
        }
        ::_exit(1);
    }
    char c = 0;
    EXPECT_EQ(::read(fds[0], &c, 1), 1) << "the child ended before it was ready";
    ::usleep(delayUs);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(fds[1]);
    std::string rest;
    while (::read(fds[0], &c, 1) == 1) rest += c;
    ::close(fds[0]);
    return rest;
}

}  // namespace storage_test
