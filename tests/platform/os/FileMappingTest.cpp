/*
 * Writes through a mapped view of a scratch file, reads the bytes back through the descriptor to
 * show that both see the same contents, and checks which requests are refused.
 */
#include "platform/os/FileMapping.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace tarvik;

TEST(FileMapping, ViewsShareTheFileAndRefuseUnalignedOffsets) {
    const TScratchFolder scratch("tarvik-mapping");
    const int fd = ::open(scratch.Path("mapped").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 3 * MapGranularity), 0);

    uint8_t* view = MapFileView(fd, MapGranularity, size_t(MapGranularity), true);
    ASSERT_NE(view, nullptr);
    std::memcpy(view + 10, "mapped", 6);
    char back[6] = {};
    EXPECT_EQ(::pread(fd, back, 6, MapGranularity + 10), 6);
    EXPECT_EQ(std::string(back, 6), "mapped");
    EXPECT_TRUE(UnmapFileView(view, size_t(MapGranularity)));

    // Cleared first, so that EINVAL can only come from the refused offset, which is no multiple of
    // MapGranularity.
    errno = 0;
    EXPECT_EQ(MapFileView(fd, 4096, 4096, false), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(MapFileView(fd, 0, 0, false), nullptr);
    ::close(fd);
}
