// Writes the seed inputs that no fixture holds in the target's own input form:
//   fuzz_make_seeds FIXTURES CORPUS
// map_file: fuzz/seeds/project.txt in the binary component stream, plain and compressed
// ("MAP2" and zlib); delta_encoding and coord_list_streams: the WKB fixtures
// (FIXTURES/geometry/wkb) in the delta encoding and in the stream form of a list of their kind;
// rtree_entity: the leaf content (anchor, count, records) of a tree holding those fixtures;
// storage: a store with live, grown and dropped blocks and a bucketed table (the older
// contiguous table is the fixture FIXTURES/storage/older-contiguous.sto); stored_objects: a
// store with named objects, values of several kinds and a reference; shapefile: shapefile
// fixtures of FIXTURES/formats, sound and damaged, as one input each (.shp and .shx lengths,
// then the files).
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WKB.h"
#include "platform/rtl/ComponentStream.h"
#include "storage/RTree.h"
#include "storage/Storage.h"
#include "storage/StoredObject.h"
#include "storage/StoredObjects.h"
#include "storage/StoredProperties.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace tarvik;

namespace {

std::vector<uint8_t> ReadFile(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& Path, const void* Data, size_t Size) {
    fs::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary).write(static_cast<const char*>(Data), std::streamsize(Size));
}

void MapSeeds(const fs::path& Corpus) {
    const std::vector<uint8_t> Text = ReadFile(fs::path(TARVIK_FUZZ_SEEDS) / "project.txt");
    const std::vector<uint8_t> Stream =
        ObjectTextToBinary(std::string_view(reinterpret_cast<const char*>(Text.data()), Text.size()));
    WriteFile(Corpus / "map_file" / "plain.map", Stream.data(), Stream.size());
    uLongf Size = compressBound(uLong(Stream.size()));
    std::vector<uint8_t> Packed(4 + Size);
    std::memcpy(Packed.data(), "MAP2", 4);
    compress2(Packed.data() + 4, &Size, Stream.data(), uLong(Stream.size()), 9);
    WriteFile(Corpus / "map_file" / "compressed.map", Packed.data(), 4 + Size);
}

void GeometrySeeds(const fs::path& Fixtures, const fs::path& Corpus) {
    const std::string Leaf = (fs::temp_directory_path() / "tarvik-seeds.f2d").string();
    fs::remove(Leaf);
    TPageFile PF(Leaf, true, false, 65536, 3, false);
    TRTree Tree(&PF, 1);
    int64_t Id = 0;
    for (const auto& Entry : fs::directory_iterator(Fixtures / "geometry" / "wkb")) {
        const std::string Name = Entry.path().stem().string();
        if (Name.find(".le") == std::string::npos) continue;
        const std::vector<uint8_t> Bytes = ReadFile(Entry.path());
        TWKBFeature W;
        W.LoadFromBytes(Bytes.data(), Bytes.size());
        std::vector<uint8_t> Delta;
        W.SaveToDEncBytes(Delta, 3);
        WriteFile(Corpus / "delta_encoding" / Name, Delta.data(), Delta.size());
        // The stream form of the list kind of this geometry: symbols, lines or areas.
        std::unique_ptr<TCoordList> List;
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
        if (W.FeatureType <= 2) {
            W.FeatureId = ++Id;
            W.TagIsDefault();
            TREntity E;
            E.FromWKB(W, 0.01);
            Tree.Insert(E);
        }
    }
    PF.Commit();
    const uint8_t* P = PF.GetPage(Tree.RootPage(), true);
    const auto* H = reinterpret_cast<const TRLeafHeader*>(P);
    std::vector<uint8_t> Seed(18);
    std::memcpy(Seed.data(), &H->AnchorX, 8);
    std::memcpy(Seed.data() + 8, &H->AnchorY, 8);
    const uint16_t Count = uint16_t(H->Count);
    std::memcpy(Seed.data() + 16, &Count, 2);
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
        TStorage Store(Name, 1.0, blockfiles::fmCreateNew);
        std::vector<int32_t> Handles;
        for (int I = 0; I < 6; ++I) {
            TStorageStream Stream(Store, -1);
            const std::string Text = "block " + std::to_string(I) + std::string(size_t(I) * 7, 'x');
            Stream.WriteBuffer(Text.data(), int64_t(Text.size()));
            Handles.push_back(Stream.Handle());
        }
        Store.Flush();
        {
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
        TStoredObjects Store(Name, true, true, true);
        auto* Root = new TStoredObject(&Store, "Map");
        Root->SetName("root");
        TStoredObject* Previous = nullptr;
        for (int I = 0; I < 3; ++I) {
            auto* Layer = new TStoredObject(&Store, "Layer");
            Layer->SetName("layer " + std::to_string(I));
            Layer->SetParentId(Root->Id());
            static_cast<TIntProperty*>(Layer->AddProperty("Count", ptInt))->SetValue(I * 1000 - 7);
            static_cast<TStringProperty*>(Layer->AddProperty("Title", ptString))->SetValue("Title " + std::to_string(I));
            static_cast<TFloatProperty*>(Layer->AddProperty("Scale", ptFloat, -3))->SetValue(I + 0.125);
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
        for (const char* Extension : {".shp", ".shx", ".dbf"}) {
            const std::vector<uint8_t> File = ReadFile(Fixtures / "formats" / (std::string(Base) + Extension));
            if (std::string_view(Extension) != ".dbf") {
                const uint32_t Length = uint32_t(File.size());
                for (int Byte = 0; Byte < 4; ++Byte) Input.push_back(uint8_t(Length >> (8 * Byte)));
            }
            Input.insert(Input.end(), File.begin(), File.end());
        }
        WriteFile(Corpus / "shapefile" / (std::string(Base) + ".shapes"), Input.data(), Input.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_make_seeds FIXTURES CORPUS\n");
        return 2;
    }
    MapSeeds(argv[2]);
    GeometrySeeds(argv[1], argv[2]);
    StorageSeeds(argv[1], argv[2]);
    StoredObjectSeeds(argv[2]);
    ShapefileSeeds(argv[1], argv[2]);
    return 0;
}
