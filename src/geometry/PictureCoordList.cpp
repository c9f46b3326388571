/*
 * Extends the area geometry with an image file name that follows the points through each stored
 * and exported form. The stream and grid forms append the name after the geometry, so loading must
 * read in that same order. The geometry records carry it as their label instead, and the text
 * export ends with it.
 */
#include "geometry/PictureCoordList.h"

#include "core/TextStreams.h"
#include "core/USFormat.h"
#include "geometry/CoordListStreams.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace tarvik {

namespace picture_detail {
// The stored file name is a short string: readers take at most this many bytes.
constexpr int32_t MaxFileNameBytes = 255;
}  // namespace picture_detail

// The frame is neither nested nor turned; the rings after it are nested among themselves.
void TPictureCoordList::CheckIslands() { CheckIslandsFrom(1); }

// The caller's new-part flag is ignored and the base always gets false. A source that is no
// picture list, or has an empty name, leaves the current name in place.
void TPictureCoordList::AddPoints(TCoordList* PointList, bool) {
    if (auto* P = dynamic_cast<TPictureCoordList*>(PointList); P && !P->FFileName.empty()) FFileName = P->FFileName;
    TAreaCoordList::AddPoints(PointList, false);
}

void TPictureCoordList::WriteFileName(TStream& Stream) const {
    const std::string Ansi = Utf8ToAnsi(FFileName);
    // The limit counts bytes of the ANSI form, not of the UTF-8 member: 255 pass, 256 throw before
    // any of the name is written.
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
    // Set after the base call, so type 3 stands whatever the base stored.
    WKB.FeatureType = 3;
    WKB.LabelStr = FFileName;
}

void TPictureCoordList::SaveToWKBInv(TWKBFeature& WKB) {
    TAreaCoordList::SaveToWKBInv(WKB);
    WKB.FeatureType = 3;
    WKB.LabelStr = FFileName;
}

void TPictureCoordList::ExportWJX(TTextWriteStream& Stream) {
    // Only the first part is exported: with FParts[0] = 5, "P 5" and five "C" lines, later rings
    // left out. An empty list gives "P 0" and the name.
    const int32_t N = FParts.empty() ? 0 : FParts[0];
    Stream.WriteLine("P " + std::to_string(N));
    for (int32_t I = 0; I < N; ++I)
        Stream.WriteLine("C " + USFloatToStr(FPointsMemory[I].X) + " " + USFloatToStr(FPointsMemory[I].Y));
    Stream.WriteLine("I " + FFileName);
}

}  // namespace tarvik
