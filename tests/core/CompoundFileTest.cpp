// Compound files as an independent tool packs them (libgsf's gsf, fixtures in
// tests/fixtures/layout/documents/make-fixtures.sh), and the same bytes damaged.
#include "core/CompoundFile.h"

#include "support/FileContents.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {
namespace {

std::vector<uint8_t> Drawing() { return FileBytes(FixturePath("layout/documents/drawing.ole")); }

// Copying through memcpy keeps an unaligned offset legal. The bytes are taken in the host's order,
// which matches the file's little-endian fields only on a little-endian host. Nothing checks the
// range, so At + 4 must not exceed B.size().
uint32_t Get32(const std::vector<uint8_t>& B, size_t At) {
    uint32_t v = 0;
    std::memcpy(&v, B.data() + At, 4);
    return v;
}
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) { std::memcpy(B.data() + At, &V, 4); }

// The offset of the directory entry named Name (ASCII) in the fixture's first directory sector.
size_t EntryOffset(const std::vector<uint8_t>& B, const std::string& Name) {
    // Header offset 48 holds the first directory sector. Sector n begins at (n + 1) * 512 because
    // the header fills the first 512 bytes, so sector 0 is at 512. Widening to size_t before
    // adding 1 avoids a 32-bit wrap.
    const size_t directory = (size_t(Get32(B, 48)) + 1) * 512;
    for (size_t e = directory; e + 128 <= directory + 512; e += 128) {
        // The length at offset 64 counts bytes of UTF-16 including the terminator: "CONTENTS"
        // gives (8 + 1) * 2 = 18.
        bool same = B[e + 64] == (Name.size() + 1) * 2;
        for (size_t i = 0; same && i < Name.size(); ++i)
            same = B[e + 2 * i] == uint8_t(Name[i]) && B[e + 2 * i + 1] == 0;
        if (same) return e;
    }
    ADD_FAILURE() << Name << " not in the fixture's directory";
    return directory;
}

TEST(CompoundFile, ReadsStreamsFromRegularSectorsAndTheMiniStream) {
    const std::vector<uint8_t> bytes = Drawing();
    ASSERT_TRUE(TCompoundFile::IsCompoundFile(bytes.data(), bytes.size()));
    const TCompoundFile file(bytes.data(), bytes.size());
    EXPECT_EQ(file.Root().Type, TCompoundFile::etRoot);
    EXPECT_EQ(file.Children().size(), 3u);
    // Sizes as gsf lists them; the presentation is above the mini stream's cutoff, the others below.
    const struct {
        const char* Name;
        size_t Size;
    } streams[] = {{"\1CompObj", 185}, {"\2OlePres000", 9314}, {"CONTENTS", 480}};
    for (const auto& s : streams) {
        SCOPED_TRACE(s.Name);
        const int64_t at = file.Find(s.Name);
        // This must stop the test before the casts below, which would turn a -1 from Find into
        // index 4294967295.
        ASSERT_GE(at, 0);
        EXPECT_EQ(file.Entry(uint32_t(at)).Size, s.Size);
        EXPECT_EQ(file.ReadStream(uint32_t(at)).size(), s.Size);
    }
    std::string expected;
    // The line is 24 characters long, so 20 repeats give the 480 bytes listed for CONTENTS.
    for (int i = 0; i < 20; ++i) expected += "the document's own data\n";
    const std::vector<uint8_t> contents = file.ReadStream(uint32_t(file.Find("CONTENTS")));
    EXPECT_EQ(std::string(contents.begin(), contents.end()), expected);
    EXPECT_EQ(file.Find("missing"), -1);
    EXPECT_THROW(file.ReadStream(0), ECompoundFileError) << "the root is no stream";
}

TEST(CompoundFile, DamageRaisesItsOwnErrorAndNeverLoops) {
    using TDamage = std::function<void(std::vector<uint8_t>&)>;
    // Each entry breaks one field of an otherwise intact file. Byte 30 is a shift, so 10 means
    // sectors of 1 << 10 = 1024 bytes; in a directory entry, offset 116 is the start sector and
    // 120 the size.
    const struct {
        const char* What;
        TDamage Damage;
    } cases[] = {
        {"cut inside the directory", [](auto& B) { B.resize(1000); }},
        {"cut inside the large stream", [](auto& B) { B.resize(B.size() - 2048); }},
        {"sector size of 1024", [](auto& B) { B[30] = 10; }},
        {"more allocation sectors than the file has", [](auto& B) { Put32(B, 44, 100000); }},
        {"allocation sector beyond the end", [](auto& B) { Put32(B, 76, 5000); }},
        {"directory starting beyond the end", [](auto& B) { Put32(B, 48, 0x7FFFFFFF); }},
        {"a stream's chain pointing at itself",
         [](auto& B) {
             const uint32_t start = Get32(B, EntryOffset(B, "\2OlePres000") + 116);
             // Offset 76 names the first allocation sector, where entry n holds the sector that
             // follows n. Storing start in its own entry makes the chain endless. The write stays
             // in this sector only while start is below 512 / 4 = 128.
             const size_t fat = (size_t(Get32(B, 76)) + 1) * 512;
             Put32(B, fat + 4 * start, start);
         }},
        {"a stream larger than the file", [](auto& B) { Put32(B, EntryOffset(B, "\2OlePres000") + 120, 0x7FFFFFF0); }},
        {"a small stream beyond the mini stream", [](auto& B) { Put32(B, EntryOffset(B, "CONTENTS") + 116, 4000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<uint8_t> bytes = Drawing();
        c.Damage(bytes);
        // Opening and reading share one statement because some damage may show only when a
        // stream's chain is followed.
        EXPECT_THROW(
            {
                const TCompoundFile file(bytes.data(), bytes.size());
                for (uint32_t i : file.Children())
                    if (file.Entry(i).Type == TCompoundFile::etStream) file.ReadStream(i);
            },
            ECompoundFileError);
    }
    // A directory tree whose sibling links run in a circle lists each entry once.
    std::vector<uint8_t> bytes = Drawing();
    const size_t root = EntryOffset(bytes, "Root Entry");
    const uint32_t child = Get32(bytes, root + 76);
    const size_t directory = (size_t(Get32(bytes, 48)) + 1) * 512;
    // Offsets 68 and 72 are the left and right sibling links. The left one now leads back to the
    // entry itself and the right one to entry 0, the root.
    Put32(bytes, directory + 128 * child + 68, child);
    Put32(bytes, directory + 128 * child + 72, 0);
    const TCompoundFile file(bytes.data(), bytes.size());
    EXPECT_LE(file.Children().size(), 4u);
    EXPECT_THROW(TCompoundFile(bytes.data(), 100), ECompoundFileError) << "too short to be one";
}

}  // namespace
}  // namespace tarvik
