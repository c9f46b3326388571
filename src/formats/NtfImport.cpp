/*
 * Reads an NTF file into feature classes of a project, with attribute values going to a table per
 * class. ImportNTF() runs a TNtfReader inside a transaction, and Run() joins physical lines into a
 * record and acts on its two-digit type. Object records set the current class and id; the
 * geometry, chain and attribute records after them work on that shared state, so the order of
 * records matters. Chains refer to links already read and complex polygons to polygons already
 * chained. Polygons built from chains are held back and saved at the end, unless a complex polygon
 * has absorbed them.
 */
#include "formats/NtfImport.h"

#include "core/ProgressTimer.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "formats/CoordinateText.h"
#include "formats/ExchangeText.h"
#include "formats/ImportTableRows.h"
#include "formats/ImportTransaction.h"
#include "geometry/PointList.h"
#include "geometry/SymbolCoordList.h"
#include "project/Project.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace tarvik {

namespace {

// One described attribute: its value type names the field.
struct TNtfAttribute {
    std::string ValType;
    char Kind = 'A';  // A string, I integer, R float
    // Number of characters the value takes in an attribute record, and also the width given to the
    // table field; AttributeDescription() keeps it between 1 and 250.
    int Width = 1;
    // Digits after the implied decimal point: Attributes() divides the whole number of an 'R'
    // value by 10 to this power.
    int Decimals = 0;
    std::string Label;
};

using TNtfRing = std::vector<TDPoint>;

// Holds the state of one import. Run() may throw at a bad record and leave classes behind, which
// Undo() then removes; Made() lists the new classes for the index load and the caller.
class TNtfReader {
public:
    TNtfReader(TProject* Project, const std::string& FileName, INTFImportPrompts* Prompts)
        : FProject(Project), FLines(FileName), FPrompts(Prompts) {}
    void Run();
    void Undo();
    const std::vector<TGeoFeature*>& Made() const { return FMade; }

private:
    bool NextRecord();
    std::string_view Field(size_t First, size_t Last) const;
    std::string_view From(size_t First) const;
    int64_t Int(size_t First, size_t Last) const;
    std::string Id(std::string_view Text) const;
    [[noreturn]] void Error(const std::string& Text) const { throw EExchangeRead(Text); }
    TGeoFeature* NewClass(const std::string& Name, TFeatureType Type);
    TGeoFeature* Polygons();
    TGeoFeature* Links();
    void MakeSymbolClass();
    void Geometry();
    void Chain();
    void Complex();
    void Attributes();
    void AttributeDescription();
    TDPoint Coordinate(size_t& Pos);
    void SavePolygon(const std::string& Key, const std::vector<std::pair<TNtfRing, bool>>& Rings);

    TProject* FProject;
    TExchangeLines FLines;
    INTFImportPrompts* FPrompts;
    std::string FRecord;
    std::string FLine;
    int FType = -1;
    // Characters per X or Y. This and the scale and origin below are defaults until a type 7
    // record replaces them, so that record has to come before the geometry it describes.
    int FCoordWidth = 10;
    double FScale = 0.001;
    double FOriginX = 0, FOriginY = 0;
    // Class for each feature code of the type 5 records; object records look their code up here.
    std::map<std::string, TGeoFeature*> FCodes;
    // Classes made by NewClass(), in order of making.
    std::vector<TGeoFeature*> FMade;
    TGeoFeature* FCurrent = nullptr;
    TGeoFeature* FPolygons = nullptr;
    TGeoFeature* FLinks = nullptr;
    std::string FCurrentId;
    std::string FLabel;
    double FOrientation = 0;
    // Points of the objects in the Links class by id, already scaled and shifted; Chain()
    // assembles its rings from them.
    std::map<std::string, TNtfRing> FLinkPoints;
    // polygons built from chains wait here: a complex polygon may still take them in
    std::map<std::string, std::vector<TNtfRing>> FPolygonRings;
    // Ids of FPolygonRings in the order they first came up, because the map sorts its keys as
    // text. The two must change together, as Run() saves by walking this list.
    std::vector<std::string> FPolygonOrder;
    // Polygons named by the last type 34 record, waiting for the attribute record that gives each
    // of them a row.
    std::vector<std::string> FPending;
    std::vector<TNtfAttribute> FDescriptions;
    struct TClassTable {
        TMapTable* Table = nullptr;
        std::unique_ptr<TImportTableRows> Rows;
    };
    // Keyed by class name. An entry without Rows means no table was obtained for the class, and it
    // stays here so that the prompt is not repeated.
    std::map<std::string, TClassTable> FTables;
    // Database of the table made last, passed to the next prompt.
    std::string FDatabaseName;
};

// Collects one logical record in FRecord. A blank line also ends a record, and an empty record
// falls through Run() as type -1. At the end of the file, a record without its closing "0%" is
// still returned.
bool TNtfReader::NextRecord() {
    FRecord.clear();
    bool any = false;
    while (FLines.Next(FLine)) {
        const std::string_view t = ExchangeTrim(FLine);
        if (t.empty()) return true;
        const bool last = t.size() >= 2 && t.substr(t.size() - 2) == "0%";
        // The first line keeps its leading two characters, the record type, and loses the two end
        // marks; continuation lines lose two characters at both ends. "15AB1%" followed by
        // "00CD0%" gives "15ABCD".
        if (!any) FRecord += t.size() >= 2 ? t.substr(0, t.size() - 2) : std::string_view();
        else if (t.size() > 4) FRecord += t.substr(2, t.size() - 4);
        any = true;
        if (last) return true;
    }
    return any;
}

// Columns count from 1 and Last is included: Field(3, 6) of "05ABCDE" is "ABCD". A short record
// gives a shorter or empty view, which callers use to detect truncation. The view points into
// FRecord and is invalid after the next NextRecord().
std::string_view TNtfReader::Field(size_t First, size_t Last) const {
    if (FRecord.size() < First) return {};
    return std::string_view(FRecord).substr(First - 1, std::min(Last, FRecord.size()) - (First - 1));
}

std::string_view TNtfReader::From(size_t First) const {
    return FRecord.size() < First ? std::string_view() : std::string_view(FRecord).substr(First - 1);
}

// Blank or unreadable columns count as 0, so callers treat 0 as "not given".
int64_t TNtfReader::Int(size_t First, size_t Last) const { return ExchangeInteger(Field(First, Last)).value_or(0); }

// Passing ids through a number drops leading zeros, so "000123" and "123" are the same map key and
// entity id wherever they are written. Text that is no number becomes "0".
std::string TNtfReader::Id(std::string_view Text) const { return std::to_string(ExchangeInteger(Text).value_or(0)); }

TGeoFeature* TNtfReader::NewClass(const std::string& Name, TFeatureType Type) {
    TGeoFeature* f = FProject->GeoFeatures()->New(Name, Type, false, nullptr);
    FMade.push_back(f);
    return f;
}

// A "Polygons" class already in the project is reused and stays out of FMade, so Undo() does not
// delete it.
TGeoFeature* TNtfReader::Polygons() {
    if (!FPolygons) FPolygons = FProject->GeoFeatures()->GetByName("Polygons", false);
    if (!FPolygons) FPolygons = NewClass("Polygons", TFeatureType::ftArea);
    return FPolygons;
}

TGeoFeature* TNtfReader::Links() {
    if (!FLinks) FLinks = NewClass("Links", TFeatureType::ftLines);
    return FLinks;
}

// The type may change only while the class has no entities; a class already in use keeps its type.
void TNtfReader::MakeSymbolClass() {
    if (FCurrent && FCurrent->GetFeatureType() != TFeatureType::ftSymbol && FCurrent->IsEmpty())
        FCurrent->SetFeatureType(TFeatureType::ftSymbol);
}

// Reads X, then Y, then steps over one qualifier character, so Pos advances by twice the width
// plus one. With width 10, scale 0.001 and origin 0, "0000123456" becomes 123.456.
TDPoint TNtfReader::Coordinate(size_t& Pos) {
    const auto value = [&](double origin) {
        const std::string_view text = Field(Pos, Pos + size_t(FCoordWidth) - 1);
        if (text.size() < size_t(FCoordWidth)) FLines.Fail("geometry record ends inside a coordinate");
        Pos += size_t(FCoordWidth);
        return double(FLines.Integer(text, "coordinate")) * FScale + origin;
    };
    TDPoint p;
    p.X = value(FOriginX);
    p.Y = value(FOriginY);
    ++Pos;  // the qualifier
    return p;
}

// Makes one entity of the current class under the current id. Without a class or with a count
// below 1, the record is skipped.
void TNtfReader::Geometry() {
    const int64_t n = Int(10, 13);
    if (!FCurrent || n < 1) return;
    // The last qualifier may be missing, hence the - 1. Two coordinates of width 10 fill columns
    // 14 to 54, and 13 + 2 * 21 - 1 is 54.
    if (int64_t(FRecord.size()) < 13 + n * (2 * FCoordWidth + 1) - 1)
        FLines.Fail("geometry record shorter than its " + std::to_string(n) + " coordinates");
    std::unique_ptr<TEntity> e(FCurrent->CreateEntity(FCurrentId));
    TCoordList* list = e->PointList();
    // The kind of point list decides the path: symbol lists take an angle with each point and have
    // no parts, while other lists need their points between BeginPart() and EndPart().
    auto* symbols = dynamic_cast<TSymbolCoordList*>(list);
    TNtfRing points;
    if (!symbols) list->BeginPart();
    size_t pos = 14;
    for (int64_t i = 0; i < n; ++i) {
        const TDPoint p = Coordinate(pos);
        // Checked while the points are gathered, before Save(), so a refused point leaves nothing
        // of this object saved.
        if (!ClassHolds(*FCurrent, p.X, p.Y)) FLines.Fail(PointOutsideIndex(p.X, p.Y));
        points.push_back(p);
        if (symbols) symbols->PutSymbolXY(p.X, p.Y, FOrientation);
        else list->PutXY(p.X, p.Y, 0);
    }
    if (!symbols) list->EndPart();
    // a stored symbol keeps its first angle as the entity's orientation
    if (symbols) e->SetOrientation(FOrientation);
    e->SetLabelStr(FLabel);
    e->Save(true, true, true, true);
    e->Index();
    if (FCurrent == FLinks) FLinkPoints[FCurrentId] = points;
}

// Writes the rings as parts of one entity in the given order; the flag of a pair marks its ring as
// an island.
void TNtfReader::SavePolygon(const std::string& Key, const std::vector<std::pair<TNtfRing, bool>>& Rings) {
    std::unique_ptr<TEntity> e(Polygons()->CreateEntity(Key));
    TCoordList* list = e->PointList();
    for (const auto& [ring, island] : Rings) {
        list->BeginPart();
        for (const TDPoint& p : ring) list->PutXY(p.X, p.Y, 0);
        if (island) list->EndIsland();
        else list->EndPart();
    }
    e->Save(true, true, true, true);
    e->Index();
}

// Joins links into one ring of the polygon whose id is current, so the record setting that id must
// come first. Several chain records for one id add several rings.
void TNtfReader::Chain() {
    const int64_t n = Int(9, 12);
    Links();
    Polygons();
    TNtfRing ring;
    for (int64_t i = 0; i < n; ++i) {
        // Each part takes seven characters, six for the link id and one for the direction: part 0
        // fills columns 13 to 19, part 1 columns 20 to 26.
        const size_t at = 13 + size_t(i) * 7;
        const std::string_view idText = Field(at, at + 5);
        if (idText.size() < 6) FLines.Fail("chain record shorter than its " + std::to_string(n) + " parts");
        const std::string id = Id(idText);
        const auto found = FLinkPoints.find(id);
        if (found == FLinkPoints.end())
            Error("Error reading NTF on line " + std::to_string(FLines.LineNo()) + ": Geometry " + id + " not found");
        // Any direction other than "1" walks the link from its last point to its first, so that it
        // continues where the previous one stopped.
        const bool forward = Field(at + 6, at + 6) == "1";
        const auto add = [&ring](const TDPoint& p) {
            // neighbouring lines share their end point: it is taken once
            if (ring.empty() || ring.back().X != p.X || ring.back().Y != p.Y) ring.push_back(p);
        };
        if (forward)
            for (const TDPoint& p : found->second) add(p);
        else
            for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) add(*it);
    }
    if (!FPolygonRings.count(FCurrentId)) FPolygonOrder.push_back(FCurrentId);
    FPolygonRings[FCurrentId].push_back(ring);
}

// Builds one polygon from chained ones and makes it current, so that following attributes go to
// it. Parts are six characters of id and a sign.
void TNtfReader::Complex() {
    FCurrent = Polygons();
    const std::string key = Id(Field(3, 8));
    FCurrentId = key;
    const int64_t n = Int(9, 12);
    std::vector<std::pair<TNtfRing, bool>> rings;
    std::vector<std::string> used;
    for (int64_t i = 0; i < n; ++i) {
        const size_t at = 13 + size_t(i) * 7;
        const std::string_view idText = Field(at, at + 5);
        if (idText.size() < 6) FLines.Fail("complex polygon record shorter than its " + std::to_string(n) + " parts");
        const std::string id = Id(idText);
        const auto found = FPolygonRings.find(id);
        if (found == FPolygonRings.end())
            Error("Error reading NTF at line " + std::to_string(FLines.LineNo()) + ": polygon " + id + " not found");
        const std::string_view sign = Field(at + 6, at + 6);
        if (sign != "+" && sign != "-")
            Error("Error reading NTF at line " + std::to_string(FLines.LineNo()) + ": unexpected sign for polygon " + id);
        // The ring is copied because a "-" part is reversed as well as marked as an island, while
        // the stored ring must stay as it was until the loop ends.
        for (TNtfRing ring : found->second) {
            if (sign == "-") std::reverse(ring.begin(), ring.end());
            rings.emplace_back(ring, sign == "-");
        }
        used.push_back(id);
    }
    // Erased only after the loop, so a record may name the same polygon twice. Once gone from both
    // containers, these polygons are not saved again on their own by Run().
    for (const std::string& id : used) {
        FPolygonRings.erase(id);
        FPolygonOrder.erase(std::remove(FPolygonOrder.begin(), FPolygonOrder.end(), id), FPolygonOrder.end());
    }
    SavePolygon(key, rings);
}

// Format examples: "I6" is an integer of 6 characters, "R8,2" a number of 8 characters with 2
// implied decimals, "A*" text of up to 250. A blank format leaves text of width 1. The label ends
// at the first backslash.
void TNtfReader::AttributeDescription() {
    TNtfAttribute a;
    a.ValType = std::string(Field(3, 4));
    const std::string format(ExchangeTrim(Field(8, 12)));
    const std::string_view rest = From(13);
    a.Label = std::string(ExchangeTrim(rest.substr(0, rest.find('\\'))));
    if (!format.empty()) {
        a.Kind = format[0];
        const std::string spec = format.substr(1);
        if (a.Kind == 'A' && !spec.empty() && spec[0] == '*') {
            a.Width = 250;
        } else {
            const size_t comma = spec.find(',');
            a.Width = int(std::clamp<int64_t>(ExchangeInteger(spec.substr(0, comma)).value_or(1), 1, 250));
            if (comma != std::string::npos)
                a.Decimals = int(std::clamp<int64_t>(ExchangeInteger(spec.substr(comma + 1)).value_or(0), 0, 15));
        }
    }
    FDescriptions.push_back(a);
}

// Turns one attribute record into a row for the current object, or for each polygon in FPending.
// The table is set up at the first such record of a class.
void TNtfReader::Attributes() {
    if (Int(3, 8) < 1 || !FCurrent) return;
    const std::string className = FCurrent->GetName();
    auto found = FTables.find(className);
    if (found == FTables.end()) {
        TClassTable entry;
        if (FPrompts) {
            entry.Table = FPrompts->NTFTableDlg(className, FProject, FDatabaseName, std::string());
            if (entry.Table) FDatabaseName = entry.Table->DatabaseName();
        }
        if (TMapTable* t = entry.Table) {
            t->SetName("Attributes");
            t->SetIndexFieldNames("Id");
            t->SetLinkType(TLinkType::ltOneToMany);
            t->SetCollection(FCurrent->DetailTables());
            t->Fields()->Add("Id", TColumnType::ctInteger, 6);
            // Fields are fixed here from the descriptions read so far, so the type 40 records must
            // come before the first attribute record. Field order has to match the row built
            // below: Id first, then the descriptions in sequence.
            for (const TNtfAttribute& a : FDescriptions) {
                const TColumnType type = a.Kind == 'I' ? TColumnType::ctInteger
                                         : a.Kind == 'R' ? TColumnType::ctFloat
                                                         : TColumnType::ctText;
                TMapTableField* f = t->Fields()->Add(a.ValType, type, a.Width);
                f->SetDisplayLabel(a.Label);
            }
            entry.Rows = std::make_unique<TImportTableRows>(*t);
        }
        found = FTables.emplace(className, std::move(entry)).first;
    }
    TClassTable& table = found->second;
    if (!table.Rows) {
        // The record is spent even without a table; otherwise its polygons would be joined to
        // those of the next type 34 record.
        FPending.clear();
        return;
    }
    // the values, read once for every target
    std::vector<std::optional<std::string>> row(FDescriptions.size() + 1);
    size_t pos = 9;
    // The record is a run of two-character value types, each followed by its value, and ends where
    // only blanks remain. Attributes not mentioned keep an empty optional in the row.
    while (pos + 1 < FRecord.size() + 1 && !ExchangeTrim(From(pos)).empty()) {
        const std::string valType(Field(pos, pos + 1));
        const auto d = std::find_if(FDescriptions.begin(), FDescriptions.end(),
                                    [&](const TNtfAttribute& a) { return a.ValType == valType; });
        if (d == FDescriptions.end())
            Error("Error reading NTF on line " + std::to_string(FLines.LineNo()) + ": ValType \"" + valType +
                  "\" not found in attribute description table");
        pos += 2;
        const std::string_view raw = Field(pos, pos + size_t(d->Width) - 1);
        std::optional<std::string> value;
        // A numeric value is a whole number as the file writes it, or blank (no value).
        const auto whole = [&] {
            const std::string what = "value of the attribute " + (d->Label.empty() ? d->ValType : d->Label);
            return FLines.Integer(raw, what.c_str());
        };
        if (d->Kind == 'I') {
            if (!ExchangeTrim(raw).empty()) value = std::to_string(whole());
            pos += size_t(d->Width);
        } else if (d->Kind == 'R') {
            // With 2 decimals, "00012345" is 12345 / 100 and is stored as "123.450000".
            if (!ExchangeTrim(raw).empty()) value = std::to_string(double(whole()) / std::pow(10.0, d->Decimals));
            pos += size_t(d->Width);
        } else {
            // For "High St\" in a wider field the value has 7 characters and pos moves on by 8.
            const size_t slash = raw.find('\\');
            value = std::string(raw.substr(0, slash));
            // a value ended by a backslash continues after it, not after the full width
            pos += slash == std::string_view::npos ? size_t(d->Width) : slash + 1;
        }
        row[size_t(d - FDescriptions.begin()) + 1] = value;
    }
    const std::vector<std::string> targets = FPending.empty() ? std::vector<std::string>{FCurrentId} : FPending;
    for (const std::string& target : targets) {
        row[0] = target;
        table.Rows->Insert(row);
    }
    FPending.clear();
}

// When Escape() returns true, reading stops as it does at the end of the file, and the polygons
// gathered so far are still saved.
void TNtfReader::Run() {
    TProgressTask task(int64_t(FLines.Size()), "Opening " + FLines.ShortName() + "...");
    while (!ProgressTimer().Escape() && NextRecord()) {
        FType = int(ExchangeInteger(Field(1, 2)).value_or(-1));
        switch (FType) {
        case 5: {
            const std::string code(Field(3, 6));
            const std::string_view rest = From(37);
            const std::string name(ExchangeTrim(rest.substr(0, rest.find('\\'))));
            // The type stays open until an object record uses the code: types 11 and 15 make the
            // class one of symbols, type 23 one of lines. A class without a name is called by its
            // code.
            FCodes[code] = NewClass(name.empty() ? code : name, TFeatureType::ftUndetermined);
            break;
        }
        case 7: {
            const int64_t w = Int(15, 19);
            // Widths outside 1 to 20 fall back to 10. The multiplier is in thousandths: 10 gives a
            // scale of 0.01, and 0 is read as 1, giving 0.001.
            FCoordWidth = w > 0 && w <= 20 ? int(w) : 10;
            const int64_t m = Int(21, 30);
            FScale = double(m == 0 ? 1 : m) / 1000;
            // (a blank origin is none: 0)
            FOriginX = ExchangeTrim(Field(37, 46)).empty() ? 0 : FLines.Number(Field(37, 46), "X origin");
            FOriginY = ExchangeTrim(Field(47, 56)).empty() ? 0 : FLines.Number(Field(47, 56), "Y origin");
            break;
        }
        case 11: {
            FCurrentId = Id(Field(3, 8));
            const auto code = FCodes.find(std::string(Field(9, 12)));
            if (code != FCodes.end()) {
                FCurrent = code->second;
                MakeSymbolClass();
            }
            // Columns 13 and 14 hold the text length: 05 takes columns 15 to 19, and 0 gives an
            // empty label.
            FLabel = std::string(Field(15, 14 + size_t(std::max<int64_t>(0, Int(13, 14)))));
            break;
        }
        // One decimal is implied: 905 means 90.5.
        case 12: FOrientation = double(Int(11, 13)) / 10; break;
        case 14: Attributes(); break;
        case 15: {
            FCurrentId = Id(Field(3, 8));
            const auto code = FCodes.find(std::string(Field(17, 20)));
            if (code != FCodes.end()) {
                FCurrent = code->second;
                MakeSymbolClass();
            }
            break;
        }
        case 21: Geometry(); break;
        case 23: {
            FCurrentId = Id(Field(3, 8));
            const auto code = FCodes.find(std::string(Field(17, 20)));
            if (code != FCodes.end()) {
                FCurrent = code->second;
                if (FCurrent->IsEmpty() && FCurrent->GetFeatureType() != TFeatureType::ftLines)
                    FCurrent->SetFeatureType(TFeatureType::ftLines);
            } else {
                // Lines of an unknown code go to the Links class, where Geometry() also keeps
                // their points for the chains.
                FCurrent = Links();
            }
            break;
        }
        case 24: Chain(); break;
        case 31:
            FCurrent = Polygons();
            FCurrentId = Id(Field(3, 8));
            break;
        case 33: Complex(); break;
        case 34: {
            FCurrent = Polygons();
            const int64_t n = Int(9, 12);
            // Members take eight characters, two for the record type and six for the id. Only
            // simple (31) and complex (33) polygons are kept for the next attribute record.
            for (int64_t i = 0; i < n; ++i) {
                const size_t at = 13 + size_t(i) * 8;
                const std::string_view type = Field(at, at + 1);
                if (type == "31" || type == "33") FPending.push_back(Id(Field(at + 2, at + 7)));
            }
            break;
        }
        case 40: AttributeDescription(); break;
        default: break;
        }
        // StepTo() takes a 32-bit position, so larger ones are capped instead of wrapping to a
        // negative number.
        ProgressTimer().StepTo(static_cast<int32_t>(std::min<size_t>(FLines.Position(), INT32_MAX)));
    }
    // What no complex polygon has claimed becomes a polygon of its own, each ring an ordinary
    // part. This has to wait for the end of reading, since a later record could still claim it.
    for (const std::string& key : FPolygonOrder) {
        std::vector<std::pair<TNtfRing, bool>> rings;
        for (const TNtfRing& r : FPolygonRings[key]) rings.emplace_back(r, false);
        SavePolygon(key, rings);
    }
    // Destroys the row writers before ImportNTF() builds the indexes and commits.
    FTables.clear();
}

void TNtfReader::Undo() {
    for (auto& [name, t] : FTables)
        if (t.Table) t.Table->Free();
    FTables.clear();
    // Classes go in the reverse order of their making.
    for (auto it = FMade.rbegin(); it != FMade.rend(); ++it) (*it)->Delete();
    FMade.clear();
}

}  // namespace

// With Made the classes are added to the project and reported to the caller; with null the file is
// opened as the project's content, between StartOpenTemp() and EndOpenTemp().
void ImportNTF(TProject* Project, const std::string& FileName, INTFImportPrompts* Prompts,
               std::vector<TGeoFeature*>* Made) {
    // Has to be read before Run(), which adds classes itself; the projection of a project that
    // already had some is left alone.
    const bool wasEmpty = Project->GeoFeatures()->IsEmpty();
    if (!Made) Project->StartOpenTemp();
    TImportTransaction transaction(Project);
    TNtfReader reader(Project, FileName, Prompts);
    TImportIndexLoad indexes(Project);
    try {
        reader.Run();
        for (TGeoFeature* f : reader.Made()) indexes.Add(f);
        indexes.Finish();
    } catch (...) {
        // The index load may already have been given classes that Undo() deletes, so it is
        // abandoned first. The exception then leaves with the transaction uncommitted.
        indexes.Abandon();
        reader.Undo();
        throw;
    }
    transaction.Commit();
    if (Made) {
        if (wasEmpty) Project->GuessProjection();
        const std::vector<TGeoFeature*>& made = reader.Made();
        Made->insert(Made->end(), made.begin(), made.end());
        // The limit lies just below 4, so a version 4 held with a small rounding error does not
        // count as older.
        if (Project->MapVersion() < 3.9999)
            for (TGeoFeature* f : made) f->CreateGridIndex();
        return;
    }
    Project->GuessProjection();
    // The map finds entities through the grid index, built once everything has its place.
    Project->GeoFeatures()->RegenIndexes();
    Project->EndOpenTemp(std::filesystem::absolute(FileName).string());
}

}  // namespace tarvik
