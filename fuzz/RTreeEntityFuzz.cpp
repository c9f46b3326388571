// The entity records of an R-tree leaf. The input is a leaf's content: the anchor (two Int64),
// the record count (UInt16), then the packed records; the leaf is put into a page file as the
// root of a tree, and the tree is searched, every record decoded to a geometry record and
// hit-tested (identification at the origin and snapping near it), records located by id (which
// detaches them from the leaf) and the tree copied into a second one, after the check an index
// file gets on opening has looked at it. The answers to a
// damaged leaf are all of our own exception classes: EReadError, the index's EAssertionFailed,
// the plain Exception of the size-encoded number reader, and EInvalidArgument when re-encoding
// a damaged record in the copy refuses a coordinate.
#include "PageFileImage.h"

#include "platform/rtl/Assert.h"
#include "storage/RTree.h"
#include "storage/RTreeFileCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

using namespace tarvik;

struct TVisit {
    std::set<int64_t> Ids;
};

void VisitLeaf(void*, TRNode* Node, bool& Stop, void* Data) {
    auto& V = *static_cast<TVisit*>(Data);
    const int32_t N = Node->EntityCount();
    TREntity* E = N > 0 ? Node->FirstEntity() : nullptr;
    for (int32_t I = 0; E && I < N && !Stop; ++I, E = I < N ? Node->NextEntity() : nullptr) {
        E->ReadData();
        V.Ids.insert(E->Id);
        TWKBFeature W;
        E->ToWKB(W, 1.0);
        // The hit tests of identification and snapping, with buffers of a few pixels' worth.
        E->Touches(0, 0, 1 << 20, 1 << 20);
        TRTreeOptSearch Point, Line;
        Point.XBuf = Point.YBuf = Line.XBuf = Line.YBuf = Point.Radius = Line.Radius = 1 << 20;
        E->Touches(0, 0, Point, Line, true, 1);
    }
}

void Exercise(TPageFile& PF) {
    TRTree Tree(&PF, 1);
    TVisit V;
    Tree.Search(TI64Rect(INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX), TRSearchProc(VisitLeaf, nullptr), &V);
    Tree.EntityCount();
    Tree.FindNearest(0, 0, 0);
    for (int64_t Id : V.Ids) {
        if (auto E = Tree.Locate(Id)) {
            E->ReadData();
            TWKBFeature W;
            E->ToWKB(W, 1.0);
        }
    }
    TRTree Copy(&PF, 2);
    Copy.CopyFrom(Tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t AnchorBytes = 18;
    if (size < AnchorBytes || size - AnchorBytes > size_t(rtree::cLeafCapacity - rtree::cLeafHeaderSize))
        return 0;
    // A file whose tree 1 is one leaf holding one point; its leaf page is replaced.
    static int32_t Leaf = 0;
    static const std::vector<uint8_t> Sound = fuzz::BuildImage([](TPageFile& PF) {
        TRTree Tree(&PF, 1);
        TREntity E;
        E.New();
        E.Id = 1;
        E.SetFeatureType(0);
        E.AddCoordinate(0, 0, 0);
        Leaf = Tree.Insert(E);
        PF.Commit();
    });
    static std::vector<uint8_t> File;
    File = Sound;
    uint8_t* P = File.data() + size_t(Leaf) * fuzz::ImagePageSize;
    auto* H = reinterpret_cast<TRLeafHeader*>(P);
    std::memcpy(&H->AnchorX, data, 8);
    std::memcpy(&H->AnchorY, data + 8, 8);
    H->BoundBox = TI64Rect(INT64_MIN / 2, INT64_MIN / 2, INT64_MAX / 2, INT64_MAX / 2);
    H->MinId = 0;
    H->MaxId = INT64_MAX;
    H->Size = int32_t(rtree::cLeafHeaderSize + size - AnchorBytes);
    uint16_t Count;
    std::memcpy(&Count, data + 16, 2);
    H->Count = Count;
    std::memcpy(P + rtree::cLeafHeaderSize, data + AnchorBytes, size - AnchorBytes);
    std::memset(P + H->Size, 0, size_t(fuzz::ImagePageSize - H->Size));
    TPageFile PF(fuzz::WriteImage(File), false, false, fuzz::ImagePageSize, 3, false);
    CheckRTreeFile(PF);
    try {
        Exercise(PF);
    } catch (const Exception&) {
    }
    return 0;
}
