// The decoder family: one object per image read unpacks the compressed pixel data of its
// format, strip by strip, tile by tile or row by row. Calling order: create with the image's
// parameters, DecodeInit once, Decode per unit of packed data, DecodeEnd once.
//
// Decode gets Source and Dest by reference: members that say so leave them just past what they
// consumed or produced. PackedSize is the number of packed bytes at Source, UnpackedSize the
// output wanted (bytes; pixels for Targa; samples for SGI). A decoder never writes more than
// UnpackedSize asks for and never reads past PackedSize bytes; a damaged run-length or LZW
// stream ends decoding silently, the rest of the output left as it was.
#pragma once

#include "raster/GraphicColor.h"
#include "raster/RasterGraphics.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

TARVIK_EXCEPTION_CLASS(EGraphicCompression, Exception)
TARVIK_EXCEPTION_CLASS(EJPEG, EInvalidGraphic)

// Each byte with its bit order reversed (0x01 -> 0x80).
const std::array<uint8_t, 256>& ReverseTable();

class TDecoder {
public:
    virtual ~TDecoder() = default;
    virtual void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                        int32_t Height = 0) = 0;
    virtual void DecodeEnd() {}
    virtual void DecodeInit() {}
    // Only the Targa member encodes; the others store nothing.
    virtual void Encode(void* Source, void* Dest, uint32_t Count, uint32_t& BytesStored) { BytesStored = 0; }
    virtual void EncodeInit() {}
    virtual void EncodeEnd() {}
};

class TTargaRLEDecoder : public TDecoder {
public:
    explicit TTargaRLEDecoder(uint32_t ColorDepth) : FColorDepth(ColorDepth) {}
    // UnpackedSize in pixels; Source is left past the packets used.
    void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                int32_t Height = 0) override;
    void Encode(void* Source, void* Dest, uint32_t Count, uint32_t& BytesStored) override;

private:
    uint32_t FColorDepth;
};

class TTIFFLZWDecoder : public TDecoder {
public:
    void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                int32_t Height = 0) override;
};

class TPackbitsRLEDecoder : public TDecoder {
public:
    void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                int32_t Height = 0) override;
};

class TPCXRLEDecoder : public TDecoder {
public:
    void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                int32_t Height = 0) override;
};

class TSGIRLEDecoder : public TDecoder {
public:
    explicit TSGIRLEDecoder(uint8_t SampleSize) : FSampleSize(SampleSize) {}
    void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                int32_t Height = 0) override;

private:
    uint8_t FSampleSize;
};

class TCUTRLEDecoder : public TDecoder {
public:
    // Source is left past the row's closing 0.
    void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                int32_t Height = 0) override;
};

class TPSPRLEDecoder : public TDecoder {
public:
    void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                int32_t Height = 0) override;
};

class TGIFLZWDecoder : public TDecoder {
public:
    explicit TGIFLZWDecoder(uint8_t InitialCodeSize) : FInitialCodeSize(InitialCodeSize) {}
    void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                int32_t Height = 0) override;

private:
    uint8_t FInitialCodeSize;
};

class TRLADecoder : public TDecoder {
public:
    void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                int32_t Height = 0) override;
};

// The CCITT bilevel codings, decoded by libtiff's fax codec on a one-strip TIFF in memory.
// Output: one bit per pixel, most significant first, 1 for black, each row on a new byte.
class TCCITTDecoder : public TDecoder {
public:
    TCCITTDecoder(int32_t Options, bool SwapBits, bool WordAligned, uint32_t Width)
        : FOptions(Options), FSwapBits(SwapBits), FWidth(Width), FWordAligned(WordAligned) {}
    void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                int32_t Height = 0) override;

protected:
    // The TIFF compression code of the coding.
    virtual uint16_t CompressionCode() const = 0;
    virtual const char* UncompressedModeMessage() const { return nullptr; }

    int32_t FOptions;
    bool FSwapBits;
    uint32_t FWidth;
    bool FWordAligned;
};

class TCCITTFax3Decoder : public TCCITTDecoder {
public:
    using TCCITTDecoder::TCCITTDecoder;

protected:
    uint16_t CompressionCode() const override { return 3; }
    const char* UncompressedModeMessage() const override {
        return "special codes for reverting fax3 2D to uncompressed mode not implemented";
    }
};

class TCCITTFax4Decoder : public TCCITTDecoder {
public:
    using TCCITTDecoder::TCCITTDecoder;

protected:
    uint16_t CompressionCode() const override { return 4; }
    const char* UncompressedModeMessage() const override {
        return "special codes for reverting fax4 to uncompressed mode not implemented";
    }
};

class TCCITTMHDecoder : public TCCITTDecoder {
public:
    using TCCITTDecoder::TCCITTDecoder;

protected:
    uint16_t CompressionCode() const override { return FWordAligned ? 32771 : 2; }
};

// Deflate (zlib format) through zlib.
class TLZ77Decoder : public TDecoder {
public:
    TLZ77Decoder(int32_t FlushMode, bool AutoReset);
    ~TLZ77Decoder() override;
    void DecodeInit() override;
    // Source and Dest are left where zlib stopped.
    void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                int32_t Height = 0) override;
    void DecodeEnd() override;
    uint32_t AvailableInput() const;
    uint32_t AvailableOutput() const;
    int32_t ZLibResult() const { return FZLibResult; }

private:
    struct TState;
    std::unique_ptr<TState> FStream;
    int32_t FZLibResult = 0;
    int32_t FFlushMode;
    bool FAutoReset;
};

// JPEG streams of TIFF compression 7 through libjpeg, with the file's abbreviated tables.
class TTIFFJPEGDecoder : public TDecoder {
public:
    TTIFFJPEGDecoder(uint32_t PlanarConfig, TColorScheme ColorScheme, const uint8_t* YCbCrSubSampling,
                     const void* JPEGTables, int32_t JPEGTablesLength);
    ~TTIFFJPEGDecoder() override;
    void DecodeInit() override;
    void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                int32_t Height = 0) override;
    void DecodeEnd() override;

private:
    struct TState;
    std::unique_ptr<TState> FState;
    uint32_t FPlanarConfig;
    TColorScheme FColorScheme;
    std::array<uint8_t, 2> FYCbCrSubSampling{2, 2};
};

// ThunderScan 4-bit: two pixels a byte, high nibble first.
class TThunderDecoder : public TDecoder {
public:
    explicit TThunderDecoder(uint32_t Width) : FWidth(Width) {}
    void Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t Width = 0,
                int32_t Height = 0) override;

private:
    uint32_t FWidth;
};

}  // namespace tarvik
