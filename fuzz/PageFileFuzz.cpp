// A damaged page file. The program builds one sound file once (a header, two trees in their
// root slots: hundreds of points in one leaf; labelled squares in two leaves under a branch
// and a line whose label is long enough for an overflow run); each input is a list of patches to it, each patch a page
// number (UInt8, taken modulo the page count), an offset (UInt16) and a length (UInt8)
// followed by that many bytes. The patched file is checked as an index file is on opening (the
// check must never fail itself nor read a page twice), its trees searched, records located
// by id, and an update run on it (insert, delete, commit), as the map does with an index file
// it finds. A file the check calls sound must answer as a walk over every record does: the
// paged search and the packed copy of a selection find each record whose rectangle meets a
// search (the tree's extent, records' own rectangles) and nothing else, and a record is found
// by a search of its own rectangle and by its id. Patches keep inputs small while the file stays realistic, so the target explores
// quickly. The answers to a damaged file are all of our own exception classes: the file error
// (files::EFileException), EReadError, the index's EAssertionFailed, the plain Exception of the
// size-encoded number reader, and EInvalidArgument when re-encoding a damaged record refuses
// a coordinate.
#include "PageFileImage.h"

#include "core/Files.h"
#include "platform/rtl/Assert.h"
#include "storage/RTree.h"
#include "storage/RTreeFileCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tarvik;

constexpr int32_t PageSize = fuzz::ImagePageSize;

void AddSquare(TRTree& Tree, int64_t Id, double X, double Y, double Side, size_t LabelLength = 0) {
    TWKBFeature W;
    W.LabelStr.assign(LabelLength, 'S');
    W.FeatureType = 2;
    W.FeatureId = Id;
    W.TagX = X + Side / 2;
    W.TagY = Y + Side / 2;
    W.AddCoordinate(X, Y, 0, 0, 0);
    W.AddCoordinate(X + Side, Y, 0, 0, 0);
    W.AddCoordinate(X + Side, Y + Side, 0, 0, 0);
    W.AddCoordinate(X, Y + Side, 0, 0, 0);
    W.AddCoordinate(X, Y, 0, 0, 1);
    TREntity E;
    E.FromWKB(W, 1.0);
    Tree.Insert(E);
}

const std::vector<uint8_t>& SoundFile() {
    static const std::vector<uint8_t> Bytes = fuzz::BuildImage([](TPageFile& PF) {
        TRTree Points(&PF, 1), Shapes(&PF, 2);
        TREntity E;
        for (int64_t Id = 1; Id <= 300; ++Id) {
            E.New();
            E.Id = Id;
            E.SetFeatureType(0);
            E.AddCoordinate(Id * 7919 % 100003, Id * 104729 % 99991, 0);
            Points.Insert(E);
        }
        // Labelled squares fill two leaves under a branch.
        for (int64_t Id = 1; Id <= 60; ++Id) AddSquare(Shapes, Id, double(Id * 50), double(Id * 30), 25, 600);
        E.New();
        E.Id = 100;
        E.SetFeatureType(1);
        // A label long enough to move the record's data part to an overflow run.
        E.SetLabelStr(std::string(16000, 'L'));
        for (int64_t I = 0; I < 10; ++I) E.AddCoordinate(I * 3, (I * I) % 1000, I == 9 ? 1 : 0);
        E.TagX = 0;
        E.TagY = 0;
        Shapes.Insert(E);
        PF.Commit();
    });
    return Bytes;
}

void VisitLeaf(void*, TRNode* Node, bool& Stop, void* Data) {
    auto& Ids = *static_cast<std::set<int64_t>*>(Data);
    const int32_t N = Node->EntityCount();
    TREntity* E = N > 0 ? Node->FirstEntity() : nullptr;
    for (int32_t I = 0; E && I < N && I < 64; ++I, E = I < N ? Node->NextEntity() : nullptr) {
        E->ReadData();
        Ids.insert(E->Id);
    }
}

// The ids (sorted) of the records Walk holds whose rectangles meet Rect.
struct TRecordWalk {
    std::vector<std::pair<int64_t, TI64Rect>> Records;
    void Leaf(TRNode* Node, bool&, void*) {
        for (TREntity* E = Node->FirstEntity(); E; E = Node->NextEntity()) {
            E->ReadBounds();
            Records.emplace_back(E->Id, E->BoundBox());
        }
    }
    std::vector<int64_t> Meeting(const TI64Rect& Rect) const {
        std::vector<int64_t> Ids;
        for (const auto& [Id, Box] : Records)
            if (rtree::Meets(Box, Rect)) Ids.push_back(Id);
        std::sort(Ids.begin(), Ids.end());
        return Ids;
    }
};

// Every tree of a file the check calls sound, searched three ways and looked up by id, against a
// walk over its records.
void CompareWithWalk(TPageFile& PF) {
    for (int32_t Slot = 1; Slot <= PF.Header()->RootCount; ++Slot) {
        if (PF.GetRootPage(Slot) == 0) continue;
        TRTree Tree(&PF, Slot);
        TRecordWalk Walk;
        Tree.Iterate(MakeMethod(&Walk, &TRecordWalk::Leaf), nullptr);
        if (int64_t(Walk.Records.size()) != Tree.EntityCount()) __builtin_trap();
        const auto Packed = Tree.PackedRecords(int64_t(Walk.Records.size()));
        if (!Packed) __builtin_trap();
        // The tree's extent, then records' own rectangles: a record is found where it lies.
        std::vector<std::pair<int64_t, TI64Rect>> Searches{{0, Tree.GetBoundBox()}};
        for (size_t I = 0; I < Walk.Records.size(); I += 1 + Walk.Records.size() / 48) Searches.push_back(Walk.Records[I]);
        for (const auto& [Id, Rect] : Searches) {
            const std::vector<int64_t> Expected = Walk.Meeting(Rect);
            std::vector<int64_t> Paged, Copied;
            Tree.SearchEntities(Rect, [&](TREntity& E, bool&) { Paged.push_back(E.Id); });
            Packed->Search(Rect, [&](int64_t Found, const TI64Rect&) { Copied.push_back(Found); });
            std::sort(Paged.begin(), Paged.end());
            std::sort(Copied.begin(), Copied.end());
            if (Paged != Expected || Copied != Expected) __builtin_trap();
            if (Id != 0 && !std::binary_search(Paged.begin(), Paged.end(), Id)) __builtin_trap();
            if (Id != 0 && (!Tree.Contains(Id) || !Tree.Contains(Id, Rect) || !Tree.Locate(Id))) __builtin_trap();
        }
    }
}

void Exercise(TPageFile& PF) {
    for (int32_t Slot = 1; Slot <= 3; ++Slot) {
        TRTree Tree(&PF, Slot);
        std::set<int64_t> Ids;
        Tree.Search(TI64Rect(0, 0, 3000, 3000), TRSearchProc(VisitLeaf, nullptr), &Ids);
        Tree.EntityCount();
        Tree.GetBoundBox();
        Tree.FindNearest(500, 500, 0);
        for (int64_t Id : {int64_t(7), int64_t(59), int64_t(100), int64_t(299)})
            if (auto E = Tree.Locate(Id)) {
                TWKBFeature W;
                E->ToWKB(W, 1.0);
            }
    }
    PF.Start();
    TRTree Shapes(&PF, 2);
    AddSquare(Shapes, 500, 10, 10, 5);
    Shapes.Delete(int64_t(3));
    Shapes.Delete(int64_t(100));
    PF.Commit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One buffer for every input: a fresh allocation of the file's size costs more than the run.
    static std::vector<uint8_t> File;
    File = SoundFile();
    const size_t Pages = File.size() / PageSize;
    for (size_t At = 0; At + 4 <= size;) {
        const size_t Page = data[At] % Pages;
        const size_t Offset = size_t(data[At + 1]) | size_t(data[At + 2]) << 8;
        size_t Len = data[At + 3];
        At += 4;
        Len = std::min({Len, size - At, size_t(PageSize) - Offset});
        std::memcpy(File.data() + Page * PageSize + Offset, data + At, Len);
        At += Len;
    }
    const std::string Name = fuzz::WriteImage(File);
    try {
        TPageFile PF(Name, false, false, PageSize, 3, false);
        const TRTreeFileCheck Check = CheckRTreeFile(PF);
        // Each page at most once: the file's pages, not what a damaged header says of them.
        if (Check.PagesRead > int64_t(Pages)) __builtin_trap();
        if (Check.Sound()) CompareWithWalk(PF);
        Exercise(PF);
    } catch (const Exception&) {
    }
    return 0;
}
