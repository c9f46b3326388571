// The logic of the data-entry profile editor without its windows: the profile list, creating,
// duplicating, renaming and deleting profiles, and the headings of new field items.
//
// What must stay true:
// - "General" (profile 1) and the profile the project uses cannot be deleted: the entry screen
//   and the design window would be left without their items;
// - a profile's row and its items go in one transaction: a failure keeps both;
// - changing profiles needs the right to enter design mode (capDesign).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

class TDataColumn;
class TProject;
class TTarvikSQLite;

// The name of the profile every project database has.
inline constexpr int32_t GeneralProfile = 1;
inline constexpr const char* ManageProfilesEntry = "[Manage profiles]";

// 'RoadWidth' -> 'Road width', 'road_type' -> 'road type', 'ROAD_TYPE' -> 'ROAD type'.
std::string ReadableColumnName(std::string_view name);
// A new field item's heading: the column's display label, or its readable name, with its
// units in brackets.
std::string FieldItemHeading(const TDataColumn& column);

class TProfileManager {
public:
    // Project may be null (no rights are checked, no active profile is protected but General).
    TProfileManager(TTarvikSQLite& Connection, TProject* Project) : FConnection(Connection), FProject(Project) {}

    // The profiles by name with their ids, then "[Manage profiles]" with id 0.
    std::vector<std::pair<std::string, int32_t>> ProfileChoices() const;
    // The new profile's id.
    int32_t NewProfile(const std::string& Name);
    int32_t DuplicateProfile(int32_t ProfileId);
    void RenameProfile(int32_t ProfileId, const std::string& Name);
    // Raises an error naming the reason when the profile may not be deleted.
    void DeleteProfile(int32_t ProfileId);
    // The reason a profile may not be deleted, empty when it may.
    std::string DeleteRefusal(int32_t ProfileId) const;
    // "Delete profile "<name>" and all its data entry items?"
    std::string DeleteQuestion(int32_t ProfileId) const;

private:
    void RequireDesignRight() const;
    int32_t ActiveProfile() const;

    TTarvikSQLite& FConnection;
    TProject* FProject;
};

}  // namespace tarvik
