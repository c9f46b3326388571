// A temporary storage file for tests of the older store, with byte access to its records.
#pragma once

#include "core/BlockFiles.h"
#include "storage/Storage.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace olderstore_test {

using TInts = std::vector<int32_t>;

class TOlderStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = Scratch.Path("entities.sto");
        Store = std::make_unique<tarvik::TStorage>(name, 5.1, tarvik::blockfiles::fmCreateNew);
        // Handle 0 is the store's directory block: no entity record ever has it.
        tarvik::TStorageStream directory(*Store, -1);
        ASSERT_EQ(directory.Handle(), 0);
    }
    void TearDown() override { Store.reset(); }

    // The record's bytes as 32-bit values.
    TInts Words(int32_t handle) {
        tarvik::TStorageStream s(*Store, handle);
        TInts w(size_t(s.GetSize() / 4));
        if (!w.empty()) s.ReadBuffer(w.data(), int64_t(w.size()) * 4);
        return w;
    }
    std::vector<uint8_t> Bytes(int32_t handle) {
        tarvik::TStorageStream s(*Store, handle);
        std::vector<uint8_t> b(size_t(s.GetSize()));
        if (!b.empty()) s.ReadBuffer(b.data(), int64_t(b.size()));
        return b;
    }
    int32_t NewRecord(const TInts& words) {
        tarvik::TStorageStream s(*Store, -1);
        if (!words.empty()) s.WriteBuffer(words.data(), int64_t(words.size()) * 4);
        return s.Handle();
    }
    int32_t NewRecord(const std::vector<uint8_t>& bytes) {
        tarvik::TStorageStream s(*Store, -1);
        if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        return s.Handle();
    }

    tarvik::TScratchFolder Scratch{"older-store"};
    std::string Dir = Scratch.Dir();
    std::unique_ptr<tarvik::TStorage> Store;
};

}  // namespace olderstore_test
