/*
 * Implements a registry-like tree of settings as a cursor over a replaceable store. The cursor
 * resolves each path to a normalized full path, remembers the open one, and passes every read and
 * write to the store with it. Typed writes funnel into one method that refuses read-only keys,
 * while reads check the stored type before converting. Value changes are flushed when a writable
 * key is closed, whereas creating or deleting a key flushes at once. The in-memory store keeps
 * keys and values in separate containers, which have to be changed together.
 */
#include "platform/os/Registry.h"

#include <cstring>

namespace tarvik {

namespace registry_detail {
// Null selects the built-in memory store. The installed store is not owned and must outlive its
// use here.
TSettingsStore* GStore = nullptr;

// Created at first use and kept, so values written before another store is installed are still
// there if null is set again.
TMemorySettingsStore& BuiltinSettingsStore() {
    static TMemorySettingsStore store;
    return store;
}

// The length test demands at least one character after the separator and keeps the index below in
// range. The separator test stops "AB" from counting as below "A", while "A\B" does. An empty
// parent matches no normalized key, so callers handle the root themselves.
bool IsBelow(const std::string& key, const std::string& parent) {
    return key.size() > parent.size() + 1 && key.compare(0, parent.size(), parent) == 0 &&
           key[parent.size()] == '\\';
}

// The next level below parent, when key lies below it.
std::string ChildName(const std::string& key, const std::string& parent) {
    // For "Software\Tarvik GIS\Screen" below "Software", start is 9 and end is 19, which gives
    // "Tarvik GIS". At the root there is no separator to skip.
    const size_t start = parent.empty() ? 0 : parent.size() + 1;
    const size_t end = key.find('\\', start);
    return key.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
}  // namespace registry_detail

using namespace registry_detail;

// Chosen anew at each call, so a TRegistry made without its own store follows a later change.
TSettingsStore& SettingsStore() { return GStore ? *GStore : BuiltinSettingsStore(); }
void SetSettingsStore(TSettingsStore* store) { GStore = store; }

std::string NormalizeRegKey(const std::string& key) {
    std::string out;
    std::string level;
    // Skipping an empty level drops leading, doubled and trailing separators: "/Software//Screen/"
    // becomes "Software\Screen".
    auto flush = [&] {
        if (level.empty()) return;
        if (!out.empty()) out += '\\';
        out += level;
        level.clear();
    };
    for (char c : key) {
        if (c == '\\' || c == '/') flush();
        else level += c;
    }
    // The last level has no separator behind it to trigger this.
    flush();
    return out;
}

// ---------------------------------------------------------------------------------------------

bool TMemorySettingsStore::KeyExists(const std::string& key) {
    // The root always exists although it is never stored in FKeys.
    if (key.empty()) return true;
    return FKeys.count(key) > 0;
}

void TMemorySettingsStore::CreateKey(const std::string& key) {
    // Every ancestor exists as well.
    for (size_t pos = key.find('\\'); pos != std::string::npos; pos = key.find('\\', pos + 1))
        FKeys.insert(key.substr(0, pos));
    if (!key.empty()) FKeys.insert(key);
}

// The root cannot be deleted. Both containers are scanned whole because a key's descendants need
// not follow it directly in sorted order: "AB" sorts between "A" and "A\B".
bool TMemorySettingsStore::DeleteKey(const std::string& key) {
    if (key.empty() || !KeyExists(key)) return false;
    for (auto it = FKeys.begin(); it != FKeys.end();) {
        if (*it == key || IsBelow(*it, key)) it = FKeys.erase(it);
        else ++it;
    }
    for (auto it = FValues.begin(); it != FValues.end();) {
        if (it->first == key || IsBelow(it->first, key)) it = FValues.erase(it);
        else ++it;
    }
    return true;
}

std::vector<std::string> TMemorySettingsStore::KeyNames(const std::string& key) {
    std::vector<std::string> names;
    for (const std::string& k : FKeys) {
        // IsBelow finds nothing under an empty parent, so for the root every stored key qualifies.
        if (!(key.empty() ? !k.empty() : IsBelow(k, key))) continue;
        const std::string child = ChildName(k, key);
        if (names.empty() || names.back() != child) names.push_back(child);
    }
    return names;
}

std::vector<std::string> TMemorySettingsStore::ValueNames(const std::string& key) {
    std::vector<std::string> names;
    // Uses find, since operator[] would add an entry for a key that is merely being read.
    auto it = FValues.find(key);
    if (it != FValues.end())
        for (const auto& [name, value] : it->second) names.push_back(name);
    return names;
}

// Leaves value untouched when it returns false.
bool TMemorySettingsStore::ReadValue(const std::string& key, const std::string& name,
                                     TRegValue& value) {
    auto it = FValues.find(key);
    if (it == FValues.end()) return false;
    auto v = it->second.find(name);
    if (v == it->second.end()) return false;
    value = v->second;
    return true;
}

void TMemorySettingsStore::WriteValue(const std::string& key, const std::string& name,
                                      const TRegValue& value) {
    // Makes the key and its ancestors visible to KeyExists and KeyNames, which look only at FKeys.
    CreateKey(key);
    FValues[key][name] = value;
}

// The key itself stays, even after its last value is gone.
bool TMemorySettingsStore::DeleteValue(const std::string& key, const std::string& name) {
    auto it = FValues.find(key);
    return it != FValues.end() && it->second.erase(name) > 0;
}

// ---------------------------------------------------------------------------------------------

std::string TRegistry::Resolve(const std::string& key) const {
    if (!key.empty() && (key[0] == '\\' || key[0] == '/')) return NormalizeRegKey(key);
    // With no key open, normalizing drops the leading separator, so the path is relative to the
    // root. An empty key resolves to the current path.
    return NormalizeRegKey(FCurrentPath + "\\" + key);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    // Must be resolved before CloseKey, which clears the path that relative keys build on. A
    // failed open returns before that, leaving the earlier key open.
    const std::string path = Resolve(key);
    if (!Store().KeyExists(path)) {
        if (!canCreate) return false;
        Store().CreateKey(path);
    }
    CloseKey();
    FCurrentPath = path;
    FOpen = true;
    FReadOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    if (!OpenKey(key, false)) return false;
    // Set after OpenKey, which resets the flag.
    FReadOnly = true;
    return true;
}

void TRegistry::CloseKey() {
    // A second call, such as the destructor's after an explicit close, finds FOpen false and does
    // not flush again.
    if (FOpen && !FReadOnly) Store().Flush();
    FOpen = false;
    FReadOnly = false;
    FCurrentPath.clear();
}

// Does not open the key; the cursor stays where it was. An existing key also gives true.
bool TRegistry::CreateKey(const std::string& key) {
    const std::string path = Resolve(key);
    if (path.empty()) return false;
    Store().CreateKey(path);
    Store().Flush();
    return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
    const std::string path = Resolve(key);
    if (path.empty()) return false;
    const bool ok = Store().DeleteKey(path);
    Store().Flush();
    return ok;
}

bool TRegistry::KeyExists(const std::string& key) { return Store().KeyExists(Resolve(key)); }
bool TRegistry::HasSubKeys() { return !Store().KeyNames(FCurrentPath).empty(); }
std::vector<std::string> TRegistry::GetKeyNames() { return Store().KeyNames(FCurrentPath); }
std::vector<std::string> TRegistry::GetValueNames() { return Store().ValueNames(FCurrentPath); }

bool TRegistry::ValueExists(const std::string& name) {
    TRegValue v;
    return Store().ReadValue(FCurrentPath, name, v);
}

bool TRegistry::DeleteValue(const std::string& name) {
    // On a read-only key this raises even if the value does not exist.
    CheckWritable(name);
    return Store().DeleteValue(FCurrentPath, name);
}

TRegDataType TRegistry::GetDataType(const std::string& name) {
    TRegValue v;
    return Store().ReadValue(FCurrentPath, name, v) ? v.Type : rdUnknown;
}

int32_t TRegistry::GetDataSize(const std::string& name) {
    TRegValue v;
    if (!Store().ReadValue(FCurrentPath, name, v)) return -1;
    switch (v.Type) {
        case rdInteger: return 4;
        case rdBinary: return static_cast<int32_t>(v.Bytes.size());
        // Text counts its terminating null, so "abc" has size 4.
        default: return static_cast<int32_t>(v.Text.size() + 1);
    }
}

void TRegistry::CheckWritable(const std::string& name) const {
    if (FReadOnly) throw ERegistryException(Format("Failed to set data for '%s'", name));
}

void TRegistry::Put(const std::string& name, const TRegValue& value) {
    CheckWritable(name);
    Store().WriteValue(FCurrentPath, name, value);
}

// Raises for a missing value, unlike ReadString and ReadBinaryData, which return an empty result.
TRegValue TRegistry::Get(const std::string& name) {
    TRegValue v;
    if (!Store().ReadValue(FCurrentPath, name, v))
        throw ERegistryException(Format("Failed to get data for '%s'", name));
    return v;
}

std::string TRegistry::ReadString(const std::string& name) {
    TRegValue v;
    if (!Store().ReadValue(FCurrentPath, name, v)) return std::string();
    if (v.Type != rdString && v.Type != rdExpandString)
        throw ERegistryException(Format("Invalid data type for '%s'", name));
    return v.Text;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    TRegValue v;
    v.Type = rdString;
    v.Text = value;
    Put(name, v);
}

int32_t TRegistry::ReadInteger(const std::string& name) {
    const TRegValue v = Get(name);
    if (v.Type != rdInteger) throw ERegistryException(Format("Invalid data type for '%s'", name));
    return v.Integer;
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
    TRegValue v;
    v.Type = rdInteger;
    v.Integer = value;
    Put(name, v);
}

bool TRegistry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }
void TRegistry::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }

double TRegistry::ReadFloat(const std::string& name) {
    double d = 0;
    const TRegValue v = Get(name);
    // Any binary value of exactly 8 bytes is accepted; the bytes are in the machine's own order,
    // as WriteFloat stored them.
    if (v.Type != rdBinary || v.Bytes.size() != sizeof d)
        throw ERegistryException(Format("Invalid data type for '%s'", name));
    std::memcpy(&d, v.Bytes.data(), sizeof d);
    return d;
}

void TRegistry::WriteFloat(const std::string& name, double value) {
    WriteBinaryData(name, &value, sizeof value);
}

int32_t TRegistry::ReadBinaryData(const std::string& name, void* buffer, int32_t size) {
    TRegValue v;
    if (!Store().ReadValue(FCurrentPath, name, v)) return 0;
    if (v.Type != rdBinary) throw ERegistryException(Format("Invalid data type for '%s'", name));
    // Checked before copying, so a 10-byte value never reaches an 8-byte buffer, not even in part.
    // The cast keeps the comparison signed.
    if (static_cast<int64_t>(v.Bytes.size()) > size)
        throw ERegistryException(Format("Failed to get data for '%s'", name));
    // An empty vector may have a null data pointer, which memcpy does not allow even for zero
    // bytes.
    if (!v.Bytes.empty()) std::memcpy(buffer, v.Bytes.data(), v.Bytes.size());
    return static_cast<int32_t>(v.Bytes.size());
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int32_t size) {
    TRegValue v;
    v.Type = rdBinary;
    const auto* p = static_cast<const uint8_t*>(buffer);
    // A zero or negative size stores an empty value.
    v.Bytes.assign(p, p + std::max(0, size));
    Put(name, v);
}

}  // namespace tarvik
