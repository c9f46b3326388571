/*
 * Imports .mif text files, with their optional .mid records, into a project as three new feature
 * classes and, if the prompts supply one, a table. ImportMIF gives each file its own transaction
 * and reader; Run then works through the header, the Columns section and the objects in file
 * order. Objects and .mid records advance in step, because NextMIDKey consumes one record for each
 * object and returns the entity's key. Header settings such as charset, delimiter and transform
 * are reader state, so they affect just the lines read after them. The database name, table name
 * and previous file stem pass from one file to the next.
 */
#include "formats/MifImport.h"

#include "core/ProgressTimer.h"
#include "crs/CustomProjection.h"
#include "crs/Projections.h"
#include "crs/SystemFactors.h"
#include "crs/Units.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "formats/CoordinateText.h"
#include "formats/ExchangeText.h"
#include "formats/ImportTableRows.h"
#include "formats/ImportTransaction.h"
#include "geometry/PointList.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"
#include "project/Project.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>

namespace tarvik {

namespace {

// The cast to unsigned char is needed: std::toupper is undefined for negative values, which bytes
// above 127 are where char is signed.
std::string MifUpper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string MifLower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The tokens of a COORDSYS line: commas, blanks and quotes separate them.
std::vector<std::string> MifCoordSysTokens(std::string_view Text) {
    // Runs of separators collapse, so an empty field vanishes instead of keeping its place. Earth
    // Projection 8, 104, "m", 9, 0 gives Earth, Projection, 8, 104, m, 9, 0, and Header relies on
    // these positions: type at 2, datum at 3, units at 4.
    std::vector<std::string> out;
    const auto sep = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '"'; };
    size_t i = 0;
    while (i < Text.size()) {
        while (i < Text.size() && sep(Text[i])) ++i;
        const size_t start = i;
        while (i < Text.size() && !sep(Text[i])) ++i;
        if (i > start) out.emplace_back(Text.substr(start, i - start));
    }
    return out;
}

// The projections the header names, and the properties its parameters after the units set.
struct TMifProjection {
    // Compared with the number that follows Earth Projection; a number with no entry in the table
    // makes Header set no system at all.
    int Type;
    const char* Name;
    // Property names in the order the file writes the values. Header walks both lists together, so
    // reordering or dropping a name shifts the values after it.
    std::vector<const char*> Parameters;
};

const std::vector<TMifProjection>& MifProjections() {
    static const std::vector<TMifProjection> table = {
        {1, "Latitude/Longitude", {}},
        {3, "Lambert Conic Conformal (2SP)", {"CenterLon", "OriginLat", "StdLat1", "StdLat2", "FalseEasting", "FalseNorthing"}},
        {8, "Transverse Mercator", {"CenterLon", "OriginLat", "ScaleFactor", "FalseEasting", "FalseNorthing"}},
        {9, "Albers Equal Area Conic", {"CenterLon", "OriginLat", "StdLat1", "StdLat2", "FalseEasting", "FalseNorthing"}},
        {10, "Mercator", {"CenterLon"}},
        {12, "Robinson", {"CenterLon"}},
    };
    return table;
}

// The code pages of the charsets interchange files name.
const std::vector<std::pair<const char*, const char*>>& MifCharsets() {
    // The names on the left must be upper case, because MIFCharsetCodePage raises its argument to
    // upper case and then compares exactly.
    static const std::vector<std::pair<const char*, const char*>> table = {
        {"WINDOWSLATIN1", "CP1252"},       {"WINDOWSLATIN2", "CP1250"},      {"WINDOWSCYRILLIC", "CP1251"},
        {"WINDOWSGREEK", "CP1253"},        {"WINDOWSTURKISH", "CP1254"},     {"WINDOWSHEBREW", "CP1255"},
        {"WINDOWSARABIC", "CP1256"},       {"WINDOWSBALTICRIM", "CP1257"},   {"WINDOWSVIETNAMESE", "CP1258"},
        {"WINDOWSTHAI", "CP874"},          {"WINDOWSJAPANESE", "CP932"},     {"WINDOWSSIMPCHINESE", "CP936"},
        {"WINDOWSKOREAN", "CP949"},        {"WINDOWSTRADCHINESE", "CP950"},  {"ISO8859_1", "ISO-8859-1"},
        {"ISO8859_2", "ISO-8859-2"},       {"ISO8859_3", "ISO-8859-3"},      {"ISO8859_4", "ISO-8859-4"},
        {"ISO8859_5", "ISO-8859-5"},       {"ISO8859_6", "ISO-8859-6"},      {"ISO8859_7", "ISO-8859-7"},
        {"ISO8859_8", "ISO-8859-8"},       {"ISO8859_9", "ISO-8859-9"},      {"PACKEDEUCJAPANESE", "EUC-JP"},
        {"MACROMAN", "MACINTOSH"},         {"UTF-8", "UTF-8"},               {"UTF8", "UTF-8"},
    };
    return table;
}

// Matches the type by its prefix, so lengths in brackets do not matter to the choice. Width gets
// the first number in the brackets: Char(30) gives 30 and Decimal(10,2) gives 10, the search
// ending at the comma. It stays 0 when there are no brackets or no integer in them, and is held to
// 0 to 65535.
TColumnType MifColumnType(const std::string& Type, int& Width) {
    const std::string t = MifUpper(Type);
    Width = 0;
    const size_t open = t.find('(');
    if (open != std::string::npos) {
        const size_t end = t.find_first_of(",)", open);
        if (const auto w = ExchangeInteger(t.substr(open + 1, end == std::string::npos ? std::string::npos : end - open - 1)))
            Width = int(std::clamp<int64_t>(*w, 0, 65535));
    }
    if (t.rfind("CHAR", 0) == 0) return TColumnType::ctText;
    if (t.rfind("INTEGER", 0) == 0 || t.rfind("SMALLINT", 0) == 0) return TColumnType::ctInteger;
    if (t.rfind("DECIMAL", 0) == 0 || t.rfind("FLOAT", 0) == 0) return TColumnType::ctFloat;
    if (t.rfind("DATE", 0) == 0) return TColumnType::ctDateTime;
    if (t.rfind("LOGICAL", 0) == 0) return TColumnType::ctBoolean;
    // An unknown type becomes text of width 100, replacing a width read from its brackets.
    Width = 100;
    return TColumnType::ctText;
}

class TMifReader {
public:
    // The three strings are kept as references to the caller's variables and updated by Columns,
    // which is how one file's answers reach the next file's reader. They must outlive the reader.
    TMifReader(TProject* Project, const std::string& FileName, IMIFImportPrompts* Prompts, std::string& DatabaseName,
               std::string& TableName, std::string& PreviousBase)
        : FProject(Project), FLines(FileName), FPrompts(Prompts), FDatabaseName(DatabaseName), FTableName(TableName),
          FPreviousBase(PreviousBase), FIndexes(Project) {}
    // Run clears FTable once the table has joined the group's collection, so a table found here
    // belongs to an import that did not get that far.
    ~TMifReader() {
        if (FTable) FTable->Free();
    }
    // False when the key choice was cancelled (the whole import ends).
    bool Run();
    // Places the entities in the indexes of the file's classes; before the commit.
    void FinishIndexes() { FIndexes.Finish(); }
    // Takes back what Run built after a failure or a cancelled choice. The indexes go first
    // because they were given the classes inside the group that is deleted last. Clearing the
    // pointers keeps the destructor from freeing the table a second time.
    void Undo() {
        FIndexes.Abandon();
        if (FTable) FTable->Free();
        FTable = nullptr;
        if (FGroup) FGroup->Delete();
        FGroup = nullptr;
    }

private:
    void Header(const std::vector<std::string>& Words, const std::string& Line);
    bool Columns(int64_t Count);
    void Object(const std::vector<std::string>& Words);
    std::string NextMIDKey();
    // Raises, at its line, when a record of the .mid does not fit the Columns section: another
    // count of values, or a value of a numeric column that is no number.
    void CheckRecord(const std::string& Record, const std::vector<std::string>& Values) const;
    TDPoint Point(std::string_view X, std::string_view Y) const;
    // Adds P (a point of the file, after its TRANSFORM) to Entity's points, carried into the
    // project's system; a point the spatial index cannot hold refuses the file at this line.
    void Put(TEntity& Entity, TDPoint P);
    void ReadPoints(TEntity& Entity, int64_t Count);
    const std::string& Need();
    void Store(std::unique_ptr<TEntity>& Entity);
    // Text of the file (a label, a MID record) as UTF-8.
    std::string Text(const std::string& Bytes) const;

    TProject* FProject;
    TExchangeLines FLines;
    // May be null: then no table is made and the first column serves as the key.
    IMIFImportPrompts* FPrompts;
    std::string& FDatabaseName;
    std::string& FTableName;
    std::string& FPreviousBase;
    // Null when no .mid lies beside the file; NextMIDKey then makes up running numbers.
    std::unique_ptr<TExchangeLines> FMid;
    std::string FLine;
    char FDelimiter = '\t';
    // The line of the Delimiter statement; 0 when the file has none (a tab then parts values).
    int64_t FDelimiterLine = 0;
    // Null when no charset is declared or its name is not known; Text then judges each string by
    // its bytes.
    std::shared_ptr<const TCodePage> FCharset;
    // Each coordinate is multiplied first and displaced second; the starting values leave it
    // unchanged.
    double FMulX = 1, FMulY = 1, FDispX = 0, FDispY = 0;
    // Set when the project keeps its own system and the file names another source system; while
    // null, Put stores coordinates without conversion.
    TProjectionPtr<TCustomProjection> FFileProjection;
    TGeoFeature* FGroup = nullptr;
    TGeoFeature* FRegions = nullptr;
    TGeoFeature* FPolylines = nullptr;
    TGeoFeature* FPoints = nullptr;
    TImportIndexLoad FIndexes;
    TMapTable* FTable = nullptr;
    std::unique_ptr<TImportTableRows> FRows;
    // Runs parallel to FColumnNames and leaves out the added RecNo column. Empty means no columns
    // were declared, and records are then not checked.
    std::vector<TColumnType> FColumnTypes;
    std::vector<std::string> FColumnNames;
    // Counts from 0 over the file's own columns, one less than the choice in the key prompt, whose
    // list starts with <None>.
    int FKeyColumn = 0;
    bool FRecNo = false;
    // Counts the keys handed out, so it is 1 for the first object and also serves as the RecNo
    // value.
    int64_t FRecord = 0;
};

// For lines an object cannot do without. The result refers to FLine, which the next read
// overwrites, so callers split or copy it at once.
const std::string& TMifReader::Need() {
    if (!FLines.Next(FLine)) FLines.Fail("the file ends inside an object");
    return FLine;
}

// With Transform 2,3,10,20 the file's point 5 5 becomes 5 * 2 + 10 = 20 and 5 * 3 + 20 = 35.
TDPoint TMifReader::Point(std::string_view X, std::string_view Y) const {
    return {FLines.Number(X, "X") * FMulX + FDispX, FLines.Number(Y, "Y") * FMulY + FDispY};
}

void TMifReader::Put(TEntity& Entity, TDPoint P) {
    TDPoint placed = P;
    TCustomProjection* project = FProject->Projection();
    // A non-earth system on either side has no place on the globe to convert through, so such
    // coordinates go in with their plain values.
    if (FFileProjection && project && FFileProjection.get() != project && !IsNonEarth(FFileProjection.get()) &&
        !IsNonEarth(project))
        project->ConvertPoint(placed, *FFileProjection);
    // Checked on the converted point, since that is what gets stored, but the message quotes P,
    // which is closer to what stands in the file. The test comes before PutXY so that a refused
    // point never enters the list.
    if (!ClassHolds(*Entity.Feature(), placed.X, placed.Y)) FLines.Fail(PointOutsideIndex(P.X, P.Y));
    Entity.PointList()->PutXY(placed.X, placed.Y, 0);
}

// Expects one point to a line; words after the second are ignored.
void TMifReader::ReadPoints(TEntity& Entity, int64_t Count) {
    for (int64_t i = 0; i < Count; ++i) {
        const std::vector<std::string> w = ExchangeWords(Need());
        if (w.size() < 2) FLines.Fail("coordinate line without X and Y");
        Put(Entity, Point(w[0], w[1]));
    }
}

// A declared charset other than UTF-8 decides alone. With UTF-8 or none declared, bytes that are
// valid UTF-8 are kept, and others are read in the system's ANSI code page, so mislabelled text
// still yields UTF-8.
std::string TMifReader::Text(const std::string& Bytes) const {
    if (FCharset && !FCharset->IsUtf8()) return FCharset->ToUtf8(Bytes);
    if (IsValidUtf8(Bytes)) return Bytes;
    return TCodePage::Ansi().ToUtf8(Bytes);
}

// Applies one header statement to the reader. Keywords it does not know are passed over, and a
// repeated statement replaces the earlier setting.
void TMifReader::Header(const std::vector<std::string>& Words, const std::string& Line) {
    const std::string key = MifUpper(Words[0]);
    if (key == "CHARSET") {
        std::string name = Words.size() >= 2 ? Words[1] : std::string();
        name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
        const std::string page = MIFCharsetCodePage(name);
        FCharset = page.empty() ? nullptr : TCodePage::Find(page);
    } else if (key == "DELIMITER") {
        if (Words.size() < 2 || Words[1].size() < 2) FLines.Fail("DELIMITER without a quoted character");
        // Position 0 is the opening quote, so the delimiter is the character after it.
        FDelimiter = Words[1][1];
        FDelimiterLine = FLines.LineNo();
    } else if (key == "COORDSYS") {
        // 8 is the length of COORDSYS, counted from the first character that is not blank so that
        // an indented line is cut at the same place.
        const std::vector<std::string> t = MifCoordSysTokens(std::string_view(Line).substr(Line.find_first_not_of(" \t") + 8));
        // Decides who gives way: a project without features adopts the file's system, any other
        // keeps its own and has the file's points converted by Put.
        const bool takesOver = FProject->GeoFeatures()->IsEmpty();
        // Made whole before a project takes it: the project's own system object is never
        // changed in place, so that a failed import can give it back as it was.
        TProjectionPtr<TCustomProjection> made;
        TCustomProjection* target = nullptr;
        // Afterwards target is null if no projection could be created under the name, so it is
        // tested before use.
        const auto use = [&](const std::string& Name) {
            made = CreateProjectionByName(FProject, Name);
            target = made.get();
        };
        if (!t.empty() && MifUpper(t[0]) == "NONEARTH") {
            use("Non-earth");
            if (target && t.size() >= 3 && MifUpper(t[1]) == "UNITS")
                if (TUnit* unit = GlobalUnits().GetByAbbrev({utReal}, MifLower(t[2]))) target->SetUnits(unit);
        } else if (t.size() >= 3 && MifUpper(t[0]) == "EARTH" && MifUpper(t[1]) == "PROJECTION") {
            const std::optional<int64_t> type = ExchangeInteger(t[2]);
            for (const TMifProjection& p : MifProjections()) {
                if (!type || *type != p.Type) continue;
                use(p.Name);
                if (!target) break;
                // the type, the datum (not used), then the units for every type but 1
                size_t at = 4;
                // For Earth Projection 8, 104, "m", 9, 0, 0.9996, 500000, 0 the units are token 4,
                // and the parameters start at token 5: CenterLon 9, OriginLat 0, ScaleFactor
                // 0.9996, FalseEasting 500000, FalseNorthing 0. The position moves on even when
                // the unit is not recognised.
                if (p.Type != 1 && at < t.size()) {
                    if (TUnit* unit = GlobalUnits().GetByAbbrev({utReal}, MifLower(t[at]))) target->SetUnits(unit);
                    ++at;
                }
                for (const char* prop : p.Parameters) {
                    // Parameters missing at the end of the line count as 0, while a token that is
                    // present must be a number. The position advances even if the projection lacks
                    // the property, which keeps later values matched to their names.
                    const double v = at < t.size() ? FLines.Number(t[at], prop) : 0;
                    ++at;
                    if (const TPropInfo* info = FindPropInfo(*target, prop)) SetFloatProp(*target, *info, v);
                }
                break;
            }
        }
        // When the project adopts the system, FFileProjection is left alone, because the
        // coordinates already are in the project's system.
        if (made && takesOver)
            FProject->SetProjection(made.get());
        else if (made)
            FFileProjection = std::move(made);
    } else if (key == "TRANSFORM") {
        // 9 is the length of TRANSFORM. The values are split at commas only, so blanks around them
        // make no difference and an empty field still holds its position.
        std::string rest = Line.substr(Line.find_first_not_of(" \t") + 9);
        std::vector<std::string> v;
        size_t start = 0;
        for (;;) {
            const size_t comma = rest.find(',', start);
            v.emplace_back(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (v.size() < 4) FLines.Fail("TRANSFORM needs four values");
        const double mx = FLines.Number(v[0], "multiplier"), my = FLines.Number(v[1], "multiplier");
        // a multiplier of 0 would collapse every coordinate: it counts as 1
        FMulX = mx == 0 ? 1 : mx;
        FMulY = my == 0 ? 1 : my;
        FDispX = FLines.Number(v[2], "displacement");
        FDispY = FLines.Number(v[3], "displacement");
    }
}

// Reads the Columns section and prepares table, key and row writer. The order matters: the table
// must exist before the column lines are read, as each line adds a field to it, and the row writer
// is made last, when the fields are complete. Returns false only when the key prompt is cancelled.
bool TMifReader::Columns(int64_t Count) {
    namespace fs = std::filesystem;
    const std::string base = fs::path(FLines.FileName()).stem().string();
    if (FMid && FPrompts) {
        std::string tableName = FTableName;
        if (!FPreviousBase.empty()) {
            const std::string lowerTable = MifLower(tableName);
            // Proposes a table name for this file by exchanging the previous file's stem for its
            // own: after roads with table Roads_info, the file rivers is offered rivers_info.
            // Lower-casing works byte by byte, so the position found also fits the original name.
            const size_t at = lowerTable.find(MifLower(FPreviousBase));
            if (at != std::string::npos) tableName.replace(at, FPreviousBase.size(), base);
        }
        // The prompt may return no table; the columns are then still read, because the records are
        // checked and supply keys all the same.
        FTable = FPrompts->MIDTableDlg(fs::path(FMid->FileName()).filename().string(), FProject, FDatabaseName, tableName);
        if (FTable) {
            FDatabaseName = FTable->DatabaseName();
            FTableName = FTable->TableName;
        }
        FPreviousBase = base;
    }
    // The database would refuse the table in its own words.
    const auto holds = [&](int64_t Columns) {
        // A limit of 0, also used when there is no table or connection, means no check is made.
        const int most = FTable && FTable->Connection() ? FTable->Connection()->MaxTableColumns() : 0;
        if (most > 0 && Columns > most)
            FLines.Fail(Format("the file has %d columns (the Columns section%s), where a table of the database holds at "
                               "most %d",
                               Columns, Columns > Count ? " and the records' numbers, RecNo" : "", int64_t(most)));
    };
    holds(Count);
    // The extra first entry makes choice 0 mean no key column and choice i mean column i - 1.
    std::vector<std::string> names{"<None>"};
    // The line of each column's declaration, by its name as the database compares names (case
    // aside): a table holds a name once.
    std::map<std::string, int64_t> declared;
    for (int64_t i = 0; i < Count; ++i) {
        const std::vector<std::string> w = ExchangeWords(Need());
        if (w.size() < 2) FLines.Fail("column line without name and type");
        // A failed emplace leaves the first declaration in place, so at->second is the line to
        // point back to. Without a table a repeated name does no harm and is let through.
        if (const auto [at, added] = declared.emplace(MifLower(w[0]), FLines.LineNo()); !added && FTable)
            FLines.Fail(Format("the column %s is declared twice (first at line %d)", w[0], at->second));
        int width = 0;
        const TColumnType type = MifColumnType(w[1], width);
        FColumnTypes.push_back(type);
        FColumnNames.push_back(w[0]);
        if (FTable) FTable->Fields()->Add(w[0], type, width);
        names.push_back(w[0]);
    }
    // Without records there are no values to choose a key from.
    if (!FMid) return true;
    // 0 numbers the records, a positive value picks a column, and anything else falls through to
    // the first column.
    int index = -1;
    if (FPrompts && !FPrompts->SelectKeyField("Select key field for " + FLines.ShortName(), names, index)) return false;
    if (!FPrompts) index = -1;
    if (index == 0) {
        FRecNo = true;
        // the records' numbers take a column of their own
        if (const auto at = declared.find("recno"); at != declared.end() && FTable)
            throw EExchangeRead(
                Format("%s, line %d: the column there has the name RecNo, which the table gives the "
                       "records' numbers when no key column is chosen",
                       FLines.ShortName(), at->second));
        // Counted again with RecNo included: a section that exactly fills the database's limit
        // passes the first check and fails here.
        if (FTable) holds(Count + 1);
        if (FTable) {
            // Added last and then moved to the front, because NextMIDKey puts the record's number
            // first in each row; the two places must agree.
            TMapTableField* recNo = FTable->Fields()->Add("RecNo", TColumnType::ctInteger, 0);
            recNo->SetIndex(0);
        }
    } else if (index > 0 && index < int(names.size())) {
        FKeyColumn = index - 1;
        if (FTable) FTable->SetIndexFieldNames(names[size_t(index)]);
    } else {
        FKeyColumn = 0;
    }
    if (FTable) FRows = std::make_unique<TImportTableRows>(*FTable);
    return true;
}

std::string TMifReader::NextMIDKey() {
    ++FRecord;
    const auto number = [&](int digits) {
        std::string s = std::to_string(FRecord);
        // Pads with zeros and never shortens: record 7 with 10 digits is 0000000007.
        return s.size() < size_t(digits) ? std::string(size_t(digits) - s.size(), '0') + s : s;
    };
    if (!FMid) return number(10);
    std::string line;
    // The counter already includes the record being sought, hence FRecord - 1 in the message and
    // the singular at 2.
    if (!FMid->Next(line))
        FMid->Fail(Format("the file ends after %d record%s, before the object at line %d of %s", FRecord - 1,
                          FRecord == 2 ? "" : "s", FLines.LineNo(), FLines.ShortName()));
    // Converted before it is split: in a double-byte code page such as CP932 the second byte of a
    // character can equal |, which would cut a value in two.
    const std::string record = Text(line);
    std::vector<std::string> values = SplitMIDRecord(record, FDelimiter);
    if (!FColumnTypes.empty()) {
        // (an empty line is the one empty value of a file of one column)
        if (values.empty()) values.emplace_back();
        CheckRecord(record, values);
    }
    if (FRows) {
        std::vector<std::optional<std::string>> row;
        if (FRecNo) row.emplace_back(std::to_string(FRecord));
        for (size_t i = 0; i < FColumnTypes.size(); ++i) {
            std::string v = i < values.size() ? values[i] : std::string();
            row.emplace_back(v);
        }
        FRows->Insert(row);
    }
    // The same number as in the RecNo column, without padding, so entity and row can be matched.
    if (FRecNo) return std::to_string(FRecord);
    const std::string key = size_t(FKeyColumn) < values.size() ? values[size_t(FKeyColumn)] : std::string();
    // An empty key value is replaced by one made from the record's number: record 12 gets
    // #000000012.
    return key.empty() ? "#" + number(9) : key;
}

// How a message names a delimiter.
std::string DelimiterName(char Delimiter) {
    return Delimiter == '\t' ? std::string("a tab") : Format("\"%s\"", std::string(1, Delimiter));
}

void TMifReader::CheckRecord(const std::string& Record, const std::vector<std::string>& Values) const {
    const size_t columns = FColumnTypes.size();
    if (Values.size() != columns) {
        // Parted by another delimiter, the record would fit: say which.
        for (const char other : {'\t', ',', ';', '|'}) {
            // Splits the record again with each other delimiter and reports the first that gives
            // the right count. With three columns and no Delimiter line, 1,"A",3 is one value
            // under a tab but three under a comma, so the message names the comma.
            if (other == FDelimiter || SplitMIDRecord(Record, other).size() != columns) continue;
            FMid->Fail(Format("the record's values are parted by %s, where %s %s", DelimiterName(other),
                              FLines.ShortName(),
                              FDelimiterLine > 0 ? Format("declares the delimiter %s (line %d)", DelimiterName(FDelimiter),
                                                          FDelimiterLine)
                                                 : std::string("has no Delimiter line, which makes it a tab")));
        }
        FMid->Fail(Format("the record holds %d value%s, where the Columns section of %s declares %d", int64_t(Values.size()),
                          Values.size() == 1 ? "" : "s", FLines.ShortName(), int64_t(columns)));
    }
    // A number is one as the file writes it; an empty value is no value (NULL).
    for (size_t i = 0; i < columns; ++i) {
        // Blanks around a value are ignored here. Only integer and float columns are tested; text,
        // dates and logical values pass as they are.
        const std::string_view v = ExchangeTrim(Values[i]);
        if (v.empty()) continue;
        const std::string what = "the column " + FColumnNames[i];
        if (FColumnTypes[i] == TColumnType::ctInteger && !ExchangeInteger(v))
            FMid->Fail(Format("%s is not a valid integer value (%s)", QuotedValue(v), what));
        if (FColumnTypes[i] != TColumnType::ctFloat) continue;
        const std::optional<double> n = CoordinateNumber(v);
        if (!n) FMid->Fail(NoNumber(v, what));
        // A value can parse as a number and still be infinite or NaN, so this needs a test of its
        // own.
        if (!std::isfinite(*n)) FMid->Fail(Format("%s is not a finite number (%s)", QuotedValue(v), what));
    }
}

// Takes the pointer by reference and empties it once the entity is saved; if Save throws, the
// caller's pointer still owns the entity and frees it.
void TMifReader::Store(std::unique_ptr<TEntity>& Entity) {
    Entity->Save(true, true, true, true);
    Entity.reset();
}

// Handles one line of the data section, reading the object's further lines itself through Need.
// Values on the keyword's line are checked before NextMIDKey is called, so an error there is
// raised before a record is consumed or a row inserted.
void TMifReader::Object(const std::vector<std::string>& Words) {
    const std::string kind = MifUpper(Words[0]);
    const auto numberAt = [&](size_t i, const char* what) {
        if (i >= Words.size()) FLines.Fail(std::string(what) + " missing");
        return Words[i];
    };
    // The point of the words at I and I + 1: X is looked for first, so a point lacking both
    // says "X missing".
    const auto pointAt = [&](size_t i) {
        const std::string x = numberAt(i, "X");
        const std::string y = numberAt(i + 1, "Y");
        return Point(x, y);
    };
    // Each counted ring, section or point needs text of its own, so a count beyond the file's size
    // cannot be right and is refused before any loop starts.
    const int64_t maxCount = int64_t(FLines.Size());
    std::unique_ptr<TEntity> e;
    if (kind == "REGION") {
        const int64_t rings = FLines.Count(numberAt(1, "ring count"), maxCount, "ring count");
        e.reset(FRegions->CreateEntity(NextMIDKey()));
        for (int64_t r = 0; r < rings; ++r) {
            const std::vector<std::string> w = ExchangeWords(Need());
            if (w.empty()) FLines.Fail("ring without a point count");
            const int64_t n = FLines.Count(w[0], maxCount, "point count");
            e->PointList()->BeginPart();
            ReadPoints(*e, n);
            e->PointList()->EndPart();
        }
    } else if (kind == "PLINE") {
        int64_t sections = 1;
        // Three forms are read: Pline 5 has the count on its line, a bare Pline has it on the next
        // line, and Pline Multiple 2 has a count ahead of each section. The first two set n here
        // and run the section loop once; the third sets n inside the loop.
        bool multiple = Words.size() >= 2 && MifUpper(Words[1]) == "MULTIPLE";
        int64_t n = 0;
        if (multiple) {
            sections = FLines.Count(numberAt(2, "section count"), maxCount, "section count");
        } else if (Words.size() >= 2) {
            n = FLines.Count(Words[1], maxCount, "point count");
        } else {
            const std::vector<std::string> w = ExchangeWords(Need());
            if (w.empty()) FLines.Fail("point count missing");
            n = FLines.Count(w[0], maxCount, "point count");
        }
        e.reset(FPolylines->CreateEntity(NextMIDKey()));
        for (int64_t s = 0; s < sections; ++s) {
            if (multiple) {
                const std::vector<std::string> w = ExchangeWords(Need());
                if (w.empty()) FLines.Fail("section without a point count");
                n = FLines.Count(w[0], maxCount, "point count");
            }
            e->PointList()->BeginPart();
            ReadPoints(*e, n);
            e->PointList()->EndPart();
        }
    } else if (kind == "POINT") {
        const TDPoint p = pointAt(1);
        e.reset(FPoints->CreateEntity(NextMIDKey()));
        Put(*e, p);
    } else if (kind == "LINE") {
        const TDPoint a = pointAt(1), b = pointAt(3);
        e.reset(FPolylines->CreateEntity(NextMIDKey()));
        e->PointList()->BeginPart();
        Put(*e, a);
        Put(*e, b);
        e->PointList()->EndPart();
    } else if (kind == "TEXT") {
        // the text stands on the keyword's line or on the next one
        std::string text(ExchangeTrim(std::string_view(FLine).substr(FLine.find_first_not_of(" \t") + 4)));
        // FLine is still the keyword's line until this read, which is why the text could be cut
        // from it above, 4 being the length of TEXT.
        if (text.empty()) text = std::string(ExchangeTrim(Need()));
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        const std::vector<std::string> w = ExchangeWords(Need());
        if (w.size() < 4) FLines.Fail("text box needs four numbers");
        const TDPoint a = Point(w[0], w[1]), b = Point(w[2], w[3]);
        double angle = 0;
        // options up to an empty line; a following object's lines are taken as options too
        while (FLines.Next(FLine) && !ExchangeTrim(FLine).empty()) {
            const std::vector<std::string> o = ExchangeWords(FLine);
            // The sign is turned before the angle reaches SetOrientation; if several Angle lines
            // occur, the last one counts.
            if (!o.empty() && MifUpper(o[0]) == "ANGLE" && o.size() >= 2) angle = -FLines.Number(o[1], "angle");
        }
        e.reset(FPoints->CreateEntity(NextMIDKey()));
        // The label is anchored at the middle of its box: 0 0 10 4 gives the point 5 2.
        Put(*e, {(a.X + b.X) / 2, (a.Y + b.Y) / 2});
        e->SetOrientation(angle);
        e->SetLabelStr(Text(text));
    } else if (kind == "RECT" || kind == "ROUNDRECT" || kind == "ELLIPSE") {
        // The file may give any two opposite corners. After the swaps a holds the smaller X and Y,
        // which keeps the radii below from being negative and the ring's direction the same.
        TDPoint a = pointAt(1), b = pointAt(3);
        if (a.X > b.X) std::swap(a.X, b.X);
        if (a.Y > b.Y) std::swap(a.Y, b.Y);
        e.reset(FRegions->CreateEntity(NextMIDKey()));
        TCoordList* list = e->PointList();
        list->BeginPart();
        if (kind == "ELLIPSE") {
            const double cx = (a.X + b.X) / 2, cy = (a.Y + b.Y) / 2, rx = (b.X - a.X) / 2, ry = (b.Y - a.Y) / 2;
            // The outline becomes 64 points, one for each pi/32. It starts at cx + rx, and
            // subtracting the sine takes it through cy - ry first: k = 16 gives t = pi/2 and the
            // point cx, cy - ry.
            for (int k = 0; k < 64; ++k) {
                const double t = k * std::numbers::pi / 32;
                Put(*e, {cx + rx * std::cos(t), cy - ry * std::sin(t)});
            }
        } else {
            // The first corner is repeated to close the ring: 0 0 10 4 gives 0 0, 10 0, 10 4, 0 4,
            // 0 0. ROUNDRECT takes the same path, with square corners.
            for (const TDPoint& p : {a, TDPoint{b.X, a.Y}, b, TDPoint{a.X, b.Y}, a}) Put(*e, p);
        }
        list->EndPart();
    } else if (kind == "ARC" || kind == "NONE") {
        // No entity is made, but the object has a record in the .mid, which must be consumed to
        // keep the following objects in step.
        NextMIDKey();
        return;
    } else {
        // Other lines, such as Pen or Brush, belong to no record, so none is consumed.
        return;
    }
    Store(e);
    // Capped because the progress step is a 32-bit value and a file may be larger than that.
    ProgressTimer().StepTo(static_cast<int32_t>(std::min<size_t>(FLines.Position(), INT32_MAX)));
}

bool TMifReader::Run() {
    namespace fs = std::filesystem;
    const fs::path file(FLines.FileName());
    std::vector<std::string> words;
    // the first word must be VERSION; anything else is no interchange file and is passed over
    while (FLines.Next(FLine)) {
        words = ExchangeWords(FLine);
        if (!words.empty()) break;
    }
    if (words.empty() || MifUpper(words[0]) != "VERSION") return true;
    // The spellings are tried in turn for file systems that distinguish case. The error_code form
    // keeps a failed lookup from throwing, so it counts as not found.
    for (const char* ext : {".MID", ".mid", ".Mid"}) {
        const fs::path mid = fs::path(file).replace_extension(ext);
        std::error_code ec;
        if (fs::exists(mid, ec)) {
            FMid = std::make_unique<TExchangeLines>(mid.string());
            break;
        }
    }
    TGeoFeatures* features = FProject->GeoFeatures();
    FGroup = features->NewGroup(file.stem().string(), false);
    // REGION, RECT, ROUNDRECT and ELLIPSE go to the first class, PLINE and LINE to the second,
    // POINT and TEXT to the third.
    FRegions = FGroup->ChildFeatures()->New("Regions", TFeatureType::ftArea, false, nullptr);
    FPolylines = FGroup->ChildFeatures()->New("Lines", TFeatureType::ftLines, false, nullptr);
    FPoints = FGroup->ChildFeatures()->New("Points", TFeatureType::ftSymbol, false, nullptr);
    for (TGeoFeature* f : {FRegions, FPolylines, FPoints}) FIndexes.Add(f);
    bool data = false;
    int64_t columnsLine = 0;
    while (!data && FLines.Next(FLine)) {
        words = ExchangeWords(FLine);
        if (words.empty()) continue;
        const std::string key = MifUpper(words[0]);
        if (key == "DATA") data = true;
        else if (key == "COLUMNS") {
            // one table per file: a second section would declare its columns again
            if (columnsLine > 0)
                FLines.Fail(Format("a second Columns section (the columns were declared at line %d)", columnsLine));
            columnsLine = FLines.LineNo();
            if (words.size() < 2) FLines.Fail("COLUMNS without a count");
            // A cancelled key choice is passed straight up; ImportMIF then undoes the file and
            // stops.
            if (!Columns(FLines.Count(words[1], int64_t(FLines.Size()), "column count"))) return false;
        } else
            Header(words, FLine);
    }
    if (!data) return true;
    TProgressTask task(int64_t(FLines.Size()), "Opening " + FLines.ShortName() + "...");
    bool ended = true;
    while (FLines.Next(FLine)) {
        // Stopping here is not a cancel: Run still returns true, so the objects read so far are
        // committed. The ended flag then suppresses the check for surplus records, which would
        // otherwise always complain.
        if (ProgressTimer().Escape()) {
            ended = false;
            break;
        }
        words = ExchangeWords(FLine);
        if (!words.empty()) Object(words);
    }
    // A record after the last object would be lost without a word.
    if (ended && FMid && !FColumnTypes.empty())
        for (std::string line; FMid->Next(line);)
            if (!ExchangeTrim(line).empty())
                FMid->Fail(Format("a record more than %s has objects (%d)", FLines.ShortName(), FRecord));
    if (FTable) {
        // The row writer works on the table, so it is finished before the table is named,
        // collected and closed.
        FRows.reset();
        FTable->SetName("Info");
        FTable->SetCollection(FGroup->DetailTables());
        FTable->Close();
        FTable = nullptr;
    }
    return true;
}

}  // namespace

// Blanks and case are ignored: WindowsLatin1 gives CP1252 and CodePage437 gives CP437. An unknown
// name gives an empty string, which Header takes as no charset.
std::string MIFCharsetCodePage(const std::string& Charset) {
    const std::string name = MifUpper(std::string(ExchangeTrim(Charset)));
    for (const auto& [charset, page] : MifCharsets())
        if (name == charset) return page;
    // CodePage437, CodePage850 ... are the DOS code pages of those numbers.
    if (name.rfind("CODEPAGE", 0) == 0 && name.size() > 8 && name.find_first_not_of("0123456789", 8) == std::string::npos)
        return "CP" + name.substr(8);
    return std::string();
}

// Splits one record into values. Quotes protect the delimiter, and a doubled quote inside them
// stands for one: 12,"a ""b"", c", x split at commas gives 12, then a "b", c, then x. Text between
// a closing quote and the next delimiter is dropped. Blanks are trimmed around unquoted values but
// kept inside quotes.
std::vector<std::string> SplitMIDRecord(const std::string& Line, char Delimiter) {
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = Line.size();
    // An empty line gives no values at all; NextMIDKey turns that into one empty value when
    // columns are declared.
    if (n == 0) return out;
    for (;;) {
        while (i < n && Line[i] == ' ') ++i;
        std::string value;
        if (i < n && Line[i] == '"') {
            ++i;
            while (i < n) {
                if (Line[i] == '"') {
                    if (i + 1 < n && Line[i + 1] == '"') {
                        value += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += Line[i++];
            }
            while (i < n && Line[i] != Delimiter) ++i;
        } else {
            while (i < n && Line[i] != Delimiter) value += Line[i++];
            while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
        }
        out.push_back(value);
        // Tested after the value is stored, so a delimiter at the end of the line yields a last
        // empty value: 1, gives two values.
        if (i >= n) break;
        ++i;  // the delimiter
    }
    return out;
}

// Each file is committed by itself, so files imported before a failure or a cancel stay in the
// project. Both end the whole call: a failure is thrown on to the caller, a cancel returns
// quietly, and the remaining files are not read.
void ImportMIF(TProject* Project, const std::vector<std::string>& Files, IMIFImportPrompts* Prompts) {
    std::string databaseName, tableName, previousBase;
    for (const std::string& f : Files) {
        if (MifLower(std::filesystem::path(f).extension().string()) != ".mif") continue;
        TImportTransaction transaction(Project);
        // A file that fails or is cancelled leaves the project's system as it found it.
        TProjectSystemKeeper system(Project);
        // Declared after the transaction and the keeper, so it is destroyed before them and frees
        // a leftover table while both still exist.
        TMifReader reader(Project, f, Prompts, databaseName, tableName, previousBase);
        bool go = false;
        try {
            go = reader.Run();
        } catch (...) {
            reader.Undo();
            system.Restore();
            throw;
        }
        if (!go) {
            reader.Undo();
            system.Restore();
            return;
        }
        try {
            // Index placement can fail as well, so it has the same undo steps as Run and must
            // succeed before the commit.
            reader.FinishIndexes();
        } catch (...) {
            reader.Undo();
            system.Restore();
            throw;
        }
        transaction.Commit();
    }
    // Done once for the whole project after the last file, and not reached when the import was cut
    // short.
    Project->GeoFeatures()->CheckIslands();
}

}  // namespace tarvik
