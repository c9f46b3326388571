/*
 * Keeps the recently used projects in memory and mirrors them to the registry. The constructor
 * reads the stored records and sorts them by time, newest last; Add stamps a use with the current
 * time and has Save write that one record and the use count. Records pass through Encode and
 * Decode, which must agree on the byte offsets. Registry exceptions are swallowed, so the list in
 * memory goes on working when the store fails.
 */
#include "project/RecentProjects.h"

#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "project/EngineRoutines.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tarvik {

const char* const TRecentProjects::KRegKey = "\\Software\\Tarvik GIS\\4";

namespace {
// Lowest byte first whatever the host's byte order: 1.0 gives six zero bytes, then F0 and 3F.
void PutDouble(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}
double GetDouble(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(p[i]) << (8 * i);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
}  // namespace

std::array<uint8_t, TRecentData::Size> TRecentData::Encode() const {
    std::array<uint8_t, Size> b{};
    PutDouble(&b[0], Time);
    std::string view = Utf8ToAnsi(LastView);
    // Cut after the conversion to single bytes, so no UTF-8 sequence is split. The text has bytes
    // 9 to 39; a 32nd character would run into X0 at 40.
    if (view.size() > 31) view.resize(31);
    b[8] = static_cast<uint8_t>(view.size());
    std::memcpy(&b[9], view.data(), view.size());
    PutDouble(&b[40], X0);
    PutDouble(&b[48], Y0);
    PutDouble(&b[56], X1);
    PutDouble(&b[64], Y1);
    return b;
}

TRecentData TRecentData::Decode(const uint8_t* Bytes) {
    TRecentData d;
    d.Time = GetDouble(Bytes);
    // A length byte above 31 is capped, e.g. 200 becomes 31, so the text never takes in the
    // doubles.
    size_t n = std::min<size_t>(Bytes[8], 31);
    d.LastView = AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(Bytes + 9), n));
    d.X0 = GetDouble(Bytes + 40);
    d.Y0 = GetDouble(Bytes + 48);
    d.X1 = GetDouble(Bytes + 56);
    d.Y1 = GetDouble(Bytes + 64);
    return d;
}

TRecentProjects::TRecentProjects() {
    try {
        TRegistry reg;
        if (!reg.OpenKeyReadOnly(KRegKey)) return;
        std::string defaultMap = reg.ReadString("Default map");
        std::error_code ec;
        if (!defaultMap.empty() && std::filesystem::is_regular_file(defaultMap, ec)) {
            auto item = std::make_unique<TRecentPrjItem>();
            item->Path = defaultMap;
            // Dated now, so the sort below puts it after projects with earlier times.
            item->Data.Time = Clock().Now();
            FItems.push_back(std::move(item));
        }
        if (!reg.OpenKeyReadOnly(std::string(KRegKey) + "\\Recent projects")) return;
        int position = 0;
        for (const std::string& name : reg.GetValueNames()) {
            if (name.empty()) continue;
            auto item = std::make_unique<TRecentPrjItem>();
            item->Path = name;
            // Without a usable record the item is dated by its place: the third named value gets
            // 2, which sorts before present-day dates and keeps such items in the order they were
            // listed.
            item->Data.Time = position++;
            if (reg.GetDataType(name) == rdBinary) {
                uint8_t bytes[TRecentData::Size];
                try {
                    if (reg.ReadBinaryData(name, bytes, sizeof bytes) == TRecentData::Size)
                        item->Data = TRecentData::Decode(bytes);
                } catch (const Exception&) {
                    // A value of another size keeps the zero record.
                }
            }
            FItems.push_back(std::move(item));
        }
        Sort();
        if (reg.ValueExists("")) FUseCount = reg.ReadInteger("");
    } catch (const Exception&) {
    }
}

void TRecentProjects::Sort() {
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& a, const auto& b) { return a->Data.Time < b->Data.Time; });
}

TRecentPrjItem* TRecentProjects::Last() const {
    return FItems.empty() ? nullptr : FItems.back().get();
}

TRecentPrjItem* TRecentProjects::GetByName(const std::string& Name) const {
    for (const auto& item : FItems)
        if (SameText(item->Path, Name)) return item.get();
    return nullptr;
}

int TRecentProjects::Add(const std::string& Path) {
    std::string key = Path.find("://") != std::string::npos
                          ? Path
                          : std::filesystem::absolute(Path).lexically_normal().string();
    int result;
    TRecentPrjItem* item = GetByName(key);
    if (item) {
        result = 0;
        while (FItems[static_cast<size_t>(result)].get() != item) ++result;
        // Asked before the new time and the sort move the item. With A, B, C listed, Add(B)
        // returns 1 and sets the count to 1; a second Add(B) returns 2 and makes it 2.
        bool wasNewest = item == Last();
        item->Data.Time = Clock().Now();
        Sort();
        FUseCount = wasNewest ? FUseCount + 1 : 1;
    } else {
        auto fresh = std::make_unique<TRecentPrjItem>();
        fresh->Path = key;
        fresh->Data.Time = Clock().Now();
        item = fresh.get();
        FItems.push_back(std::move(fresh));
        FUseCount = 1;
        result = Count() - 1;
    }
    Save(*item);
    return result;
}

void TRecentProjects::Save(const TRecentPrjItem& Item) {
    try {
        TRegistry reg;
        if (!reg.OpenKey(KRegKey, true)) return;
        // If it stayed, the next start would list the old default map again as just used.
        reg.DeleteValue("Default map");
        if (!reg.OpenKey(std::string(KRegKey) + "\\Recent projects", true)) return;
        auto bytes = Item.Data.Encode();
        reg.WriteBinaryData(Item.Path, bytes.data(), static_cast<int32_t>(bytes.size()));
        reg.WriteInteger("", FUseCount);
        SettingsStore().Flush();
    } catch (const Exception&) {
    }
}

bool TRecentProjects::Remove(const std::string& Path) {
    const TRecentPrjItem* item = GetByName(Path);
    if (!item) return false;
    // Copied first, as the erase destroys the item. The registry value goes by this stored
    // spelling, whose case may differ from Path.
    const std::string stored = item->Path;
    std::erase_if(FItems, [item](const std::unique_ptr<TRecentPrjItem>& Each) { return Each.get() == item; });
    try {
        TRegistry reg;
        if (reg.OpenKey(std::string(KRegKey) + "\\Recent projects", false)) {
            reg.DeleteValue(stored);
            SettingsStore().Flush();
        }
    } catch (const Exception&) {
    }
    return true;
}

void TRecentProjects::Clear() {
    try {
        TRegistry reg;
        if (reg.OpenKey(KRegKey, false)) {
            reg.DeleteValue("Default map");
            reg.DeleteKey("Recent projects");
            SettingsStore().Flush();
        }
    } catch (const Exception&) {
    }
    // Outside the try, so the list is emptied even after a registry exception. Pointers got from
    // Last or GetItem dangle from here on.
    FItems.clear();
}

}  // namespace tarvik
