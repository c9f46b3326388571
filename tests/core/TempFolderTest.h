#pragma once
// Fixture for tests that work on real files: each test gets a fresh folder under /tmp, removed
// with everything in it afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace core_test {

class TTempFolderTest : public ::testing::Test {
protected:
    // prefix names the folder, so that one left behind tells which tests made it; Make without a
    // name writes defaultName.
    TTempFolderTest(const char* prefix, const char* defaultName) : Prefix(prefix), DefaultName(defaultName) {}

    void SetUp() override {
        std::string tmpl = "/tmp/" + Prefix + "-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + Dir + "'";
        (void)std::system(cmd.c_str());
    }

    std::string Path(const std::string& name) const { return Dir + "/" + name; }
    // Writes content to a file of the folder and gives its path.
    std::string Make(const std::string& content, const std::string& name) {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string Make(const std::string& content) { return Make(content, DefaultName); }
    static std::string ReadAll(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string Dir;

private:
    std::string Prefix, DefaultName;
};

}  // namespace core_test
