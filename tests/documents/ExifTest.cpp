/*
 * Checks the Exif reader and the pixel turning that goes with it. Fixture files go through
 * ReadExifData and are compared field by field; a missing file throws, while a file without usable
 * Exif gives a null pointer. One good file is then read into memory, damaged in three ways and
 * passed to ReadExifDataFromBytes. ApplyExifOrientation is tested on its own with a six-pixel
 * picture, so it needs no fixture.
 */
#include "documents/Exif.h"
#include "platform/rtl/DateUtils.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

std::string Fixture(const std::string& name) { return FixturePath("documents/" + name); }

// Values as `exiftool -n` reads them from the fixtures (see tests/fixtures/documents/README.md).
TEST(ExifReader, ReadsWhatExiftoolReads) {
    struct Row {
        const char* File;
        const char* Make;
        int Orientation;
        bool Fix;
        double Lat, Lon, Alt;
        int Year, Month, Day, Hour;
    };
    // South, west and below sea level are negative: -33.91666 is 33 degrees 55 minutes south.
    // Without a fix the coordinates are 0, a valid position, so HasGPSFix has to tell the two
    // apart.
    const Row rows[] = {
        {"gps_sw_le.jpg", "Tarvik Test", 6, true, -33.9166666667, -18.4166666667, -12.5, 2021, 5, 4, 10},
        {"gps_sw_be.jpg", "Tarvik Test", 6, true, -33.9166666667, -18.4166666667, -12.5, 2021, 5, 4, 10},
        {"no_gps.jpg", "Tarvik Test", 0, false, 0, 0, 0, 2019, 2, 3, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.File);
        const auto exif = ReadExifData(Fixture(r.File));
        ASSERT_NE(exif, nullptr);
        EXPECT_EQ(exif->Make, r.Make);
        EXPECT_EQ(exif->Orientation, r.Orientation);
        EXPECT_EQ(exif->HasGPSFix, r.Fix);
        EXPECT_NEAR(exif->Latitude, r.Lat, 1e-9);
        EXPECT_NEAR(exif->Longitude, r.Lon, 1e-9);
        EXPECT_NEAR(exif->Altitude, r.Alt, 1e-9);
        int y, mo, d, h, mi, s, ms;
        DecodeDate(exif->DateTime, y, mo, d);
        DecodeTime(exif->DateTime, h, mi, s, ms);
        EXPECT_EQ((std::vector<int>{y, mo, d, h}), (std::vector<int>{r.Year, r.Month, r.Day, r.Hour}));
        // A TIFF header takes 8 bytes and begins with its byte order mark, "II" or "MM".
        ASSERT_GE(exif->AllData.size(), 8u);
        EXPECT_TRUE(exif->AllData[0] == 'I' || exif->AllData[0] == 'M');
    }
    const auto le = ReadExifData(Fixture("gps_sw_le.jpg"));
    EXPECT_EQ(le->Model, "Field Cam");
    // The time stamp is a fraction of a day: 12:30:15 is 45015 seconds, about 0.521.
    EXPECT_NEAR(le->GPSTimeStamp, (12 * 3600 + 30 * 60 + 15) / 86400.0, 1e-9);
}

TEST(ExifReader, FindsExifAfterXmpAndAnswersNullWithout) {
    const auto xmp = ReadExifData(Fixture("xmp_first.jpg"));
    ASSERT_NE(xmp, nullptr);
    EXPECT_EQ(xmp->Orientation, 3);
    EXPECT_EQ(ReadExifData(Fixture("plain.jpg")), nullptr);
    EXPECT_EQ(ReadExifData(Fixture("not_jpeg.png")), nullptr);
    EXPECT_THROW(ReadExifData(Fixture("missing.jpg")), Exception);
}

// Damaged blocks: the first directory's entry count runs past the block, its next pointer
// loops back to itself, the file is cut inside the block. Each answers null.
TEST(ExifReader, DamagedDirectoriesGiveNull) {
    const std::vector<uint8_t> file = FileBytes(Fixture("gps_sw_le.jpg"));
    const std::string good(file.begin(), file.end());
    // The explicit length keeps both zero bytes in the search text; without it the string would
    // end after "Exif".
    const size_t tiff = good.find(std::string("Exif\0\0", 6)) + 6;
    const size_t ifd0 = tiff + 8;  // exiftool writes IFD0 straight after the header
    std::string runaway = good;
    // Low byte first, ff 7f is 32767 entries of 12 bytes each, 393204 bytes in all.
    runaway[ifd0] = '\xff';
    runaway[ifd0 + 1] = '\x7f';
    std::string looping = good;
    // The casts stop a negative char from spreading its sign into the high byte.
    const uint16_t count = uint8_t(good[ifd0]) | uint8_t(good[ifd0 + 1]) << 8;
    const size_t next = ifd0 + 2 + size_t(count) * 12;
    // Offsets count from the TIFF header, so 8 leads back to this same directory.
    looping.replace(next, 4, std::string("\x08\0\0\0", 4));
    std::string cut = good.substr(0, tiff + 20);
    for (std::string* bytes : {&runaway, &looping, &cut}) {
        EXPECT_EQ(ReadExifDataFromBytes(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), 0), nullptr);
    }
    // The undamaged copy must still read, or the nulls above would prove nothing.
    EXPECT_NE(ReadExifDataFromBytes(reinterpret_cast<const uint8_t*>(good.data()), good.size(), 0), nullptr);
}

TEST(ExifOrientation, TurnsAndMirrorsPixels) {
    // 3 x 2 single-channel pixels 1 2 3 / 4 5 6.
    auto make = [] {
        TJPEGPixels p;
        p.Width = 3;
        p.Height = 2;
        p.Channels = 1;
        p.Data = {1, 2, 3, 4, 5, 6};
        return p;
    };
    struct Case {
        int Orientation;
        int W, H;
        std::vector<uint8_t> Data;
    };
    // Orientations 5 to 8 swap width and height; 9 lies outside the defined 1 to 8 and changes
    // nothing.
    const Case cases[] = {
        {1, 3, 2, {1, 2, 3, 4, 5, 6}},       {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}},
        {4, 3, 2, {4, 5, 6, 1, 2, 3}},       {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {4, 1, 5, 2, 6, 3}},
        {7, 2, 3, {6, 3, 5, 2, 4, 1}},       {8, 2, 3, {3, 6, 2, 5, 1, 4}}, {9, 3, 2, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Orientation);
        TJPEGPixels p = make();
        ApplyExifOrientation(p, c.Orientation);
        EXPECT_EQ(p.Width, c.W);
        EXPECT_EQ(p.Height, c.H);
        EXPECT_EQ(p.Data, c.Data);
    }
}

}  // namespace
}  // namespace tarvik
