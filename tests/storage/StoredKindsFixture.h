#pragma once
// A copy of the stored-object file of every property kind that an independent writer made
// (tests/fixtures/storage/make_stored_kinds.py) in each test's scratch folder, and the bytes of
// one object's data block in a file, read past the store.

#include "FileTestSupport.h"

#include "storage/StoredObjects.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace storage_test {

class TStoredKindsFileTest : public TScriptedFileTest {
protected:
    explicit TStoredKindsFileTest(const char* prefix) : TScriptedFileTest(prefix, "kinds.obj") {}
    void SetUp() override {
        TScriptedFileTest::SetUp();
        Fixture = ReadFile(tarvik::FixturePath("storage/stored-kinds.obj"));
        ASSERT_FALSE(Fixture.empty());
        WriteFile(Name, Fixture);
    }
    static TBytes BlockOf(const TBytes& file, int32_t id) {
        tarvik::TStoreFileHeader h;
        std::memcpy(&h, file.data(), sizeof h);
        tarvik::TObjectHeader o;
        std::memcpy(&o, file.data() + h.ObjectStart + 44 * id, sizeof o);
        return TBytes(file.begin() + o.FilePointer, file.begin() + o.FilePointer + o.DataSize);
    }

    // The fixture's bytes.
    TBytes Fixture;
};

}  // namespace storage_test
