#include "geometry/PictureCoordList.h"

#include <memory>

#include "core/TextStreams.h"
#include "core/USFormat.h"
#include "geometry/CoordListStreams.h"
#include "geometry/Islands.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace tarvik {

namespace picture_detail {
// The stored file name is a short string: readers take at most this many bytes.
constexpr int32_t MaxFileNameBytes = 255;
}  // namespace picture_detail

void TPictureCoordList::CheckIslands() {
    if (FCheckingIslands) return;
    FCheckingIslands = true;
    try {
        if (PartCount() > 1) {
            std::unique_ptr<TIslandParts> Rings(new TIslandParts(FProjection, FAccuracy));
            int32_t S = FParts[0];
            for (size_t K = 1; K < FParts.size(); ++K) {
                TAreaCoordList* L = Rings->AddPart()->PointList();
                L->BeginPart();
                for (int32_t I = S; I < S + FParts[K]; ++I) L->PutPoint(FPointsMemory[I], 0);
                L->EndNonIsland();
                S += FParts[K];
            }
            Rings->BuildLinks();
            Rings->MakeIslands(false);
            BeginUpdate();
            FPointCount = FParts[0];
            FParts.resize(1);
            FPartPointCount = 0;
            if (FLoadCount > FPointCount) FLoadCount = FPointCount;
            Recalc();
            Changed();
            Rings->BuildPointList(this);
            EndUpdate();
        } else if (PartCount() == 1 && IsPartCW(0)) {
            InvertPart(0);
        }
    } catch (...) {
        FCheckingIslands = false;
        throw;
    }
    FCheckingIslands = false;
}

void TPictureCoordList::AddPoints(TCoordList* PointList, bool) {
    if (auto* P = dynamic_cast<TPictureCoordList*>(PointList); P && !P->FFileName.empty()) FFileName = P->FFileName;
    TAreaCoordList::AddPoints(PointList, false);
}

void TPictureCoordList::WriteFileName(TStream& Stream) const {
    const std::string Ansi = Utf8ToAnsi(FFileName);
    if (int64_t(Ansi.size()) > picture_detail::MaxFileNameBytes)
        throw Exception(Format("Picture file name too long (%d bytes, at most %d): %s", int64_t(Ansi.size()),
                               int64_t(picture_detail::MaxFileNameBytes), FFileName));
    WriteFormText(Stream, FFileName);
}

void TPictureCoordList::SaveToStream(TStream& Stream) {
    TLinesCoordList::SaveToStream(Stream);
    WriteFileName(Stream);
}

void TPictureCoordList::LoadFromStream(TStream& Stream) {
    TLinesCoordList::LoadFromStream(Stream);
    FFileName = ReadFormText(Stream, picture_detail::MaxFileNameBytes);
}

void TPictureCoordList::SaveToGrid(TStream& Stream, const TDRect& GridRect) {
    TLinesCoordList::SaveToGrid(Stream, GridRect);
    WriteFileName(Stream);
}

void TPictureCoordList::LoadFromGrid(TStream& Stream, const TDRect& GridRect) {
    TLinesCoordList::LoadFromGrid(Stream, GridRect);
    FFileName = ReadFormText(Stream, picture_detail::MaxFileNameBytes);
}

void TPictureCoordList::LoadFromWKB(TWKBFeature& WKB) {
    TAreaCoordList::LoadFromWKB(WKB);
    FFileName = WKB.LabelStr;
}

void TPictureCoordList::SaveToWKB(TWKBFeature& WKB) {
    TAreaCoordList::SaveToWKB(WKB);
    WKB.FeatureType = 3;
    WKB.LabelStr = FFileName;
}

void TPictureCoordList::SaveToWKBInv(TWKBFeature& WKB) {
    TAreaCoordList::SaveToWKBInv(WKB);
    WKB.FeatureType = 3;
    WKB.LabelStr = FFileName;
}

void TPictureCoordList::ExportWJX(TTextWriteStream& Stream) {
    const int32_t N = FParts.empty() ? 0 : FParts[0];
    Stream.WriteLine("P " + std::to_string(N));
    for (int32_t I = 0; I < N; ++I)
        Stream.WriteLine("C " + USFloatToStr(FPointsMemory[I].X) + " " + USFloatToStr(FPointsMemory[I].Y));
    Stream.WriteLine("I " + FFileName);
}

}  // namespace tarvik
