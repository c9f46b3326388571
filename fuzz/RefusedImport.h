// What the import targets check of every input: an import the file refuses leaves the
// project's class tree and the classes of its database as they were (a refusal that changes
// them is a finding), and no import leaves a class that is its own parent or whose parent the
// database does not hold (such a class drops out of the tree when the project is reopened).
#pragma once

#include "data/SQLCursor.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"

#include <cstdlib>
#include <set>
#include <string>

namespace tarvik::fuzz {

inline TTarvikSQLite* ProjectDatabaseOf(TProject& Project) {
    TMapDatabase* Db = Project.ProjectDB();
    auto* Connection = Db ? dynamic_cast<TTarvikSQLite*>(Db->SQLConnection()) : nullptr;
    return Connection && Connection->Connected ? Connection : nullptr;
}

inline void AppendClassTree(TGeoFeatures* Level, const std::string& Path, std::string& Into) {
    for (int i = 0; Level && i < Level->Count(); ++i) {
        TGeoFeature* Class = Level->GetItem(i);
        const std::string Name = Path + "/" + Class->GetName();
        Into += Name + " #" + std::to_string(Class->FeatureClassId()) + "\n";
        AppendClassTree(Class->ChildFeatures(), Name, Into);
    }
}

// The class tree in memory, then the class rows of the project database.
inline std::string ClassesOf(TProject& Project) {
    std::string Text;
    AppendClassTree(Project.GeoFeatures(), std::string(), Text);
    if (TTarvikSQLite* Db = ProjectDatabaseOf(Project)) {
        auto Rows = Db->GetCursor("SELECT ClassId, ParentClassId, ClassName, AttributeTable FROM m_classes ORDER BY ClassId");
        while (Rows->Fetch())
            Text += std::to_string(Rows->GetInteger(0)) + " " + std::to_string(Rows->GetInteger(1)) + " " +
                    Rows->GetText(2) + " " + Rows->GetText(3) + "\n";
    }
    return Text;
}

// Aborts when a class of the project database is its own parent or hangs from a class the
// database does not hold.
inline void CheckClassParents(TProject& Project) {
    TTarvikSQLite* Db = ProjectDatabaseOf(Project);
    if (!Db) return;
    std::set<int> Ids;
    auto Rows = Db->GetCursor("SELECT ClassId FROM m_classes");
    while (Rows->Fetch()) Ids.insert(Rows->GetInteger(0));
    auto Parents = Db->GetCursor("SELECT ClassId, ParentClassId FROM m_classes WHERE ParentClassId<>0");
    while (Parents->Fetch()) {
        const int Id = Parents->GetInteger(0), Parent = Parents->GetInteger(1);
        if (Parent == Id || !Ids.count(Parent)) std::abort();
    }
}

// Runs Import (an import into Project); its refusal (our own exception) must leave the
// project's classes as they were.
template <class TImport>
void ImportChecked(TProject& Project, TImport&& Import) {
    const std::string Before = ClassesOf(Project);
    try {
        Import();
    } catch (const Exception&) {
        if (ClassesOf(Project) != Before) std::abort();
    }
    CheckClassParents(Project);
}

}  // namespace tarvik::fuzz
