#pragma once
// Fixture for tests that work on real files: each test gets a scratch folder of its own,
// removed with everything in it afterwards.

#include "platform/os/Clock.h"
#include "platform/os/UIServices.h"
#include "support/FileContents.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace core_test {

class TTempFolderTest : public ::testing::Test {
protected:
    // prefix names the folder, so that one left behind tells which tests made it; Make without a
    // name writes defaultName.
    TTempFolderTest(const char* prefix, const char* defaultName) : Prefix(prefix), DefaultName(defaultName) {}

    void SetUp() override {
        Scratch = std::make_unique<tarvik::TScratchFolder>(Prefix);
        Dir = Scratch->Dir();
    }
    void TearDown() override { Scratch.reset(); }

    std::string Path(const std::string& name) const { return Scratch->Path(name); }
    // Writes content to a file of the folder and gives its path.
    std::string Make(const std::string& content, const std::string& name) { return Scratch->Write(name, content); }
    std::string Make(const std::string& content) { return Make(content, DefaultName); }
    static std::string ReadAll(const std::string& name) { return tarvik::FileText(name); }

    std::string Dir;

private:
    std::unique_ptr<tarvik::TScratchFolder> Scratch;
    std::string Prefix, DefaultName;
};

// A temporary folder that is also the temporary directory ($TMPDIR), with scripted answers to
// message boxes and a clock that moves only when told (file retries pause on it).
class TFileSystemTest : public TTempFolderTest {
protected:
    using TTempFolderTest::TTempFolderTest;
    void SetUp() override {
        TTempFolderTest::SetUp();
        if (HasFatalFailure()) return;
        const char* old = std::getenv("TMPDIR");
        OldTmp = old ? old : "";
        HadTmp = old != nullptr;
        ::setenv("TMPDIR", Dir.c_str(), 1);
        tarvik::SetUIServices(&Ui);
        PreviousClock = tarvik::SetClock(&Fake);
    }
    void TearDown() override {
        tarvik::SetClock(PreviousClock);
        tarvik::SetUIServices(nullptr);
        if (HadTmp)
            ::setenv("TMPDIR", OldTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        TTempFolderTest::TearDown();
    }

    std::string OldTmp;
    bool HadTmp = false;
    tarvik::TScriptedUIServices Ui;
    tarvik::TFakeClock Fake;
    tarvik::TClock* PreviousClock = nullptr;
};

}  // namespace core_test
