#include "documents/ShellThumbnails.h"
#include "platform/os/Graphics.h"
#include "raster/JPEGCodec.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QUrl>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>

namespace tarvik {
namespace {

std::unique_ptr<TBitmap> Filled(int32_t w, int32_t h, TColor c) {
    auto b = NewBitmap(w, h, pf32bit);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixel(x, y, c);
    return b;
}

TEST(ShellThumbnails, SimilarBrightnessUsesRec709Luma) {
    struct Case {
        TColor A, B;
        bool Similar;
    };
    // Pure green weighs 0.7152, blue 0.0722: blue is near black, green is not.
    for (const Case& c : {Case{clBlack, clBlue, true}, Case{clBlack, clLime, false}, Case{RGB(100, 100, 100),
                                                                                          RGB(125, 125, 125), true},
                          Case{RGB(100, 100, 100), RGB(126, 126, 126), false}})
        EXPECT_EQ(SimilarBrightness(c.A, c.B), c.Similar) << std::hex << c.A << " " << c.B;
}

TEST(ShellThumbnails, TrimCutsUniformFramesOnly) {
    auto framed = Filled(40, 30, clWhite);
    for (int32_t y = 5; y < 25; ++y)
        for (int32_t x = 3; x < 30; ++x) framed->SetPixel(x, y, clNavy);
    TrimUniformMargins(*framed, false);
    EXPECT_EQ(framed->Width(), 27);
    EXPECT_EQ(framed->Height(), 20);
    EXPECT_EQ(framed->Pixel(0, 0), clNavy);
    auto white = Filled(20, 20, clWhite);
    TrimUniformMargins(*white, false);
    EXPECT_EQ(white->Width() * white->Height(), 0);
}

// What ImageMagick reads from a PNG: its type and the lowest and highest alpha.
std::string Identify(const std::vector<uint8_t>& png, const TScratchFolder& folder) {
    const std::string path = folder.Path("out.png");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    QProcess p;
    p.start("identify", {"-format", "%m %z %[channels] %[fx:minima.a] %[fx:maxima.a]", QString::fromStdString(path)});
    p.waitForFinished();
    return p.readAllStandardOutput().toStdString();
}

TEST(ShellThumbnails, PngAlphaRules) {
    TScratchFolder folder("tarvik-png-alpha");
    auto setAlpha = [](TBitmap& b, uint8_t a) {
        for (int32_t y = 0; y < b.Height(); ++y)
            for (int32_t x = 0; x < b.Width(); ++x) b.ScanLine(y)[x * 4 + 3] = a;
    };
    auto grey = Filled(4, 3, RGB(90, 90, 90));
    setAlpha(*grey, 0);
    EXPECT_EQ(Identify(BitmapToPng(*grey), folder), "PNG 8 srgba 1 1");  // no transparency: opaque
    auto black = Filled(4, 3, clBlack);
    setAlpha(*black, 0);
    EXPECT_EQ(Identify(BitmapToPng(*black), folder), "PNG 8 srgba 0 0");  // black and clear: clear
    auto half = Filled(4, 3, clRed);
    setAlpha(*half, 0);
    half->ScanLine(0)[3] = 128;
    const std::string mixed = Identify(BitmapToPng(*half), folder);
    EXPECT_EQ(mixed.substr(0, 18), "PNG 8 srgba 0 0.50") << mixed;
}

class ShellThumbnailSources : public ::testing::Test {
protected:
    // Records the file's modification time and size in the thumbnail, as a desktop's thumbnailer
    // does.
    static void StampFile(QImage& Thumbnail, const std::string& File) {
        struct stat st {};
        ASSERT_EQ(::stat(File.c_str(), &st), 0);
        Thumbnail.setText("Thumb::MTime", QString::number(static_cast<long long>(st.st_mtime)));
        Thumbnail.setText("Thumb::Size", QString::number(static_cast<long long>(st.st_size)));
    }
    // The path of the desktop's large cached thumbnail of File.
    std::string CachedPath(const std::string& File) const {
        const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(File)).toEncoded();
        const QString md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
        QDir().mkpath(QString::fromStdString(Folder.Path("cache/thumbnails/large")));
        return Folder.Path("cache/thumbnails/large/") + md5.toStdString() + ".png";
    }
    void SetUp() override {
        const char* old = std::getenv("XDG_CACHE_HOME");
        FOldCache = old ? old : "";
        setenv("XDG_CACHE_HOME", Folder.Path("cache").c_str(), 1);
    }
    void TearDown() override {
        if (FOldCache.empty()) unsetenv("XDG_CACHE_HOME");
        else setenv("XDG_CACHE_HOME", FOldCache.c_str(), 1);
        SetFileIconProvider(nullptr);
    }
    TScratchFolder Folder{"tarvik-shell-thumbs"};
    std::string FOldCache;
};

TEST_F(ShellThumbnailSources, CacheThenImageThenIconThenTile) {
    // The desktop's cached picture, found by the MD5 of the file's URI as Qt writes the URI.
    const std::string cached = Folder.Write("my report.odt", "not really a document");
    QImage shot(100, 80, QImage::Format_RGB32);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) shot.setPixel(x, y, qRgb(x * 2, y * 3, 0));
    StampFile(shot, cached);
    ASSERT_TRUE(shot.save(QString::fromStdString(CachedPath(cached))));
    auto fromCache = GetShellThumbnail(cached, 256, 256, 64, 64);
    EXPECT_EQ(fromCache->Width(), 100);
    EXPECT_EQ(fromCache->Pixel(50, 40), RGB(100, 120, 0));

    // A JPEG is decoded and fitted into the box (a ramp both ways, so no margin is uniform).
    TJPEGPixels p;
    p.Width = 400;
    p.Height = 300;
    p.Channels = 1;
    p.Data.resize(400 * 300);
    for (size_t i = 0; i < p.Data.size(); ++i) p.Data[i] = uint8_t((i % 400 * 255 / 400 + i / 400 * 255 / 300) / 2);
    const std::vector<uint8_t> jpeg = EncodeJPEGAt(p, 80, jpBestSpeed);
    const std::string image = Folder.Write("ramp.jpg", std::string(jpeg.begin(), jpeg.end()));
    auto fromImage = GetShellThumbnail(image, 256, 256, 64, 64);
    EXPECT_EQ(fromImage->Width(), 256);
    EXPECT_EQ(fromImage->Height(), 192);

    // A text file gets its type's icon, trimmed of the clear border around it.
    SetFileIconProvider([](const std::string&, int32_t w, int32_t h) {
        auto icon = Filled(w, h, clBlack);
        for (int32_t y = 8; y < h - 8; ++y)
            for (int32_t x = 12; x < w - 12; ++x) icon->SetPixel(x, y, clYellow);
        return icon;
    });
    auto fromIcon = GetShellThumbnail(Folder.Write("notes.txt", "text"), 256, 256, 64, 64);
    EXPECT_EQ(fromIcon->Width(), 40);
    EXPECT_EQ(fromIcon->Height(), 48);
    SetFileIconProvider(nullptr);

    // Nothing known: a white tile with the extension written in its lower part.
    auto tile = GetShellThumbnail(Folder.Write("data.xyz", "?"), 256, 256, 64, 64);
    ASSERT_EQ(tile->Width(), 64);
    ASSERT_EQ(tile->Height(), 64);
    int dark = 0, darkAbove = 0;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            if (!SimilarBrightness(tile->Pixel(x, y), clWhite)) (y < 21 ? darkAbove : dark)++;
    EXPECT_GT(dark, 20);
    EXPECT_EQ(darkAbove, 0);
    EXPECT_EQ(tile->Pixel(0, 0), clWhite);
}

// A cached thumbnail shows the file only while the modification time and size it records are
// the file's: one made before the file changed, or one that records no time, gives way to a
// picture made from the file itself.
TEST_F(ShellThumbnailSources, StaleCachedThumbnailsAreNotUsed) {
    // Ramps both ways, so that no margin is trimmed away.
    const auto ramp = [](int Width, int Height, int Step) {
        QImage image(Width, Height, QImage::Format_RGB32);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) image.setPixel(x, y, qRgb(y * Step, x * Step, 0));
        return image;
    };
    const QImage file = ramp(60, 40, 4);
    const std::string picture = Folder.Path("photo.png");
    ASSERT_TRUE(file.save(QString::fromStdString(picture)));
    struct stat st {};
    ASSERT_EQ(::stat(picture.c_str(), &st), 0);
    const long long mtime = st.st_mtime, size = st.st_size;
    struct Case {
        const char* What;
        QString MTime, Size;  // null: not recorded
        bool Cached;
    };
    const Case cases[] = {
        {"time and size recorded as they are", QString::number(mtime), QString::number(size), true},
        {"time recorded, size not", QString::number(mtime), QString(), true},
        {"the file changed after the thumbnail was made", QString::number(mtime - 60), QString::number(size), false},
        {"the file grew", QString::number(mtime), QString::number(size + 1), false},
        {"no time recorded", QString(), QString::number(size), false},
        {"a time that is no number", "yesterday", QString::number(size), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QImage thumbnail = ramp(30, 20, 8);
        if (!c.MTime.isNull()) thumbnail.setText("Thumb::MTime", c.MTime);
        if (!c.Size.isNull()) thumbnail.setText("Thumb::Size", c.Size);
        ASSERT_TRUE(thumbnail.save(QString::fromStdString(CachedPath(picture))));
        auto shown = GetShellThumbnail(picture, 256, 256, 64, 64);
        EXPECT_EQ(shown->Width(), c.Cached ? 30 : 60);
        EXPECT_EQ(shown->Height(), c.Cached ? 20 : 40);
    }

    // Touching the file makes even a thumbnail stamped for it stale.
    QImage thumbnail = ramp(30, 20, 8);
    StampFile(thumbnail, picture);
    ASSERT_TRUE(thumbnail.save(QString::fromStdString(CachedPath(picture))));
    EXPECT_EQ(GetShellThumbnail(picture, 256, 256, 64, 64)->Width(), 30);
    struct utimbuf later {st.st_atime, st.st_mtime + 3600};
    ASSERT_EQ(::utime(picture.c_str(), &later), 0);
    EXPECT_EQ(GetShellThumbnail(picture, 256, 256, 64, 64)->Width(), 60);
}

}  // namespace
}  // namespace tarvik
