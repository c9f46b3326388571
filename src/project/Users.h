// The map users of a project: a name, a password and the rights (capabilities) each has. The
// windows enable saving, exporting, editing, design mode and the database manager by the
// current user's rights.
//
// Passwords: in memory a password is kept scrambled (every UTF-16 code unit XOR-ed with one
// constant), which only keeps it out of plain sight in a memory dump. In the project file the
// published Password is a salted, iterated digest ("sha1$<salt>$<rounds>$<hex>"), never the
// password itself; a plain password read from an older file still logs on and is written as a
// digest at the next save.
#pragma once

#include "core/MapConst.h"
#include "project/ProjectObject.h"

#include <array>
#include <cstdint>
#include <string>

namespace tarvik {

class TProject;

struct TCapabilityInfo {
    TCapability Capability;
    const char* Caption;
    uint16_t RightsBit;  // the bit in the rights value of a project-database user
};
// The twelve rows in their fixed order (note: rows 8 to 10 are not in ordinal order).
const std::array<TCapabilityInfo, 12>& CapabilityTable();
// Every capability of the table.
TCapabilities AllCapabilities();

// The stored form of a password: "sha1$<salt>$<rounds>$<hex>".
std::string MakePasswordDigest(const std::string& Password);
bool IsPasswordDigest(const std::string& Text);
// Whether Password matches a digest (false for a malformed one).
bool CheckPasswordDigest(const std::string& Digest, const std::string& Password);

class TUser : public TProjectObject {
    TARVIK_CLASS(TUser)
public:
    using TProjectObject::TProjectObject;
    void InitDefaults() override;

    // The plain password (empty when only a digest from the file is known).
    std::string GetPassword() const;
    // Plain text, or a digest as stored in a project file.
    void SetPassword(const std::string& Value);
    // The stored form: the digest of the password.
    std::string GetStoredPassword();
    bool CheckPassword(const std::string& Password) const;

    TCapabilities Capabilities() const { return FCapabilities; }
    void SetCapabilities(TCapabilities Value);
    uint16_t CapabilityMask() const { return static_cast<uint16_t>(FCapabilities.Mask()); }
    void SetCapabilityMask(uint16_t Value) { SetCapabilities(TCapabilities::FromMask(Value)); }

    // A user made outside any collection (the database user of a project).
    static TUser* CreateFree(const std::string& Name, TCapabilities Capabilities);

private:
    std::u16string FPassword;  // scrambled
    std::string FDigest;       // the stored form, made once per password
    TCapabilities FCapabilities;
};

class TUsers : public TProjectObjects {
    TARVIK_CLASS(TUsers)
public:
    explicit TUsers(TProject* Project);

    TUser* GetItem(int Index) const { return static_cast<TUser*>(TProjectObjects::GetItem(Index)); }
    // Case-insensitive; null when absent.
    TUser* GetByName(const std::string& Name) const;
    // Raises "A user named "<name>" already exists".
    TUser* Add(const std::string& Name, const std::string& Password);
    void DeleteByName(const std::string& Name);
    // Would make sure an administrator is left; it checks nothing.
    void CheckAdmin(bool /*Fix*/) {}
};

}  // namespace tarvik
