// The write transaction of one file import on the project database: the rows of a file are
// committed together (and quickly, without a commit per entity), and a failure rolls them back.
// An import called inside a transaction of its caller leaves the ending to the caller.
#pragma once

#include "core/MapConst.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarvik {

class TCustomProjection;
class TGeoFeature;
class TLayer;
class TMapTable;
class TNewStyle;
class TProject;
class TSQLClass;
class TTarvikSQLite;

class TImportTransaction {
public:
    explicit TImportTransaction(TProject* Project);
    // Rolls back unless committed.
    ~TImportTransaction();
    TImportTransaction(const TImportTransaction&) = delete;
    TImportTransaction& operator=(const TImportTransaction&) = delete;
    void Commit();

private:
    TTarvikSQLite* FDatabase = nullptr;
    bool FOwn = false;
};

// The spatial indexes of the classes an import makes and fills with rows it records as changes
// (the update log): Finish, before the import's transaction commits, brings the project's index
// up to date, placing the entries of those classes in one packed load, so that the import
// leaves every class ready to draw and nothing for the first drawing to catch up with. An
// import that fails or is undone drops what was held (Abandon, or the destructor) before its
// classes go.
class TImportIndexLoad {
public:
    explicit TImportIndexLoad(TProject* Project);
    ~TImportIndexLoad() { Abandon(); }
    TImportIndexLoad(const TImportIndexLoad&) = delete;
    TImportIndexLoad& operator=(const TImportIndexLoad&) = delete;
    // A class of the project database the import made; others are passed over.
    void Add(TGeoFeature* Feature);
    // A group the import made, with every class below it. An import that reads no rows back
    // before its end may add its classes just before Finish.
    void AddGroup(TGeoFeature* Group);
    void Finish();
    void Abandon();

private:
    TTarvikSQLite* FDatabase = nullptr;
    // In the order added, and as a set: an import of many classes asks for each once.
    std::vector<TLayer*> FLayers;
    std::unordered_set<TLayer*> FAdded;
};

// The coordinate system of a project as an import found it. An import may give a project
// without features the system of its file, or set the units of the project's own system (a
// design file's master units); when the import then fails, Restore gives the project its own
// system back as it was, object and settings (with the display settings that go with it), so
// that nothing of the failed import stays, also not in a project saved afterwards.
class TProjectSystemKeeper {
public:
    explicit TProjectSystemKeeper(TProject* Project);
    ~TProjectSystemKeeper();
    TProjectSystemKeeper(const TProjectSystemKeeper&) = delete;
    TProjectSystemKeeper& operator=(const TProjectSystemKeeper&) = delete;
    // Does nothing when the project kept its system.
    void Restore();
    // Whether the project has its system as it was, object and settings.
    bool Kept() const;

private:
    TProject* FProject = nullptr;
    TCustomProjection* FHeld = nullptr;  // the project's system, referenced while kept
    // Its settings as they were: as the project file stores them, and in an object of its own.
    std::vector<uint8_t> FSettings;
    TCustomProjection* FCopy = nullptr;
    double FAccuracy = 0;
    int32_t FDecimals = 0;
    TCoordDisplayFormat FDisplayFormat = TCoordDisplayFormat::csXY;
};

// A file an import made beside its sources (the table of a record section written as a dBase
// file): a refused import takes it away with the rest. Outside an import it is not noted.
void NoteFileMadeByImport(const std::string& Path);

// The project as an import found it: its classes (in memory and in the project database), the
// database's tables, its linked tables, its styles, its coordinate system and whether it had
// changes to save. An import that is refused leaves the project as it was: Restore takes away
// what the import made, after the import's own transaction has ended (a table is not dropped
// while a statement of the import is open): also the files it wrote beside its sources, the
// sidecar databases it made beside the project database and the change records of features
// that are gone (a file committed before a later one was refused); it says what it could not
// take away.
class TProjectBeforeImport {
public:
    explicit TProjectBeforeImport(TProject* Project);
    ~TProjectBeforeImport();
    TProjectBeforeImport(const TProjectBeforeImport&) = delete;
    TProjectBeforeImport& operator=(const TProjectBeforeImport&) = delete;
    // Empty when the project is as it was; else what is left of the import, for the user.
    std::string Restore();

private:
    friend void NoteFileMadeByImport(const std::string& Path);
    TTarvikSQLite* Database() const;
    std::set<int32_t> StoredClassIds() const;
    std::set<std::string> StoredTables() const;
    std::set<TMapTable*> LinkedTables() const;
    // The linked tables, files, sidecar databases and change records the import left; what
    // cannot be taken away is added to Left.
    void RestoreBesideTheClasses(std::vector<std::string>& Left);

    TProject* FProject = nullptr;
    TProjectSystemKeeper FSystem;
    bool FInTransaction = false;
    bool FModified = false;
    std::set<TGeoFeature*> FFeatures;
    std::set<TSQLClass*> FClasses;
    std::set<TNewStyle*> FStyles;
    std::set<int32_t> FClassIds;
    std::set<std::string> FTables;
    std::set<TMapTable*> FLinkedTables;
    // The highest change record, and the sidecar databases that were there.
    int64_t FLastRevision = 0;
    std::set<std::string> FSidecars;
    // The files the import made (noted by it), and the guard of an import around this one.
    std::vector<std::string> FMadeFiles;
    TProjectBeforeImport* FOuter = nullptr;
    bool FRestored = false;
};

// Runs Import, an import into Project. When it throws, the project is brought back to how it
// was before the exception passes on; what could not be taken away is added to its message.
void ImportKeepingProject(TProject* Project, const std::function<void()>& Import);

}  // namespace tarvik
