/*
 * Reads the sections of an E00 text file into line, symbol and area classes of a project, and its
 * INFO tables into DBF files. ImportE00 gives a file its own TE00Reader and import transaction,
 * and Run then takes the sections in a fixed order: arcs, labels, polygons, tables. That order
 * matters, because polygons are joined from the vertices ReadArcs left in FArcs, and a table is
 * attached to a class made before it. The readers share the current line FLine and the precision
 * that FindE00Section takes from a section's header, which decides the columns. A refusal is an
 * exception, after which Undo takes back the classes, tables and files made so far.
 */
#include "formats/E00Import.h"

#include "core/DataCore.h"
#include "core/ProgressTimer.h"
#include "data/DBFCursor.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "formats/CoordinateText.h"
#include "formats/ExchangeText.h"
#include "formats/ImportTransaction.h"
#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "platform/rtl/Classes.h"
#include "project/MapDatabases.h"
#include "project/Project.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

namespace tarvik {

namespace {

// The cast to unsigned char is needed because tolower is undefined for the negative values a plain
// char can have with non-ASCII bytes.
std::string E00Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string E00Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The extension is compared in lower case, so "ROADS.E00" is taken as well as "roads.e00".
bool IsE00File(const std::string& f) { return E00Lower(std::filesystem::path(f).extension().string()) == ".e00"; }

// The INFO item types the reader turns into fields, with the width a value takes in a record.
struct TE00Item {
    std::string Name;
    // Decides three things that must agree: the record width in E00RecordWidth, the parsing in
    // E00SetValue and the column type of the DBF.
    int Type = 0;
    int Width = 0;       // the item's declared width
    int RecordWidth = 0; // the characters its value takes in a record line
};

// Numbers of types 40, 50 and 60 stand in a record as text wider than their declared width: type
// 50 of width 2 takes 6 characters, of another width 11. The -1 of an unknown type makes
// ReadE00InfoTable leave the item out, as it keeps items of positive width.
int E00RecordWidth(int Type, int Width) {
    switch (Type) {
    case 10: case 20: case 30: return Width;
    case 40: return 14;
    case 50: return Width == 2 ? 6 : 11;
    case 60: return Width == 4 ? 14 : 24;
    default: return -1;
    }
}

// Line: where the value stands, for a refusal of a number that is none.
void E00SetValue(TDbfCursor& Dbf, int Index, const TE00Item& Item, std::string_view Text, const TExchangeLines& Lines,
                 int64_t Line) {
    // Read is a parser that returns an optional, and an empty result refuses the file. Blank
    // values must be sorted out before the call, since they mean no value and not a wrong one.
    const auto number = [&](auto Read) {
        const auto v = Read(ExchangeTrim(Text));
        if (!v)
            throw EExchangeRead(Format("%s, line %d: invalid value of the item %s \"%s\"", Lines.ShortName(), Line,
                                       Item.Name, std::string(ExchangeTrim(Text))));
        return *v;
    };
    const std::string_view t = ExchangeTrim(Text);
    switch (Item.Type) {
    // The parts are cut by position: width 10 has a separator after the year and the month, width
    // 8 has none, so "20240229" gives 2024, 2 and 29. Unlike a bad number, a date that does not
    // parse or is not in the calendar leaves the field unset and the import goes on.
    case 10: {
        std::optional<int64_t> y, m, d;
        if (Item.Width == 10 && Text.size() >= 10) {
            y = ExchangeInteger(Text.substr(0, 4));
            m = ExchangeInteger(Text.substr(5, 2));
            d = ExchangeInteger(Text.substr(8, 2));
        } else if (Item.Width == 8 && Text.size() >= 8) {
            y = ExchangeInteger(Text.substr(0, 4));
            m = ExchangeInteger(Text.substr(4, 2));
            d = ExchangeInteger(Text.substr(6, 2));
        }
        // February has 29 here, so the leap year test matters for that one day: 29 February passes
        // in 2000 and fails in 1900. The month is tested before it is used as an index, which
        // keeps the access inside the table.
        static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const auto leap = [](int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; };
        if (y && m && d && *y > 0 && *y < 10000 && *m >= 1 && *m <= 12 && *d >= 1 && *d <= days[*m - 1] &&
            (*m != 2 || *d < 29 || leap(*y)))
            Dbf.SetJulianDate(Index, EncodeJulianDay(int(*y), int(*m), int(*d)));
        return;
    }
    // A number as the file writes it, or blank (no value).
    case 30: case 50:
        if (!t.empty()) Dbf.SetInt64(Index, number(ExchangeInteger));
        return;
    case 40: case 60:
        if (!t.empty()) Dbf.SetFloat(Index, number(ExchangeNumber));
        return;
    default:
        if (!t.empty()) Dbf.SetText(Index, std::string(ExchangeTrim(Text.substr(0, Text.find_last_not_of(' ') + 1))), false);
    }
}

}  // namespace

// Vertices of the arcs by coverage number, filled by ReadArcs and used by ReadPolygons. The key is
// the trimmed text of the file, while the lookup uses std::to_string of the number, so the two
// meet when the file writes it in plain decimal.
struct TE00Reader::TArcs {
    std::map<std::string, std::vector<TDPoint>> ByKey;
};

TE00Reader::TE00Reader(TProject* Project, const std::string& FileName)
    : FProject(Project), FFileName(FileName), FArcs(std::make_unique<TArcs>()) {}

TE00Reader::~TE00Reader() = default;

// Replaces FLine, so whatever is still needed from the line before must be copied first.
bool TE00Reader::NextLine() { return FLines_->Next(FLine); }

// Tests the line in hand, then the lines after it, then once more from the top, so sections are
// found in whatever order the file has them. The prefix must be followed by blanks, "  2" or "
// 3"; "ARC  3" also sets FPrecision to Double, while a bare "ARC" leaves it as it was.
bool TE00Reader::FindE00Section(const std::string& Prefix) {
    const auto isHeader = [&](const std::string& l) {
        if (l.compare(0, Prefix.size(), Prefix) != 0) return false;
        const std::string rest = l.substr(Prefix.size());
        if (ExchangeTrim(rest).empty()) return true;
        if (rest.size() >= 3 && rest.compare(0, 3, "  2") == 0) {
            FPrecision = TPrecision::Single;
            return true;
        }
        if (rest.size() >= 3 && rest.compare(0, 3, "  3") == 0) {
            FPrecision = TPrecision::Double;
            return true;
        }
        return false;
    };
    // Taken before the loop moves the line number. A search that began at the top has seen the
    // whole file, so a second pass would find nothing new.
    const bool fromTop = FLines_->LineNo() <= 1;
    if (FLines_->LineNo() > 0 && isHeader(FLine)) return true;
    while (NextLine())
        if (isHeader(FLine)) return true;
    if (fromTop) return false;
    FLines_->Rewind();
    while (NextLine())
        if (isHeader(FLine)) return true;
    return false;
}

// Writes Ring as one part when it has more than two points and ends where it began, within 1e-12
// on both axes. The closing point is not stored: A, B, C, A becomes a part of A, B, C. An open
// ring adds nothing, and Ring is emptied either way so that the next one starts clear of it.
void TE00Reader::AddRing(TEntity& Entity, std::vector<TDPoint>& Ring) {
    if (Ring.size() > 2 && std::fabs(Ring.front().X - Ring.back().X) <= 1e-12 &&
        std::fabs(Ring.front().Y - Ring.back().Y) <= 1e-12) {
        TCoordList* list = Entity.PointList();
        list->BeginPart();
        for (size_t i = 0; i + 1 < Ring.size(); ++i) list->PutXY(Ring[i].X, Ring[i].Y, 0);
        list->EndPart();
    }
    Ring.clear();
}

// An arc is a header line, with its number and vertex count, followed by its vertex lines; a
// number of -1 ends the section. The class is made at the first arc, so an empty section makes
// none.
void TE00Reader::ReadArcs() {
    std::unique_ptr<TEntity> entity;
    std::string entityKey;
    const bool single = FPrecision != TPrecision::Double;
    while (!ProgressTimer().Escape() && NextLine()) {
        if (FLines_->Integer(FLines_->Column(FLine, 1, 10), "coverage number") == -1) break;
        const std::string key(ExchangeTrim(FLines_->Column(FLine, 1, 10)));
        // a vertex takes at least one character per line of the file
        const int64_t n = FLines_->Count(FLines_->Column(FLine, 61, 70), int64_t(FLines_->Size()), "vertex count");
        if (!FLines) FLines = FProject->GeoFeatures()->New(FBaseName, TFeatureType::ftLines, false, nullptr);
        // Arcs in a row with the same number become parts of one entity, which is saved again
        // after each part. A different number starts a new entity.
        if (!entity || key != entityKey) {
            if (entity) entity.reset();
            entity.reset(FLines->CreateEntity(key));
            entityKey = key;
        }
        std::vector<TDPoint>& pts = FArcs->ByKey[key];
        // A repeated number replaces the vertices kept for polygons, so these use the last arc of
        // that number.
        pts.clear();
        // a point of the line read, refused there when the spatial index cannot hold it
        const auto add = [&](size_t XFrom, size_t XTo, size_t YFrom, size_t YTo) {
            const TDPoint p{FLines_->Number(FLines_->Column(FLine, XFrom, XTo), "X"),
                            FLines_->Number(FLines_->Column(FLine, YFrom, YTo), "Y")};
            if (!ClassHolds(*FLines, p.X, p.Y)) FLines_->Fail(PointOutsideIndex(p.X, p.Y));
            pts.push_back(p);
        };
        // The index is advanced in the body because a single precision line holds up to two
        // vertices and a double precision line one. Five vertices take three lines in single
        // precision, and the second half of the third is not read.
        for (int64_t i = 0; i < n;) {
            if (!NextLine()) FLines_->Fail("the file ends inside an arc");
            if (single) {
                add(1, 14, 15, 28);
                if (++i < n) {
                    add(29, 42, 43, 56);
                    ++i;
                }
            } else {
                add(1, 21, 22, 42);
                ++i;
            }
        }
        TCoordList* list = entity->PointList();
        list->BeginPart();
        for (const TDPoint& p : pts) list->PutXY(p.X, p.Y, 0);
        list->EndPart();
        entity->Save(true, true, true, true);
        // The position is capped before the cast, as a file beyond 2 GB would overflow the 32-bit
        // step.
        ProgressTimer().StepTo(static_cast<int32_t>(std::min<size_t>(FLines_->Position(), INT32_MAX)));
    }
}

void TE00Reader::ReadLabels() {
    const bool dbl = FPrecision == TPrecision::Double;
    int64_t count = 0;
    while (!ProgressTimer().Escape() && NextLine()) {
        if (FLines_->Integer(FLines_->Column(FLine, 1, 10), "label number") == -1) break;
        ++count;
        const int64_t id = FLines_->Integer(FLines_->Column(FLine, 11, 20), "label key");
        const double x = FLines_->Number(dbl ? FLines_->Column(FLine, 21, 41) : FLines_->Column(FLine, 21, 34), "X");
        const double y = FLines_->Number(dbl ? FLines_->Column(FLine, 42, 62) : FLines_->Column(FLine, 35, 48), "Y");
        if (!FSymbols)
            FSymbols = FProject->GeoFeatures()->New(FBaseName + " symbols", TFeatureType::ftSymbol, false, nullptr);
        if (!ClassHolds(*FSymbols, x, y)) FLines_->Fail(PointOutsideIndex(x, y));
        // The rest of a label, one line in single precision and two in double, is not used but
        // must be read past; otherwise it would be taken for the next label.
        for (int skip = dbl ? 2 : 1; skip > 0; --skip)
            if (!NextLine()) FLines_->Fail("the file ends inside a label");
        // A label key of 0 is replaced by the label's place in the section, so the third label
        // with key 0 becomes entity "3".
        std::unique_ptr<TEntity> entity(FSymbols->CreateEntity(std::to_string(id != 0 ? id : count)));
        entity->PointList()->PutXY(x, y, 0);
        entity->Save(true, true, true, true);
        ProgressTimer().StepTo(static_cast<int32_t>(std::min<size_t>(FLines_->Position(), INT32_MAX)));
    }
}

// Builds areas from lists of arc numbers: a negative number walks the arc backwards, and 0 ends a
// ring so that the next one becomes a further part. Needs the vertices ReadArcs collected.
void TE00Reader::ReadPolygons() {
    const bool dbl = FPrecision == TPrecision::Double;
    std::vector<TDPoint> ring;
    int64_t number = 0;
    while (!ProgressTimer().Escape() && NextLine()) {
        const int64_t refs = FLines_->Integer(FLines_->Column(FLine, 1, 10), "arc count");
        if (refs == -1) break;
        // The count drives the loop below, so it is bounded by the file's size; a negative count
        // other than the -1 that ends the section is refused too.
        if (refs < 0 || refs > int64_t(FLines_->Size())) FLines_->Fail("arc count out of range: " + std::to_string(refs));
        if (dbl && !NextLine()) FLines_->Fail("the file ends inside a polygon");
        // The first polygon is counted although it is not saved, so the first saved area has the
        // key "2" and keys keep matching the places in the section.
        ++number;
        if (!FAreas) FAreas = FProject->GeoFeatures()->New(FBaseName + " polygons", TFeatureType::ftArea, false, nullptr);
        std::unique_ptr<TEntity> entity(FAreas->CreateEntity(std::to_string(number)));
        ring.clear();
        for (int64_t i = 0; i < refs; ++i) {
            // A line holds two references, at columns 1 to 10 and 31 to 40, so a new line is read
            // at even indices: five references take three lines.
            if (i % 2 == 0 && !NextLine()) FLines_->Fail("the file ends inside a polygon");
            const std::string ref(ExchangeTrim(i % 2 == 0 ? FLines_->Column(FLine, 1, 10) : FLines_->Column(FLine, 31, 40)));
            const int64_t arc = FLines_->Integer(ref, "arc number");
            if (arc == 0) {
                AddRing(*entity, ring);
                continue;
            }
            // The sign gives the direction alone, so -7 finds the arc stored as "7".
            const auto found = FArcs->ByKey.find(std::to_string(arc < 0 ? -arc : arc));
            // an arc the file does not hold (no ARC section) adds nothing; its ring stays open
            if (found == FArcs->ByKey.end()) continue;
            const std::vector<TDPoint>& pts = found->second;
            const auto append = [&ring](const TDPoint& p) {
                // neighbouring arcs share their node: it is taken once
                if (ring.empty() || ring.back().X != p.X || ring.back().Y != p.Y) ring.push_back(p);
            };
            if (arc < 0)
                for (auto it = pts.rbegin(); it != pts.rend(); ++it) append(*it);
            else
                for (const TDPoint& p : pts) append(p);
        }
        // the first polygon is the universe outside all others
        if (number == 1) continue;
        // The last ring has no 0 after it and is closed here.
        AddRing(*entity, ring);
        entity->Save(true, true, true, true);
        ProgressTimer().StepTo(static_cast<int32_t>(std::min<size_t>(FLines_->Position(), INT32_MAX)));
    }
}

// Looks for an unused name beside the source file, then in the temporary folder. For roads.e00 and
// "AAT" it tries roads_aat.dbf, then roads_aat_2.dbf and so on up to 9999. Returns with an empty
// file of that name already made.
std::string TE00Reader::FreeTableFile(const std::string& Ext) {
    namespace fs = std::filesystem;
    const fs::path source(FFileName);
    const std::string stem = source.stem().string() + "_" + E00Lower(Ext);
    std::error_code ec;
    for (const fs::path& folder : {source.parent_path().empty() ? fs::path(".") : source.parent_path(),
                                   fs::temp_directory_path(ec)}) {
        for (int n = 1; n < 10000; ++n) {
            const fs::path candidate = folder / (stem + (n == 1 ? std::string() : "_" + std::to_string(n)) + ".dbf");
            // the table's code page goes into a file of its own beside it
            const fs::path cpg = fs::path(candidate).replace_extension(".cpg");
            if (fs::exists(candidate, ec) || fs::exists(cpg, ec)) continue;
            // a folder that takes no new file gives way to the temporary folder
            try {
                // Creating the file is the test whether the folder can be written. The stream is
                // closed at the end of the try block, before the caller creates the table under
                // the same name.
                TFileStream probe(candidate.string(), fmCreate);
            } catch (const Exception&) {
                break;
            }
            for (const fs::path& made : {candidate, cpg}) {
                // Noted before the table is written, so that Undo also removes a half-written one.
                FWritten.push_back(made.string());
                NoteFileMadeByImport(made.string());
            }
            return candidate.string();
        }
    }
    FLines_->Fail("no free name for the table " + stem + ".dbf");
}

// Reads one table: the header, its item lines, then its records, which go to a new DBF that is
// added to the project. Header is FLine itself when ReadInfo calls, so its columns must be taken
// before the first NextLine.
void TE00Reader::ReadE00InfoTable(const std::string& Header) {
    const std::string name(ExchangeTrim(FLines_->Column(Header, 1, 32)));
    const int64_t itemCount = FLines_->Count(FLines_->Column(Header, 39, 42), 9999, "item count");
    const int64_t recordCount =
        FLines_->Count(FLines_->Column(Header, 47, 56), int64_t(FLines_->Size()), "record count");
    // For "ROADS.AAT" the extension is "AAT" and the key item looked for is "ROADS#", compared in
    // capitals.
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : E00Upper(name.substr(dot + 1));
    const std::string keyName = E00Upper((dot == std::string::npos ? name : name.substr(0, dot)) + "#");

    std::vector<TE00Item> items;
    std::string keyItem;
    for (int64_t i = 0; i < itemCount; ++i) {
        if (!NextLine()) FLines_->Fail("the file ends inside the items of " + name);
        TE00Item item;
        item.Name = std::string(ExchangeTrim(FLines_->Column(FLine, 1, 16)));
        item.Width = int(FLines_->Count(FLines_->Column(FLine, 17, 19), 999, "item width"));
        item.Type = FLine.size() >= 35 ? int(FLines_->Integer(FLines_->Column(FLine, 35, 37), "item type")) : 0;
        std::optional<int64_t> use;
        if (FLine.size() >= 65) use = ExchangeInteger(FLines_->Column(FLine, 65, 69));
        if (keyItem.empty() && E00Upper(item.Name) == keyName) keyItem = item.Name;
        item.RecordWidth = E00RecordWidth(item.Type, item.Width);
        // Drops items with a missing or negative value in columns 65 to 69 and those of unknown
        // type. Records are cut by the widths of the items kept here.
        if (use && *use >= 0 && item.RecordWidth > 0) items.push_back(item);
    }

    // A table with a key item goes to the lines for AAT, and for PAT to the areas or, without
    // areas, to the symbols. When that class was not made, the key is dropped and the table
    // becomes a master table under its own name.
    TGeoFeature* owner = nullptr;
    if (!keyItem.empty()) {
        if (ext == "AAT") owner = FLines;
        else if (ext == "PAT") owner = FAreas ? FAreas : FSymbols;
        if (!owner && (ext == "AAT" || ext == "PAT")) keyItem.clear();
    }

    const std::string file = FreeTableFile(ext.empty() ? "info" : ext);
    TDbfCursor dbf(file, fmCreate);
    dbf.SetParamCount(int(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        TDataColumn& p = *dbf.Params()[int(i)];
        const TE00Item& it = items[i];
        p.Name = it.Name;
        switch (it.Type) {
        case 10: p.ColumnType = ctDateTime; break;
        case 20: p.ColumnType = ctText; p.MaxLength = it.Width; break;
        case 30: p.ColumnType = ctInteger; p.MaxLength = it.Width; break;
        // These lengths match the characters E00RecordWidth gives the same type.
        case 50: p.ColumnType = ctInteger; p.MaxLength = it.Width == 2 ? 6 : 11; break;
        default: p.ColumnType = ctFloat; p.MaxLength = 0; break;
        }
    }
    dbf.New();
    size_t recordLength = 0;
    for (const TE00Item& it : items) recordLength += size_t(it.RecordWidth);
    // Rounded up to whole lines of 80 characters: 95 characters take (95 + 79) / 80 = 2 lines. A
    // record without kept items gives 0, yet the loop below still reads one line for it.
    const size_t lines = (recordLength + 79) / 80;
    std::string record;
    for (int64_t r = 0; r < recordCount && !ProgressTimer().Escape(); ++r) {
        record.clear();
        for (size_t l = 0; l < std::max<size_t>(lines, 1); ++l) {
            if (!NextLine()) FLines_->Fail("the file ends inside a record of " + name);
            std::string part = FLine.substr(0, std::min<size_t>(FLine.size(), 80));
            // Short lines are padded so that a position in the record stays 80 characters per line
            // and the cuts below stay inside it.
            part.resize(80, ' ');
            record += part;
        }
        size_t pos = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string_view value = std::string_view(record).substr(pos, size_t(items[i].RecordWidth));
            // (each line of a record holds 80 of its characters)
            const int64_t line = FLines_->LineNo() - int64_t(std::max<size_t>(lines, 1)) + 1 + int64_t(pos / 80);
            pos += size_t(items[i].RecordWidth);
            for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                    E00SetValue(dbf, int(i), items[i], value, *FLines_, line);
                    break;
                } catch (const EDBFOverflow& e) {
                    // widened once; a value that still does not fit is skipped
                    if (attempt == 0) dbf.Repack(e.FieldIdx, e.Width);
                }
            }
        }
        dbf.Append();
        ProgressTimer().StepTo(static_cast<int32_t>(std::min<size_t>(FLines_->Position(), INT32_MAX)));
    }
    dbf.Close();

    TMapTables* tables = owner ? owner->DetailTables() : FProject->MasterTables();
    TMapTable* table = tables->Add();
    // Noted at once, so that Undo frees the table even if one of the settings below throws.
    FTables.push_back(table);
    namespace fs = std::filesystem;
    table->SetDatabaseEngine(TDatabaseEngine::deDBF);
    table->SetDatabaseName(fs::path(file).parent_path().string());
    table->SetTableName(fs::path(file).filename().string());
    if (owner) {
        table->SetName("Attributes");
        table->SetIndexFieldNames(keyItem);
    } else if (!keyItem.empty()) {
        table->SetIndexFieldNames(keyItem);
    } else {
        std::string n = name;
        // A master table without a key is named after the INFO table, so "ROADS.TIC" becomes
        // "ROADS_TIC".
        std::replace(n.begin(), n.end(), '.', '_');
        table->SetName(n);
    }
}

// ReadE00InfoTable consumes the items and records of its table, so the next line that is not blank
// is again a header, until "EOI".
void TE00Reader::ReadInfo() {
    while (!ProgressTimer().Escape() && NextLine()) {
        if (FLine.compare(0, 3, "EOI") == 0) break;
        if (ExchangeTrim(FLine).empty()) continue;
        ReadE00InfoTable(FLine);
    }
}

// Returns false when the user cancelled; what was read until then stays. A missing section is
// skipped, while a first line that does not begin with "EXP  0" refuses the file before anything
// is made.
bool TE00Reader::Run() {
    FLines_ = std::make_unique<TExchangeLines>(FFileName);
    FBaseName = std::filesystem::path(FFileName).stem().string();
    TProgressTask task(int64_t(FLines_->Size()), "Opening " + FLines_->ShortName() + "...");
    if (!NextLine() || FLine.compare(0, 6, "EXP  0") != 0)
        throw EExchangeRead(FLines_->ShortName() + " is not a valid E00 file");
    if (FindE00Section("ARC")) ReadArcs();
    if (!ProgressTimer().Escape() && FindE00Section("LAB")) ReadLabels();
    if (!ProgressTimer().Escape() && FindE00Section("PAL")) ReadPolygons();
    if (!ProgressTimer().Escape() && FindE00Section("IFO")) ReadInfo();
    return !ProgressTimer().Escape();
}

// Tables go before the classes, whose detail tables they may be, and the files go last. Removal
// takes an error code, so a .cpg that was never written does not stop it. The lists and pointers
// are cleared, which makes a second call harmless.
void TE00Reader::Undo() {
    for (auto it = FTables.rbegin(); it != FTables.rend(); ++it) (*it)->Free();
    FTables.clear();
    for (TGeoFeature* f : {FAreas, FSymbols, FLines})
        if (f) f->Delete();
    FAreas = FSymbols = FLines = nullptr;
    std::error_code ec;
    for (const std::string& f : FWritten) std::filesystem::remove(f, ec);
    FWritten.clear();
}

// With Made, the files are added to the open project and their classes returned there; without it,
// a new project is built around them. Files with another extension are skipped.
void ImportE00(TProject* Project, const std::vector<std::string>& Files, std::vector<TGeoFeature*>* Made) {
    const bool intoOpen = Made != nullptr;
    const bool wasEmpty = Project->GeoFeatures()->IsEmpty();
    if (!intoOpen) {
        Project->SetModified(false);
        Project->StartOpenTemp();
    }
    std::vector<std::string> files;
    int64_t total = 0;
    for (const std::string& f : Files) {
        if (!IsE00File(f)) continue;
        std::error_code ec;
        const auto size = std::filesystem::file_size(f, ec);
        // A file whose size cannot be read adds nothing to the total but stays in the list.
        if (!ec) total += int64_t(size);
        files.push_back(f);
    }
    if (total == 0) return;
    TProgressTask all(total, "Opening E00...");
    std::string last;
    size_t read = 0;
    for (const std::string& f : files) {
        TImportTransaction transaction(Project);
        TE00Reader reader(Project, f);
        TImportIndexLoad indexes(Project);
        bool completed = false;
        try {
            // A cancelled read is no error: its classes are still indexed and committed, and the
            // loop then stops before the next file.
            completed = reader.Run();
            for (TGeoFeature* c : {reader.LineClass(), reader.SymbolClass(), reader.AreaClass()}) indexes.Add(c);
            indexes.Finish();
        } catch (...) {
            // The index load was handed the classes, so it lets go of them before Undo deletes
            // them. The transaction is left without its Commit.
            indexes.Abandon();
            reader.Undo();
            throw;
        }
        transaction.Commit();
        if (Made)
            for (TGeoFeature* c : {reader.LineClass(), reader.SymbolClass(), reader.AreaClass()})
                if (c) Made->push_back(c);
        last = f;
        ++read;
        if (!completed) break;
    }
    if (intoOpen) {
        // A project that already had classes keeps its projection; one that was empty takes a
        // guess from the new data.
        if (wasEmpty) Project->GuessProjection();
        if (Project->MapVersion() < 3.9999)
            for (TGeoFeature* c : *Made) c->CreateGridIndex();
        return;
    }
    Project->GuessProjection();
    Project->GeoFeatures()->RegenIndexes();
    namespace fs = std::filesystem;
    // A single file gives the project its own path; with several, a new location is derived from
    // the last one read.
    Project->EndOpenTemp(read == 1 ? fs::absolute(last).string() : TProject::GetNewLocation(fs::absolute(last).string()));
}

}  // namespace tarvik
