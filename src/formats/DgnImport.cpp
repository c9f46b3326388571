/*
 * Reads a binary design file into memory and walks its elements in file order, turning the
 * drawable ones into entities of a new group, sorted by level, kind and colour. The order matters,
 * because the header sets scale, origin and 2D or 3D layout for what follows, and the colour table
 * colours styles made after it. A complex chain or shape keeps its entity open while the following
 * elements add their points to it. Entities are saved one by one, and the spatial index is loaded
 * in one go at the end. On an exception the whole group is deleted.
 */
#include "formats/DgnImport.h"

#include "core/ProgressTimer.h"
#include "crs/CustomProjection.h"
#include "crs/Units.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/CadFormats.h"
#include "formats/ImportTransaction.h"
#include "geometry/Quaternions.h"
#include "geometry/SymbolCoordList.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

namespace tarvik {

namespace {

constexpr double DgnPi = std::numbers::pi;

// An element ends before a value it claims to hold.
struct TElementOverrun {};

// An element places a point where the spatial index cannot hold it.
struct TPointOutside {
    double X, Y;
};

// The element types read, as a message names them.
const char* DgnElementName(int Type) {
    switch (Type) {
    case 3: return "a line";
    case 4: return "a line string";
    case 6: return "a shape";
    case 11: return "a curve";
    case 12: return "a complex chain";
    case 14: return "a complex shape";
    case 15: return "an ellipse";
    case 16: return "an arc";
    case 17: return "a text";
    default: return "an element";
    }
}

// The types that make an entity. ReadElement also takes their fill and colour from the words at
// byte 32.
bool DgnCarriesDisplayHeader(int Type) {
    switch (Type) {
    case 3: case 4: case 6: case 11: case 12: case 14: case 15: case 16: case 17: return true;
    default: return false;
    }
}

// The types that open and close a part of their own when they stand alone. A complex header is not
// among them: it opens the part and its components fill it.
bool IsDgnLineType(int Type) {
    switch (Type) {
    case 3: case 4: case 6: case 11: case 15: case 16: return true;
    default: return false;
    }
}

}  // namespace

// Converts a VAX D floating value to an IEEE double. Its 16-bit words stand most significant
// first, each with its low byte first. The bytes 80 40 followed by six zeros give hi 0x40800000,
// exponent 129, hence 1023 and the value 1.0.
double VaxToIEEEDouble(const uint8_t* b) {
    uint32_t hi = uint32_t(b[2]) | uint32_t(b[3]) << 8 | uint32_t(b[0]) << 16 | uint32_t(b[1]) << 24;
    uint32_t lo = uint32_t(b[6]) | uint32_t(b[7]) << 8 | uint32_t(b[4]) << 16 | uint32_t(b[5]) << 24;
    const uint32_t sign = hi & 0x80000000u;
    uint32_t exponent = (hi >> 23) & 0xFF;
    // An exponent of 0 is kept, so eight zero bytes read as 0.0 and not as a tiny power of two.
    if (exponent != 0) exponent = exponent - 129 + 1023;
    const uint32_t dropped = lo & 7;
    lo = ((lo >> 3) & 0x1FFFFFFF) | (hi << 29);
    // The fraction has three bits more than a double holds. When one of them was set, the lowest
    // kept bit is set to mark the value as inexact.
    if (dropped != 0) lo |= 1;
    hi = ((hi >> 3) & 0xFFFFF) | (exponent << 20) | sign;
    const uint64_t bits = uint64_t(hi) << 32 | lo;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Each read tests the element's end first and throws TElementOverrun, which Run catches; a short
// element thus never reads into the next one.
uint8_t TDGNReader::TElement::Byte() {
    if (!Has(1)) throw TElementOverrun{};
    return Data[Pos++];
}

uint16_t TDGNReader::TElement::Word() {
    if (!Has(2)) throw TElementOverrun{};
    const uint16_t w = uint16_t(Data[Pos] | Data[Pos + 1] << 8);
    Pos += 2;
    return w;
}

// The high word comes first though each word has its low byte first: the bytes 01 00 02 00 give
// 0x00010002, or 65538.
int32_t TDGNReader::TElement::Long() {
    const uint32_t high = Word();
    const uint32_t low = Word();
    return static_cast<int32_t>(high << 16 | low);
}

double TDGNReader::TElement::Double() {
    if (!Has(8)) throw TElementOverrun{};
    const double d = VaxToIEEEDouble(Data + Pos);
    Pos += 8;
    return d;
}

// Colours are black until a colour table has been read.
TDGNReader::TDGNReader(TProject* Project, const std::string& FileName) : FProject(Project), FFileName(FileName) {
    for (TColor& c : FTable) c = clBlack;
}

TDGNReader::~TDGNReader() = default;

// Colour 0 takes entry 1, and colours 254 and 255 both take entry 255.
TColor TDGNReader::TableColour(int Index) const {
    // the table's entries start one place on; the last index keeps to the last entry
    return FTable[std::clamp(Index + 1, 0, 255)];
}

// Finds or makes the class for an element, using the FColour and FSolid that ReadElement has just
// set. A filled shape (type 6) of colour 3 on level 5 goes to the class "Areas (C3S)" in the group
// "5".
TGeoFeature* TDGNReader::ClassFor(int Type, int Level) {
    const std::string levelName = IntToStr(Level);
    TGeoFeatures* levels = FImportGroup->ChildFeatures();
    TGeoFeature* levelGroup = levels->GetByName(levelName, false);
    if (!levelGroup) levelGroup = levels->NewGroup(levelName, false);
    std::string kind = "Lines";
    TFeatureType ft = TFeatureType::ftLines;
    if (Type == 6 || Type == 14 || Type == 15) {
        kind = "Areas";
        ft = TFeatureType::ftArea;
    } else if (Type == 17) {
        kind = "Text";
        ft = TFeatureType::ftText;
    }
    // The fill bit counts for areas alone, so lines and texts with it set share the class of those
    // without.
    const bool solid = FSolid && ft == TFeatureType::ftArea;
    const std::string styleName = "C" + IntToStr(FColour) + (solid ? "S" : "");
    const std::string name = kind + " (" + styleName + ")";
    TGeoFeature* cls = levelGroup->ChildFeatures()->GetByName(name, false);
    if (cls) return cls;
    cls = levelGroup->ChildFeatures()->New(name, ft, false, nullptr);
    TNewStyles* styles = FProject->NewStyles();
    TNewStyle* style = styles->GetByName(styleName);
    // The style is shared by name across levels and kinds, and one already in the project is used
    // as it is. A colour table read later does not recolour a style made here.
    if (!style) {
        style = styles->New(styleName);
        const TColor colour = TableColour(FColour);
        style->Pen()->SetOutlineColor(colour);
        style->Font()->SetColor(colour);
        style->Font()->SetHeight(6);
        style->Font()->SetUnitsName("projection");
        if (solid) style->Fill()->SetFillColor(colour);
    }
    cls->SetDefaultStyle(style);
    return cls;
}

// Throws before the point reaches the entity, and Run turns it into a message naming the element.
// Without a stored class there is no layer and no limit.
void TDGNReader::CheckPoint(double X, double Y) const {
    if (FLayer && !FLayer->Holds(X, Y)) throw TPointOutside{X, Y};
}

void TDGNReader::AddPoint(double X, double Y) {
    if (!FEntity) return;
    CheckPoint(X, Y);
    FEntity->PointList()->PutXY(X, Y, 0);
}

void TDGNReader::ReadVertices(TElement& E, std::vector<double>& xs, std::vector<double>& ys) {
    const int n = E.Word();
    const size_t each = F3D ? 12 : 8;
    // a count the element cannot hold is cut to what it holds
    const size_t fits = (E.Size - E.Pos) / each;
    // In 2D a vertex takes 8 bytes: a count of 10 with 40 bytes left gives 5 vertices.
    const size_t count = std::min<size_t>(static_cast<size_t>(n), fits);
    for (size_t i = 0; i < count; ++i) {
        xs.push_back(E.Long() * FScale - FOriginX);
        ys.push_back(E.Long() * FScale - FOriginY);
        // The height is not kept but must be read, or the next x would start at it.
        if (F3D) E.Long();
    }
}

// Draws a smooth curve through the vertices by Akima's method. The first two and last two vertices
// only shape the tangents, so the curve runs from x[2] to x[n - 3], and fewer than six vertices
// give no points.
void TDGNReader::ReadCurve(TElement& E) {
    std::vector<double> x, y;
    ReadVertices(E, x, y);
    const int n = static_cast<int>(x.size());
    if (n < 6) return;
    std::vector<double> dx(n, 0), dy(n, 0), tx(n, 0), ty(n, 0);
    for (int i = 1; i < n; ++i) {
        const double ex = x[i] - x[i - 1], ey = y[i] - y[i - 1], l = std::hypot(ex, ey);
        // Vertices that nearly coincide have no direction; theirs stays 0 and the division is
        // avoided.
        if (l > 0.0001) {
            dx[i] = ex / l;
            dy[i] = ey / l;
        }
        if (i >= 4) {
            // The tangent at vertex i - 2 is a mean of the directions before and after it. Each is
            // weighted by how much the direction turns on the other side, so the curve leans to
            // the straighter side.
            const double w1 = std::hypot(dx[i] - dx[i - 1], dy[i] - dy[i - 1]);
            const double w2 = std::hypot(dx[i - 2] - dx[i - 3], dy[i - 2] - dy[i - 3]);
            if (w1 + w2 > 0.0001) {
                tx[i - 2] = (w1 * dx[i - 2] + w2 * dx[i - 1]) / (w1 + w2);
                ty[i - 2] = (w1 * dy[i - 2] + w2 * dy[i - 1]) / (w1 + w2);
            } else {
                tx[i - 2] = (dx[i] + dx[i - 1]) / 2;
                ty[i - 2] = (dy[i] + dy[i - 1]) / 2;
            }
        }
        // The piece from a to b needs the tangents at both ends; that of a came from the previous
        // round and that of b was set just above.
        if (i >= 5) {
            const int a = i - 3, b = i - 2;
            AddPoint(x[a], y[a]);
            const double ddx = x[b] - x[a], ddy = y[b] - y[a], L = std::hypot(ddx, ddy);
            if (L > 0.0001) {
                // The coefficients of a cubic in the distance s that starts at a and ends at b,
                // with the tangents of both.
                const double c2x = (3 * ddx / L - 2 * tx[a] - tx[b]) / L, c2y = (3 * ddy / L - 2 * ty[a] - ty[b]) / L;
                const double c3x = (tx[a] + tx[b] - 2 * ddx / L) / (L * L);
                const double c3y = (ty[a] + ty[b] - 2 * ddy / L) / (L * L);
                for (int k = 1; k <= 8; ++k) {
                    const double s = k * L / 10;
                    const double px = x[a] + tx[a] * s + c2x * s * s + c3x * s * s * s;
                    const double py = y[a] + ty[a] * s + c2y * s * s + c3y * s * s * s;
                    if (std::isfinite(px) && std::isfinite(py)) AddPoint(px, py);
                }
            }
        }
    }
    // Each piece adds its start but not its end, so the last one is added here.
    AddPoint(x[n - 3], y[n - 3]);
}

// Reads an arc, or an ellipse as a full turn, and adds it as 61 points. The values must be read in
// the order of the file, since each read moves the position.
void TDGNReader::ReadArc(int Type, TElement& E) {
    double start = 0, sweep = 360;
    if (Type == 16) {
        start = E.Long() / 360000.0;
        const uint32_t raw = static_cast<uint32_t>(E.Long());
        // The top bit is the direction and the rest the size in 1/360000 degree: 32400000 is 90
        // degrees, and with the top bit set -90. A sweep of 0 means the full turn.
        sweep = (raw & 0x7FFFFFFF) / 360000.0;
        if (raw & 0x80000000u) sweep = -sweep;
        if (sweep == 0) sweep = 360;
    }
    // The axes are lengths, so they are scaled but not moved by the origin, unlike the centre
    // below.
    const double a = E.Double() * FScale, b = E.Double() * FScale;
    double q[4] = {1, 0, 0, 0};
    double rotation = 0;
    if (F3D) {
        // In 3D the rotation is a quaternion whose parts are stored as fractions of the largest
        // 32-bit integer.
        for (double& v : q) v = E.Long() / 2147483647.0;
    } else {
        rotation = E.Long() / 360000.0 * DgnPi / 180;
    }
    const double ox = E.Double() * FScale - FOriginX, oy = E.Double() * FScale - FOriginY;
    const int n = 60;
    const double step = sweep / n;
    for (int k = 0; k <= n; ++k) {
        // The last angle is computed directly, so rounding in the step cannot move the end of the
        // arc.
        const double deg = k == n ? start + sweep : start + k * step;
        const double t = deg * DgnPi / 180, c = std::cos(t), s = std::sin(t);
        // The radius of the ellipse in direction t from its centre. With a = 2 and b = 1 it is 2
        // at 0 degrees and 1 at 90. When the root's divisor is 0 the radius is 0.
        const double den = b * b * c * c + a * a * s * s;
        const double r = den > 0 ? std::sqrt(a * a * b * b / den) : 0;
        double px = r * c, py = r * s, pz = 0;
        if (F3D) {
            RotatePointByQuaternion(px, py, pz, q);
        } else {
            // rx holds the new x until y is done, because y needs the unrotated px.
            const double rx = px * std::cos(rotation) - py * std::sin(rotation);
            py = px * std::sin(rotation) + py * std::cos(rotation);
            px = rx;
        }
        AddPoint(px + ox, py + oy);
    }
}

void TDGNReader::ReadText(TElement& E) {
    E.Byte();  // font
    E.Byte();  // justification
    E.Long();  // length multiplier
    E.Long();  // height multiplier
    double angle = 0, x = 0, y = 0;
    if (F3D) {
        double q[4];
        for (double& v : q) v = E.Long() / 2147483647.0;
        double ux = 1, uy = 0, uz = 0;
        RotatePointByQuaternion(ux, uy, uz, q);
        // The text's direction is where the rotation takes the x axis, seen from above. Both
        // branches store 360 minus the angle, so 90 becomes 270.
        angle = 360 - std::atan2(uy, ux) * 180 / DgnPi;
        // Position values stay in file units here and are scaled together for 2D and 3D after the
        // text is read.
        x = E.Long();
        y = E.Long();
        E.Long();
    } else {
        angle = 360 - E.Long() / 360000.0;
        x = E.Long();
        y = E.Long();
    }
    const int count = E.Byte();
    E.Byte();
    std::string text;
    // the count cannot reach past the element
    for (int i = 0; i < count && E.Has(1); ++i) {
        // 8-bit characters as the code points of the same number
        const unsigned char c = E.Byte();
        // The result is UTF-8: byte 0xE9 becomes C3 A9.
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    if (!FEntity) return;
    const double px = x * FScale - FOriginX, py = y * FScale - FOriginY;
    CheckPoint(px, py);
    if (auto* list = dynamic_cast<TTextCoordList*>(FEntity->PointList())) {
        list->PutTextXY(px, py, angle, text);
    } else {
        // a class of the project database keeps a text as a labelled point
        FEntity->PointList()->PutXY(px, py, 0);
        FEntity->SetOrientation(angle);
        FEntity->SetLabelStr(text);
    }
}

void TDGNReader::ReadHeader(TElement& E) {
    // Byte 1214 is the last one read below without a further test; the origin lies beyond it and
    // has its own.
    if (E.Size < 1215) return;
    auto long32 = [&](size_t at) {
        E.Pos = at;
        return E.Long();
    };
    const int32_t subPerMaster = long32(1112);
    const int32_t uorPerSub = long32(1116);
    // The scale turns units of resolution into master units: 1000 subunits of 10 units each give
    // 1/10000. A zero in either leaves the coordinates unscaled.
    FScale = subPerMaster != 0 && uorPerSub != 0 ? 1.0 / (double(uorPerSub) * double(subPerMaster)) : 1.0;
    std::string master;
    for (size_t i = 1120; i < 1122 && E.Data[i] != 0; ++i) master += static_cast<char>(E.Data[i]);
    // Sets the layout for all later elements: with F3D wrong, their vertices, arcs and texts would
    // be read at wrong offsets.
    F3D = (E.Data[1214] & 0x40) != 0;
    // the global origin, in units of resolution; a design file may place its zero far off
    // the middle of the integer range
    double originX = 0, originY = 0;
    if (E.Size >= 1256) {
        originX = VaxToIEEEDouble(E.Data + 1240);
        originY = VaxToIEEEDouble(E.Data + 1248);
    }
    // The origin is kept in scaled units, so this must run again whenever FScale changes. A value
    // that is not finite counts as 0.
    auto setOrigin = [&] {
        FOriginX = std::isfinite(originX) ? originX * FScale : 0;
        FOriginY = std::isfinite(originY) ? originY * FScale : 0;
    };
    setOrigin();
    TCustomProjection* projection = FProject->Projection();
    TUnit* unit = master.empty() ? nullptr : GlobalUnits().GetByAbbrev({utReal}, master);
    // Without a projection or a known unit name, coordinates stay in the file's master units.
    if (!projection || !unit) return;
    TUnit* current = projection->Units();
    if (current == unit) return;
    // (the origin follows the scale below)
    if (FProject->GeoFeatures()->IsEmpty() || !current || current->Factor == 0) {
        projection->SetUnits(unit);
    } else {
        // the project keeps its units: the design's coordinates are converted into them
        FScale *= static_cast<double>(unit->Factor / current->Factor);
        setOrigin();
    }
}

void TDGNReader::ReadColourTable(TElement& E) {
    E.Pos = 36 + 2;
    // 256 entries of three bytes; a shorter table is ignored as a whole and the colours stay as
    // they were.
    if (!E.Has(768)) return;
    for (int i = 0; i < 256; ++i) {
        const uint8_t r = E.Data[E.Pos + 3 * i], g = E.Data[E.Pos + 3 * i + 1], b = E.Data[E.Pos + 3 * i + 2];
        // White is stored as black.
        FTable[i] = (r == 255 && g == 255 && b == 255) ? clBlack : RGB(r, g, b);
    }
}

// Reads one element into the open entity, or first makes one for it. While components of a complex
// element are due, FEntity is already set, so they join it whatever their own level and colour.
// Run saves the entity once FComponents is 0.
void TDGNReader::ReadElement(int Type, int Level, TElement& E) {
    if (DgnCarriesDisplayHeader(Type)) {
        // The two words end at byte 36, where the values of the type begin.
        E.Pos = 32;
        const uint16_t properties = E.Word();
        const uint16_t symbology = E.Word();
        // Bit 11 is the fill, and the high byte of the next word the colour: 0x0305 is colour 3.
        FSolid = (properties >> 11) & 1;
        FColour = (symbology >> 8) & 0xFF;
    }
    const bool makes = DgnCarriesDisplayHeader(Type);
    if (!FEntity) {
        FComponents = 0;
        if (makes) {
            TGeoFeature* cls = ClassFor(Type, Level);
            FEntity.reset(cls->CreateEntity(std::string()));
            FLayer = cls->TarvikClass() ? &cls->TarvikClass()->Layer() : nullptr;
        }
    }
    const bool lineType = IsDgnLineType(Type);
    // Inside a complex element the part is already open; another BeginPart would split the
    // outline.
    if (lineType && FComponents == 0 && FEntity) FEntity->PointList()->BeginPart();
    switch (Type) {
    case 3: {
        for (int k = 0; k < 2; ++k) {
            const double x = E.Long() * FScale - FOriginX, y = E.Long() * FScale - FOriginY;
            if (F3D) E.Long();
            AddPoint(x, y);
        }
        break;
    }
    case 4:
    case 6: {
        std::vector<double> x, y;
        ReadVertices(E, x, y);
        for (size_t i = 0; i < x.size(); ++i) AddPoint(x[i], y[i]);
        break;
    }
    case 11: ReadCurve(E); break;
    case 12:
    case 14:
        E.Word();
        // The count of elements that follow as components; while it is above 0 Run keeps the
        // entity open.
        FComponents = E.Word();
        if (FEntity) FEntity->PointList()->BeginPart();
        break;
    case 15:
    case 16: ReadArc(Type, E); break;
    case 17: ReadText(E); break;
    case 5:
        if (Level == 1) ReadColourTable(E);
        break;
    case 9: ReadHeader(E); break;
    case 1: case 2: case 7: case 8: case 10: case 21: case 34: case 35: case 66: break;
    default:
        // A type not handled here still uses up its place among the components, or the entity
        // would wait for one too many.
        if (FComponents > 0) --FComponents;
        break;
    }
    if (lineType) {
        // With three line components the count goes 2, 1, 0, and the part is closed at 0. A line
        // type standing alone closes its part at once.
        if (FComponents > 0) {
            --FComponents;
            if (FComponents == 0 && FEntity) FEntity->PointList()->EndPart();
        } else if (FEntity) {
            FEntity->PointList()->EndPart();
        }
    }
}

// Loads the file, walks the elements and saves what they make. An abort by the user or a broken
// end of the file just ends the walk, and what was read stays; an exception removes the group.
void TDGNReader::Run() {
    {
        // The block closes the file once it is in memory.
        TFileStream file(FFileName, fmOpenRead | fmShareDenyWrite);
        FData.resize(static_cast<size_t>(file.GetSize()));
        if (!FData.empty() && file.Read(FData.data(), static_cast<int64_t>(FData.size())) != int64_t(FData.size()))
            throw EReadError("Stream read error");
    }
    TGeoFeatures* features = FProject->GeoFeatures();
    const std::string stem = std::filesystem::path(FFileName).stem().string();
    FImportGroup = features->NewGroup("(imported DGN) " + stem, false);
    // Both ways out below call EndUpdate once to match this.
    features->BeginUpdate();
    try {
        TProgressTask task(static_cast<int64_t>(FData.size()), "Importing " + FFileName + "...");
        const size_t size = FData.size();
        size_t pos = 0;
        // the elements counted from 1, deleted ones too, as the file holds them
        int64_t element = 0;
        while (pos < size && pos + 4 < size && !ProgressTimer().Escape()) {
            const uint16_t w0 = uint16_t(FData[pos] | FData[pos + 1] << 8);
            const uint16_t w1 = uint16_t(FData[pos + 2] | FData[pos + 3] << 8);
            // For w0 = 0x0302 the level is 2 and the type 3; the top bit marks a deleted element.
            const int level = w0 & 0x3F, type = (w0 >> 8) & 0x7F;
            const bool deleted = (w0 >> 15) & 1;
            // The second word counts the 16-bit words after the first four bytes: 26 gives an
            // element of 56 bytes.
            const size_t next = pos + 4 + 2 * size_t(w1);
            if (type == 127 && !deleted) break;
            // an element running past the end of the file ends the import
            if (next > size) break;
            ++element;
            if (!deleted) {
                // The element points into FData, which must not be resized during the walk.
                // Reading starts at 4, after the two words.
                TElement e{FData.data() + pos, next - pos, 4};
                try {
                    ReadElement(type, level, e);
                } catch (const TElementOverrun&) {
                    // an element shorter than its values claim: what it held is kept
                    FComponents = 0;
                } catch (const TPointOutside& p) {
                    throw Exception(Format("Cannot import %s: element %d (%s, at byte %d) has the point (%g, %g), "
                                           "outside the range of the spatial index",
                                           FFileName, element, DgnElementName(type), int64_t(pos), p.X, p.Y));
                }
                // Simple elements are saved right away, a complex one after its last component.
                if (FEntity && FComponents == 0) {
                    FEntity->Save(true, true, true, true);
                    FEntity->Index();
                    FEntity.reset();
                    // The layer belongs to the class of the entity just saved; the next entity
                    // sets its own.
                    FLayer = nullptr;
                }
            }
            pos = next;
            // The progress step takes 32 bits, so larger positions are held at the maximum.
            ProgressTimer().StepTo(static_cast<int32_t>(std::min<size_t>(pos, INT32_MAX)));
        }
        // A complex element whose components did not all come before the walk ended is saved with
        // those it has.
        if (FEntity) {
            FEntity->Save(true, true, true, true);
            FEntity->Index();
            FEntity.reset();
        }
        // The elements were saved as changes: one packed load places them all in the index.
        TImportIndexLoad indexes(FProject);
        indexes.AddGroup(FImportGroup);
        // Still inside the try, so a failing index load also removes the group.
        indexes.Finish();
    } catch (...) {
        // nothing of a refused design file stays in the project
        FEntity.reset();
        // The open entity was released first, since its class goes with the group.
        FImportGroup->Delete();
        FImportGroup = nullptr;
        features->EndUpdate();
        throw;
    }
    features->EndUpdate();
}

// Each import gets its own reader, so scale, origin and colours of one file do not reach the next.
void ImportDGN(TProject* Project, const std::string& FileName) {
    TDGNReader reader(Project, FileName);
    reader.Run();
}

}  // namespace tarvik
