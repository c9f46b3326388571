#include "core/Files.h"
#include "features/GeoFeatures.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/GeoQueries.h"

#include <filesystem>
#include <string>

namespace tarvik {

namespace fs = std::filesystem;

TMapDatabase* TProject::BindProjectDB() {
    if (FMapVersion <= 3.999) return nullptr;
    TMapDatabase* db = FDatabases->GetProjectDB();
    if (db && db->SQLConnection()) return db;
    const std::string ownName = fs::path(FLocation).stem().string() + ".db";
    if (db && db->DatabaseEngine() == TDatabaseEngine::deZeos) {
        // Only the flag: the open saves the project once it is read.
        const std::string stored = db->StoredRelativePath();
        if (stored.find('/') == std::string::npos && stored == ownName) {
            db->SetRelativePath(".db");
            FModified = true;
        }
        const std::string full = db->FullPath();
        const std::string answer =
            Projects().CheckFileLocation(full, false, "\r\nChoose [No] to create a new project database");
        if (!answer.empty() && answer != full) {
            db->SetRelativePath(answer);
            FModified = true;
        } else if (answer.empty()) {
            db->SetRelativePath(".db");
        }
    }
    if (!db) {
        db = FDatabases->GetByURI("sqlite://" + ownName);
        if (db) db->SetIsProjectDB(true);
    }
    if (!db) {
        db = FDatabases->Add();
        db->SetDatabaseEngine(TDatabaseEngine::deZeos);
        db->SetShowTables(true);
        db->SetIsProjectDB(true);
        db->SetRelativePath(FLocation.empty() ? files::TFile::GetTempName("", "db") : std::string(".db"));
    }
    // A database made by this connect receives one class per feature class of the project.
    const bool made = !db->FullPath().empty() && !fs::exists(db->FullPath());
    db->Connect();
    auto* connection = dynamic_cast<TTarvikSQLite*>(db->SQLConnection());
    if (!connection || !connection->Connected) throw EMapError("Could not connect to project database");
    if (connection->Privileges > 0) SetDbUser(connection->Privileges);
    if (!FLocation.empty()) connection->LocalPath = fs::path(FLocation).parent_path().string() + "/";
    SetAccuracy(connection->TwoDAcc);
    FNumScale = connection->TwoDScale;
    FGeometryFormat = connection->GeometryFormat;
    FRootComponentClass = connection->RootComponentClass;
    FRootActionClass = connection->RootActionClass;
    // Both spatial-index files are checked (and rebuilt when stale) while the project opens,
    // not at the first drawing.
    connection->RTreeFile();
    connection->TTreeFile();
    if (connection->RootFeatureClass) {
        // A project being converted gets its classes from the conversion, which writes their
        // rows as it makes them.
        if (made && !FUpgrading)
            RunInTransaction(*connection, [&] { FGeoFeatures->CreateDbFeatureClasses(connection->RootFeatureClass); });
        if (!FUpgrading)
            RunInTransaction(
                *connection, [&] { FGeoFeatures->SyncFeatureClasses(connection->RootFeatureClass->Subclasses()); },
                false);
        // The stored themes become (or rebind) the thematic queries of their classes.
        if (!FUpgrading) SyncQueryThemes(*FGeoFeatures);
        // Classes the database hangs nowhere were put at the top of their tree, not left out.
        if (connection->ClassTypes && !connection->ClassTypes->Rehomed.empty()) {
            std::string names;
            for (const std::string& name : connection->ClassTypes->Rehomed) names += "\n" + name;
            ShowMessage("The project database gives these classes no place in the class tree; they are shown at "
                        "its top:" + names);
        }
    }
    return db;
}

}  // namespace tarvik
