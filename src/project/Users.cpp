/*
 * Keeps a project's users with their rights and passwords. A password set as plain text is held
 * scrambled, and its salted digest is made only when the stored form is asked for. A digest read
 * from a project file arrives without the text, which stays empty until a matching password is
 * set. Once a digest exists, it decides every password check. Taking the administrator right away,
 * or deleting an administrator, first goes through the collection's CheckAdmin.
 */
#include "project/Users.h"

#include "core/SHA1.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "project/Project.h"

#include <random>
#include <vector>

namespace tarvik {

TARVIK_REGISTER_CLASS(TUser, TProjectObject) {
    c.Property("Name", &TUser::GetName, &TUser::SetName);
    c.Property("Password", &TUser::GetStoredPassword, &TUser::SetPassword);
    c.Set<TCapability>("Capabilities", &TUser::CapabilityMask, &TUser::SetCapabilityMask);
}

TARVIK_REGISTER_CLASS(TUsers, TProjectObjects) {}

namespace {
const std::array<TCapabilityInfo, 12> KCapabilities = {{
    {TCapability::capAuthor, "Administrator", 1},
    {TCapability::capOpen, "Open project", 2},
    {TCapability::capExport, "Export features", 4},
    {TCapability::capAddGeo, "Capture features", 8},
    {TCapability::capEditGeo, "Modify/delete features", 16},
    {TCapability::capEditAlpha, "Change attributes (info tab)", 32},
    {TCapability::capInputTab, "Change attributes (input tab)", 64},
    {TCapability::capDesign, "Enter Design Mode", 128},
    {TCapability::capDatabase, "Enter Database Manager", 256},
    {TCapability::capFloatingObjects, "Modify floating objects", 512},
    {TCapability::capSave, "Save changes", 1024},
    {TCapability::capSaveAs, "Save changes to a different location", 2048},
}};

// Only hides the text in memory; it protects nothing on disk (the file holds a digest).
constexpr char16_t KScramble = 0x5A;

// XOR with a constant undoes itself, so the same call hides and restores: 'A' (0x41) becomes 0x1B,
// and 0x1B becomes 'A' again.
std::u16string Scramble(std::u16string s) {
    for (char16_t& c : s) c ^= KScramble;
    return s;
}

const char* const KDigestPrefix = "sha1$";
constexpr int KDigestRounds = 4096;

std::string Hex(const uint8_t* b, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// The first round hashes salt and password, each later one the previous 20 raw bytes and the
// password, so 4096 rounds are 1 + 4095 hashes. The salt goes in as its hex text, not as decoded
// bytes; changing this or the order would make existing digests fail to match.
std::string DigestOf(const std::string& salt, int rounds, const std::string& password) {
    TSHA1Context ctx;
    TSHA1Digest digest;
    std::string data = salt + password;
    SHA1Digest(ctx, data.data(), data.size(), digest);
    for (int i = 1; i < rounds; ++i) {
        std::string next(reinterpret_cast<const char*>(digest), 20);
        next += password;
        SHA1Digest(ctx, next.data(), next.size(), digest);
    }
    return Hex(digest, 20);
}

bool IsDigest(const std::string& s) {
    return s.rfind(KDigestPrefix, 0) == 0;
}

// "sha1$salt$rounds$hex" -> its parts; false when malformed.
bool SplitDigest(const std::string& s, std::string& salt, int& rounds, std::string& hex) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t p = s.find('$', start);
        // The piece after the last '$' is kept even when empty: "sha1$ab$5$" gives four parts and
        // is refused below for its hex length.
        parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    if (parts.size() != 4) return false;
    salt = parts[1];
    hex = parts[3];
    try {
        rounds = std::stoi(parts[2]);
    } catch (...) {
        return false;
    }
    // The upper limit bounds the loop in DigestOf, since the count comes from the text itself; 40
    // hex digits are the 20 digest bytes.
    return rounds > 0 && rounds <= 1000000 && hex.size() == 40;
}

std::string NewDigest(const std::string& password) {
    std::random_device rd;
    uint8_t salt[8];
    for (uint8_t& b : salt) b = static_cast<uint8_t>(rd());
    std::string s = Hex(salt, 8);
    // The round count is written into the text, so digests already stored can still be checked
    // after KDigestRounds changes.
    return std::string(KDigestPrefix) + s + "$" + std::to_string(KDigestRounds) + "$" +
           DigestOf(s, KDigestRounds, password);
}
}  // namespace

std::string MakePasswordDigest(const std::string& Password) {
    return NewDigest(Password);
}

bool IsPasswordDigest(const std::string& Text) {
    return IsDigest(Text);
}

bool CheckPasswordDigest(const std::string& Digest, const std::string& Password) {
    std::string salt, hex;
    int rounds = 0;
    if (!SplitDigest(Digest, salt, rounds, hex)) return false;
    return DigestOf(salt, rounds, Password) == hex;
}

const std::array<TCapabilityInfo, 12>& CapabilityTable() {
    return KCapabilities;
}

TCapabilities AllCapabilities() {
    TCapabilities all;
    for (const auto& row : KCapabilities) all.Include(row.Capability);
    return all;
}

void TUser::InitDefaults() {
    TProjectObject::InitDefaults();
    FCapabilities = TCapabilities{TCapability::capAuthor} + AllCapabilities();
}

TUser* TUser::CreateFree(const std::string& Name, TCapabilities Capabilities) {
    TUser* user = Construct<TUser>();
    user->SetName(Name);
    // Assigned directly, so unlike SetCapabilities this neither calls CheckAdmin nor widens the
    // administrator right to all the others.
    user->FCapabilities = Capabilities;
    return user;
}

std::string TUser::GetPassword() const {
    return Utf16ToUtf8(Scramble(FPassword));
}

void TUser::SetPassword(const std::string& Value) {
    if (IsDigest(Value)) {
        // Read from a project file: only the digest is known.
        if (Value == FDigest) return;
        FPassword.clear();
        FDigest = Value;
        Changed();
        return;
    }
    // Setting the password that already applies only refreshes the readable text; the digest and
    // its salt stay, and Changed is not called.
    if (CheckPassword(Value)) {
        FPassword = Scramble(Utf8ToUtf16(Value));
        return;
    }
    FPassword = Scramble(Utf8ToUtf16(Value));
    // A digest left here would still decide CheckPassword and keep the old password valid.
    FDigest.clear();
    Changed();
}

std::string TUser::GetStoredPassword() {
    // No password stays no password: nothing to keep secret, and the file keeps its form.
    if (FDigest.empty() && !FPassword.empty()) FDigest = NewDigest(GetPassword());
    return FDigest;
}

bool TUser::CheckPassword(const std::string& Password) const {
    if (FDigest.empty()) return Password == GetPassword();
    return CheckPasswordDigest(FDigest, Password);
}

void TUser::SetCapabilities(TCapabilities Value) {
    if (Value == FCapabilities) return;
    // Runs before FCapabilities is assigned, so an exception from CheckAdmin leaves the rights as
    // they were.
    if (FCapabilities.Contains(TCapability::capAuthor) && !Value.Contains(TCapability::capAuthor) &&
        !Loading())
        if (auto* users = dynamic_cast<TUsers*>(GetCollection())) users->CheckAdmin(false);
    // An administrator always holds every right.
    if (Value.Contains(TCapability::capAuthor)) Value = Value + AllCapabilities();
    FCapabilities = Value;
    Changed();
}

TUsers::TUsers(TProject* Project) : TProjectObjects(Project, ItemClassOf<TUser>()) {}

// Case is ignored, so "Anna" and "ANNA" are the same user to Add and DeleteByName.
TUser* TUsers::GetByName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(GetItem(i)->GetName(), Name)) return GetItem(i);
    return nullptr;
}

TUser* TUsers::Add(const std::string& Name, const std::string& Password) {
    if (GetByName(Name)) throw Exception("A user named \"" + Name + "\" already exists");
    // Looked up before the new user exists; otherwise adding "Default user" itself could find the
    // new entry and copy its own rights.
    TUser* defaultUser = GetByName("Default user");
    auto* user = static_cast<TUser*>(TProjectObjects::Add());
    user->SetName(Name);
    user->SetPassword(Password);
    if (defaultUser) user->SetCapabilities(defaultUser->Capabilities());
    return user;
}

void TUsers::DeleteByName(const std::string& Name) {
    TUser* user = GetByName(Name);
    if (!user) return;
    if (user->Capabilities().Contains(TCapability::capAuthor)) CheckAdmin(false);
    user->Free();
}

}  // namespace tarvik
