// Writes the seed inputs that no fixture holds in the target's own input form:
//   fuzz_make_seeds FIXTURES CORPUS [DEMO]
// map_file: fuzz/seeds/project.txt in the binary component stream, plain and compressed
// ("MAP2" and zlib); map_text: the same text, and the text form of every `.map` of the demo
// project folder DEMO (the build's demo/ folder) when it is given; delta_encoding and
// coord_list_streams: the WKB fixtures (FIXTURES/geometry/wkb) in the delta encoding and in the
// stream form of a list of their kind; rtree_entity: the leaf content (anchor, count, records)
// of a tree holding those fixtures; storage: a store with live, grown and dropped blocks and a
// bucketed table (the older contiguous table is the fixture FIXTURES/storage/older-contiguous.sto);
// stored_objects: a store with named objects, values of several kinds and a reference;
// shapefile: shapefile fixtures of FIXTURES/formats, sound and damaged, as one input each (.shp
// and .shx lengths, then the files); sqt_cursor: sequential files of every entry kind, written by the cursor;
// pattern_text and hatch_draw: the pattern and shape text fixtures of FIXTURES/symbology and
// the built-in libraries; ijp_file: small pyramids of every level version, converted from
// small pictures; ijp_convert: those pictures and the raster fixtures with their choice byte;
// older_stores: a project of map version 3 with its three stores; published_props_json:
// schedule and project properties as JSON.
#include "data/FieldValues.h"
#include "data/SQTCursor.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WKB.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ComponentStream.h"
#include "project/OlderStores.h"
#include "project/Project.h"
#include "project/ProjectFile.h"
#include "raster/JPEGPyramid.h"
#include "storage/RTree.h"
#include "storage/Storage.h"
#include "storage/StoredObject.h"
#include "storage/StoredObjects.h"
#include "storage/StoredProperties.h"
#include "symbology/ResourceText.h"

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace tarvik;

namespace {

// Reads through stream buffer iterators, so binary bytes come unchanged. A file that cannot be
// opened gives an empty vector and no error, and the callers then go on with zero bytes.
std::vector<uint8_t> ReadFile(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Creates the target's corpus folder on first use. The stream opens with truncation, so a second
// run replaces a seed and leaves no tail of a longer one; the temporary stream closes the file at
// the end of the statement.
void WriteFile(const fs::path& Path, const void* Data, size_t Size) {
    fs::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary).write(static_cast<const char*>(Data), std::streamsize(Size));
}

// The length comes from the view and not from a terminator, so texts holding zero bytes, as the
// pattern, hatch and receiver seeds do, are written whole.
void WriteText(const fs::path& Path, std::string_view Text) { WriteFile(Path, Text.data(), Text.size()); }

void MapSeeds(const fs::path& Corpus, const char* Demo) {
    const std::vector<uint8_t> Text = ReadFile(fs::path(TARVIK_FUZZ_SEEDS) / "project.txt");
    WriteFile(Corpus / "map_text" / "project.txt", Text.data(), Text.size());
    if (Demo) {
        for (const auto& Entry : fs::directory_iterator(Demo)) {
            if (Entry.path().extension() != ".map") continue;
            bool Compressed = false;
            // The helper takes the whole file and reports through its last argument whether it was
            // packed. That answer is not used here, since the text form is wanted either way.
            const std::vector<uint8_t> DemoStream =
                ProjectStreamFromFileBytes(Entry.path().string(), ReadFile(Entry.path()), Compressed);
            WriteText(Corpus / "map_text" / (Entry.path().stem().string() + ".txt"), ObjectBinaryToText(DemoStream));
        }
    }
    const std::vector<uint8_t> Stream =
        ObjectTextToBinary(std::string_view(reinterpret_cast<const char*>(Text.data()), Text.size()));
    WriteFile(Corpus / "map_file" / "plain.map", Stream.data(), Stream.size());
    // compressBound gives the largest size the packed data can take, and the buffer is made for
    // that plus the 4 bytes of the mark.
    uLongf Size = compressBound(uLong(Stream.size()));
    std::vector<uint8_t> Packed(4 + Size);
    std::memcpy(Packed.data(), "MAP2", 4);
    // Size goes in as the room available and comes back as the bytes used, so the write below
    // takes 4 + Size bytes and not the whole of Packed, whose end is unused.
    compress2(Packed.data() + 4, &Size, Stream.data(), uLong(Stream.size()), 9);
    WriteFile(Corpus / "map_file" / "compressed.map", Packed.data(), 4 + Size);
}

// One pass over the fixtures feeds three targets: each accepted file is written in delta form and
// in list form, and the simpler ones also go into a tree in a temporary page file, whose root page
// is cut into the third seed after the loop.
void GeometrySeeds(const fs::path& Fixtures, const fs::path& Corpus) {
    const std::string Leaf = (fs::temp_directory_path() / "tarvik-seeds.f2d").string();
    // Removes what an interrupted run may have left, so that the tree starts from a new file.
    fs::remove(Leaf);
    TPageFile PF(Leaf, true, false, 65536, 3, false);
    TRTree Tree(&PF, 1);
    int64_t Id = 0;
    for (const auto& Entry : fs::directory_iterator(Fixtures / "geometry" / "wkb")) {
        const std::string Name = Entry.path().stem().string();
        // The stem drops only the last extension, so "a.le.wkb" gives "a.le" and passes, while
        // "a.be.wkb" is skipped. The seed keeps the ".le" in its name.
        if (Name.find(".le") == std::string::npos) continue;
        const std::vector<uint8_t> Bytes = ReadFile(Entry.path());
        TWKBFeature W;
        W.LoadFromBytes(Bytes.data(), Bytes.size());
        std::vector<uint8_t> Delta;
        W.SaveToDEncBytes(Delta, 3);
        WriteFile(Corpus / "delta_encoding" / Name, Delta.data(), Delta.size());
        // The stream form of the list kind of this geometry: symbols, lines or areas.
        std::unique_ptr<TCoordList> List;
        // The kind byte goes first in the seed, ahead of the list's own stream: 1 for lines, 2 for
        // areas, 3 for symbols. It has to match the class made below, so change the two together;
        // the values are not those of FeatureType.
        uint8_t Kind = 3;
        if (W.FeatureType == 1) {
            List = std::make_unique<TLinesCoordList>(nullptr, 1e-9), Kind = 1;
        } else if (W.FeatureType >= 2) {
            List = std::make_unique<TAreaCoordList>(nullptr, 1e-9), Kind = 2;
        } else {
            List = std::make_unique<TSymbolCoordList>(nullptr, 1e-9);
        }
        List->LoadFromWKB(W);
        TBytesStream Out;
        Out.WriteBuffer(&Kind, 1);
        List->SaveToStream(Out);
        WriteFile(Corpus / "coord_list_streams" / Name, Out.Bytes().data(), size_t(Out.GetSize()));
        // Types above 2 get their delta and list seeds but stay out of the tree. Ids are given
        // here, after the test, so the records in the tree are numbered 1, 2, 3 without gaps.
        if (W.FeatureType <= 2) {
            W.FeatureId = ++Id;
            W.TagIsDefault();
            TREntity E;
            E.FromWKB(W, 0.01);
            Tree.Insert(E);
        }
    }
    PF.Commit();
    // The root is read as a leaf, which holds while the inserted records fit in one page. If more
    // fixtures make the root split, its page is no longer a leaf and this cast no longer describes
    // it.
    const uint8_t* P = PF.GetPage(Tree.RootPage(), true);
    const auto* H = reinterpret_cast<const TRLeafHeader*>(P);
    // The seed's head is packed by hand to 18 bytes: anchor X at 0, anchor Y at 8 and a two-byte
    // count at 16. The records follow without the rest of the page header.
    std::vector<uint8_t> Seed(18);
    std::memcpy(Seed.data(), &H->AnchorX, 8);
    std::memcpy(Seed.data() + 8, &H->AnchorY, 8);
    // Narrowed to a variable of its own, so that the two bytes copied are the low half of the
    // value whatever the width of the header's field.
    const uint16_t Count = uint16_t(H->Count);
    std::memcpy(Seed.data() + 16, &Count, 2);
    // Size is used as an offset from the start of the page, so the copy runs from the end of the
    // header to the end of the used part and leaves out the free space. It must come before Close,
    // because P points into the page file's memory.
    Seed.insert(Seed.end(), P + rtree::cLeafHeaderSize, P + H->Size);
    WriteFile(Corpus / "rtree_entity" / "fixtures-leaf", Seed.data(), Seed.size());
    PF.Close();
    fs::remove(Leaf);
}

void StorageSeeds(const fs::path& Fixtures, const fs::path& Corpus) {
    const std::vector<uint8_t> Older = ReadFile(Fixtures / "storage" / "older-contiguous.sto");
    WriteFile(Corpus / "storage" / "older-contiguous.sto", Older.data(), Older.size());
    std::string Name = (fs::temp_directory_path() / "tarvik-seeds.sto").string();
    fs::remove(Name);
    {
        // The inner block ends the store's life before its file is read back below, so the seed is
        // the file as the closed store leaves it.
        TStorage Store(Name, 1.0, blockfiles::fmCreateNew);
        std::vector<int32_t> Handles;
        for (int I = 0; I < 6; ++I) {
            // Handle -1 asks for a new block. The handle it got is taken from the stream after the
            // write and kept for the growing and dropping below.
            TStorageStream Stream(Store, -1);
            const std::string Text = "block " + std::to_string(I) + std::string(size_t(I) * 7, 'x');
            Stream.WriteBuffer(Text.data(), int64_t(Text.size()));
            Handles.push_back(Stream.Handle());
        }
        // The first flush puts the six blocks in the file, so the growth and the drop that follow
        // change blocks already stored and not ones still being made.
        Store.Flush();
        {
            // Block 1 grows from 14 to 35 bytes, the appended text being 21 bytes long; the
            // literal and the count must change together. The braces end this stream before
            // another handle is dropped.
            TStorageStream Grown(Store, Handles[1]);
            Grown.Seek(0, TSeekOrigin::soEnd);
            Grown.WriteBuffer("grown after the flush", 21);
        }
        Store.DropHandle(Handles[4]);
        Store.Flush();
    }
    const std::vector<uint8_t> Bytes = ReadFile(Name);
    WriteFile(Corpus / "storage" / "bucketed.sto", Bytes.data(), Bytes.size());
    fs::remove(Name);
}

void StoredObjectSeeds(const fs::path& Corpus) {
    const std::string Name = (fs::temp_directory_path() / "tarvik-seeds.obj").string();
    fs::remove(Name);
    {
        // The file was just removed and the first flag is true, where the fuzz target passes false
        // to open an existing store.
        TStoredObjects Store(Name, true, true, true);
        // Objects are made with plain new and tied to the store through the constructor; nothing
        // in this function deletes them.
        auto* Root = new TStoredObject(&Store, "Map");
        Root->SetName("root");
        TStoredObject* Previous = nullptr;
        for (int I = 0; I < 3; ++I) {
            auto* Layer = new TStoredObject(&Store, "Layer");
            Layer->SetName("layer " + std::to_string(I));
            Layer->SetParentId(Root->Id());
            // Each cast relies on AddProperty returning the class that belongs to the kind passed
            // to it, so kind and cast must be changed as a pair. The three counts are -7, 993 and
            // 1993, one negative and two positive.
            static_cast<TIntProperty*>(Layer->AddProperty("Count", ptInt))->SetValue(I * 1000 - 7);
            static_cast<TStringProperty*>(Layer->AddProperty("Title", ptString))->SetValue("Title " + std::to_string(I));
            static_cast<TFloatProperty*>(Layer->AddProperty("Scale", ptFloat, -3))->SetValue(I + 0.125);
            // The first layer has no predecessor, so there are two references: layer 1 to layer 0,
            // and layer 2 to layer 1.
            if (Previous) Store.NewReference(Layer, Previous, 0);
            Previous = Layer;
        }
        Store.Save();
    }
    const std::vector<uint8_t> Bytes = ReadFile(Name);
    WriteFile(Corpus / "stored_objects" / "layers.obj", Bytes.data(), Bytes.size());
    fs::remove(Name);
}

void ShapefileSeeds(const fs::path& Fixtures, const fs::path& Corpus) {
    for (const char* Base : {"cities", "mixed", "lines_z", "types", "pointm", "multipoint_z", "lines_m", "polygon_zm",
                             "cp1251", "values", "dbf_short", "shx_short", "short_content"}) {
        std::vector<uint8_t> Input;
        // The order is part of the input form: .shp, .shx, then .dbf. A file that cannot be opened
        // goes in with length 0 and no bytes, or for the .dbf with nothing at all.
        for (const char* Extension : {".shp", ".shx", ".dbf"}) {
            const std::vector<uint8_t> File = ReadFile(Fixtures / "formats" / (std::string(Base) + Extension));
            // The view makes this a comparison of text; the plain pointers would compare
            // addresses. The .dbf has no length because it is whatever remains after the first two
            // files.
            if (std::string_view(Extension) != ".dbf") {
                const uint32_t Length = uint32_t(File.size());
                // Lowest byte first: a length of 300 (0x12C) becomes 2C 01 00 00.
                for (int Byte = 0; Byte < 4; ++Byte) Input.push_back(uint8_t(Length >> (8 * Byte)));
            }
            Input.insert(Input.end(), File.begin(), File.end());
        }
        WriteFile(Corpus / "shapefile" / (std::string(Base) + ".shapes"), Input.data(), Input.size());
    }
}


// Sequential files: integers of every width, floats, texts, bytes, nulls and rows ended early.
void SQTSeeds(const fs::path& Corpus) {
    const std::string Name = (fs::temp_directory_path() / "tarvik-seeds.sqt").string();
    fs::remove(Name);
    {
        TSqtCursor Writer(Name, fmCreate);
        // The count matches the five names in CreateSQL, one of them quoted because it holds a
        // space. Both are set before New.
        Writer.SetParamCount(5);
        Writer.CreateSQL = "id,name,\"first name\",data,ratio";
        Writer.New();
        // One value for each of the seven rows, so the row loop and this table must keep the same
        // length. Among them, -129 is just below the 8-bit range, 1 << 40 needs more than 32 bits
        // and INT64_MIN is the lowest value there is.
        const int64_t Ints[] = {0, 7, 25, 26, -129, int64_t(1) << 40, INT64_MIN};
        for (int Row = 0; Row < 7; ++Row) {
            SetFieldInt64(Writer.Params()[0]->Value, Ints[Row]);
            // The length grows by three letters a row and the text ends in a two-byte UTF-8
            // letter, so row 0 has 2 bytes and row 2 has "cccccc" and that letter, 8 bytes. The
            // length passed on counts bytes, not letters.
            const std::string Text = std::string(size_t(Row * 3), char('a' + Row)) + "\xC3\xA9";
            SetFieldBytes(Writer.Params()[1]->Value, Text.data(), int32_t(Text.size()), true, true);
            // Rows 0, 3 and 6 have a null in the middle, with values after it, unlike the trailing
            // nulls of row 4.
            if (Row % 3 == 0) SetFieldNull(Writer.Params()[2]->Value);
            else SetFieldText(Writer.Params()[2]->Value, "x");
            // Row 0 gives an empty value, row 6 gives 240 bytes of value 6.
            const std::string Blob(size_t(Row * 40), char(Row));
            SetFieldBytes(Writer.Params()[3]->Value, Blob.data(), int32_t(Blob.size()), true, false);
            // The halves are exact in binary; 0.1 in row 5 is not and needs the full precision of
            // a double.
            SetFieldDouble(Writer.Params()[4]->Value, Row == 5 ? 0.1 : Row * 0.5);
            // Trailing nulls end a row early.
            if (Row == 4)
                for (int I = 1; I < 5; ++I) SetFieldNull(Writer.Params()[I]->Value);
            // The same parameters serve the next row. Each pass sets all five again, so the nulls
            // of row 4 do not carry over into row 5.
            Writer.Append();
        }
    }
    const std::vector<uint8_t> Bytes = ReadFile(Name);
    WriteFile(Corpus / "sqt_cursor" / "kinds.sqt", Bytes.data(), Bytes.size());
    fs::remove(Name);
    // A cursor without a file name keeps its data in memory, so the seed is taken from its stream.
    // New without an Append gives a file that has its start but no rows.
    TSqtCursor Empty;
    Empty.SetParamCount(2);
    Empty.New();
    WriteFile(Corpus / "sqt_cursor" / "no-rows.sqt", Empty.MemoryStream()->Memory(),
              size_t(Empty.MemoryStream()->GetSize()));
}

std::string FileText(const fs::path& Path) {
    const std::vector<uint8_t> Bytes = ReadFile(Path);
    return std::string(Bytes.begin(), Bytes.end());
}

void PatternSeeds(const fs::path& Fixtures, const fs::path& Corpus) {
    const fs::path Symbology = Fixtures / "symbology";
    const std::string Patterns = FileText(Symbology / "patterns.pat");
    const std::string BuiltIn(BuiltinHatchesText());
    // A single zero byte parts the pattern text from the shape text. Adding it as a character
    // keeps it, where a "\0" literal would add nothing.
    WriteText(Corpus / "pattern_text" / "patterns-cases", Patterns + '\0' + FileText(Symbology / "cases.shp"));
    WriteText(Corpus / "pattern_text" / "builtin-flag", BuiltIn.substr(0, 4000) + '\0' + FileText(Symbology / "flag.shp"));
    // Draw choices: width, height, unit size + 8, flags (bit 0 the built-in form, bit 1 a
    // 2-pixel pen).
    WriteText(Corpus / "hatch_draw" / "patterns", std::string("\x10\x10\x12\x00", 4) + Patterns);
    // Flags 1 chooses the built-in form. The text is cut at 4000 characters, which may fall in the
    // middle of a line.
    WriteText(Corpus / "hatch_draw" / "builtin", std::string("\x1f\x1f\x16\x01", 4) + BuiltIn.substr(0, 4000));
    WriteText(Corpus / "hatch_draw" / "dashes-wide-pen", std::string("\x3f\x08\x0d\x02", 4) +
                                                          "*Dashes\n45, 0,0, 0,0.5, 0.25,-0.125, 0,-0.125\n");
}

// A picture of four quadrants (Channels 3) or a ramp (grey), Width x Height.
TJPEGPixels Picture(int32_t Width, int32_t Height, int32_t Channels) {
    TJPEGPixels P;
    P.Width = Width;
    P.Height = Height;
    P.Channels = Channels;
    // Samples lie interleaved, row after row with no padding. The encoder call and the TIFF writer
    // both take this layout.
    P.Data.resize(size_t(Width) * size_t(Height) * size_t(Channels));
    // The grey ramp stays below 255: at width 33 the last column is 32 * 255 / 33 = 247. For
    // colour, the quadrant number 0 to 3 plus the channel, modulo 3, times 120 gives 0, 120, 240
    // at the top left and 120, 240, 0 at the top right; the bottom right, number 3, repeats the
    // top left.
    for (int32_t Y = 0; Y < Height; ++Y)
        for (int32_t X = 0; X < Width; ++X)
            for (int32_t C = 0; C < Channels; ++C)
                P.Data[(size_t(Y) * size_t(Width) + size_t(X)) * size_t(Channels) + size_t(C)] =
                    Channels == 1 ? uint8_t(X * 255 / Width) : uint8_t(((X * 2 / Width) + (Y * 2 / Height) * 2 + C) % 3 * 120);
    return P;
}

// A pyramid's levels rewritten in an older version: "IJP20" levels (34-byte headers, 32-bit
// tables), or the first level alone as "IJP10" (n entries, the last tile ending at the end).
std::vector<uint8_t> OlderPyramid(TBytesStream& Pyramid, bool Single) {
    std::vector<TIJPLevel> Levels = ReadIJPLevels(Pyramid);
    if (Single) Levels.resize(1);
    const std::vector<uint8_t>& In = Pyramid.Bytes();
    std::vector<uint8_t> Out;
    auto put32 = [&Out](int32_t V) {
        for (int B = 0; B < 4; ++B) Out.push_back(uint8_t(uint32_t(V) >> (8 * B)));
    };
    for (const TIJPLevel& L : Levels) {
        const int64_t Start = int64_t(Out.size());
        // The table has one entry more than there are tiles, the last one being the end of the
        // last tile.
        const size_t N = L.Offsets.size() - 1;
        // The 34 bytes are the length byte, the 5 letters of the mark, six 32-bit sizes and the
        // 32-bit position of the next level: 1 + 5 + 24 + 4. With offsets 100, 150, 220 and Start
        // 0, N is 2 and the tiles begin at 34 + 12 = 46, or at 34 + 8 = 42 in the single form.
        const int64_t TilesAt = Start + 34 + int64_t(Single ? N : N + 1) * 4;
        Out.push_back(5);
        const char* Id = Single ? "IJP10" : "IJP20";
        Out.insert(Out.end(), Id, Id + 5);
        for (int32_t V : {L.Width, L.Height, L.HorzDivs, L.VertDivs, L.HorzSize, L.VertSize}) put32(V);
        const int64_t Next = TilesAt + (L.Offsets.back() - L.Offsets.front());
        // The next level's header begins right after this level's tiles. The single form has no
        // next level and stores 0.
        put32(Single ? 0 : int32_t(Next));
        // Offsets are moved from the old file to the new one: 100, 150, 220 become 46, 96, 166,
        // the last equal to Next. The single form writes 42 and 92 and leaves out the end.
        for (size_t I = 0; I < (Single ? N : N + 1); ++I) put32(int32_t(TilesAt + L.Offsets[I] - L.Offsets.front()));
        // Copies the tiles as one run, which needs them to lie one after another in the source, in
        // the order of the table.
        Out.insert(Out.end(), In.begin() + L.Offsets.front(), In.begin() + L.Offsets.back());
    }
    return Out;
}

// A small TIFF written by libtiff: stripped RGB (LZW) or tiled grey.
std::vector<uint8_t> SmallTIFF(bool Tiled) {
    const std::string Name = (fs::temp_directory_path() / "tarvik-seeds.tif").string();
    TIFF* Tif = TIFFOpen(Name.c_str(), "w");
    // The sizes are no multiples of the pieces: 40 x 24 in tiles of 16 gives 3 by 2 tiles with the
    // right and bottom ones half used, and 24 x 20 in strips of 8 rows gives strips of 8, 8 and 4.
    const uint32_t W = Tiled ? 40 : 24, H = Tiled ? 24 : 20;
    const uint16_t Samples = Tiled ? 1 : 3;
    TIFFSetField(Tif, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(Tif, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(Tif, TIFFTAG_SAMPLESPERPIXEL, Samples);
    TIFFSetField(Tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(Tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(Tif, TIFFTAG_PHOTOMETRIC, Tiled ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(Tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    const TJPEGPixels P = Picture(int32_t(W), int32_t(H), Samples);
    if (Tiled) {
        TIFFSetField(Tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(Tif, TIFFTAG_TILELENGTH, 16);
        std::vector<uint8_t> Tile(16 * 16);
        for (uint32_t TY = 0; TY < H; TY += 16)
            for (uint32_t TX = 0; TX < W; TX += 16) {
                // An edge tile is filled in part but written whole. Without this, the part outside
                // the image would hold pixels of the tile before.
                std::fill(Tile.begin(), Tile.end(), 0);
                for (uint32_t Y = 0; Y < 16 && TY + Y < H; ++Y)
                    for (uint32_t X = 0; X < 16 && TX + X < W; ++X) Tile[Y * 16 + X] = P.Data[(TY + Y) * W + TX + X];
                TIFFWriteTile(Tif, Tile.data(), TX, TY, 0, 0);
            }
    } else {
        TIFFSetField(Tif, TIFFTAG_ROWSPERSTRIP, 8);
        std::vector<uint8_t> Row(size_t(W) * 3);
        for (uint32_t Y = 0; Y < H; ++Y) {
            // The picture is blue, green, red; the TIFF red, green, blue.
            for (uint32_t X = 0; X < W; ++X)
                for (int C = 0; C < 3; ++C) Row[X * 3 + size_t(C)] = P.Data[(size_t(Y) * W + X) * 3 + size_t(2 - C)];
            // Rows must go in from top to bottom, since libtiff cannot write compressed strips in
            // any other order.
            TIFFWriteScanline(Tif, Row.data(), Y, 0);
        }
    }
    // Closing writes the pending data and the directory, so the file is read only after it.
    TIFFClose(Tif);
    std::vector<uint8_t> Bytes = ReadFile(Name);
    fs::remove(Name);
    return Bytes;
}

void PyramidSeeds(const fs::path& Fixtures, const fs::path& Corpus) {
    const auto write = [&](const char* Target, const std::string& Name, const std::vector<uint8_t>& Bytes) {
        WriteFile(Corpus / Target / Name, Bytes.data(), Bytes.size());
    };
    // Takes the bytes by value and puts the choice in front of the copy, so Colour and Grey stay
    // plain JPEGs for the pyramids below.
    const auto withChoice = [](uint8_t Choice, std::vector<uint8_t> Bytes) {
        Bytes.insert(Bytes.begin(), Choice);
        return Bytes;
    };
    const std::vector<uint8_t> Colour = EncodeJPEG(Picture(40, 30, 3), 90);
    const std::vector<uint8_t> Grey = EncodeJPEG(Picture(33, 17, 1), 90);
    // Choice byte: bit 0 a JPEG, the other bits the tile size - 16.
    write("ijp_convert", "colour.jpg", withChoice(1, Colour));
    // The shift binds before the or, giving 3: a JPEG with tile size 1 + 16 = 17. In the same way
    // 84 << 1 below stands for a tile size of 100.
    write("ijp_convert", "grey-odd.jpg", withChoice(1 | 1 << 1, Grey));
    write("ijp_convert", "stripped.tif", withChoice(0, SmallTIFF(false)));
    write("ijp_convert", "tiled.tif", withChoice(0, SmallTIFF(true)));
    write("ijp_convert", "quads.jpg", withChoice(1 | 84 << 1, ReadFile(Fixtures / "raster" / "quads.jpg")));
    write("ijp_convert", "tiled-grey.tif", withChoice(84 << 1, ReadFile(Fixtures / "raster" / "tiled-grey.tif")));
    for (const auto& [Name, Jpeg, TileSize] :
         {std::tuple{"colour", Colour, 16}, std::tuple{"grey-odd", Grey, 17}}) {
        TBytesStream Source(Jpeg), Pyramid;
        // The pyramid is converted once for each picture; the two older forms are then rewritten
        // from it, so all three hold the same tile data.
        ConvertJPEGToIJP(Source, Pyramid, TileSize, 80);
        write("ijp_file", std::string(Name) + ".ijp", Pyramid.ToBytes());
        write("ijp_file", std::string(Name) + "-ijp20.ijp", OlderPyramid(Pyramid, false));
        write("ijp_file", std::string(Name) + "-ijp10.ijp", OlderPyramid(Pyramid, true));
    }
}

// A project of map version 3 with lines, an area and points in its stores, saved: its text
// form and the three stores as one input.
void OlderStoreSeeds(const fs::path& Corpus) {
    // The services are installed by address, so the object is static and outlives the project that
    // may call it; the pointer is cleared again once the project is released.
    static TScriptedUIServices UI;
    SetUIServices(&UI);
    const fs::path Folder = fs::temp_directory_path() / "tarvik-seeds-older";
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    const std::string Path = (Folder / "old.map").string();
    auto* Project = new TProject;
    // The same version 3 is given to the project here and to the stores when they are opened
    // below, and the two must agree.
    Project->SetMapVersion(3);
    Project->SetLocation(Path);
    auto Stores = std::make_unique<TOlderStores>();
    Stores->Open(Path, 3, Project->IndexBlockSize());
    Project->SetOlderStores(std::move(Stores));
    const auto save = [](TGeoFeature* Feature, const std::vector<std::vector<TDPoint>>& Parts, const std::string& Key) {
        // The entity belongs to this pointer and is gone when save returns; what lasts is what
        // Save put into the stores.
        std::unique_ptr<TEntity> E(Feature->CreateEntity(Key));
        for (const auto& Part : Parts) {
            E->PointList()->BeginPart();
            for (const TDPoint& P : Part) E->PointList()->PutXY(P.X, P.Y, 0);
            E->PointList()->EndPart();
        }
        E->Save(true, false, false, true);
        // A feature without a tree of its own does not get its index entry through one, so the
        // entity is indexed by hand.
        if (!Feature->RTree()) E->Index();
    };
    TGeoFeatures& Features = *Project->GeoFeatures();
    TGeoFeature* Roads = Features.New("Roads", TFeatureType::ftLines, false, nullptr);
    for (int I = 1; I <= 3; ++I) save(Roads, {{{10.0 * I, 0}, {10.0 * I + 5, 5}, {10.0 * I + 2, 9}}}, "R" + std::to_string(I));
    TGeoFeature* Parcels = Features.New("Parcels", TFeatureType::ftArea, false, nullptr);
    // The area has two parts, an 8 by 6 rectangle and a triangle inside it. Neither repeats its
    // first point at the end.
    save(Parcels, {{{0, 0}, {8, 0}, {8, 6}, {0, 6}}, {{2, 2}, {3, 2}, {3, 3}}}, "P1");
    TGeoFeature* Wells = Features.New("Wells", TFeatureType::ftSymbol, false, nullptr);
    save(Wells, {{{4, 4}}}, "W1");
    Project->Save();
    // The project is released before the map and its stores are read, so that no file is still
    // held open by it.
    TProject::Release(Project);
    SetUIServices(nullptr);
    bool Compressed = false;
    const std::string Text = ObjectBinaryToText(ProjectStreamFromFileBytes(Path, ReadFile(Path), Compressed));
    std::vector<uint8_t> Input;
    // Each piece but the last has its length before it, four bytes with the lowest first. The last
    // runs to the end of the input, so the order of the calls below is part of the form.
    const auto piece = [&Input](const std::vector<uint8_t>& Bytes, bool Last) {
        if (!Last)
            for (int B = 0; B < 4; ++B) Input.push_back(uint8_t(uint32_t(Bytes.size()) >> (8 * B)));
        Input.insert(Input.end(), Bytes.begin(), Bytes.end());
    };
    piece(std::vector<uint8_t>(Text.begin(), Text.end()), false);
    piece(ReadFile(OlderStoreName(Path, ".idx")), false);
    piece(ReadFile(OlderStoreName(Path, ".ent")), false);
    piece(ReadFile(OlderStoreName(Path, ".att")), true);
    WriteFile(Corpus / "older_stores" / "version-3", Input.data(), Input.size());
    fs::remove_all(Folder);
}

void JSONSeeds(const fs::path& Corpus) {
    // The raw literals join into one line, and their escapes reach the file as written, for the
    // JSON reader to resolve. LastRun is beyond 32 bits.
    WriteText(Corpus / "published_props_json" / "schedule.json",
              R"({"Enabled":true,"Kind":"fkWeekly","Start":46000.375,"Factor":0.5,"Precise":1e-30,"Interval":90,)"
              R"("Port":8080,"Priority":3,"LastRun":5000000000,"Days":"[fdMon,fdFri]","Mark":"x","Separator":"\u00e9",)"
              R"("Comment":"back\\slash \"quoted\"\ttab","Recipients":["a@example.org"]})");
    // The same properties in other forms: a kind and a set as numbers, a character as its code, a
    // flag as 1, a number as text, a text as a number, and a null.
    WriteText(Corpus / "published_props_json" / "ordinals.json",
              R"({"Kind":2,"Days":3,"Separator":66,"Enabled":1,"Interval":"7","Comment":5,"Start":null})");
    WriteText(Corpus / "published_props_json" / "project.json",
              R"({"Name":"Parcels of Kell","MapVersion":5.1,"ProjectionName":"Robinson","Accuracy":0.001,)"
              R"("Decimals":3,"PartDistance":0.5,"CoordDisplayFormat":"csDD","PickMeridian":true,"ModifyDate":45292.5})");
}

// Little-endian bytes of a number, as the Garmin link and the cut of fuzz inputs have them.
template <typename T>
std::string LittleEndian(T Value) {
    // The width follows the type of the argument, so callers choose it with a suffix or a cast:
    // 100.5f gives the four bytes 00 00 C9 42. The copy keeps the machine's own byte order, so the
    // name holds on a little-endian machine.
    std::string Bytes(sizeof(T), '\0');
    std::memcpy(Bytes.data(), &Value, sizeof(T));
    return Bytes;
}

// A receiver's talk: NMEA sentences, two Garmin serial frames, a USB announcement and
// position packet, each USB piece after its length byte.
void GPSSeeds(const fs::path& Corpus) {
    auto sentence = [](const std::string& Body) {
        // The NMEA checksum is the exclusive or of the characters between "$" and "*", written as
        // two hex digits.
        uint8_t Sum = 0;
        for (char C : Body) Sum ^= static_cast<uint8_t>(C);
        char Tail[8];
        std::snprintf(Tail, sizeof Tail, "*%02X\r\n", Sum);
        return "$" + Body + Tail;
    };
    std::string Text = sentence("GPRMC,123519.50,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") +
                       sentence("GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
                       sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") +
                       sentence("PGRME,15.0,M,45.0,M,25.0,M");
    // In a Garmin frame a data byte 0x10 is doubled, and the checksum brings the sum of id, size
    // and data to zero: 06 + 02 + 10 + 00 = 18, hence E8, the doubled byte counting once. The
    // explicit 17 is needed because the frames hold zero bytes.
    const std::string Frames("\x10\x06\x02\x10\x10\x00\xe8\x10\x03\x10\x0a\x02\x31\x00\xc3\x10\x03", 17);
    // The head takes 12 bytes: type, three zeros, a two-byte id, two zeros and a four-byte data
    // size. The announcement has no data and is 12 bytes long; the position packet is 12 + 64 =
    // 76.
    auto packet = [](uint8_t Type, uint16_t Id, const std::string& Data) {
        return std::string(1, static_cast<char>(Type)) + std::string(3, '\0') + LittleEndian(Id) +
               std::string(2, '\0') + LittleEndian(static_cast<uint32_t>(Data.size())) + Data;
    };
    std::string PVT(64, '\0');
    // Each replacement is as long as the range it replaces, which keeps the block at 64 bytes and
    // the later fields in place. A value of another type would move them.
    PVT.replace(0, 4, LittleEndian(100.5f));
    PVT.replace(18, 8, LittleEndian(3600.0));
    PVT.replace(26, 8, LittleEndian(0.8));
    PVT.replace(58, 2, LittleEndian(int16_t(18)));
    PVT.replace(60, 4, LittleEndian(int32_t(12425)));
    std::string Announce = packet(0, 2, ""), Position = packet(20, 51, PVT);
    // One byte holds each length, so a packet may have up to 255 bytes. The closing zero is a
    // length with nothing after it.
    std::string Device = std::string(1, static_cast<char>(Announce.size())) + Announce +
                         std::string(1, static_cast<char>(Position.size())) + Position + std::string(1, '\0');
    WriteText(Corpus / "gps_input" / "receiver.bin", LittleEndian(static_cast<uint32_t>(Text.size())) + Text +
                                                         LittleEndian(static_cast<uint32_t>(Frames.size())) + Frames +
                                                         Device);
}

}  // namespace

int main(int argc, char** argv) {
    // DEMO may be left out, and MapSeeds then gets a null pointer and skips the demo maps.
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: fuzz_make_seeds FIXTURES CORPUS [DEMO]\n");
        return 2;
    }
    MapSeeds(argv[2], argc == 4 ? argv[3] : nullptr);
    GeometrySeeds(argv[1], argv[2]);
    StorageSeeds(argv[1], argv[2]);
    StoredObjectSeeds(argv[2]);
    ShapefileSeeds(argv[1], argv[2]);
    SQTSeeds(argv[2]);
    PatternSeeds(argv[1], argv[2]);
    PyramidSeeds(argv[1], argv[2]);
    OlderStoreSeeds(argv[2]);
    JSONSeeds(argv[2]);
    GPSSeeds(argv[2]);
    return 0;
}
