// SGI images: big-endian, channel planes one after another, rows from the bottom, 8 or 16 bits
// a sample, verbatim or run-length coded through a table of row starts and lengths.
#include "raster/GraphicCompression.h"
#include "raster/OlderRasterGraphics.h"
#include "raster/RasterReading.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

using namespace rasterio;

namespace {

constexpr const char* kSGIFormat = "sgi, bw or rgb(a)";
constexpr int kSGIHeaderSize = 512;

// Bytes 0-1 hold the big-endian magic 474, b[3] the bytes per sample (1 or 2) and bytes 4-5 the
// dimension count (1 to 3). SGICanLoad passes just 12 bytes, so the test must not read beyond
// b[11].
bool SGIHeaderAccepted(const uint8_t* b) {
    const uint16_t dimension = BE16(b + 4);
    return BE16(b) == 474 && (b[3] == 1 || b[3] == 2) && dimension >= 1 && dimension <= 3;
}

bool SGICanLoad(TStream& Stream) {
    // The standard header is 512 bytes; a small image may follow it with fewer than 80 more.
    if (Remaining(Stream) <= kSGIHeaderSize) return false;
    uint8_t b[12];
    return Peek(Stream, b, 12) && SGIHeaderAccepted(b);
}

std::unique_ptr<TGraphic2> NewSGIGraphic() { return std::make_unique<TSGIGraphic>(); }

}  // namespace

TGraphicClass TSGIGraphic::StaticClass() {
    static const TGraphicClassInfo info{"TSGIGraphic", TGraphic2::StaticClass(), &SGICanLoad, &NewSGIGraphic};
    return &info;
}

bool TSGIGraphic::CanLoad(TStream& Stream) { return SGICanLoad(Stream); }

bool TSGIGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    const bool result = TGraphic2::ReadImageProperties(Stream, ImageIndex);
    uint8_t b[kSGIHeaderSize];
    if (Stream.Read(b, kSGIHeaderSize) != kSGIHeaderSize || !SGIHeaderAccepted(b)) return result;
    Options = ioBigEndian;
    FBytesPerChannel = b[3];
    BitsPerSample = static_cast<uint8_t>(8 * FBytesPerChannel);
    const uint16_t dimension = BE16(b + 4);
    // Fields that the dimension count leaves out are not taken from the file: with dimension 1 the
    // height is 1, and below 3 there is one channel, whatever the bytes there hold.
    FImageWidth = BE16(b + 6);
    FImageHeight = dimension == 1 ? 1 : BE16(b + 8);
    FChannels = dimension == 3 ? BE16(b + 10) : 1;
    // The sample and bit counts are cut to one byte, so wide values are capped: 16 bits in 20
    // channels would be 320 and is stored as 255. FChannels keeps the real count, which
    // LoadFromStream uses for sizes and tables.
    SamplesPerPixel = static_cast<uint8_t>(std::min<uint32_t>(FChannels, 255));
    ColorScheme = FChannels == 3 ? csRGB : FChannels == 4 ? csRGBA : csIndexed;
    BitsPerPixel = static_cast<uint8_t>(std::min<uint32_t>(BitsPerSample * FChannels, 255));
    Compression = b[2] == 1 ? TCompressionType::ctRLE : TCompressionType::ctNone;
    return true;
}

// Fills Planes with file row Row, counted from the bottom of the picture, one buffer per channel
// in the file's big-endian samples. It needs FStream, FBasePosition and, for run-length data, the
// tables LoadFromStream has read.
void TSGIGraphic::ReadSGIRow(uint32_t Row, std::vector<std::vector<uint8_t>>& Planes) {
    const uint32_t width = FImageWidth, height = FImageHeight;
    std::vector<uint8_t> packed;
    for (uint32_t p = 0; p < Planes.size(); ++p) {
        // Planes follow one another, so in an image 10 rows high row 2 of channel 1 is entry 12;
        // verbatim at 100 bytes a row it starts 512 + 1200 = 1712 bytes after FBasePosition.
        const size_t index = size_t(p) * height + Row;
        if (Compression == TCompressionType::ctRLE) {
            const int64_t at = FBasePosition + FRowStart[index];
            // A row start beyond the end leaves 0 bytes available, so a non-empty row fails here,
            // before packed grows to a size the file cannot fill.
            if (FRowSize[index] > FStream->GetSize() - std::min(at, FStream->GetSize()))
                RaiseGraphicErrorFmt(gesStreamReadError, kSGIFormat);
            FStream->SetPosition(at);
            packed.resize(FRowSize[index]);
            ReadOrFail(*FStream, packed.data(), int64_t(packed.size()), kSGIFormat);
            // The buffers are reused from row to row: without the clearing, samples the decoder
            // leaves unwritten would show the previous row.
            std::fill(Planes[p].begin(), Planes[p].end(), 0);
            void* source = packed.data();
            void* dest = Planes[p].data();
            TSGIRLEDecoder decoder(BitsPerSample);
            decoder.Decode(source, dest, int32_t(packed.size()), int32_t(width));
        } else {
            FStream->SetPosition(FBasePosition + kSGIHeaderSize + int64_t(index) * width * FBytesPerChannel);
            ReadOrFail(*FStream, Planes[p].data(), int64_t(width) * FBytesPerChannel, kSGIFormat);
        }
    }
}

void TSGIGraphic::LoadFromStream(TStream& Stream) {
    SetSize(0, 0);
    FBasePosition = Stream.GetPosition();
    FStream = &Stream;
    if (!ReadImageProperties(Stream, 0)) RaiseGraphicErrorFmt(gesInvalidImage, kSGIFormat);
    CheckImageSize(FImageWidth, FImageHeight, kSGIFormat);
    if (FChannels == 0) RaiseGraphicErrorFmt(gesInvalidColorFormat, kSGIFormat);
    const uint32_t width = FImageWidth, height = FImageHeight;
    const int64_t size = Stream.GetSize() - FBasePosition;
    const int64_t rows = int64_t(height) * FChannels;
    TLoadProgress preparing(1, gesPreparing);
    if (Compression == TCompressionType::ctRLE) {
        // The tables hold two 32-bit numbers per row of each channel, first the starts, then the
        // sizes. Their length is checked before the vectors are allocated, so a false height or
        // channel count cannot claim memory the file does not back.
        if (size < kSGIHeaderSize + rows * 8) RaiseGraphicErrorFmt(gesStreamReadError, kSGIFormat);
        std::vector<uint8_t> tables(size_t(rows) * 8);
        Stream.SetPosition(FBasePosition + kSGIHeaderSize);
        ReadOrFail(Stream, tables.data(), int64_t(tables.size()), kSGIFormat);
        FRowStart.resize(size_t(rows));
        FRowSize.resize(size_t(rows));
        for (size_t i = 0; i < size_t(rows); ++i) {
            FRowStart[i] = BE32(&tables[i * 4]);
            FRowSize[i] = BE32(&tables[(size_t(rows) + i) * 4]);
        }
    } else if (size < kSGIHeaderSize + rows * width * FBytesPerChannel) {
        RaiseGraphicErrorFmt(gesStreamReadError, kSGIFormat);
    }

    // With 2 channels, or more than 4, the first channel alone is shown as grey, though the tables
    // and the size check still cover each channel.
    const bool colour = FChannels == 3 || FChannels == 4;
    const uint32_t planes = colour ? FChannels : 1;
    FColorManager.SetSourceOptions(coNeedByteSwap);
    FColorManager.SetSourceSamplesPerPixel(static_cast<uint8_t>(planes));
    FColorManager.SetTargetSamplesPerPixel(static_cast<uint8_t>(planes));
    FColorManager.SetSourceBitsPerSample(BitsPerSample);
    FColorManager.SetTargetBitsPerSample(8);
    FColorManager.SetSourceColorScheme(ColorScheme);
    FColorManager.SetTargetColorScheme(ColorScheme == csRGB ? csBGR : ColorScheme == csRGBA ? csBGRA : csIndexed);
    SetPixelFormat(FColorManager.TargetPixelFormat());
    if (!colour) SetPalette(FColorManager.CreateGrayscalePalette(false));
    SetSize(int32_t(width), int32_t(height));

    std::vector<std::vector<uint8_t>> buffers(planes, std::vector<uint8_t>(size_t(width) * FBytesPerChannel));
    TLoadProgress progress(height, gesTransfering);
    for (uint32_t n = 0; n < height; ++n) {
        ReadSGIRow(n, buffers);
        // File row 0 is the bottom line: with height 10 it goes to ScanLine(9) and row 9 to
        // ScanLine(0).
        uint8_t* target = ScanLine(int32_t(height - n - 1));
        if (colour) {
            const void* sources[4] = {buffers[0].data(), buffers[1].data(), buffers[2].data(),
                                      planes == 4 ? buffers[3].data() : nullptr};
            FColorManager.ConvertRow(TRowSource(sources, planes), target, width);
        } else if (FBytesPerChannel == 2) {
            // 16-bit grey: the most significant byte of each sample.
            for (uint32_t x = 0; x < width; ++x) target[x] = buffers[0][2 * x];
        } else {
            std::memcpy(target, buffers[0].data(), width);
        }
        progress.Step();
    }
    FRowStart.clear();
    FRowSize.clear();
}

}  // namespace tarvik
