// The user's settings in the registry's terms: keys such as "Software\Tarvik GIS\Screen" hold
// string, integer and binary values and subkeys. The store behind it is pluggable: the GUI
// layer installs an INI file under $XDG_CONFIG_HOME/tarvik-gis/; until then (and in headless
// tests) the values live in memory.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarvik {

TARVIK_EXCEPTION_CLASS(ERegistryException, Exception)

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegValue {
    TRegDataType Type = rdUnknown;
    std::string Text;
    int32_t Integer = 0;
    std::vector<uint8_t> Bytes;
};

// Keys are full paths with "\" between the levels and no leading "\"; names of values are
// matched exactly. An empty value name is the key's default value.
class TSettingsStore {
public:
    virtual ~TSettingsStore() = default;
    virtual bool KeyExists(const std::string& key) = 0;
    virtual void CreateKey(const std::string& key) = 0;
    // Removes the key with its values and subkeys; false when it did not exist.
    virtual bool DeleteKey(const std::string& key) = 0;
    virtual std::vector<std::string> KeyNames(const std::string& key) = 0;
    virtual std::vector<std::string> ValueNames(const std::string& key) = 0;
    virtual bool ReadValue(const std::string& key, const std::string& name, TRegValue& value) = 0;
    virtual void WriteValue(const std::string& key, const std::string& name,
                            const TRegValue& value) = 0;
    virtual bool DeleteValue(const std::string& key, const std::string& name) = 0;
    // Puts what was written on disk.
    virtual void Flush() {}
};

class TMemorySettingsStore : public TSettingsStore {
public:
    bool KeyExists(const std::string& key) override;
    void CreateKey(const std::string& key) override;
    bool DeleteKey(const std::string& key) override;
    std::vector<std::string> KeyNames(const std::string& key) override;
    std::vector<std::string> ValueNames(const std::string& key) override;
    bool ReadValue(const std::string& key, const std::string& name, TRegValue& value) override;
    void WriteValue(const std::string& key, const std::string& name, const TRegValue& value) override;
    bool DeleteValue(const std::string& key, const std::string& name) override;

private:
    std::set<std::string> FKeys;
    std::map<std::string, std::map<std::string, TRegValue>> FValues;
};

// The installed store (the in-memory one until another is installed; not owned).
TSettingsStore& SettingsStore();
void SetSettingsStore(TSettingsStore* store);

// Cleans a key path: "/" and "\" both separate, empty levels dropped.
std::string NormalizeRegKey(const std::string& key);

// A cursor on the store with the registry's operations. Paths starting with "\" are absolute;
// others are relative to the open key.
class TRegistry {
public:
    TRegistry() = default;
    explicit TRegistry(TSettingsStore& store) : FStore(&store) {}
    ~TRegistry() { CloseKey(); }

    const std::string& CurrentPath() const { return FCurrentPath; }
    bool OpenKey(const std::string& key, bool canCreate);
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool CreateKey(const std::string& key);
    bool DeleteKey(const std::string& key);
    bool KeyExists(const std::string& key);
    bool HasSubKeys();
    std::vector<std::string> GetKeyNames();
    std::vector<std::string> GetValueNames();

    bool ValueExists(const std::string& name);
    bool DeleteValue(const std::string& name);
    TRegDataType GetDataType(const std::string& name);
    // Bytes of the value; -1 when it does not exist.
    int32_t GetDataSize(const std::string& name);

    // A missing value reads as "".
    std::string ReadString(const std::string& name);
    void WriteString(const std::string& name, const std::string& value);
    // Raise ERegistryException "Failed to get data for '%s'" when missing and
    // "Invalid data type for '%s'" when of another kind.
    int32_t ReadInteger(const std::string& name);
    void WriteInteger(const std::string& name, int32_t value);
    bool ReadBool(const std::string& name);
    void WriteBool(const std::string& name, bool value);
    // Stored as the 8 bytes of the double.
    double ReadFloat(const std::string& name);
    void WriteFloat(const std::string& name, double value);
    // Copies the value into buffer; returns the bytes copied, 0 when missing. A value larger
    // than the buffer raises "Failed to get data for '%s'".
    int32_t ReadBinaryData(const std::string& name, void* buffer, int32_t size);
    void WriteBinaryData(const std::string& name, const void* buffer, int32_t size);

private:
    TSettingsStore& Store() { return FStore ? *FStore : SettingsStore(); }
    std::string Resolve(const std::string& key) const;
    void CheckWritable(const std::string& name) const;
    // Writes a value of the current key; a read-only registry refuses.
    void Put(const std::string& name, const TRegValue& value);
    // A value of the current key that must be there.
    TRegValue Get(const std::string& name);

    TSettingsStore* FStore = nullptr;
    std::string FCurrentPath;
    bool FOpen = false;
    bool FReadOnly = false;
};

}  // namespace tarvik
