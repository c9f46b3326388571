/*
 * Turns the entities of an iterator into a text drawing made of pairs, a group code on one line
 * and its value on the next. ExportDXFDlg settles the choices, lets an installed hook confirm them
 * and calls ExportDXF, which writes the header, the tables and then the entities in one forward
 * pass. Its pairs go through one writer, which also hands out the handles, while small helpers
 * bring class paths, labels and numbers into a form the drawing can hold. The hook and the choices
 * kept from one export to the next are shared by the whole process.
 */
#include "formats/DxfExport.h"

#include "core/ProgressTimer.h"
#include "core/TextStreams.h"
#include "crs/CustomProjection.h"
#include "crs/LatLonProjection.h"
#include "crs/SystemFactors.h"
#include "crs/WKBReproject.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "formats/CadFormats.h"
#include "geometry/WKB.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

namespace tarvik {

namespace {

// With no hook the export goes ahead on the prepared choices. A hook that returns false ends it
// before the kept choices change or ExportDXF is called.
TDXFExportHook DxfExportHook = nullptr;

// The pairs of one drawing, with the running handle.
class TDXFPairWriter {
public:
    explicit TDXFPairWriter(const std::string& FileName) : FOut(FileName) {}
    void Pair(int Code, const std::string& Value) {
        FOut.WriteLine(IntToStr(Code));
        FOut.WriteLine(Value);
    }
    // A plain 0 or 1 picks this overload, while quoted values such as "0.0" go out as written.
    void Pair(int Code, int Value) { Pair(Code, IntToStr(Value)); }
    void Real(int Code, double Value) { Pair(Code, DXFReal(Value)); }
    // Counts up before formatting, so the first handle is 49, written in hexadecimal as 31.
    std::string NextHandle() { return IntToHex(static_cast<uint64_t>(++FHandle), 1); }
    void Flush() { FOut.Flush(); }

private:
    TTextWriteStream FOut;
    int64_t FHandle = 48;
};

}  // namespace

void SetDXFExportHook(TDXFExportHook Hook) {
    NoteInstalled(__func__);
    DxfExportHook = Hook;
}

// Callers get a reference to the one static object, so what they write there is what the next
// export starts from.
TDXFExportChoices& KeptDXFExportChoices() {
    static TDXFExportChoices Kept;
    return Kept;
}

// Letters and digits of ASCII stay and other characters become "_": "Roads→Main 2" gives
// "Roads_Main_2". The arrow's two continuation bytes are skipped, so it leaves one mark and not
// three.
std::string DXFLayerName(const std::string& Path) {
    std::string out;
    // a character of several UTF-8 bytes (the "→" of paths among them) becomes one "_"
    for (size_t i = 0; i < Path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(Path[i]);
        if ((c & 0xC0) == 0x80) continue;
        // isalnum needs the unsigned value, since a negative char is outside its range. The test
        // against 0x80 keeps out bytes that a locale might count as letters.
        out += (std::isalnum(c) && c < 0x80) ? static_cast<char>(c) : '_';
    }
    return out;
}

// Each character takes the first form that fits: plain ASCII, the code page's own bytes, a \U+
// escape with four hex digits, or "?".
std::string DXFTextFromUtf8(const std::string& Text) {
    const TCodePage& page = TCodePage::Ansi();
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size();) {
        const unsigned char lead = static_cast<unsigned char>(Text[i]);
        if (lead < 0x80) {
            out.push_back(Text[i++]);
            continue;
        }
        size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A character cut off by the end of the text is shortened to the bytes left, so nothing is
        // read past the end.
        n = std::min(n, Text.size() - i);
        const std::string_view one(Text.data() + i, n);
        i += n;
        bool lossy = false;
        const std::string held = page.FromUtf8(one, &lossy);
        if (!lossy) {
            out += held;
            continue;
        }
        // The character's code, when it is one the escape can carry (four digits).
        uint32_t code = 0;
        // Four-byte characters leave the code at 0 and so become "?". For three bytes, E2 86 92
        // gives 2000 + 180 + 12 in hexadecimal, written \U+2192.
        if (n == 2) code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(one[1]) & 0x3Fu);
        if (n == 3)
            code = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(one[1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(one[2]) & 0x3Fu);
        // The validity check rejects shortened or malformed sequences, whose bits could still add
        // up to a plausible code.
        if (code >= 0x80 && IsValidUtf8(one)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\U+%04X", static_cast<unsigned>(code));
            out += buf;
        } else {
            out.push_back('?');
        }
    }
    return out;
}

std::string DXFReal(double Value) {
    // Works on a copy, so a decimal comma in the user's settings stays as it is but does not reach
    // the drawing.
    TFormatSettings dot = FormatSettings();
    dot.DecimalSeparator = '.';
    return FloatToStr(Value, dot);
}

void ExportDXF(const std::string& FileName, TEntityIterator& Iterator, int Version, bool Conventions,
               TCustomProjection* Target, bool ExportLabels) {
    (void)Version;  // Release 12 is the only form written
    // An empty iterator returns before the writer is made. The first entity's project supplies the
    // source projection for the whole export.
    std::unique_ptr<TEntity> entity(Iterator.First());
    if (!entity) return;
    TProject* project = entity->Feature()->Project();
    TCustomProjection* source = project->Projection();
    const bool latLong = dynamic_cast<TLatLonProjection*>(source) != nullptr;
    // Heights are in the units written. When degrees stay degrees, 0.00005 is about 5.5 m of
    // latitude (0.00005 × 111,000 m).
    const std::string textHeight = latLong && !Target ? "0.00005" : "5.0";

    TDXFPairWriter w(FileName);
    TProgressTask task(Iterator.Count(), "Exporting DXF file...");

    const TDRect bounds = Iterator.BoundRect();
    TDPoint lo{bounds.Left, bounds.Top}, hi{bounds.Right, bounds.Bottom};
    if (Target && source) {
        ReprojectXY(lo, *source, Target, Conventions);
        ReprojectXY(hi, *source, Target, Conventions);
    }
    // Sorted again because top may exceed bottom and reprojecting may swap the corners: 50 and 40
    // give minY 40 and maxY 50.
    const double minX = std::min(lo.X, hi.X), maxX = std::max(lo.X, hi.X);
    const double minY = std::min(lo.Y, hi.Y), maxY = std::max(lo.Y, hi.Y);

    w.Pair(0, "SECTION");
    w.Pair(2, "HEADER");
    w.Pair(9, "$ACADVER");
    w.Pair(1, "AC1009");
    // Text below is in this code page: a reader of the drawing would otherwise guess.
    w.Pair(9, "$DWGCODEPAGE");
    w.Pair(3, "ANSI_1252");
    w.Pair(9, "$INSBASE");
    w.Pair(10, "0.0");
    w.Pair(20, "0.0");
    w.Pair(30, "0.0");
    w.Pair(9, "$EXTMIN");
    w.Real(10, minX);
    w.Real(20, minY);
    w.Pair(30, "0.0");
    w.Pair(9, "$EXTMAX");
    w.Real(10, maxX);
    w.Real(20, maxY);
    w.Pair(30, "0.0");
    w.Pair(0, "ENDSEC");

    w.Pair(0, "SECTION");
    w.Pair(2, "CLASSES");
    w.Pair(0, "ENDSEC");

    w.Pair(0, "SECTION");
    w.Pair(2, "TABLES");
    w.Pair(0, "TABLE");
    w.Pair(2, "VPORT");
    w.Pair(70, 1);
    w.Pair(0, "VPORT");
    w.Pair(2, "*ACTIVE");
    w.Pair(70, 0);
    w.Pair(10, 0);
    w.Pair(20, 0);
    w.Pair(11, 1);
    w.Pair(21, 1);
    w.Real(12, minX);
    w.Real(22, minY);
    w.Pair(13, 0);
    w.Pair(23, 0);
    w.Pair(14, 10);
    w.Pair(24, 10);
    w.Pair(15, 10);
    w.Pair(25, 10);
    w.Pair(16, 0);
    w.Pair(26, 0);
    w.Pair(36, 1);
    w.Pair(17, 0);
    w.Pair(27, 0);
    w.Pair(37, 0);
    w.Real(40, maxX);
    w.Real(41, maxY);
    w.Pair(42, 50);
    w.Pair(43, 0);
    w.Pair(44, 0);
    w.Pair(50, 0);
    w.Pair(51, 0);
    w.Pair(71, 0);
    w.Pair(72, 100);
    w.Pair(73, 1);
    w.Pair(74, 3);
    w.Pair(75, 0);
    w.Pair(76, 1);
    w.Pair(77, 0);
    w.Pair(78, 0);
    w.Pair(0, "ENDTAB");
    w.Pair(0, "ENDSEC");

    w.Pair(0, "SECTION");
    w.Pair(2, "ENTITIES");
    TGeoFeature* lastFeature = nullptr;
    std::string layer;
    // The next entity is fetched before reset frees the current one. Every path through the body
    // steps the progress once, to match the iterator's count.
    for (; entity && !ProgressTimer().Escape(); entity.reset(Iterator.Next())) {
        if (entity->Feature() != lastFeature) {
            lastFeature = entity->Feature();
            layer = DXFLayerName(lastFeature->GetPath());
        }
        if (entity->IsEmpty()) {
            ProgressTimer().Step();
            continue;
        }
        TWKBFeature* wkb = entity->WKB();
        if (!wkb) {
            ProgressTimer().Step();
            continue;
        }
        // Changes the WKB in place, so it has to come before the coordinates are read below.
        if (Target && source) ReprojectWKBFeature(*wkb, *source, Target, Conventions);
        const bool polygon = wkb->FeatureType == static_cast<int32_t>(TFeatureType5::ft5Polygons);
        const bool labelled = !wkb->LabelStr.empty();
        bool lastWasLong = false;
        bool isText = false;
        // The count may state more coordinates than are held; the smaller number bounds the loop.
        const int n = std::min(wkb->CoordinateCount, static_cast<int32_t>(wkb->Coordinates.size()));
        for (int i = 0; i < n; ++i) {
            const TWKBCoordinate& c = wkb->Coordinates[i];
            // The last coordinate read ends its part even if unmarked, so an open polyline still
            // gets its SEQEND.
            const bool start = wkb->IsPartStart(i), end = wkb->IsPartEnd(i) || i == n - 1;
            // A part of one coordinate becomes a POINT or TEXT, a longer one a POLYLINE with its
            // vertices. Parts of 1 and 3 coordinates at the start of a drawing take handles 31 for
            // the point, 32 for the polyline and 33 to 35 for the vertices.
            const bool single = start && end;
            if (start) {
                const std::string handle = w.NextHandle();
                if (single) {
                    isText = ExportLabels && labelled;
                    w.Pair(0, isText ? "TEXT" : "POINT");
                    w.Pair(5, handle);
                    w.Pair(8, layer);
                } else {
                    w.Pair(0, "POLYLINE");
                    w.Pair(5, handle);
                    w.Pair(8, layer);
                    w.Pair(66, 1);
                    w.Pair(10, 0);
                    w.Pair(20, 0);
                    w.Real(30, wkb->TagZ);
                    // Flag 1 closes the polyline, which marks it as an area.
                    if (polygon) w.Pair(70, "1");
                }
                // Each part start overwrites this, so after the loop it tells whether the last
                // part was a polyline, which carries no label of its own.
                lastWasLong = !single;
            }
            if (single) {
                w.Real(10, c.X);
                w.Real(20, c.Y);
                w.Real(30, c.Z);
                if (isText) {
                    w.Pair(40, textHeight);
                    w.Pair(1, DXFTextFromUtf8(wkb->LabelStr));
                }
                // Orientation runs opposite to the drawing's counterclockwise angle, so -30 is
                // written as 30. An angle of 0 is the format's default and is left out.
                if (wkb->Orientation != 0) w.Real(50, -wkb->Orientation);
                if (isText) {
                    // With this alignment a reader places the text by the second point, so the
                    // position is repeated in 11, 21 and 31.
                    w.Pair(72, "4");
                    w.Real(11, c.X);
                    w.Real(21, c.Y);
                    w.Real(31, c.Z);
                }
            } else {
                w.Pair(0, "VERTEX");
                w.Pair(5, w.NextHandle());
                w.Pair(8, layer);
                w.Real(10, c.X);
                w.Real(20, c.Y);
                w.Real(30, c.Z);
                if (end) w.Pair(0, "SEQEND");
            }
        }
        // A label for lines and areas is a separate text at the tag point.
        if (ExportLabels && lastWasLong && labelled) {
            w.NextHandle();
            w.Pair(0, "TEXT");
            w.Pair(8, layer);
            w.Real(10, wkb->TagX);
            w.Real(20, wkb->TagY);
            w.Real(30, wkb->TagZ);
            w.Pair(40, textHeight);
            w.Pair(1, DXFTextFromUtf8(entity->GetLabelStr()));
            w.Pair(50, "0.0");
            w.Pair(72, "4");
            w.Real(11, wkb->TagX);
            w.Real(21, wkb->TagY);
            w.Real(31, wkb->TagZ);
        }
        ProgressTimer().Step();
    }
    // Reached after a cancel too, so the drawing is closed properly around the entities written so
    // far.
    w.Pair(0, "ENDSEC");
    w.Pair(0, "EOF");
    w.Flush();
}

void ExportDXFDlg(TProject* Project, const std::string& FileName, TEntityIterator* Iterator) {
    if (!Project || !Iterator || Iterator->Count() == 0 || !Iterator->FirstFeatureClass()) return;
    TDXFExportChoices choices = KeptDXFExportChoices();
    // Reprojecting is switched off until a usable target is found in this project, whatever the
    // last export used.
    choices.Reproject = false;
    choices.Target = nullptr;
    choices.ReprojectEnabled = dynamic_cast<TLatLonProjection*>(Project->Projection()) != nullptr;
    TCustomProjection* second = Project->Projection2();
    // Only a latitude/longitude project is offered reprojection, and only to a second projection
    // that is neither of that kind nor non-earth.
    if (choices.ReprojectEnabled && second && !dynamic_cast<TLatLonProjection*>(second) && !IsNonEarth(second)) {
        choices.Target = second;
        choices.Reproject = KeptDXFExportChoices().Reproject;
    }
    if (DxfExportHook && !DxfExportHook(*Project, choices)) return;
    // Target is not kept, since it comes from this project's second projection and is looked up
    // again each time.
    TDXFExportChoices& kept = KeptDXFExportChoices();
    kept.ExportLabels = choices.ExportLabels;
    kept.Conventions = choices.Conventions;
    kept.Reproject = choices.Reproject;
    // A null target leaves the coordinates in the project's own projection.
    ExportDXF(FileName, *Iterator, 12, choices.Conventions, choices.Reproject ? choices.Target : nullptr,
              choices.ExportLabels);
}

}  // namespace tarvik
