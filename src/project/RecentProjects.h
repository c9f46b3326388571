// The projects used lately, newest last, kept in the settings store under
// "Software\Tarvik GIS\4\Recent projects": one 72-byte binary value per project, named by its
// path, and the key's default value holding how often in a row the newest was used.
#pragma once

#include "platform/rtl/System.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

// The stored record, 72 bytes little-endian: Time (Double), LastView (a length byte and up to
// 31 ANSI characters), X0, Y0, X1, Y1 (Doubles).
struct TRecentData {
    TDateTime Time = 0;
    std::string LastView;  // UTF-8 in memory; the record holds it as Windows-1252
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;

    static constexpr size_t Size = 72;
    std::array<uint8_t, Size> Encode() const;
    static TRecentData Decode(const uint8_t* Bytes);
};

struct TRecentPrjItem {
    std::string Path;
    TRecentData Data;
};

class TRecentProjects {
public:
    // Reads the list from the settings store; a failure keeps what was read.
    TRecentProjects();

    // Records a use of Path (absolute unless it contains "://"); returns the item's position
    // before the list was sorted again.
    int Add(const std::string& Path);
    // Writes one item and UseCount; failures are ignored.
    void Save(const TRecentPrjItem& Item);
    TRecentPrjItem* Last() const;
    TRecentPrjItem* GetItem(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    TRecentPrjItem* GetByName(const std::string& Name) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    int UseCount() const { return FUseCount; }
    // Forgets every project, in the store too.
    void Clear();
    // Forgets the project at Path (as Add records it), in the store too; false when the list has
    // none there.
    bool Remove(const std::string& Path);

    static const char* const KRegKey;

private:
    void Sort();

    std::vector<std::unique_ptr<TRecentPrjItem>> FItems;
    int FUseCount = 1;
};

// The program's list (made by StartMapEngine; null before).
TRecentProjects* RecentProjects();

}  // namespace tarvik
