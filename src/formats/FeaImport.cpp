/*
 * Imports feature files (.fea), with the topology file (.top) beside them if there is one, into
 * the classes of a project. For each file the header gives the coordinate type, the options are
 * asked, and one TFeaReader works inside one transaction. The topology fills the node and chain
 * maps first, then the records from "F" to "E" become entities, closed line classes may be turned
 * into area classes, and a second reading of the file adds the islands. The reader's map from
 * class name and key to entity id links these steps, so a step that replaces entities must update
 * it before the next one runs. The indexes are finished last, just before the commit.
 */
#include "formats/FeaImport.h"

#include "core/ProgressTimer.h"
#include "crs/DMS.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/CoordinateText.h"
#include "formats/ExchangeText.h"
#include "formats/ImportTransaction.h"
#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"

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

// Two numbers in the order the file gives them. Which one is X is decided later, by Oriented.
struct TFeaPair {
    double First = 0, Second = 0;
};

// A line's words and where each begins, so that a key or label keeps its own spacing.
struct TFeaLine {
    // Words and Starts run in parallel: Starts[i] is the offset in Text where Words[i] begins.
    std::vector<std::string> Words;
    std::vector<size_t> Starts;
    std::string Text;
    explicit TFeaLine(const std::string& Line) : Text(Line) {
        size_t i = 0;
        while (i < Line.size()) {
            while (i < Line.size() && (Line[i] == ' ' || Line[i] == '\t')) ++i;
            const size_t start = i;
            while (i < Line.size() && Line[i] != ' ' && Line[i] != '\t') ++i;
            // Blanks at the end of the line would otherwise give an empty last word.
            if (i > start) {
                Words.push_back(Line.substr(start, i - start));
                Starts.push_back(start);
            }
        }
    }
    // The rest of the line from word Index on, trimmed.
    std::string Rest(size_t Index) const {
        // For "tu 0 Main  Street", Rest(2) gives "Main  Street" with both inner blanks, which
        // joining the words again would lose. An index past the last word gives an empty string.
        return Index < Words.size() ? std::string(ExchangeTrim(std::string_view(Text).substr(Starts[Index]))) : std::string();
    }
};

// "Invalid ..." of the file's first line; the coordinate type or a message.
std::optional<int> FeaCoordType(const std::string& FileName, std::string& Message, const char* Invalid,
                                const char* BadType) {
    // With the error code, a size that cannot be read counts as an invalid file below instead of
    // throwing.
    std::error_code ec;
    const auto size = std::filesystem::file_size(FileName, ec);
    TExchangeLines lines(FileName);
    std::string first;
    if (ec || size <= 9 || !lines.Next(first) || first.empty() || first[0] != 'G') {
        Message = Invalid;
        return std::nullopt;
    }
    // The type is the third word of the header, so "G 1 2" gives 2. A missing or non-numeric word
    // makes the file invalid, while a number outside 1..3 gets the message of its own.
    const std::vector<std::string> w = ExchangeWords(first);
    const std::optional<int64_t> type = w.size() >= 3 ? ExchangeInteger(w[2]) : std::nullopt;
    if (!type) {
        Message = Invalid;
        return std::nullopt;
    }
    if (*type < 1 || *type > 3) {
        Message = BadType;
        return std::nullopt;
    }
    return int(*type);
}

// The import was cancelled by the user in a message.
struct TFeaCancelled {};

// Reads one feature file. The calls build on each other: ReadFEATopology when there is a topology
// file, then Run, ConvertClosedClasses, ImportFEAIslands and FinishIndexes, and Report after the
// commit.
class TFeaReader {
public:
    TFeaReader(TProject* Project, const std::string& FileName, const TFEAOptionsLogic& Options, int CoordType)
        : FProject(Project), FFileName(FileName), FOptions(Options), FCoordType(CoordType) {}
    bool ReadFEATopology(const std::string& TopFile);
    void Run();
    void ConvertClosedClasses();
    void ImportFEAIslands();
    // Places the entities of the classes the file wrote (as they stand after the conversions)
    // in the index, packed; before the commit.
    void FinishIndexes();
    void Report() const;

private:
    double Number(const std::string& Word, int CoordType) const;
    TFeaPair Pair(const TFeaLine& L, size_t At, int CoordType) const;
    TDPoint Oriented(const TFeaPair& P) const;
    // A line that could not be read: false to ignore it, TFeaCancelled to stop.
    void InvalidLine(int64_t LineNo, const std::string& Line, const std::string& Error) const;
    bool Ask(const std::string& Text, TMsgDlgButtons Buttons);
    void ReadFeature(TExchangeLines& Lines, const TFeaLine& Header);
    TGeoFeature* ClassNamed(const std::string& Name, bool Create);
    void SaveOpen();

    TProject* FProject;
    std::string FFileName;
    TFEAOptionsLogic FOptions;
    int FCoordType;
    // Nodes and chains of the topology file by number, in file order of their coordinates; the
    // orientation is applied when a feature uses them.
    std::map<int64_t, TFeaPair> FNodes;
    std::map<int64_t, std::vector<TFeaPair>> FChains;
    // The first two count references that were not found, the third the features that had at least
    // one.
    int64_t FMissingNodes = 0, FMissingChains = 0, FAffected = 0;
    // Set once the user chose Ignore, so that Ask shows no more messages for this file.
    bool FIgnore = false;
    // Set by the first "il" line; without one the island pass is skipped.
    bool FIslands = false;
    bool FFeatureAffected = false;
    // The entity being filled, not yet saved. It stays open after its "E" line because the next
    // feature may continue it.
    std::unique_ptr<TEntity> FEntity;
    TGeoFeature* FEntityClass = nullptr;
    std::string FEntityKey;
    // The class last looked up or created by name, since neighbouring features often share one.
    // The pointer must be dropped when that class is deleted.
    std::string FLastName;
    TGeoFeature* FLastClass = nullptr;
    // saved entities by class name and key, for the island pass
    std::map<std::pair<std::string, std::string>, int64_t> FIds;
};

// Type 2 holds degrees, minutes and seconds; the other types hold plain decimals. The failure is
// an EConvertError, which ReadFeature lets the user ignore line by line.
double TFeaReader::Number(const std::string& Word, int CoordType) const {
    if (CoordType == 2) return StrToDMS(Word);
    const std::optional<double> v = ExchangeNumber(Word);
    if (!v) throw EConvertError("'" + Word + "' is not a valid floating point value");
    return *v;
}

TFeaPair TFeaReader::Pair(const TFeaLine& L, size_t At, int CoordType) const {
    // Reading from word 1 of "p2 100 200" needs three words. Whatever follows the two numbers,
    // such as a height on a "p3" line, is not read.
    if (L.Words.size() < At + 2) throw EConvertError("two numbers expected");
    return {Number(L.Words[At], CoordType), Number(L.Words[At + 1], CoordType)};
}

// The second number goes to the X orientation and the first to the Y orientation. For the pair 10,
// 20 with East and North this gives X = 20, Y = 10; with West instead of East, X = -20. The two
// orientations have to name different axes, or one coordinate stays 0.
TDPoint TFeaReader::Oriented(const TFeaPair& P) const {
    TDPoint r{0, 0};
    const auto place = [&r](TFEAOrientation O, double V) {
        switch (O) {
        case TFEAOrientation::East: r.X = V; break;
        case TFEAOrientation::West: r.X = -V; break;
        case TFEAOrientation::North: r.Y = V; break;
        case TFEAOrientation::South: r.Y = -V; break;
        }
    };
    place(FOptions.XOrientation, P.Second);
    place(FOptions.YOrientation, P.First);
    return r;
}

void TFeaReader::InvalidLine(int64_t LineNo, const std::string& Line, const std::string& Error) const {
    const TModalResult r = MessageDlg("Invalid line encountered. Line number " + std::to_string(LineNo) + ".\nLine: " +
                                          Line + "\nError: " + Error,
                                      mtError, mbCancel | mbIgnore);
    // Closing the message in another way than with Ignore counts as stopping.
    if (r != mrIgnore) throw TFeaCancelled{};
}

bool TFeaReader::Ask(const std::string& Text, TMsgDlgButtons Buttons) {
    if (FIgnore) return true;
    const TModalResult r = MessageDlg(Text, mtWarning, Buttons);
    // The result is true in all cases that return; stopping leaves by the exception. A cancel
    // result counts only if the message offered a Cancel button, otherwise the import goes on.
    if (r == mrIgnore) FIgnore = true;
    else if (r == mrCancel && (Buttons & mbCancel)) throw TFeaCancelled{};
    return true;
}

bool TFeaReader::ReadFEATopology(const std::string& TopFile) {
    std::string message;
    const std::optional<int> type =
        FeaCoordType(TopFile, message, "Invalid topology file", "Invalid coordinate type in topology file");
    if (!type) {
        MessageDlg(message, mtError, mbOK);
        return false;
    }
    TExchangeLines lines(TopFile);
    // Twice the size, because the file is read two times: first the nodes, then the chains, so
    // that a chain may name a node that stands further down.
    TProgressTask task(int64_t(lines.Size()) * 2, "Reading topology...");
    std::string line;
    // A bad number in the topology is not offered for ignoring: it is raised again with file name
    // and line number, and ends the import.
    const auto number = [&](const TFeaLine& L, size_t At) {
        try {
            return Pair(L, At, *type);
        } catch (const Exception& e) {
            lines.Fail(e.Message());
        }
    };
    // Skips the header line, which FeaCoordType has already checked.
    lines.Next(line);
    while (lines.Next(line)) {
        const TFeaLine L(line);
        // "N 7 100 200" stores the pair 100, 200 under node 7. A node number that comes again
        // replaces the earlier one.
        if (L.Words.size() >= 4 && L.Words[0] == "N") FNodes[lines.Integer(L.Words[1], "node number")] = number(L, 2);
        if (lines.LineNo() % 50 == 0) ProgressTimer().StepTo(int32_t(std::min<size_t>(lines.Position(), INT32_MAX / 2)));
    }
    // The header has to be skipped again after going back to the start.
    lines.Rewind();
    lines.Next(line);
    int64_t affectedChains = 0;
    bool ignore = false;
    while (lines.Next(line)) {
        const TFeaLine L(line);
        if (L.Words.size() < 2 || L.Words[0] != "C") continue;
        std::vector<TFeaPair>& chain = FChains[lines.Integer(L.Words[1], "chain number")];
        // A chain number that comes again starts afresh instead of adding to the earlier points.
        chain.clear();
        bool affected = false;
        // Reads up to the "E" line, or to the end of the file if there is none. Lines with other
        // codes are passed over.
        while (lines.Next(line)) {
            const TFeaLine C(line);
            if (C.Words.empty()) continue;
            if (C.Words[0] == "E") break;
            if (C.Words[0] == "p2" || C.Words[0] == "p3") {
                chain.push_back(number(C, 1));
            } else if (C.Words[0] == "nd" && C.Words.size() >= 2) {
                const int64_t n = lines.Integer(C.Words[1], "node number");
                const auto found = FNodes.find(n);
                if (found != FNodes.end()) {
                    chain.push_back(found->second);
                    continue;
                }
                ++FMissingNodes;
                // Counts a chain once, however many of its nodes are missing; the chain is kept
                // with the points that were found.
                if (!affected) ++affectedChains;
                affected = true;
                // This Ignore holds for the topology file alone; messages while reading features
                // follow FIgnore.
                if (!ignore &&
                    MessageDlg("Node " + std::to_string(n) + " referenced by .TOP file at line " +
                                   std::to_string(lines.LineNo()) +
                                   " was not found elsewhere in the .TOP file. Coordinate will be ignored.",
                               mtWarning, mbOK | mbIgnore) == mrIgnore)
                    ignore = true;
            }
        }
        if (lines.LineNo() % 50 == 0)
            ProgressTimer().StepTo(int32_t(std::min<size_t>(lines.Size() + lines.Position(), INT32_MAX)));
    }
    if (affectedChains > 0)
        MessageDlg(std::to_string(affectedChains) + " chains were affected by a total of " +
                       std::to_string(FMissingNodes) + " missing nodes.",
                   mtInformation, mbOK);
    // The counter starts again from zero, so that Report gives just the nodes missing for
    // features.
    FMissingNodes = 0;
    return true;
}

TGeoFeature* TFeaReader::ClassNamed(const std::string& Name, bool Create) {
    // The remembered class answers for both values of Create, but only calls with Create set
    // change it.
    if (FLastClass && Name == FLastName) return FLastClass;
    TGeoFeature* f = FProject->GeoFeatures()->GetByName(Name, true);
    // The type is left open here and settled by the first feature that has points.
    if (!f && Create) f = FProject->GeoFeatures()->New(Name, TFeatureType::ftUndetermined, false, nullptr);
    if (Create) {
        FLastName = Name;
        FLastClass = f;
    }
    return f;
}

void TFeaReader::SaveOpen() {
    if (!FEntity) return;
    FEntity->Save(true, true, true, true);
    // The id is taken after Save, once the entity is stored. A later entity with the same class
    // name and key takes over the entry.
    FIds[{FEntityClass->GetName(), FEntityKey}] = FEntity->GetId();
    FEntity.reset();
    FEntityClass = nullptr;
}

void TFeaReader::ReadFeature(TExchangeLines& Lines, const TFeaLine& Header) {
    // The class name is the words between "F" and "NONE", and the key starts two words after
    // "NONE". "F Main Road NONE 1 A 12" gives the class "Main Road" and the key "A 12". Without
    // "NONE" the whole rest is the name and the key is empty.
    size_t none = 1;
    while (none < Header.Words.size() && Header.Words[none] != "NONE") ++none;
    std::string name;
    for (size_t i = 1; i < none; ++i) name += (i > 1 ? " " : "") + Header.Words[i];
    const std::string key = FOptions.ImportKeys ? Header.Rest(none + 2) : std::string();
    TGeoFeature* cls = ClassNamed(name, true);
    std::vector<std::vector<TDPoint>> parts(1);
    std::string label;
    double angle = 0;
    FFeatureAffected = false;
    // When keys are imported, a feature with the same class and key as the one before it adds its
    // points to the open entity. Any other feature saves that entity first.
    if (FEntity && !(FOptions.ImportKeys && FEntityClass == cls && FEntityKey == key)) SaveOpen();
    // The counter given counts each missing reference, while FAffected rises once per feature.
    const auto missing = [&](int64_t& Counter) {
        ++Counter;
        if (!FFeatureAffected) ++FAffected;
        FFeatureAffected = true;
    };
    // A point of the feature, given on the line read or through the topology it names; one the
    // spatial index cannot hold refuses the file at that line.
    const auto add = [&](const TFeaPair& P) {
        const TDPoint p = Oriented(P);
        // Fail raises EExchangeRead, which the handler for unreadable lines below does not catch,
        // so such a point cannot be ignored.
        if (!ClassHolds(*cls, p.X, p.Y)) Lines.Fail(PointOutsideIndex(p.X, p.Y));
        parts.back().push_back(p);
    };
    std::string line;
    while (Lines.Next(line)) {
        if (Lines.LineNo() % 10 == 0) ProgressTimer().StepTo(int32_t(std::min<size_t>(Lines.Position(), INT32_MAX)));
        const TFeaLine L(line);
        if (L.Words.empty()) continue;
        const std::string& code = L.Words[0];
        if (code == "E") break;
        // Each line has its own try, so an ignored line costs just what it held and the feature
        // goes on with the next.
        try {
            if (code == "p2" || code == "p3") {
                add(Pair(L, 1, FCoordType));
            } else if (code == "nd" || code == "cp" || code == "cn") {
                // "nd" takes a single node, "cp" a chain in its stored order and "cn" the same
                // chain backwards: points 1, 2, 3 are added as 3, 2, 1, so that neighbouring
                // chains can join end to end.
                if (L.Words.size() < 2) throw EConvertError("a number expected");
                const std::optional<int64_t> n = ExchangeInteger(L.Words[1]);
                if (!n) throw EConvertError("'" + L.Words[1] + "' is not a valid integer value");
                const std::string where = " referenced by .FEA file at line " + std::to_string(Lines.LineNo());
                if (code == "nd") {
                    const auto found = FNodes.find(*n);
                    if (found != FNodes.end()) {
                        add(found->second);
                    } else {
                        missing(FMissingNodes);
                        Ask("Node " + std::to_string(*n) + where +
                                " was not found in the .TOP file. Coordinate will be ignored.",
                            mbOK | mbCancel | mbIgnore);
                    }
                } else {
                    const auto found = FChains.find(*n);
                    if (found != FChains.end()) {
                        if (code == "cp")
                            for (const TFeaPair& p : found->second) add(p);
                        else
                            for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) add(*it);
                    } else {
                        missing(FMissingChains);
                        Ask("Chain " + std::to_string(*n) + where +
                                " was not found in the .TOP file. Chain will be ignored.",
                            code == "cp" ? mbOK | mbCancel | mbIgnore : mbOK | mbIgnore);
                    }
                }
            } else if (code == "br") {
                // A break opens a new part only after points, so a leading or repeated "br" leaves
                // no empty part in between.
                if (!parts.back().empty()) parts.emplace_back();
            } else if (code == "tu") {
                if (L.Words.size() < 2) throw EConvertError("an angle expected");
                // The file gives the angle in radians, turning the other way: 1.5708 (a quarter
                // turn) becomes 270 degrees. It is read as type 1, a plain decimal, even when the
                // coordinates are in degrees, minutes and seconds.
                angle = 360 - Number(L.Words[1], 1) * 180 / std::numbers::pi;
                label = L.Rest(2);
            } else if (code == "il") {
                // The islands are added in a second reading, because the line may name a feature
                // that comes later in the file.
                FIslands = true;
            }
        } catch (const EConvertError& e) {
            InvalidLine(Lines.LineNo(), line, e.Message());
        }
    }
    // A feature that ends without points makes no entity and leaves the type of its class
    // unsettled.
    size_t total = 0;
    for (const auto& p : parts) total += p.size();
    if (total == 0) return;
    // The first feature with points settles the type: one point makes a symbol class, more make a
    // line class. Later features of the class follow it, whatever their own number of points.
    if (cls->GetFeatureType() == TFeatureType::ftUndetermined)
        cls->SetFeatureType(total == 1 ? TFeatureType::ftSymbol : TFeatureType::ftLines);
    const TFeatureType type = cls->GetFeatureType();
    if (type != TFeatureType::ftArea && type != TFeatureType::ftLines && type != TFeatureType::ftSymbol) return;
    // An entity still open here belongs to the same class and key, so the points are added to it.
    if (!FEntity) {
        FEntity.reset(cls->CreateEntity(key));
        FEntityClass = cls;
        FEntityKey = key;
    }
    TCoordList* list = FEntity->PointList();
    if (type == TFeatureType::ftSymbol) {
        auto* symbols = dynamic_cast<TSymbolCoordList*>(list);
        bool first = true;
        for (const auto& part : parts)
            for (const TDPoint& p : part) {
                // The angle goes with the first point; the others are put without one.
                if (symbols && first && angle != 0) symbols->PutSymbolXY(p.X, p.Y, angle);
                else list->PutXY(p.X, p.Y, 0);
                first = false;
            }
        // a stored symbol keeps its first angle as the entity's orientation
        if (symbols && angle != 0) FEntity->SetOrientation(angle);
    } else {
        for (const auto& part : parts) {
            if (part.empty()) continue;
            list->BeginPart();
            for (const TDPoint& p : part) list->PutXY(p.X, p.Y, 0);
            list->EndPart();
        }
    }
    FEntity->SetLabelStr(label);
}

void TFeaReader::Run() {
    TExchangeLines lines(FFileName);
    TProgressTask task(int64_t(lines.Size()), "Opening " + lines.ShortName() + "...");
    std::string line;
    lines.Next(line);
    try {
        // Escape ends the loop like the end of the file, and the steps after Run still follow. A
        // cancel in a message leaves by the exception instead.
        while (!ProgressTimer().Escape() && lines.Next(line)) {
            const TFeaLine L(line);
            if (!L.Words.empty() && L.Words[0] == "F") ReadFeature(lines, L);
        }
    } catch (const TFeaCancelled&) {
        // Keeps an entity left open by earlier features. The points of the interrupted feature are
        // not in it, as they are handed over only after its last line is read.
        SaveOpen();
        throw;
    }
    SaveOpen();
}

// The line classes are gathered first, across all levels of the project's class tree, because
// converting adds and deletes classes in the very collections walked here.
void TFeaReader::ConvertClosedClasses() {
    std::vector<TGeoFeature*> classes;
    std::vector<TGeoFeatures*> todo{FProject->GeoFeatures()};
    while (!todo.empty()) {
        TGeoFeatures* level = todo.back();
        todo.pop_back();
        for (int i = 0; i < level->Count(); ++i) {
            auto* f = static_cast<TGeoFeature*>(level->GetItem(i));
            if (f->GetFeatureType() == TFeatureType::ftLines) classes.push_back(f);
            if (f->ChildFeatures()) todo.push_back(f->ChildFeatures());
        }
    }
    for (TGeoFeature* cls : classes) {
        // A class is offered only if it has at least one part and the first and last points of
        // each part lie within 1e-8 of each other in X and in Y.
        bool closed = true, any = false;
        {
            // The braces end the iterator before the class is converted and deleted.
            TEntityIterator it(cls, false);
            for (std::unique_ptr<TEntity> e(it.First()); e && closed; e.reset(it.Next())) {
                auto* lines = dynamic_cast<TLinesCoordList*>(e->PointList());
                if (!lines) continue;
                int at = 0;
                for (int p = 0; p < lines->PartCount(); ++p) {
                    // The points of all parts lie one after another. With parts of 4 and 5 points,
                    // the first covers points 0 to 3 and the second 4 to 8, so "at" moves on by n.
                    const int n = lines->Parts()[p];
                    const TDPoint a = lines->GetPoint(at), b = lines->GetPoint(at + n - 1);
                    if (std::fabs(a.X - b.X) > 1e-8 || std::fabs(a.Y - b.Y) > 1e-8) closed = false;
                    at += n;
                    any = true;
                }
            }
        }
        if (!closed || !any) continue;
        const std::string name = cls->GetName();
        if (MessageDlg("All entities of " + name + " are closed. Do you want to convert this feature to an area feature?",
                       mtConfirmation, mbYesNo) != mrYes)
            continue;
        auto* collection = static_cast<TGeoFeatures*>(cls->GetCollection());
        // The new class gets a temporary name while the old one still holds the real name; it is
        // renamed after the old one is deleted.
        TGeoFeature* areas = collection->New(name + " (areas)", TFeatureType::ftArea, false, nullptr);
        std::map<std::string, int64_t> ids;
        {
            TEntityIterator it(cls, false);
            for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
                std::unique_ptr<TEntity> a(areas->CreateEntity(e->GetKey()));
                auto* lines = dynamic_cast<TLinesCoordList*>(e->PointList());
                int at = 0;
                for (int p = 0; lines && p < lines->PartCount(); ++p) {
                    const int n = lines->Parts()[p];
                    a->PointList()->BeginPart();
                    for (int i = 0; i < n; ++i) {
                        const TDPoint q = lines->GetPoint(at + i);
                        a->PointList()->PutXY(q.X, q.Y, 0);
                    }
                    a->PointList()->EndPart();
                    at += n;
                }
                a->SetLabelStr(e->GetLabelStr());
                a->Save(true, true, true, true);
                ids[e->GetKey()] = a->GetId();
            }
        }
        areas->CheckIslands();
        // The remembered pointer would otherwise lead to the deleted class when FinishIndexes asks
        // for this name.
        if (FLastClass == cls) FLastClass = nullptr;
        cls->Delete();
        areas->SetName(name);
        // The saved ids now belong to the new area entities; the island pass and FinishIndexes
        // find them under the old class name.
        for (auto& [key, id] : ids) FIds[{name, key}] = id;
    }
}

void TFeaReader::FinishIndexes() {
    TImportIndexLoad indexes(FProject);
    // The map is sorted by class name first, so entries of one class stand together and comparing
    // with the last name adds each class once. The pointer stays valid because the map does not
    // change in the loop.
    const std::string* last = nullptr;
    for (const auto& [at, id] : FIds) {
        if (last && *last == at.first) continue;
        last = &at.first;
        indexes.Add(ClassNamed(at.first, false));
    }
    indexes.Finish();
}

void TFeaReader::ImportFEAIslands() {
    if (!FIslands) return;
    TExchangeLines lines(FFileName);
    TProgressTask task(int64_t(lines.Size()), "Importing islands...");
    std::string line;
    lines.Next(line);
    // An "il" line names its island just as an "F" line names its feature, so both are looked up
    // here. The result is null when the class or the saved entity is not known.
    const auto entityOf = [&](const TFeaLine& L, TGeoFeature*& Class) -> std::unique_ptr<TEntity> {
        size_t none = 1;
        while (none < L.Words.size() && L.Words[none] != "NONE") ++none;
        std::string name;
        for (size_t i = 1; i < none; ++i) name += (i > 1 ? " " : "") + L.Words[i];
        Class = FProject->GeoFeatures()->GetByName(name, true);
        const auto id = FIds.find({name, FOptions.ImportKeys ? L.Rest(none + 2) : std::string()});
        if (!Class || id == FIds.end()) return nullptr;
        return std::unique_ptr<TEntity>(Class->GetEntity(id->second));
    };
    std::unique_ptr<TEntity> feature;
    TGeoFeature* featureClass = nullptr;
    bool changed = false;
    while (!ProgressTimer().Escape() && lines.Next(line)) {
        const TFeaLine L(line);
        if (L.Words.empty()) continue;
        if (L.Words[0] == "F") {
            feature = entityOf(L, featureClass);
            // The feature is saved at its "E" line, and only if a ring was added. One interrupted
            // by Escape before that line is not saved.
            changed = false;
        } else if (L.Words[0] == "il" && feature && featureClass->GetFeatureType() == TFeatureType::ftArea) {
            TGeoFeature* islandClass = nullptr;
            std::unique_ptr<TEntity> island = entityOf(L, islandClass);
            // Both sides must be area classes by now, which is why the conversion runs before this
            // pass; other islands are passed over.
            if (!island || islandClass->GetFeatureType() != TFeatureType::ftArea) continue;
            auto* rings = dynamic_cast<TLinesCoordList*>(island->PointList());
            int at = 0;
            for (int p = 0; rings && p < rings->PartCount(); ++p) {
                const int n = rings->Parts()[p];
                feature->PointList()->BeginPart();
                for (int i = 0; i < n; ++i) {
                    const TDPoint q = rings->GetPoint(at + i);
                    feature->PointList()->PutXY(q.X, q.Y, 0);
                }
                // Each ring of the island is copied into the surrounding feature and closed with
                // EndIsland instead of EndPart. The island's own entity stays as it is.
                feature->PointList()->EndIsland();
                at += n;
            }
            changed = true;
        } else if (L.Words[0] == "E" && feature) {
            if (changed) feature->Save(true, true, true, true);
            feature.reset();
        }
    }
}

void TFeaReader::Report() const {
    if (FAffected > 0)
        MessageDlg(std::to_string(FAffected) + " entities were affected by a total of " + std::to_string(FMissingNodes) +
                       " missing nodes and " + std::to_string(FMissingChains) + " missing chains.",
                   mtInformation, mbOK);
}

std::string FeaLower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // plain char can give for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TFEAOptionsWindow& FeaOptionsFormSlot() {
    // A static inside the function is built on first use, so a window can be set even while other
    // static objects are still being constructed.
    static TFEAOptionsWindow form;
    return form;
}

}  // namespace

void SetFEAOptionsWindow(TFEAOptionsWindow Window) { FeaOptionsFormSlot() = std::move(Window); }

bool TDialogFEAPrompts::FEAOptions(TFEAOptionsLogic& Options) {
    // Without a window the answer is yes, and the import goes on with the options as they stand.
    return FeaOptionsFormSlot() ? FeaOptionsFormSlot()(Options) : true;
}

// Files with another extension are passed over, and one with a bad header is reported before the
// next is tried. Cancelling in a message while features are read ends the whole list, not just the
// current file.
void ImportFEA(TProject* Project, const std::vector<std::string>& Files, IFEAImportPrompts* Prompts) {
    namespace fs = std::filesystem;
    for (const std::string& file : Files) {
        if (FeaLower(fs::path(file).extension().string()) != ".fea") continue;
        std::string message;
        const std::optional<int> type = FeaCoordType(file, message, "Invalid feature file", "Invalid coordinate type");
        if (!type) {
            MessageDlg(message, mtError, mbOK);
            continue;
        }
        TFEAOptionsLogic options;
        options.SetCoordType(*type);
        // Asked before the transaction begins, so declining the options skips the file without
        // touching the project.
        if (Prompts && !Prompts->FEAOptions(options)) continue;
        options.Accept();
        // One transaction per file, so files already committed stay when a later one fails.
        TImportTransaction transaction(Project);
        TFeaReader reader(Project, file, options, *type);
        std::string top;
        // On file systems that distinguish case these are different names; the first that exists
        // is taken.
        for (const char* ext : {".TOP", ".top", ".Top"}) {
            std::error_code ec;
            if (fs::exists(fs::path(file).replace_extension(ext), ec)) {
                top = fs::path(file).replace_extension(ext).string();
                break;
            }
        }
        // When the topology file is refused, the feature file is left out too, and its transaction
        // ends without a commit.
        if (!top.empty() && !reader.ReadFEATopology(top)) continue;
        try {
            reader.Run();
        } catch (const TFeaCancelled&) {
            // what was read before the user stopped stays
            reader.FinishIndexes();
            transaction.Commit();
            return;
        }
        reader.ConvertClosedClasses();
        reader.ImportFEAIslands();
        // Comes after the conversion and the islands, so that the index is built from the entities
        // in their final form.
        reader.FinishIndexes();
        transaction.Commit();
        reader.Report();
    }
}

}  // namespace tarvik
