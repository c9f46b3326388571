// An empty folder of its own for the running test: under the temporary folder, named with the
// prefix, the process id and the test's name.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace tarvik {

inline std::filesystem::path FreshTestFolder(const std::string& Prefix) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (Prefix + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace tarvik
