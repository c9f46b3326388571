// Paint Shop Pro files: a 36-byte header, then blocks ("~BK" and an identifier): the general
// image attributes first, the palette, and the layer bank whose first raster layer is read
// channel by channel (plain, run-length or deflate). Version 3 files carry an extra length in
// each block header and a fixed 256-byte layer name; later versions lead their parts with
// chunk sizes.
#include "raster/ContainerGraphics.h"
#include "raster/GraphicCompression.h"
#include "raster/RasterReading.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarvik {

using namespace rasterio;

namespace {

constexpr const char* kPSPFormat = "PSP";
constexpr const char* kPSPSignature = "Paint Shop Pro Image File";

enum : uint16_t { pspImageBlock = 0, pspColorBlock = 2, pspLayerStartBlock = 3, pspLayerBlock = 4, pspChannelBlock = 5 };

// The 25 signature characters are compared without regard to the case of ASCII letters, and the
// version word at offset 32 must be at least 3. Bytes 25 to 31 are not looked at. The caller must
// supply all 36 bytes.
bool PSPHeaderAccepted(const uint8_t* b) {
    for (int i = 0; i < 25; ++i) {
        auto lower = [](uint8_t c) { return uint8_t(c >= 'A' && c <= 'Z' ? c + 32 : c); };
        if (lower(b[i]) != lower(uint8_t(kPSPSignature[i]))) return false;
    }
    return LE16(b + 32) >= 3;
}

bool PSPCanLoad(TStream& Stream) {
    // A stream of exactly 36 bytes is refused too: it would hold the header and no block.
    if (Remaining(Stream) <= 36) return false;
    uint8_t b[36];
    return Peek(Stream, b, 36) && PSPHeaderAccepted(b);
}

std::unique_ptr<TGraphic2> NewPSPGraphic() { return std::make_unique<TPSPGraphic>(); }

// A block header; False when none follows or it does not begin with "~".
struct TPSPBlock {
    uint16_t ID = 0;
    uint32_t Length = 0;  // of the block's data
    int64_t End = 0;      // stream position behind the block
};

// Reads one block header at the current position and works out where its data ends. The identifier
// is at offset 4 in both layouts; the data length is at offset 10 of 14 bytes in version 3, else
// at offset 6 of 10. A later-version header at position 36 with length 46 gives End = 46 + 46 =
// 92. A block reaching past the stream also gives False. After False the stream may already have
// moved, so callers stop or raise an error rather than try again.
bool PSPReadBlock(TStream& Stream, uint32_t Version, TPSPBlock& Block) {
    uint8_t b[14];
    const int size = Version == 3 ? 14 : 10;
    if (Stream.Read(b, size) != size || b[0] != '~') return false;
    Block.ID = LE16(b + 4);
    Block.Length = LE32(b + (Version == 3 ? 10 : 6));
    Block.End = Stream.GetPosition() + Block.Length;
    return Block.End <= Stream.GetSize();
}

// Little-endian, as all numbers in these files; a short read raises the format's error instead of
// giving a partial value.
uint32_t PSPRead32(TStream& Stream) {
    uint8_t b[4];
    ReadOrFail(Stream, b, 4, kPSPFormat);
    return LE32(b);
}

uint16_t PSPRead16(TStream& Stream) {
    uint8_t b[2];
    ReadOrFail(Stream, b, 2, kPSPFormat);
    return LE16(b);
}

}  // namespace

TGraphicClass TPSPGraphic::StaticClass() {
    // One static record for the class: its address serves as the class's identity, so it must stay
    // the same on every call.
    static const TGraphicClassInfo info{"TPSPGraphic", TGraphic2::StaticClass(), &PSPCanLoad, &NewPSPGraphic};
    return &info;
}

bool TPSPGraphic::CanLoad(TStream& Stream) { return PSPCanLoad(Stream); }

// Fills the properties from the file header and the first block, which must be the image
// attributes. On success the stream stands right behind that block, where LoadFromStream goes on
// with the block loop. It also leaves FVersion, FBitDepth and FGreyscale for it. Each early exit
// hands back the base class's answer.
bool TPSPGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    const bool result = TGraphic2::ReadImageProperties(Stream, ImageIndex);
    uint8_t b[36];
    if (Stream.Read(b, 36) != 36 || !PSPHeaderAccepted(b)) return result;
    FVersion = LE16(b + 32);
    TPSPBlock block;
    if (!PSPReadBlock(Stream, FVersion, block) || block.ID != pspImageBlock) return result;
    uint8_t a[38] = {};
    // The chunk size itself is not needed here: the jump to block.End below passes whatever
    // follows the 38 bytes.
    if (FVersion > 3) Stream.Seek(4, TSeekOrigin::soCurrent);
    if (Stream.Read(a, 38) != 38) return result;
    FImageWidth = LE32(a);
    FImageHeight = LE32(a + 4);
    double resolution = 0;
    // The resolution is an 8-byte double at offset 8, copied bytewise because the buffer need not
    // be aligned for a double. It is taken in the machine's own byte order.
    std::memcpy(&resolution, a + 8, 8);
    const uint8_t unit = a[16];
    const uint16_t compression = LE16(a + 17);
    FBitDepth = LE16(a + 19);
    FGreyscale = a[27] != 0;
    Stream.SetPosition(block.End);
    if (FBitDepth == 24) {
        ColorScheme = csRGB;
        SamplesPerPixel = 3;
        BitsPerSample = 8;
    } else {
        SamplesPerPixel = 1;
        // Capped only so that it fits the byte; LoadFromStream tests the uncapped FBitDepth, so an
        // odd depth is still noticed there.
        BitsPerSample = static_cast<uint8_t>(std::min<uint32_t>(FBitDepth, 255));
        ColorScheme = FGreyscale ? csG : csIndexed;
    }
    BitsPerPixel = static_cast<uint8_t>(std::min(SamplesPerPixel * BitsPerSample, 255));
    // JPEG and unknown codes are recorded, not refused, so the properties of such a file can still
    // be read; LoadFromStream turns them down.
    switch (compression) {
        case 0: Compression = TCompressionType::ctNone; break;
        case 1: Compression = TCompressionType::ctRLE; break;
        case 2: Compression = TCompressionType::ctLZ77; break;
        case 3: Compression = TCompressionType::ctJPEG; break;
        default: Compression = TCompressionType::ctUnknown; break;
    }
    // Unit 2 counts per centimetre and is converted to inches: 100 becomes 254. Other units pass
    // unchanged, and the single value serves both directions.
    FXResolution = float(unit == 2 ? resolution * 2.54 : resolution);
    FYResolution = FXResolution;
    return true;
}

// Decodes the first raster layer into the bitmap. Each channel is unpacked whole into its own
// plane, and only then are the rows put together by the colour manager. The old picture is dropped
// first, so an error before the new size is set leaves the graphic empty.
void TPSPGraphic::LoadFromStream(TStream& Stream) {
    SetSize(0, 0);
    FBasePosition = Stream.GetPosition();
    if (!ReadImageProperties(Stream, 0)) RaiseGraphicErrorFmt(gesInvalidImage, kPSPFormat);
    CheckImageSize(FImageWidth, FImageHeight, kPSPFormat);
    const uint32_t width = FImageWidth, height = FImageHeight;
    // Bytes in one row of one channel, without padding. A width of 10 gives 2 bytes at 1 bit, 5 at
    // 4 bits and 10 at 8 bits; 24-bit gives 10 as well, because each colour has a channel of its
    // own.
    uint32_t rowBytes = 0;
    if (FBitDepth == 1) rowBytes = (width + 7) / 8;
    else if (FBitDepth == 4) rowBytes = (width + 1) / 2;
    else if (FBitDepth == 8 || FBitDepth == 24) rowBytes = width;
    else RaiseGraphicErrorFmt(gesInvalidColorFormat, kPSPFormat);
    const bool colour = FBitDepth == 24;
    if (Compression == TCompressionType::ctJPEG || Compression == TCompressionType::ctUnknown)
        RaiseGraphicErrorFmt(gesUnsupportedFeature, gesCompressionScheme, kPSPFormat);

    TColorManager& cm = FColorManager;
    {
        TLoadProgress preparing(1, gesPreparing);
        cm.SetSourceOptions(0);
        cm.SetSourceBitsPerSample(colour ? 8 : uint8_t(FBitDepth));
        cm.SetTargetBitsPerSample(colour ? 8 : uint8_t(FBitDepth));
        cm.SetSourceSamplesPerPixel(colour ? 3 : 1);
        cm.SetTargetSamplesPerPixel(colour ? 3 : 1);
        cm.SetSourceColorScheme(ColorScheme);
        // Colour rows are converted to the bitmap's blue-first order; palette and grey samples
        // keep their scheme. A fourth sample is added later, once the layer's channel count is
        // known.
        cm.SetTargetColorScheme(colour ? csBGR : ColorScheme);
    }
    TRasterPalette palette;
    // A grey picture starts with a computed ramp, which a colour block in the file replaces.
    if (ColorScheme == csG) palette = cm.CreateGrayscalePalette(false);

    TPSPBlock block;
    bool done = false;
    // A damaged block header ends the loop quietly; whether that is an error is decided after it,
    // by whether a layer was read.
    while (!done && Remaining(Stream) > 0 && PSPReadBlock(Stream, FVersion, block)) {
        const int64_t blockEnd = block.End;
        if (block.ID == pspColorBlock) {
            if (FVersion > 3) Stream.Seek(4, TSeekOrigin::soCurrent);
            const uint32_t count = PSPRead32(Stream);
            // Checked before the allocation, so a false count costs nothing; 256 entries need 1024
            // bytes.
            if (count > 256 || int64_t(count) * 4 > Remaining(Stream)) RaiseGraphicErrorFmt(gesInvalidPalette, kPSPFormat);
            std::vector<uint8_t> entries(size_t(count) * 4);
            ReadOrFail(Stream, entries.data(), int64_t(entries.size()), kPSPFormat);
            palette.Entries.clear();
            // The first and third byte of each entry change places, and the fourth is replaced by
            // 0.
            for (uint32_t i = 0; i < count; ++i)
                palette.Entries.push_back(TPaletteEntry{entries[4 * i + 2], entries[4 * i + 1], entries[4 * i], 0});
        } else if (block.ID == pspLayerStartBlock) {
            TPSPBlock layer;
            while (!done && Stream.GetPosition() < blockEnd && PSPReadBlock(Stream, FVersion, layer)) {
                // A layer claiming more than its bank holds is cut at the bank's end, so skipping
                // it cannot run into the next top-level block.
                const int64_t layerEnd = std::min(layer.End, blockEnd);
                if (layer.ID != pspLayerBlock) {
                    Stream.SetPosition(layerEnd);
                    continue;
                }
                // Version 3 accepts only type 0 below, later versions 0 and 1.
                uint8_t layerType = 0;
                if (FVersion == 3) {
                    // The name, the type byte and 114 unused bytes make 371 bytes in front of the
                    // bitmap count.
                    Stream.Seek(256, TSeekOrigin::soCurrent);
                    ReadOrFail(Stream, &layerType, 1, kPSPFormat);
                    Stream.Seek(114, TSeekOrigin::soCurrent);
                } else {
                    // The chunk size counts from its own first byte, so the jump is taken from
                    // chunkStart and passes fields not read here. With a 10-byte name the type
                    // lies at offset 4 + 2 + 10 = 16.
                    const int64_t chunkStart = Stream.GetPosition();
                    const uint32_t chunkSize = PSPRead32(Stream);
                    const uint16_t nameLength = PSPRead16(Stream);
                    Stream.Seek(nameLength, TSeekOrigin::soCurrent);
                    ReadOrFail(Stream, &layerType, 1, kPSPFormat);
                    Stream.SetPosition(chunkStart + chunkSize);
                }
                // Vector and other non-raster layers are passed over.
                if (layerType > (FVersion == 3 ? 0 : 1)) {
                    Stream.SetPosition(layerEnd);
                    continue;
                }
                if (FVersion > 3) Stream.Seek(4, TSeekOrigin::soCurrent);
                PSPRead16(Stream);  // bitmap count
                const uint16_t channelCount = PSPRead16(Stream);
                const bool alpha = colour && channelCount > 3;
                // Must happen before TargetPixelFormat is asked for below, or the bitmap would
                // have no room for the fourth sample.
                if (alpha) {
                    cm.SetSourceColorScheme(csRGBA);
                    cm.SetSourceSamplesPerPixel(4);
                    cm.SetTargetColorScheme(csBGRA);
                    cm.SetTargetSamplesPerPixel(4);
                }
                // Channel 0 is the composite (or the alpha), 1 to 3 red, green and blue.
                std::vector<std::vector<uint8_t>> channels(4);
                for (uint16_t c = 0; c < channelCount; ++c) {
                    TPSPBlock channel;
                    if (!PSPReadBlock(Stream, FVersion, channel) || channel.ID != pspChannelBlock)
                        RaiseGraphicErrorFmt(gesInvalidImage, kPSPFormat);
                    const int64_t chunkStart = Stream.GetPosition();
                    const uint32_t chunkSize = FVersion > 3 ? PSPRead32(Stream) : 0;
                    const uint32_t packedLength = PSPRead32(Stream);
                    const uint32_t length = PSPRead32(Stream);
                    PSPRead16(Stream);  // bitmap type
                    const uint16_t type = PSPRead16(Stream);
                    // The packed bytes begin behind the chunk; in version 3 they follow the type
                    // directly.
                    if (FVersion > 3) Stream.SetPosition(chunkStart + chunkSize);
                    // Both sizes are checked before memory is taken. The unpacked length may be
                    // four times the expected plane plus 64 bytes: 100 x 50 pixels at 8 bits allow
                    // 20064.
                    if (int64_t(packedLength) > Remaining(Stream) || uint64_t(length) > uint64_t(rowBytes) * height * 4 + 64)
                        RaiseGraphicErrorFmt(gesStreamReadError, kPSPFormat);
                    std::vector<uint8_t> packed(packedLength);
                    ReadOrFail(Stream, packed.data(), packedLength, kPSPFormat);
                    // Never smaller than rowBytes * height and filled with zeros, so rows missing
                    // from short data stay zero and the row addresses below remain inside the
                    // plane.
                    std::vector<uint8_t> plain(std::max<size_t>(length, size_t(rowBytes) * height), 0);
                    void* source = packed.data();
                    void* dest = plain.data();
                    if (Compression == TCompressionType::ctNone) {
                        // An empty vector may return a null pointer, which memcpy must not be
                        // given even for no bytes.
                        if (!packed.empty())
                            std::memcpy(plain.data(), packed.data(), std::min<size_t>(packedLength, plain.size()));
                    } else if (Compression == TCompressionType::ctRLE) {
                        TPSPRLEDecoder decoder;
                        decoder.Decode(source, dest, int32_t(packedLength), int32_t(length));
                    } else {
                        TLZ77Decoder decoder(4, false);
                        // Every channel is a compressed stream of its own, so the decoder is set
                        // up and ended for each.
                        decoder.DecodeInit();
                        decoder.Decode(source, dest, int32_t(packedLength), int32_t(length));
                        decoder.DecodeEnd();
                    }
                    // The first channel of a type is kept; repeats and types above 3 are decoded
                    // but dropped.
                    if (type <= 3 && channels[type].empty()) channels[type] = std::move(plain);
                    Stream.SetPosition(std::min(channel.End, layerEnd));
                }
                SetPixelFormat(cm.TargetPixelFormat());
                // Moving the palette away is possible because done ends both loops after this
                // layer.
                SetPalette(std::move(palette));
                SetSize(int32_t(width), int32_t(height));
                TLoadProgress transfering(height, gesTransfering);
                // Rows padded in the file: the stride follows from the channel's size.
                auto stride = [&](const std::vector<uint8_t>& plane) {
                    // A plane of 80 bytes for 10 rows of width 5 gives a stride of 8. Division
                    // rounds down, so the last row still lies within the plane.
                    const size_t s = plane.size() / height;
                    return s >= rowBytes ? s : size_t(rowBytes);
                };
                for (uint32_t y = 0; y < height; ++y) {
                    uint8_t* target = ScanLine(int32_t(y));
                    if (!colour) {
                        if (channels[0].empty()) break;
                        cm.ConvertRow(&channels[0][y * stride(channels[0])], target, width);
                    } else {
                        if (channels[1].empty() || channels[2].empty() || channels[3].empty())
                            RaiseGraphicErrorFmt(gesInvalidColorFormat, kPSPFormat);
                        // Listed red, green, blue, then alpha, to match the source scheme set
                        // above.
                        const void* sources[4] = {&channels[1][y * stride(channels[1])],
                                                  &channels[2][y * stride(channels[2])],
                                                  &channels[3][y * stride(channels[3])], nullptr};
                        if (alpha && !channels[0].empty()) sources[3] = &channels[0][y * stride(channels[0])];
                        else if (alpha) sources[3] = &channels[1][y * stride(channels[1])];
                        cm.ConvertRow(TRowSource(sources, alpha ? 4 : 3), target, width);
                    }
                    transfering.Step();
                }
                done = true;
            }
        }
        // Runs after every block, read or unknown, so the next header is found from the declared
        // length and not from how much was consumed.
        Stream.SetPosition(blockEnd);
    }
    if (!done) RaiseGraphicErrorFmt(gesInvalidImage, kPSPFormat);
}

}  // namespace tarvik
