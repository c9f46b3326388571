/*
 * Lists, creates, copies, renames and deletes data-entry profiles over a database connection, and
 * turns column names into headings for field items. Each change first passes RequireDesignRight,
 * which throws before the connection is touched. Copying and deleting then run between Start and
 * Commit; an exception there rolls back and is passed on to the caller. Deletion also asks
 * DeleteRefusal, which depends on ActiveProfile.
 */
#include "info/DataEntryProfiles.h"

#include "core/MapConst.h"
#include "data/DataCursor.h"
#include "platform/rtl/System.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"

#include <cstdint>

namespace tarvik {

std::string ReadableColumnName(std::string_view name) {
    std::string src(name);
    for (char& c : src)
        if (c == '_') c = ' ';
    std::string out;
    bool inWord = false;
    for (size_t i = 0; i < src.size(); ++i) {
        const char c = src[i];
        if (i == 0) {
            out += c;
            continue;
        }
        const char prev = src[i - 1];
        const bool upper = c >= 'A' && c <= 'Z';
        const char lower = upper ? static_cast<char>(c - 'A' + 'a') : c;
        if (c == ' ') {
            inWord = false;
            out += c;
        } else if (upper && prev == ' ') {
            out += lower;
            inWord = true;
        } else if (upper && prev >= 'a' && prev <= 'z') {
            out += ' ';
            out += lower;
            inWord = true;
        } else if (upper && inWord) {
            out += lower;
        } else {
            out += c;
        }
    }
    return out;
}

std::string FieldItemHeading(const TDataColumn& column) {
    std::string heading = column.DisplayLabel.empty() ? ReadableColumnName(column.Name) : column.DisplayLabel;
    if (!column.Units.empty()) heading += " (" + column.Units + ")";
    return heading;
}

std::vector<std::pair<std::string, int32_t>> TProfileManager::ProfileChoices() const {
    std::vector<std::pair<std::string, int32_t>> choices;
    // Each profile's id travels in the list's object slot as a pointer-sized integer, so it is
    // cast back, not followed.
    for (int i = 0; i < FConnection.Profiles.Count(); ++i)
        choices.emplace_back(FConnection.Profiles[i], static_cast<int32_t>(reinterpret_cast<intptr_t>(FConnection.Profiles.Objects(i))));
    choices.emplace_back(ManageProfilesEntry, 0);
    return choices;
}

void TProfileManager::RequireDesignRight() const {
    if (FProject && !FProject->CapabilitySupported(TCapability::capDesign))
        throw Exception("You are not allowed to change data entry profiles.");
}

// Without a project the connection's own ActiveProfile is used, so DeleteRefusal still has an
// active profile to compare with.
int32_t TProfileManager::ActiveProfile() const { return FProject ? FProject->ActiveProfile() : FConnection.ActiveProfile; }

int32_t TProfileManager::NewProfile(const std::string& Name) {
    RequireDesignRight();
    return FConnection.NewProfile(Name);
}

int32_t TProfileManager::DuplicateProfile(int32_t ProfileId) {
    RequireDesignRight();
    FConnection.Start();
    try {
        const int32_t id = FConnection.DuplicateProfile(ProfileId);
        FConnection.Commit();
        return id;
    } catch (...) {
        FConnection.Rollback();
        throw;
    }
}

void TProfileManager::RenameProfile(int32_t ProfileId, const std::string& Name) {
    RequireDesignRight();
    FConnection.RenameProfile(ProfileId, Name);
}

std::string TProfileManager::DeleteRefusal(int32_t ProfileId) const {
    if (ProfileId == GeneralProfile)
        return "The profile \"" + FConnection.GetProfileName(ProfileId) + "\" cannot be deleted.";
    if (ProfileId == ActiveProfile())
        return "The active profile \"" + FConnection.GetProfileName(ProfileId) + "\" cannot be deleted.";
    return {};
}

std::string TProfileManager::DeleteQuestion(int32_t ProfileId) const {
    return "Delete profile \"" + FConnection.GetProfileName(ProfileId) + "\" and all its data entry items?";
}

void TProfileManager::DeleteProfile(int32_t ProfileId) {
    RequireDesignRight();
    // Asked again here, before Start, so a caller that skipped DeleteRefusal is still stopped and
    // no transaction is left open.
    if (const std::string refusal = DeleteRefusal(ProfileId); !refusal.empty()) throw Exception(refusal);
    FConnection.Start();
    try {
        FConnection.DeleteProfile(ProfileId);
        FConnection.Commit();
    } catch (...) {
        FConnection.Rollback();
        throw;
    }
}

}  // namespace tarvik
