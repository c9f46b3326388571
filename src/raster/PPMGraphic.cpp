// The portable bit, grey and pixel maps: P1 to P3 as text, P4 to P6 as bytes. The maximum value
// of a grey or pixel map scales its samples to 8 bits; above 255 a binary sample takes two
// bytes, most significant first.
#include "raster/OlderRasterGraphics.h"
#include "raster/RasterReading.h"

#include <cstring>

namespace tarvik {

using namespace rasterio;

namespace {

constexpr const char* kPNMFormats = "PBM, PGM or PPM";
constexpr const char* kPPMFormat = "PPM";

bool PPMCanLoad(TStream& Stream) {
    if (Remaining(Stream) <= 10) return false;
    uint8_t b[2];
    return Peek(Stream, b, 2) && b[0] == 'P' && b[1] >= '1' && b[1] <= '6';
}

std::unique_ptr<TGraphic2> NewPPMGraphic() { return std::make_unique<TPPMGraphic>(); }

bool PPMIsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

TGraphicClass TPPMGraphic::StaticClass() {
    static const TGraphicClassInfo info{"TPPMGraphic", TGraphic2::StaticClass(), &PPMCanLoad, &NewPPMGraphic};
    return &info;
}

bool TPPMGraphic::CanLoad(TStream& Stream) { return PPMCanLoad(Stream); }

// Refills the whole buffer at once, so the stream's position runs ahead of the bytes handed out;
// those between FIndex and FFilled are still to come. A read may fill only part of the buffer. The
// end of the data raises an error, so callers needn't test for it.
uint8_t TPPMGraphic::GetByte() {
    if (FIndex >= FFilled) {
        const int64_t got = FStream->Read(FBuffer.data(), int64_t(FBuffer.size()));
        if (got <= 0) RaiseGraphicErrorFmt(gesStreamReadError, kPPMFormat);
        FFilled = uint32_t(got);
        FIndex = 0;
    }
    return FBuffer[FIndex++];
}

// Skips everything up to the next digit and consumes the one character behind the number. In "P6 4
// 2 255" and a line feed, the line feed is gone after 255 and the next GetByte gives the first
// binary sample.
uint32_t TPPMGraphic::GetNumber() {
    uint8_t c = GetByte();
    while (!PPMIsDigit(c)) {
        // A comment runs to the end of its line. Without this its digits would be taken for a
        // number.
        if (c == '#') {
            while (c != '\r' && c != '\n') c = GetByte();
        }
        c = GetByte();
    }
    uint64_t value = 0;
    while (PPMIsDigit(c)) {
        value = value * 10 + (c - '0');
        // Tested after each digit, so value is below 2^32 before the next multiplication by ten
        // and the 64-bit arithmetic can't overflow.
        if (value > 0xFFFFFFFFu) RaiseGraphicErrorFmt(gesInvalidImage, kPNMFormats);
        // The character after the number is consumed; the end of the data may follow it.
        if (FIndex >= FFilled && FStream->GetPosition() >= FStream->GetSize()) break;
        c = GetByte();
    }
    return uint32_t(value);
}

bool TPPMGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    const bool result = TGraphic2::ReadImageProperties(Stream, ImageIndex);
    FStream = &Stream;
    // Marks the buffer as used up, so that the first GetByte reads from the stream. The signature
    // is read past the buffer, and whatever GetNumber buffers beyond the header stays there for
    // LoadFromStream, which therefore goes on without moving the stream.
    FIndex = FFilled = uint32_t(FBuffer.size());
    uint8_t sig[2];
    if (Stream.Read(sig, 2) != 2 || sig[0] != 'P' || sig[1] < '1' || sig[1] > '6') return result;
    FType = char(sig[1]);
    Compression = TCompressionType::ctNone;
    FImageWidth = GetNumber();
    FImageHeight = GetNumber();
    // Bitmaps have no maximum in their header, so no third number may be read for P1 and P4.
    FMaxValue = 1;
    SamplesPerPixel = 1;
    BitsPerSample = 1;
    ColorScheme = csIndexed;
    if (FType != '1' && FType != '4') {
        FMaxValue = GetNumber();
        BitsPerSample = 8;
        if (FType == '3' || FType == '6') {
            ColorScheme = csRGB;
            SamplesPerPixel = 3;
        }
    }
    BitsPerPixel = static_cast<uint8_t>(SamplesPerPixel * BitsPerSample);
    return true;
}

void TPPMGraphic::LoadFromStream(TStream& Stream) {
    SetSize(0, 0);
    FBasePosition = Stream.GetPosition();
    if (!ReadImageProperties(Stream, 0)) RaiseGraphicErrorFmt(gesInvalidImage, kPNMFormats);
    CheckImageSize(FImageWidth, FImageHeight, kPNMFormats);
    // 65535 is the most that a two-byte sample can hold, and it keeps the product in scale within
    // 32 bits.
    if (FMaxValue == 0 || FMaxValue > 65535) RaiseGraphicErrorFmt(gesInvalidImage, kPNMFormats);
    const uint32_t width = FImageWidth, height = FImageHeight;
    const bool binary = FType >= '4';
    const uint32_t samples = SamplesPerPixel;
    const uint32_t sampleBytes = FMaxValue > 255 ? 2 : 1;
    // The least the pixels take: a byte per sample in text (P1 may pack its digits), the row
    // bytes in binary. Checked before the bitmap is made.
    const int64_t left = Stream.GetSize() - Stream.GetPosition() + (FFilled - FIndex);
    // The products are made in 64 bits. A 3 by 2 colour image in binary needs 18 bytes with a
    // maximum of 255 and 36 with one of 1000. Bytes already buffered count as left, because the
    // stream's position is past them.
    const int64_t least = FType == '4' ? int64_t(height) * ((width + 7) / 8)
                          : binary     ? int64_t(height) * width * samples * sampleBytes
                                       : int64_t(height) * width * samples;
    if (left < least) RaiseGraphicErrorFmt(gesStreamReadError, kPPMFormat);

    FColorManager.SetTargetSamplesPerPixel(1);
    if (FType == '1' || FType == '4') {
        SetPixelFormat(TRasterPixelFormat::pf1bit);
        FColorManager.SetTargetBitsPerSample(1);
        // In these bitmaps a set bit is black, so the palette is asked for with 0 as white and the
        // bits can be stored as they come.
        SetPalette(FColorManager.CreateGrayscalePalette(true));
    } else if (samples == 1) {
        SetPixelFormat(TRasterPixelFormat::pf8bit);
        FColorManager.SetTargetBitsPerSample(8);
        SetPalette(FColorManager.CreateGrayscalePalette(false));
    } else {
        SetPixelFormat(TRasterPixelFormat::pf24bit);
    }
    SetSize(int32_t(width), int32_t(height));
    const uint32_t maxValue = FMaxValue;
    auto scale = [maxValue](uint32_t v) -> uint8_t {
        if (v >= maxValue) return 255;
        // Half the maximum is added to round to the nearest level: 500 of 1000 gives (127500 +
        // 500) / 1000 = 128, where plain division would give 127. Samples at or above the maximum
        // have already become 255.
        return maxValue == 255 ? uint8_t(v) : uint8_t((v * 255 + maxValue / 2) / maxValue);
    };
    auto sample = [&]() -> uint8_t {
        if (!binary) return scale(GetNumber());
        uint32_t v = GetByte();
        if (sampleBytes == 2) v = (v << 8) | GetByte();
        return scale(v);
    };
    TLoadProgress progress(height, gesTransfering);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = ScanLine(int32_t(y));
        if (FType == '1') {
            // Each pixel is one digit; white space between them is optional.
            for (uint32_t x = 0; x < width; ++x) {
                // GetNumber won't do here, for it would take the digits 1011 as one number instead
                // of four pixels.
                uint8_t c = GetByte();
                while (!PPMIsDigit(c)) {
                    if (c == '#')
                        while (c != '\r' && c != '\n') c = GetByte();
                    c = GetByte();
                }
                // The codes of the digits 0 and 1 differ in their lowest bit, which is the pixel.
                // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
                if (c & 1) row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7)));
            }
        } else if (FType == '4') {
            // Each row is filled up to a whole byte, so 10 pixels take 2 bytes.
            for (uint32_t i = 0; i < (width + 7) / 8; ++i) row[i] = GetByte();
        } else if (samples == 1) {
            for (uint32_t x = 0; x < width; ++x) row[x] = sample();
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                // The file has red, green, blue and the bitmap blue, green, red. Each call of
                // sample takes the next value, so these three statements must keep their order.
                row[3 * x + 2] = sample();
                row[3 * x + 1] = sample();
                row[3 * x] = sample();
            }
        }
        progress.Step();
    }
}

}  // namespace tarvik
