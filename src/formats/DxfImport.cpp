/*
 * Reads a DXF drawing as pairs of lines, a group code and its value, and turns its entities into
 * features sorted by layer and class under one import group. Values gather in member fields while
 * an entity's pairs come in; the pair with code 0 that starts the next one makes FlushDXFEntity
 * write what was gathered, so coordinates, flags and text can be weighed together. Entities of the
 * BLOCKS section are held in memory rather than stored. ImportDXF settles the options, Run reads
 * the sections and removes the group again if an exception comes, and Finish turns the axes,
 * builds the indexes and shows the result. A second reader, built from the first, reads ahead
 * without storing entities.
 */
#include "formats/DxfImport.h"

#include "core/ProgressTimer.h"
#include "core/TextStreams.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/CadFormats.h"
#include "formats/CoordinateText.h"
#include "formats/ImportTransaction.h"
#include "geometry/Affine.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <numbers>

namespace tarvik {

namespace {

constexpr double DxfPi = std::numbers::pi;
// The highest group code whose first occurrence is tracked; FFirst has one element more, so that
// 1010 itself is a valid index.
constexpr int MaxFlaggedCode = 1010;

// Null until a hook is set; ImportDXF then goes ahead with the kept options without asking.
TDXFOptionsHook DxfOptionsHook = nullptr;

// Strips spaces and tabs at both ends. The result points into the caller's characters, so it must
// not outlive them.
std::string_view DxfTrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// The factor read lengths are multiplied by: with index 2 a value of 2500 becomes 2.5. An index
// other than 1 or 2 leaves the numbers as they are.
double TDXFImportOptions::UnitFactor() const {
    switch (UnitIndex) {
    case 1: return 0.01;
    case 2: return 0.001;
    default: return 1;
    }
}

void SetDXFOptionsHook(TDXFOptionsHook Hook) {
    NoteInstalled(__func__);
    DxfOptionsHook = Hook;
}

// Turns the header's code page into a name to look up: " ansi_1252" becomes "CP1252". An empty
// result means that the drawing names none; a name not known here is passed on in upper case.
std::string DXFCodePageName(const std::string& Value) {
    std::string v;
    for (char c : DxfTrimBlanks(Value)) v.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (v.empty() || v == "UNDEFINED") return std::string();
    // ANSI_1252, ANSI_932 ...; DOS437, DOS850 ...; the Mac and ISO names iconv knows as such.
    for (const char* prefix : {"ANSI_", "DOS"})
        if (v.rfind(prefix, 0) == 0 && v.size() > std::strlen(prefix) &&
            v.find_first_not_of("0123456789", std::strlen(prefix)) == std::string::npos)
            return "CP" + v.substr(std::strlen(prefix));
    if (v == "MACINTOSH" || v == "MAC-ROMAN") return "MACINTOSH";
    if (v.rfind("ISO8859-", 0) == 0) return "ISO-8859-" + v.substr(8);
    if (v == "UTF8" || v == "UTF-8") return "UTF-8";
    return v;
}

// A named code page other than UTF-8 is believed. Without one, or with UTF-8 named, the bytes
// themselves decide: valid UTF-8 is kept, and the rest is converted from the system's ANSI code
// page.
std::string DXFTextToUtf8(const std::string& Value, const TCodePage* Page) {
    std::string text;
    if (Page && !Page->IsUtf8())
        text = Page->ToUtf8(Value);
    else if (IsValidUtf8(Value))
        text = Value;
    else
        text = TCodePage::Ansi().ToUtf8(Value);
    // "\U+" and four hexadecimal digits stand for a character the code page lacks.
    for (size_t at = 0; (at = text.find("\\U+", at)) != std::string::npos;) {
        uint32_t code = 0;
        size_t i = at + 3;
        for (; i < text.size() && i < at + 7 && std::isxdigit(static_cast<unsigned char>(text[i])); ++i)
            code = code * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(text[i]))
                                                          ? text[i] - '0'
                                                          : std::toupper(static_cast<unsigned char>(text[i])) - 'A' + 10);
        // Fewer than four digits, or half of a surrogate pair, is no character: the text stays as
        // written, and the search moves one place on so that it does not find the same spot again.
        if (i != at + 7 || (code >= 0xD800 && code < 0xE000)) {
            ++at;
            continue;
        }
        std::string utf8;
        AppendCodePointAsUtf8(utf8, code);
        text.replace(at, 7, utf8);
        // Goes on behind the decoded character, so that a decoded backslash cannot start a new
        // escape: "\U+005CU+0041" becomes "\U+0041" and stays that.
        at += utf8.size();
    }
    return text;
}

// One instance for the whole run of the program. ImportDXF starts from a copy and writes the
// user's choices back through this reference.
TDXFImportOptions& KeptDXFOptions() {
    static TDXFImportOptions Kept;
    return Kept;
}

// The colour of a palette index. 30, for example, gives n = 20, hue 30, level 255 and f = 0.5,
// hence RGB(255, 127, 0); 11 is the pale red of the first hue, RGB(255, 170, 170).
TColor DXFPaletteColour(int Index) {
    static const TColor Fixed[10] = {clBlack,           RGB(255, 0, 0),   RGB(255, 255, 0),  RGB(0, 255, 0),
                                     RGB(0, 255, 255),  RGB(0, 0, 255),   RGB(255, 0, 255),  RGB(0, 0, 0),
                                     RGB(65, 65, 65),   RGB(128, 128, 128)};
    static const uint8_t Greys[6] = {51, 80, 105, 130, 190, 255};
    // Catches 256 too, the value HandlePair sets for an entity that has no colour of its own.
    if (Index < 1 || Index > 255) return clBlack;
    if (Index < 10) return Fixed[Index];
    if (Index >= 250) return RGB(Greys[Index - 250], Greys[Index - 250], Greys[Index - 250]);
    // 24 hues of 15 degrees, five brightness levels each, full and pale
    static const int Levels[5] = {255, 189, 129, 104, 79};
    const int n = Index - 10;
    // n runs from 0 to 239, so the hue ends at 345 degrees and the sector at 5, which the default
    // case below takes.
    const int hue = (n / 10) * 15;
    const int level = Levels[(n % 10) / 2];
    const bool pale = (n % 2) == 1;
    const double low = pale ? std::round(level * 2.0 / 3.0) : 0.0;
    const int sector = hue / 60;
    const double f = (hue % 60) / 60.0;
    // Within a sector of 60 degrees one channel stays at the level, one stays low, and the third
    // climbs (up) or falls (down) between them.
    const auto up = static_cast<uint8_t>(low + (level - low) * f);
    const auto down = static_cast<uint8_t>(low + (level - low) * (1 - f));
    const auto hi = static_cast<uint8_t>(level), lo = static_cast<uint8_t>(low);
    switch (sector) {
    case 0: return RGB(hi, up, lo);
    case 1: return RGB(down, hi, lo);
    case 2: return RGB(lo, hi, up);
    case 3: return RGB(lo, down, hi);
    case 4: return RGB(up, lo, hi);
    default: return RGB(hi, lo, down);
    }
}

// Adds the points between the two ends of a polyline side that is an arc; the ends themselves are
// left to the caller. A positive bulge runs counter-clockwise: from (0,0) to (2,0) with bulge 1
// the height s is 1, the middle point (1,-1), the centre (1,0) and the radius 1.
void AddBulgeArc(std::vector<TDPoint>& Points, double Bulge, double x1, double y1, double x2, double y2) {
    // Without a stored start vertex there is no side to bend.
    if (Points.empty()) return;
    const double dx = x2 - x1, dy = y2 - y1;
    const double L = std::hypot(dx, dy);
    // Ends that coincide have no direction, and the division by L below would fail.
    if (L <= 1e-12) return;
    const double s = Bulge * L / 2;
    const double mx = (x1 + x2) / 2 + s * dy / L, my = (y1 + y2) / 2 - s * dx / L;
    // centre of the circle through the three points
    const double det2 = 2 * (x1 * (my - y2) + mx * (y2 - y1) + x2 * (y1 - my));
    // The three points lie on a line, as with a bulge near zero: no circle passes through them,
    // and the side stays straight.
    if (std::fabs(det2) <= 1e-12) return;
    const double q1 = x1 * x1 + y1 * y1, qm = mx * mx + my * my, q2 = x2 * x2 + y2 * y2;
    const double cx = (q1 * (my - y2) + qm * (y2 - y1) + q2 * (y1 - my)) / det2;
    const double cy = (q1 * (x2 - mx) + qm * (x1 - x2) + q2 * (mx - x1)) / det2;
    const double r = std::hypot(x1 - cx, y1 - cy);
    double a1 = std::atan2(y1 - cy, x1 - cx), a2 = std::atan2(y2 - cy, x2 - cx);
    const double step = DxfPi / 30;
    if (s > 0) {
        // Puts the start angle below the end angle, so that the loop climbs. In the example above
        // a1 goes from 180 to -180 degrees and the arc passes through -90, below the chord.
        if (a2 < a1) a1 -= 2 * DxfPi;
        for (int k = 1;; ++k) {
            const double t = a1 + k * step;
            // Written as a negation so that an angle that is not a number ends the loop instead of
            // keeping it going.
            if (!(t < a2)) break;
            Points.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
        }
    } else {
        // The clockwise mirror image: the end is put below the start and the loop descends.
        if (a2 > a1) a2 -= 2 * DxfPi;
        for (int k = 1;; ++k) {
            const double t = a1 - k * step;
            if (!(t > a2)) break;
            Points.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
        }
    }
}

// ---- reader ----

TDXFReader::TDXFReader(TGeoFeatures* Features, const std::string& FileName, const TDXFImportOptions& Options)
    : FFeatures(Features), FFileName(FileName), FOpt(Options), FUnit(Options.UnitFactor()),
      FFirst(MaxFlaggedCode + 1, true) {}

// A reader with its own stream on the same file, starting where the main reader stands. It can run
// ahead without moving the main reader's position.
TDXFReader::TDXFReader(TDXFReader& Main)
    : FFeatures(Main.FFeatures), FFileName(Main.FFileName), FOpt(Main.FOpt), FUnit(Main.FUnit),
      FFirst(MaxFlaggedCode + 1, true) {
    FReader = std::make_unique<TTextReadStream>(FFileName);
    FReader->SetPosition(Main.FReader->Position());
    // Makes line numbers in messages carry on from the main reader's, since the new stream counts
    // for itself.
    FLineBase = Main.LineNumber() - 1;
    FCodePage = Main.FCodePage;
    FAcadVer = Main.FAcadVer;
    FImportGroup = Main.FImportGroup;
    // what an entity takes from the one before it
    FLayer = Main.FLayer;
    FInsertName = Main.FInsertName;
    FBlocks = Main.FBlocks;
    // With this set PrepareDXFClass refuses, so OpenEntity opens nothing, and HandlePair passes
    // over the pairs of entities other than inserts.
    FCountOnly = true;
    FSplineShown = true;  // the main reader says it
    FInsertedEntities = Main.FInsertedEntities;
    FInsertedPoints = Main.FInsertedPoints;
}

TDXFReader::~TDXFReader() = default;

void TDXFReader::FormatError(const std::string& Detail) const {
    throw Exception(FFileName + " is not a valid DXF file.\n" + Detail + "\nLine: " + IntToStr(LineNumber()));
}

// Gives the bare base before a stream exists, so that an error can be reported at that point as
// well.
int64_t TDXFReader::LineNumber() const { return FLineBase + (FReader ? FReader->LineNumber() : 0); }

// Reads one group code and its value into FCode and FValue. False means the end of the data: the
// value "EOF" sets FEndOfData, and later calls return false at once, whatever follows in the file.
// A code line that is not a number throws.
bool TDXFReader::ReadDXFPair() {
    if (FEndOfData || FReader->Eof()) return false;
    const std::string codeLine = FReader->ReadLine();
    try {
        FCode = StrToInt(DxfTrimBlanks(codeLine));
    } catch (const EConvertError& e) {
        FormatError(e.Message());
    }
    FReader->NextLine();
    // A code without its value line means a truncated file, which is an error and not a normal
    // end.
    if (FReader->Eof()) FormatError("End of file encountered");
    // Noted before the stream moves on: ValueError and FEntityLine must name the line the value
    // stands on.
    FValueLine = LineNumber();
    FValue = FReader->ReadLine();
    FReader->NextLine();
    if (FValue == "EOF") {
        FEndOfData = true;
        return false;
    }
    return true;
}

// A pair with code 9 names a variable, and the pairs up to the next 9 belong to it. The version is
// judged after the loop, so the order of the two variables does not matter; names of six
// characters such as "AC1015" and "AC1021" compare correctly as text.
void TDXFReader::ReadHeader() {
    std::string variable;
    while (ReadDXFPair() && !(FCode == 0 && FValue == "ENDSEC")) {
        if (FCode == 9) {
            variable = FValue;
        } else if (variable == "$ACADVER" && FCode == 1) {
            FAcadVer = std::string(DxfTrimBlanks(FValue));
        } else if (variable == "$DWGCODEPAGE" && FCode == 3) {
            const std::string name = DXFCodePageName(FValue);
            FCodePage = name.empty() ? nullptr : TCodePage::Find(name);
        }
    }
    // Release 2007 (AC1021) and later write UTF-8 whatever code page they name.
    if (FAcadVer.size() == 6 && FAcadVer.rfind("AC", 0) == 0 && FAcadVer >= "AC1021") FCodePage = TCodePage::Find("UTF-8");
}

// Stops at the pair that opens a section; its name is in the next pair, which ReadSections reads.
bool TDXFReader::SkipToSection() {
    while (ReadDXFPair())
        if (FCode == 0 && FValue == "SECTION") return true;
    return false;
}

// Names the line of the value last read, where FormatError names the line the stream has reached.
void TDXFReader::ValueError(const std::string& Problem) const {
    throw Exception(
        Format("Cannot import %s: line %d: %s (the value of group code %d)", FFileName, FValueLine, Problem, FCode));
}

// For values the import cannot do without: a malformed one ends the import, with its line and
// group code in the message.
double TDXFReader::Number() const {
    double v = 0;
    if (!OptionalNumber(v)) ValueError("'" + FValue + "' is not a valid floating point value");
    return v;
}

// Leaves Value untouched when the text is not a number, so the default set at the start of the
// entity stands.
bool TDXFReader::OptionalNumber(double& Value) const {
    // (one that is not finite is refused where it is used)
    const std::optional<double> v = CoordinateNumber(DxfTrimBlanks(FValue));
    if (!v) return false;
    Value = *v;
    return true;
}

// Rethrows a failed conversion through ValueError, so that the message carries the file, line and
// group code.
int TDXFReader::Integer() const {
    try {
        return StrToInt(DxfTrimBlanks(FValue));
    } catch (const EConvertError& e) {
        ValueError(e.Message());
    }
}

// A style the project already has under the layer's name is shared as it stands; a new one is made
// just when there is none.
TNewStyle* TDXFReader::LayerStyle(const std::string& Layer) {
    TNewStyles* styles = FFeatures->Project()->NewStyles();
    TNewStyle* style = styles->GetByName(Layer);
    return style ? style : styles->NewGroup(Layer);
}

// Finds or makes the group of a layer. The default style is set on making it, so a group found
// again keeps the style it has.
TGeoFeature* TDXFReader::LayerGroupIn(TGeoFeature* Parent, const std::string& Name) {
    TGeoFeature* g = Parent->ChildFeatures()->GetByName(Name, false);
    if (g) return g;
    g = Parent->ChildFeatures()->NewGroup(Name, false);
    g->SetDefaultStyle(LayerStyle(Name));
    return g;
}

// The class an entity falls into within its layer: a polyline of colour 3 gives "Polyline-C3", a
// filled polygon of colour 5 "Polygon-C5-F5", and a filled one without an own colour "Polygon-F".
std::string TDXFReader::ClassName() const {
    std::string name = FBaseName;
    if (FColour >= 1 && FColour <= 255) {
        name += "-C" + IntToStr(FColour);
        if (FFilled) name += "-F" + IntToStr(FColour);
    } else if (FFilled) {
        name += "-F";
    }
    return name;
}

// A copy of the fields that settle a class. Held entities need it, since the reader has moved on
// to others by the time they are placed.
TDXFReader::TClassKind TDXFReader::ThisClassKind(std::string Name) const {
    TClassKind kind;
    kind.Layer = FLayer;
    kind.Name = std::move(Name);
    kind.FeatureType = FFeatureType;
    kind.Colour = FColour;
    kind.HJust = FHJust;
    kind.VJust = FVJust;
    kind.Height = FHeight;
    kind.Filled = FFilled;
    return kind;
}

// The style of a class below its layer's style. One that exists is returned unchanged, so the
// first entity of a class settles its colour, text height and alignment.
TNewStyle* TDXFReader::ClassStyle(TNewStyle* LayerStyle, const TClassKind& Kind) {
    if (TNewStyle* style = LayerStyle->ChildStyles()->GetByName(Kind.Name)) return style;
    TNewStyle* style = LayerStyle->ChildStyles()->New(Kind.Name);
    const bool indexed = Kind.Colour >= 1 && Kind.Colour <= 255;
    const TColor colour = DXFPaletteColour(Kind.Colour);
    TFont* font = style->Font();
    if (indexed) font->SetColor(colour);
    // No height was read: the text gets a fixed size in points rather than one in map units.
    if (Kind.Height == 0) {
        font->SetHeight(8);
        font->SetUnitsName("pt");
    } else {
        font->SetHeight(std::round(Kind.Height));
        font->SetUnitsName("projection");
    }
    static const TVAlign VAligns[4] = {TVAlign::vaBaseline, TVAlign::vaBottom, TVAlign::vaCenter, TVAlign::vaTop};
    // The vertical value is an index into the table; one outside 0 to 3 leaves the font's own
    // alignment.
    if (Kind.VJust >= 0 && Kind.VJust <= 3) font->SetVAlign(VAligns[Kind.VJust]);
    if (Kind.HJust == 0) font->SetHAlign(THAlign::haLeft);
    else if (Kind.HJust == 1) font->SetHAlign(THAlign::haCenter);
    else if (Kind.HJust == 2) font->SetHAlign(THAlign::haRight);
    else if (Kind.HJust == 4) {
        // The value 4 centres the text both ways, so this has to come after the vertical alignment
        // above, which it replaces.
        font->SetHAlign(THAlign::haCenter);
        font->SetVAlign(TVAlign::vaCenter);
    }
    if (indexed) style->Pen()->SetOutlineColor(colour);
    // A filled class without a colour of its own borrows the outline colour of the pen, if the
    // style has one.
    if (Kind.Filled) {
        if (indexed) style->Fill()->SetFillColor(colour);
        else if (style->HasPen()) style->Fill()->SetFillColor(style->Pen()->OutlineColor());
        else style->Fill();
    } else if (!style->HasPen()) {
        style->Pen();
    }
    return style;
}

// Finds or makes the feature of a class. Its style hangs below the layer group's default style; a
// group without one leaves the new feature without a style from here.
TGeoFeature* TDXFReader::ClassIn(TGeoFeature* LayerGroup, const TClassKind& Kind) {
    if (TGeoFeature* found = LayerGroup->ChildFeatures()->GetByName(Kind.Name, false)) return found;
    TGeoFeature* made = LayerGroup->ChildFeatures()->New(Kind.Name, Kind.FeatureType, false, nullptr);
    if (TNewStyle* layerStyle = LayerGroup->DefaultStyle()) made->SetDefaultStyle(ClassStyle(layerStyle, Kind));
    return made;
}

// Sets where the next entity goes: a held block and kind in the BLOCKS section, otherwise
// FLayerGroup and FTarget. False means that there is nowhere to put it, because the layer is
// unknown, NewEntity gave the type no base name, or this reader just counts.
bool TDXFReader::PrepareDXFClass() {
    if (FLayer.empty() || FBaseName.empty() || FCountOnly) return false;
    if (FBlocksMode) {
        // An entity of a block without a name joins the block and class of the one before it.
        if (FBlockName.empty()) return FHeldKind.has_value();
        FHeldBlock = &BlockOf(FBlockName);
        FHeldKind = HeldKind();
        return true;
    }
    // The last group and class are remembered, so a run of entities of one class does without a
    // search by name.
    if (!FLayerGroup || !SameText(FLayerGroup->GetName(), FLayer)) {
        FLayerGroup = LayerGroupIn(FImportGroup, FLayer);
        // The old class belongs to another layer, where a class of the same name may exist too.
        FTarget = nullptr;
    }
    std::string name = ClassName();
    if (FTarget && SameText(FTarget->GetName(), name) && FTarget->ParentFeature() == FLayerGroup) return true;
    FTarget = ClassIn(FLayerGroup, ThisClassKind(std::move(name)));
    return true;
}

// Opens the entity at hand unless it is open already. Repeated calls are expected: the paths of a
// hatch come one by one and become parts of a single entity.
bool TDXFReader::OpenEntity() {
    if (!PrepareDXFClass()) return false;
    if (FBlocksMode) {
        if (!FHeld) {
            FHeld = std::make_unique<THeldEntity>();
            FHeld->Kind = *FHeldKind;
        }
        return true;
    }
    if (!FTarget) return false;
    if (!FEntity) FEntity.reset(FTarget->CreateEntity(std::string()));
    return true;
}

// Writes FPoints as one part of the entity, turned into the drawing's coordinates where its type
// needs it. FPoints is not emptied here; the caller does that before it gathers the next part.
void TDXFReader::AddWorkingPart() {
    if (!OpenEntity()) return;
    // The entity's own system is worked out once for all its points, not once a point.
    const bool own = PlanarType() && InEntitySystem();
    const TAffineTransform world = WorldTransform();
    if (FHeld) {
        for (const TDPoint& p : FPoints) {
            double x = p.X, y = p.Y;
            if (own) world.Transform(x, y);
            FHeld->Points.push_back({x, y});
        }
        // Holds the running total of points at the end of the part: parts of 4 and 3 points leave
        // 4 and 7.
        FHeld->PartEnds.push_back(FHeld->Points.size());
        return;
    }
    TCoordList* list = FEntity->PointList();
    list->BeginPart();
    for (const TDPoint& p : FPoints) {
        double x = p.X, y = p.Y;
        if (own) world.Transform(x, y);
        Place(*FEntity, x, y);
    }
    list->EndPart();
}

// Adds a single point without turning it. OpenEntity must have succeeded first; with no entity
// open nothing happens.
void TDXFReader::PutPoint(double X, double Y) {
    if (FHeld)
        FHeld->Points.push_back({X, Y});
    else if (FEntity)
        Place(*FEntity, X, Y);
}

// Checks that the feature can hold the point before storing it. The message gives the line the
// entity began on, because the reader has usually gone past the point itself by now.
void TDXFReader::Place(TEntity& Entity, double X, double Y) const {
    if (!ClassHolds(*Entity.Feature(), X, Y))
        throw Exception(Format("Cannot import %s: line %d: %s (a point of the %s starting there)", FFileName,
                               FEntityLine, PointOutsideIndex(X, Y), FType));
    Entity.PointList()->PutXY(X, Y, 0);
}

namespace {

// Degrees in [0, 360): a drawing may write any multiple of a turn, and an angle of 1e300 must
// not become 1e300 / 6 points.
double DxfOneTurn(double Degrees) {
    // fmod keeps the sign of the angle, so -90 stays -90 and needs a turn added to become 270,
    // while 725 gives 5.
    const double a = std::fmod(Degrees, 360.0);
    return a < 0 ? a + 360 : a;
}

// The sweep from A1 to A2 in the arc's own direction, at most one turn. Equal angles sweep
// nothing, or a whole turn when WholeWhenEqual; otherwise ends that meet after whole turns
// (0 and 360) sweep a whole turn.
double DxfSweep(double A1, double A2, bool WholeWhenEqual) {
    if (A1 == A2) return WholeWhenEqual ? 360 : 0;
    const double sweep = DxfOneTurn(A2) - DxfOneTurn(A1);
    // From 350 to 10 the difference is -340 and the sweep 20; from 0 to 360 it is 0 and the sweep
    // a whole turn.
    return sweep <= 0 ? sweep + 360 : sweep;
}

}  // namespace

// Must come before the angles are reduced: fmod of an infinite angle is not a number, and the
// points would be none either.
void TDXFReader::CheckAngles(double A1, double A2) const {
    if (!std::isfinite(A1) || !std::isfinite(A2)) FormatError("Angle out of range");
}

// Points every 6 degrees from a1 towards a2 (counter-clockwise, or clockwise with the angles
// negated), ending at a2: one turn at most, so never more than 62 points.
void TDXFReader::AddArcPoints(double cx, double cy, double r, double a1, double a2, bool ccw) {
    CheckAngles(a1, a2);
    auto at = [&](double deg) {
        const double a = deg * DxfPi / 180;
        FPoints.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    };
    const double start = DxfOneTurn(a1), sweep = DxfSweep(a1, a2, false);
    // Clockwise arcs have their angles measured the other way, so both start and steps change
    // sign: 30 degrees is placed at -30.
    const double sign = ccw ? 1 : -1;
    // Stops short of the end, which is added exactly below: a sweep of 90 gives 15 points from 0
    // to 84 and then the one at 90.
    for (int k = 0; k * 6.0 < sweep; ++k) at(sign * (start + k * 6.0));
    at(sign * (start + sweep));
}

// Points of the ellipse around (cx, cy) with major axis (mx, my) and minor axis (nx, ny), from
// parameter t1 to t2 (degrees) every 6 degrees, one turn at most.
void TDXFReader::AddEllipsePoints(double cx, double cy, double mx, double my, double nx, double ny, double t1,
                                  double t2, bool ccw) {
    CheckAngles(t1, t2);
    auto at = [&](double deg) {
        const double t = deg * DxfPi / 180, c = std::cos(t), s = std::sin(t);
        FPoints.push_back({cx + mx * c + nx * s, cy + my * c + ny * s});
    };
    // Equal parameters mean the whole ellipse when it runs counter-clockwise, and a single point
    // otherwise.
    const double start = DxfOneTurn(t1), sweep = DxfSweep(t1, t2, ccw);
    const double sign = ccw ? 1 : -1;
    for (int k = 0; k * 6.0 < sweep; ++k) at(sign * (start + k * 6.0));
    at(sign * (start + sweep));
}

// ---- the entity coordinate system ----

bool TDXFReader::InEntitySystem() const {
    // False for the default extrusion (0, 0, 1). The last test is a negation so that a component
    // that is not a number counts as a system of its own, which EntityAxes then replaces by the
    // drawing's.
    return FExtrusion[0] != 0 || FExtrusion[1] != 0 || !(FExtrusion[2] > 0);
}

// Gives the unit vectors of the entity's system in the drawing's coordinates. For the extrusion
// (0, 0, -1) X is (-1, 0, 0) and Y is (0, 1, 0): the plan is mirrored, and an x of 5 lies at -5.
void TDXFReader::EntityAxes(double Ax[3], double Ay[3], double N[3]) const {
    const double length = std::sqrt(FExtrusion[0] * FExtrusion[0] + FExtrusion[1] * FExtrusion[1] +
                                    FExtrusion[2] * FExtrusion[2]);
    // a direction that is none (zero, or not a number) is taken for the drawing's own
    if (!(length > 0) || !std::isfinite(length)) {
        N[0] = N[1] = 0;
        N[2] = 1;
    } else {
        for (int i = 0; i < 3; ++i) N[i] = FExtrusion[i] / length;
    }
    // The arbitrary axis algorithm: X is the world's Y (near the poles) or Z crossed with the
    // extrusion, Y the extrusion crossed with X.
    if (std::fabs(N[0]) < 1.0 / 64 && std::fabs(N[1]) < 1.0 / 64) {
        Ax[0] = N[2], Ax[1] = 0, Ax[2] = -N[0];
    } else {
        Ax[0] = -N[1], Ax[1] = N[0], Ax[2] = 0;
    }
    // Cannot be zero: near the poles N[2] is close to 1 or -1, and elsewhere N[0] or N[1] is at
    // least 1/64 in size.
    const double ax = std::sqrt(Ax[0] * Ax[0] + Ax[1] * Ax[1] + Ax[2] * Ax[2]);
    for (int i = 0; i < 3; ++i) Ax[i] /= ax;
    Ay[0] = N[1] * Ax[2] - N[2] * Ax[1];
    Ay[1] = N[2] * Ax[0] - N[0] * Ax[2];
    Ay[2] = N[0] * Ax[1] - N[1] * Ax[0];
}

TAffineTransform TDXFReader::WorldTransform() const {
    TAffineTransform t;
    t.SetUp(0, 0);
    if (!InEntitySystem()) return t;
    double Ax[3], Ay[3], N[3];
    EntityAxes(Ax, Ay, N);
    // Points are read already scaled and moved by the constants and the block base (c): the
    // map turns what lies beyond c, and the elevation moves along the extrusion's plan.
    const double cx = FOpt.XConst - FBaseX, cy = FOpt.YConst - FBaseY, z = FElevation * FUnit;
    t.A = Ax[0];
    t.B = Ay[0];
    t.D = Ax[1];
    t.E = Ay[1];
    // Keeps the point c fixed, apart from the elevation. With an extrusion pointing down and cx =
    // 100 this is 200, so an x read as 105, 5 beyond c, lands at 95.
    t.C = cx - (Ax[0] * cx + Ay[0] * cy) + N[0] * z;
    t.F = cy - (Ax[1] * cx + Ay[1] * cy) + N[1] * z;
    return t;
}

// Tells whether the type's points are given in the entity's own system. For a POLYLINE the answer
// hangs on the flags of group code 70, so it holds once those have been read.
bool TDXFReader::PlanarType() const {
    // LINE, POINT, 3DFACE, IMAGE, MTEXT and ELLIPSE are in the drawing's own coordinates, as
    // are 3D polylines and meshes.
    if (FType == "POLYLINE") return !F3DPolyline && FNotMesh;
    return FType == "ARC" || FType == "CIRCLE" || FType == "LWPOLYLINE" || FType == "HATCH" || FType == "SOLID" ||
           FType == "TEXT" || FType == "ATTRIB" || FType == "ATTDEF" || FType == "SHAPE" || FType == "INSERT";
}

// For single points that go through PutPoint. Points passed to AddWorkingPart must not come here
// as well, or they would be turned twice.
TDPoint TDXFReader::ToWorld(const TDPoint& P) const {
    if (!InEntitySystem()) return P;
    const TAffineTransform t = WorldTransform();
    double x = P.X, y = P.Y;
    t.Transform(x, y);
    return {x, y};
}

// Writes the entity described by the fields. It runs when the next entity's pair has already been
// read, so it goes by FType and not by FValue, which holds the new type by then.
void TDXFReader::FlushDXFEntity() {
    const std::string& type = FType;
    if (type == "POLYLINE" || type == "LWPOLYLINE" || type == "HATCH") {
        // The bulge of the last vertex belongs to the side that leads back to the first one, and
        // just a closed shape has that side.
        if (FBulge != 0 && FFeatureType == TFeatureType::ftArea && FPoints.size() >= 2)
            AddBulgeArc(FPoints, FBulge, FPoints.back().X, FPoints.back().Y, FPoints.front().X, FPoints.front().Y);
        if (!FPoints.empty()) AddWorkingPart();
    } else if (type == "POINT" || type == "SHAPE") {
        const TDPoint p = type == "SHAPE" ? ToWorld({FX, FY}) : TDPoint{FX, FY};
        if (OpenEntity()) PutPoint(p.X, p.Y);
    } else if (type == "LINE") {
        FPoints = {{FX, FY}, {FX2, FY2}};
        AddWorkingPart();
    } else if (type == "3DFACE" || type == "SOLID") {
        FPoints = {{FX, FY}, {FX2, FY2}};
        // Without group code 23 there was no fourth corner, and the shape has three points.
        if (FHad23) FPoints.push_back({FX4, FY4});
        FPoints.push_back({FX3, FY3});
        AddWorkingPart();
    } else if (type == "CIRCLE") {
        FPoints.clear();
        // 61 points, the last at 360 degrees on top of the first: the class is one of lines, which
        // nothing else here closes.
        for (int k = 0; k <= 60; ++k) {
            const double a = k * 6 * DxfPi / 180;
            FPoints.push_back({FX + FHeight * std::cos(a), FY + FHeight * std::sin(a)});
        }
        AddWorkingPart();
    } else if (type == "ARC") {
        FPoints.clear();
        // Group code 40 gives the radius here, 50 the start angle and 51 the end angle.
        AddArcPoints(FX, FY, FHeight, FRotation, FEndAngle, true);
        AddWorkingPart();
    } else if (type == "ELLIPSE") {
        // major axis end relative to the centre, ratio of the minor axis, parameters in radians
        FPoints.clear();
        // reduced to one turn first: a parameter of 1e308 radians has no value in degrees
        CheckAngles(FCode41, FCode42);
        // A whole ellipse from 0 to 2 pi reduces to two equal parameters of 0, which
        // AddEllipsePoints takes for a full turn.
        const double t1 = std::fmod(FCode41, 2 * DxfPi) * 180 / DxfPi, t2 = std::fmod(FCode42, 2 * DxfPi) * 180 / DxfPi;
        // The minor axis is the extrusion crossed with the major axis: a mirrored ellipse (one
        // whose extrusion points down) runs the other way round.
        const double ratio = FHeight / FUnit;
        // The ratio has the unit factor divided out again because group code 40 is scaled as a
        // length on reading. A major axis of (4, 0) with ratio 0.5 gives the minor axis (0, 2).
        double nx = -(ratio * FRawY2), ny = ratio * FRawX2;
        if (InEntitySystem()) {
            double Ax[3], Ay[3], N[3];
            EntityAxes(Ax, Ay, N);
            // With the extrusion (0, 0, -1) the same major axis gives (0, -2).
            nx = ratio * (N[1] * FRawZ2 - N[2] * FRawY2);
            ny = ratio * (N[2] * FRawX2 - N[0] * FRawZ2);
        }
        AddEllipsePoints(FX, FY, FRawX2, FRawY2, nx, ny, t1, t2, true);
        AddWorkingPart();
    } else if (type == "TEXT" || type == "ATTDEF" || type == "ATTRIB" || type == "MTEXT") {
        if (OpenEntity()) {
            // A justified text is placed by its second point, from codes 11 and 21; an unjustified
            // one by its first.
            TDPoint at = FVJust > 0 || FHJust > 0 ? TDPoint{FX2, FY2} : TDPoint{FX, FY};
            double rotation = FRotation;
            // a text in its own system: its point, and the direction of its base line
            if (type != "MTEXT" && InEntitySystem()) {
                at = ToWorld(at);
                double Ax[3], Ay[3], N[3];
                EntityAxes(Ax, Ay, N);
                const double a = FRotation * DxfPi / 180, c = std::cos(a), s = std::sin(a);
                // Takes the base line's direction into the drawing and measures it there: rotation
                // 0 under a downward extrusion becomes 180 degrees.
                rotation = std::atan2(Ax[1] * c + Ay[1] * s, Ax[0] * c + Ay[0] * s) * 180 / DxfPi;
            }
            PutPoint(at.X, at.Y);
            // a copy placed by an insert takes a block's points and label
            if (FEntity) {
                // The stored orientation has the opposite sign to the drawing's rotation; a held
                // entity keeps the drawing's sign.
                FEntity->SetOrientation(-rotation);
                FEntity->SetLabelStr(FText);
            }
            if (FHeld) FHeld->Rotation = rotation;
        }
    } else if (type == "IMAGE") {
        const double w = FX4, h = FImageHeight;
        FPoints = {{FX, FY},
                   {FX + FX2 * w, FY + FY2 * w},
                   {FX + FX2 * w + FX3 * h, FY + FY2 * w + FY3 * h},
                   {FX + FX3 * h, FY + FY3 * h}};
        AddWorkingPart();
    } else if (type == "INSERT") {
        Insert();
    } else if (!type.empty() && type != "SEQEND" && type != "VIEWPORT") {
        // Remembered for the message in Finish. SEQEND and VIEWPORT are passed over without being
        // reported.
        FLeftOut.insert(type);
    }
    // Set if one of the branches above opened an entity. The label and islands must be settled
    // before Save.
    if (FEntity) {
        FEntity->SetLabelStr(FText);
        FEntity->PointList()->CheckIslands();
        FEntity->Save(false, false, false, false);
        FEntity.reset();
    }
    if (FHeld) {
        FHeld->Label = FText;
        // Counted before the entity is moved into the block, as the move takes its points along.
        FHeldBlock->Points += static_cast<int64_t>(FHeld->Points.size());
        FHeldBlock->Entities.push_back(std::move(*FHeld));
        FHeld.reset();
        ++FBlocks->Changed;
    }
}

// Sets what the type alone decides about the class. Group code 70 may still turn a polyline into a
// polygon or change the filling, so the class itself is chosen later, when the entity is opened.
void TDXFReader::NewEntity(const std::string& Type) {
    FType = Type;
    // Kept for Place, which may report a point long after this line.
    FEntityLine = FValueLine;
    FBaseName.clear();
    FFeatureType = TFeatureType::ftUndetermined;
    FFilled = false;
    if (Type == "LINE" || Type == "ARC" || Type == "CIRCLE" || Type == "ELLIPSE" || Type == "POLYLINE" ||
        Type == "LWPOLYLINE") {
        FBaseName = "Polyline";
        FFeatureType = TFeatureType::ftLines;
    } else if (Type == "3DFACE" || Type == "SOLID" || Type == "HATCH") {
        FBaseName = "Polygon";
        FFeatureType = TFeatureType::ftArea;
        FFilled = true;
    } else if (Type == "POINT" || Type == "SHAPE") {
        FBaseName = "Point";
        FFeatureType = TFeatureType::ftSymbol;
    } else if (Type == "TEXT" || Type == "ATTRIB") {
        FBaseName = "Text";
        FFeatureType = TFeatureType::ftSymbol;
    } else if (Type == "IMAGE") {
        FBaseName = "Image";
        FFeatureType = TFeatureType::ftArea;
    } else if (Type == "INSERT") {
        FBaseName = "Insert";
    }
    if (Type == "POLYLINE") {
        // The point in a POLYLINE's own pairs is not a vertex; gathering begins with the first
        // VERTEX.
        FCollect = false;
        FClosed = false;
        FNotMesh = true;
    } else if (Type == "LWPOLYLINE") {
        // An LWPOLYLINE has its vertices among its own pairs, so they are gathered from the start.
        FCollect = true;
    }
    FHad23 = false;
    // The count of a section's inserts reads ahead of the import: it lets the window breathe
    // (and the user cancel) without moving the progress.
    if (FCountOnly)
        ProgressTimer().Breathe();
    else
        ProgressTimer().StepTo(static_cast<int32_t>(std::min<int64_t>(FReader->Position(), INT32_MAX)));
}

// Goes through the sections in file order. HEADER comes into play through the code page for the
// texts after it; TABLES is read past, and sections with other names are skipped by the search for
// the next SECTION.
void TDXFReader::ReadSections() {
    while (!ProgressTimer().Escape() && SkipToSection()) {
        if (!ReadDXFPair()) break;
        if (FCode != 2) continue;
        if (FValue == "HEADER") {
            ReadHeader();
            continue;
        }
        if (FValue == "TABLES") {
            while (ReadDXFPair() && !(FCode == 0 && FValue == "ENDSEC")) {
            }
            continue;
        }
        if (FValue == "BLOCKS") {
            FBlocksMode = true;
        } else if (FValue == "ENTITIES") {
            FBlocksMode = false;
        } else {
            continue;
        }
        // Nothing of the previous section may carry over, above all not the layer, the block name
        // or the pointers to the last class.
        FBlockName.clear();
        FLayer.clear();
        FType.clear();
        FPoints.clear();
        FBaseX = FBaseY = 0;
        FLayerGroup = nullptr;
        FTarget = nullptr;
        FHeldBlock = nullptr;
        FHeldKind.reset();
        FSectionCounted = false;
        ReadSectionPairs();
    }
}

// A cancel ends the loop without an error: Run still writes the entity at hand and calls Finish,
// so what was read by then stays in the project.
void TDXFReader::ReadSectionPairs() {
    while (!ProgressTimer().Escape() && ReadDXFPair())
        if (!HandlePair()) break;
}

// Takes the pair just read into the fields. Code 0 first writes the entity before it and then sets
// the defaults for the new one. Returns false at the end of the section.
bool TDXFReader::HandlePair() {
    // A copy, because reading hatch paths below moves FCode on, while the end of this method still
    // needs the code it was called with.
    const int code = FCode;
    // The count of a section's inserts needs nothing of its other entities but where they end.
    if (FCountOnly && code != 0 && FType != "INSERT") return true;
    switch (code) {
    case 0: {
        FInBlockHeader = false;
        // A vertex belongs to the POLYLINE at hand, so nothing is written and its points join
        // FPoints. SEQEND writes nothing either; the next entity or ENDSEC does.
        if (FValue == "VERTEX") {
            FCollect = true;
            break;
        }
        if (FValue == "SEQEND") break;
        // Tells the flush that the pair in FCode and FValue has been read but not yet handled.
        FPairPending = true;
        FlushDXFEntity();
        FPairPending = false;
        FPoints.clear();
        FCollect = false;
        FFilled = false;
        // After ENDSEC this leaves nothing to write twice when Run flushes at the end.
        FType.clear();
        if (FValue == "ENDSEC") break;
        if (FValue == "BLOCK" || FValue == "ENDBLK") {
            FInBlockHeader = true;
            FBaseX = FBaseY = 0;
        } else {
            NewEntity(FValue);
        }
        // For codes 1, 2, 8, 62 and 70 the first value counts. VERTEX does not come through here,
        // so a vertex's own layer, colour and flags do not replace those its polyline gave before
        // it.
        std::fill(FFirst.begin(), FFirst.end(), true);
        FText.clear();
        FRotation = FEndAngle = FBulge = FHeight = 0;
        FCode41 = FCode42 = 0;
        // Outside 1 to 255, so ClassName adds no colour.
        FColour = 256;
        FScaleX = FScaleY = 1;
        FHJust = FVJust = 0;
        FExtrusion[0] = FExtrusion[1] = 0;
        // The extrusion (0, 0, 1) stands for the drawing's own coordinates, in which nothing is
        // turned.
        FExtrusion[2] = 1;
        FElevation = FRawZ2 = 0;
        F3DPolyline = false;
        FColumns = FRows = 1;
        FColumnSpacing = FRowSpacing = 0;
        FTarget = FTarget && FTarget->ParentFeature() == FLayerGroup ? FTarget : nullptr;
        break;
    }
    case 1:
        if (FFirst[1]) FText = DXFTextToUtf8(FValue, FCodePage.get());
        break;
    case 2:
        if (!FFirst[2]) break;
        // The same code names the block being defined in a block's header, and the block to be
        // placed in an INSERT. Other types' names are ignored.
        if (FInBlockHeader) FBlockName = DXFTextToUtf8(FValue, FCodePage.get());
        else if (FType == "INSERT") FInsertName = DXFTextToUtf8(FValue, FCodePage.get());
        break;
    case 8:
        // Not cleared between entities: one without a layer of its own takes that of the entity
        // before it in the section.
        if (FFirst[8]) FLayer = DXFTextToUtf8(FValue, FCodePage.get());
        break;
    case 10:
        // The previous vertex is kept as the start of an arc, which can be drawn once code 20 has
        // completed the new one.
        FPrevX = FX;
        FX = ConvX(Number());
        if (FInBlockHeader) {
            // Scaled and moved by hand, as coordinates are otherwise taken relative to this very
            // base: 5000 with factor 0.001 and a constant of 100 gives 105.
            FBaseX = Number() * FUnit + FOpt.XConst;
            FX = FBaseX;
        }
        break;
    case 11:
        // Scaled but not moved, since an ellipse's major axis is a direction from its centre and
        // not a place.
        FRawX2 = Number() * FUnit;
        FX2 = ConvX(Number());
        break;
    case 12: FX3 = ConvX(Number()); break;
    // Values the import reads past a drawing's plan: one that is not a number leaves the
    // default, as these codes were once not read at all.
    case 30:
        // the elevation of a 2D entity (its vertices repeat it)
        if (!FInBlockHeader && !FCollect) OptionalNumber(FElevation);
        break;
    case 31:
        if (OptionalNumber(FRawZ2)) FRawZ2 *= FUnit;
        break;
    case 38: OptionalNumber(FElevation); break;
    case 13: FX4 = ConvX(Number()); break;
    case 20:
        FPrevY = FY;
        FY = ConvY(Number());
        if (FInBlockHeader) {
            FBaseY = Number() * FUnit + FOpt.YConst;
            FY = FBaseY;
            break;
        }
        // The bulge follows the vertex it starts from, so it bends the side from there to the new
        // vertex. It is used before the new vertex is added, to keep the points in order, and then
        // cleared for the next side.
        if (FBulge != 0) {
            AddBulgeArc(FPoints, FBulge, FPrevX, FPrevY, FX, FY);
            FBulge = 0;
        }
        if (FCollect) FPoints.push_back({FX, FY});
        break;
    case 21:
        FRawY2 = Number() * FUnit;
        FY2 = ConvY(Number());
        break;
    case 22: FY3 = ConvY(Number()); break;
    case 23:
        // Kept in two forms, as the y of a corner and unscaled as an image's height; the type
        // decides at the flush which one counts.
        FY4 = ConvY(Number());
        FImageHeight = Number();
        FHad23 = true;
        break;
    // A text height, a radius or an ellipse's axis ratio; the ratio has the factor taken out again
    // in FlushDXFEntity.
    case 40: FHeight = Number() * FUnit; break;
    case 41:
        FScaleX = Number();
        FCode41 = FScaleX;
        break;
    case 42:
        // A bulge, an insert's Y scale or an ellipse's end parameter. The type decides which is
        // used, so the value is stored as each.
        FBulge = Number();
        FScaleY = FBulge;
        FCode42 = FBulge;
        break;
    // The value is not used, but a malformed one still ends the import.
    case 43: Number(); break;
    case 44: OptionalNumber(FColumnSpacing); break;
    case 45: OptionalNumber(FRowSpacing); break;
    case 50: FRotation = Number(); break;
    case 51: FEndAngle = Number(); break;
    case 62:
        if (FFirst[62]) FColour = Integer();
        break;
    case 70: {
        if (!FFirst[70]) break;
        const int v = Integer();
        if (FType == "POLYLINE" || FType == "LWPOLYLINE") {
            // The flags are bits: 9, for example, is closed (1) and 3D (8), which gives a polygon
            // whose points are not turned. Closed meshes stay lines.
            FClosed = (v & 1) != 0;
            FNotMesh = (v & 0x10) == 0 && (v & 0x40) == 0;
            F3DPolyline = FType == "POLYLINE" && (v & 8) != 0;
            if (FClosed && FNotMesh) {
                FBaseName = "Polygon";
                FFeatureType = TFeatureType::ftArea;
            }
        } else if (FType == "HATCH") {
            FFilled = v == 1;
        } else if (FType == "INSERT") {
            FColumns = v;
        }
        break;
    }
    case 71: {
        const int v = Integer();
        if (FType == "INSERT") FRows = v;
        break;
    }
    case 72: FHJust = Integer(); break;
    case 73:
    case 74: FVJust = Integer(); break;
    case 210:
    case 220:
    // Codes 210, 220 and 230 go to elements 0, 1 and 2.
    case 230: OptionalNumber(FExtrusion[(code - 210) / 10]); break;
    case 91:
        if (FType == "HATCH") {
            const int n = Integer();
            // Reads the pairs of the paths itself, beyond the one this call was made for; the end
            // of the data stops it, however large the count is.
            for (int i = 0; i < n && !FEndOfData; ++i) ReadHatchPath();
        }
        break;
    default: break;
    }
    // Codes outside the table are simply not tracked; the test guards the index.
    if (code >= 0 && code <= MaxFlaggedCode) FFirst[code] = false;
    return !(code == 0 && FValue == "ENDSEC");
}

// Writes a finished hatch path as one part and empties FPoints, so that the next path does not
// grow onto it. Without points no entity is opened.
void TDXFReader::FinishPath() {
    if (FPoints.empty()) return;
    if (FBulge != 0 && FFeatureType == TFeatureType::ftArea && FPoints.size() >= 2)
        AddBulgeArc(FPoints, FBulge, FPoints.back().X, FPoints.back().Y, FPoints.front().X, FPoints.front().Y);
    AddWorkingPart();
    FPoints.clear();
    FBulge = 0;
}

// Reads one boundary path into FPoints, after writing the one before it. The last path is
// therefore written by FlushDXFEntity.
void TDXFReader::ReadHatchPath() {
    FinishPath();
    // source-object references of the previous path come before the next path's type
    do {
        if (!ReadDXFPair()) return;
    } while (FCode == 330);
    if (FCode != 92) return;
    const int pathType = Integer();
    // This bit marks a path given as a polyline; the others are lists of edges.
    if (pathType & 2) {
        // polyline path: flags, vertex count, then the vertices with their bulges
        int count = -1;
        FBulge = 0;
        double x = 0;
        bool haveX = false;
        while (ReadDXFPair()) {
            if (FCode == 93 && count < 0) {
                count = Integer();
            } else if (FCode == 10) {
                x = ConvX(Number());
                haveX = true;
            } else if (FCode == 20 && haveX) {
                const double y = ConvY(Number());
                // As with polylines, the bulge read after the previous vertex bends the side to
                // this one.
                if (FBulge != 0 && !FPoints.empty()) AddBulgeArc(FPoints, FBulge, FPoints.back().X, FPoints.back().Y, x, y);
                FBulge = 0;
                FPoints.push_back({x, y});
                haveX = false;
            } else if (FCode == 42) {
                FBulge = Number();
            } else if (FCode == 97 || FCode == 75 || FCode == 0) {
                break;
            }
        }
        // the closing arc now, so that no later point of the entity takes the bulge
        if (FBulge != 0 && FFeatureType == TFeatureType::ftArea && FPoints.size() >= 2)
            AddBulgeArc(FPoints, FBulge, FPoints.back().X, FPoints.back().Y, FPoints.front().X, FPoints.front().Y);
        FBulge = 0;
        return;
    }
    // Two fixed pairs open a list of edges, the count and the type of the first edge. A path that
    // has something else there is given up.
    if (!ReadDXFPair() || FCode != 93) return;
    if (!ReadDXFPair() || FCode != 72) return;
    FEdgeType = Integer();
    while (FEdgeType > 0 && !FEndOfData) ReadHatchEdge();
}

// Reads one edge up to the pair that gives the next edge's type. That pair is consumed here, so
// the type is handed on through FNextEdgeType, and the edge's points are added once its values are
// complete.
void TDXFReader::ReadHatchEdge() {
    // Stays 0 unless another edge follows, which ends the loop in ReadHatchPath.
    FNextEdgeType = 0;
    FECcw = false;
    while (ReadDXFPair()) {
        if (FCode == 72) {
            FNextEdgeType = Integer();
            break;
        }
        if (FCode == 75 || FCode == 97) break;
        switch (FCode) {
        // Values are kept as read, because the edge type decides whether a pair is a place, to be
        // moved, or a direction, to be scaled alone.
        case 10: FEX = Number(); break;
        case 20: FEY = Number(); break;
        case 11: FEX2 = Number(); break;
        case 21: FEY2 = Number(); break;
        case 40: FERadius = Number(); break;
        case 50: FEStart = Number(); break;
        case 51: FEEnd = Number(); break;
        case 73: FECcw = Integer() == 1; break;
        default: break;
        }
    }
    switch (FEdgeType) {
    case 1:
        FPoints.push_back({ConvX(FEX), ConvY(FEY)});
        FPoints.push_back({ConvX(FEX2), ConvY(FEY2)});
        break;
    case 2: AddArcPoints(ConvX(FEX), ConvY(FEY), FERadius * FUnit, FEStart, FEEnd, FECcw); break;
    case 3: {
        // the second point is the major axis end relative to the centre, 40 the axis ratio; the
        // minor axis is the major turned a quarter counter-clockwise in the hatch's own system
        const double mx = FEX2 * FUnit, my = FEY2 * FUnit;
        AddEllipsePoints(ConvX(FEX), ConvY(FEY), mx, my, -(FERadius * my), FERadius * mx, FEStart, FEEnd, FECcw);
        break;
    }
    case 4:
        // Shown once per reader, however many spline edges follow.
        if (!FSplineShown) {
            FSplineShown = true;
            ShowMessage("Splines not supported");
        }
        break;
    default: break;
    }
    FEdgeType = FNextEdgeType;
}

// Carries out the import. The stream is opened before the group is made, so an exception from
// opening it leaves no group behind. BeginUpdate is matched by one EndUpdate on either way out.
void TDXFReader::Run(TDrawTarget* DrawTarget) {
    FReader = std::make_unique<TTextReadStream>(FFileName);
    const std::string stem = std::filesystem::path(FFileName).stem().string();
    FImportGroup = FFeatures->NewGroup("(imported DXF) " + stem, false);
    FFeatures->BeginUpdate();
    try {
        // Identifiers for the whole drawing in one run: a row of the sequence table per entity
        // would be a third of the rows written.
        if (TTarvikSQLite* db = FImportGroup->ProjectDatabase(); db && db->InTransaction()) db->BeginUniqueIdRun();
        {
            TProgressTask task(FReader->GetSize(), "Importing " + FFileName + "...");
            ReadSections();
            // Writes the entity still at hand when the section was cut short by a cancel or by the
            // end of the data.
            FlushDXFEntity();
        }
        FFeatures->EndUpdate();
    } catch (...) {
        // nothing of a file that is not DXF after all stays in the project
        FEntity.reset();
        // The open entities go before the group, since they may belong to features it holds.
        FHeld.reset();
        FImportGroup->Delete();
        FImportGroup = nullptr;
        FFeatures->EndUpdate();
        throw;
    }
    Finish(DrawTarget);
}

void TDXFReader::Finish(TDrawTarget* DrawTarget) {
    if (!FLeftOut.empty()) {
        std::string list;
        for (const std::string& t : FLeftOut) list += "\n" + t;
        ShowMessage("The following entity types have not been imported:\n" + list);
    }
    int xo = FOpt.XOrientation, yo = FOpt.YOrientation;
    const bool switchXY = xo == 1 || xo == 3 || yo == 0 || yo == 2;
    // Even orientations lie along X, odd ones along Y, and 2 and 3 are reversed. After the swap
    // the reversals refer to the right axis: 3 and 0 become 0 and 3, which flips Y; 1 and 0 become
    // 0 and 1, an exchange without a flip.
    if (switchXY) std::swap(xo, yo);
    const bool flipX = xo == 2 || yo == 2, flipY = xo == 3 || yo == 3;
    // Comes before the indexes are built, because it changes the coordinates they are built from.
    if (flipX || flipY || switchXY)
        for (TGeoFeature* f : FImportGroup->AllGeoFeatures())
            if (!f->GetIsGroup()) f->FlipFeature(flipX, flipY, switchXY);
    TProject* project = FFeatures->Project();
    if (project->MapVersion() < 3.9999)
        for (TGeoFeature* f : FImportGroup->AllGeoFeatures()) f->CreateGridIndex();
    // The copies of the inserted blocks and the turned entities were saved as changes: they
    // are placed in the index now, packed, so that the drawing is ready to draw.
    TImportIndexLoad indexes(project);
    indexes.AddGroup(FImportGroup);
    indexes.Finish();
    // With an active view the drawing is shown there and zoomed to. Otherwise it joins the
    // project's first view without a zoom, and with no views it is just in the project.
    if (DrawTarget && DrawTarget->ActiveView()) {
        TDisplay* d = DrawTarget->ActiveView()->Displays()->New(FImportGroup);
        DrawTarget->ImportZoom(d->GetBoundsRect());
    } else if (project->Views() && project->Views()->Count() > 0) {
        project->Views()->GetItem(0)->Displays()->New(FImportGroup);
    }
}

// Lets the hook edit a copy of the kept options; if it returns false nothing is read or kept. The
// orientations and the unit are remembered for the next import, the coordinate constants are not.
void ImportDXF(TGeoFeatures* Features, const std::string& FileName, TDrawTarget* DrawTarget) {
    TDXFImportOptions options = KeptDXFOptions();
    if (DxfOptionsHook) {
        if (!DxfOptionsHook(options)) return;
        TDXFImportOptions& kept = KeptDXFOptions();
        kept.XOrientation = options.XOrientation;
        kept.YOrientation = options.YOrientation;
        kept.UnitIndex = options.UnitIndex;
    }
    TDXFReader reader(Features, FileName, options);
    reader.Run(DrawTarget);
}

}  // namespace tarvik
