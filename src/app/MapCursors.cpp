/*
 * Maps the numeric ids of the map tools to cursor pictures and names, and picks icons for tool
 * buttons. A fixed table ties an id to a name and a hot spot; pictures are found by lower-case
 * base name in an index of a resource folder, filled on first use. The cursor lookups call the
 * loader themselves, so no caller has to load first, but QPixmap needs a running QGuiApplication.
 * The index and the loaded cursors are function-local statics shared by the whole program.
 */
#include "app/MapCursors.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>

#include <cctype>
#include <iterator>
#include <map>
#include <string_view>

namespace tarvik {

namespace map_cursors {

struct TCursorEntry {
    int Id;
    const char* Name;
    // The hot spot: the pointer's tip, or the middle of a cross hair, magnifier or arrows.
    int HotX, HotY;
};

// The ids may have gaps but must stay distinct: a repeated one would overwrite its map entry, the
// cursor count would fall short of the table size, and later lookups would load the pictures
// again.
constexpr TCursorEntry Entries[] = {
    {101, "Tag", 1, 1},
    {102, "Tag2", 1, 1},
    {103, "Untag", 1, 1},
    {104, "ZoomIn", 12, 12},
    {105, "ZoomOut", 12, 12},
    {106, "ZoomArea", 12, 12},
    {107, "Indicate", 15, 15},
    {108, "Info", 1, 1},
    {109, "Pan", 15, 15},
    {110, "Edit", 1, 1},
    {111, "Capture", 15, 15},
    {112, "TagIntersectRect", 1, 1},
    {113, "TagIntersectRect2", 1, 1},
    {114, "UntagIntersectRect", 1, 1},
    {115, "TagIntersectRad", 1, 1},
    {116, "TagIntersectRad2", 1, 1},
    {117, "UntagIntersectRad", 1, 1},
    {118, "TagInsideRect", 1, 1},
    {119, "TagInsideRect2", 1, 1},
    {120, "UntagInsideRect", 1, 1},
    {121, "TagInsideRad", 1, 1},
    {122, "TagInsideRad2", 1, 1},
    {123, "UntagInsideRad", 1, 1},
    {124, "CapturePoint", 15, 15},
    {125, "TagInsideEnt", 1, 1},
    {126, "TagInsideEnt2", 1, 1},
    {127, "UntagInsideEnt", 1, 1},
    {128, "TagIntersectEnt", 1, 1},
    {129, "TagIntersectEnt2", 1, 1},
    {130, "UntagIntersectEnt", 1, 1},
    {131, "TagInsidePoly", 1, 1},
    {132, "TagInsidePoly2", 1, 1},
    {133, "UntagInsidePoly", 1, 1},
    {134, "TagIntersectPoly", 1, 1},
    {135, "TagIntersectPoly2", 1, 1},
    {136, "UntagIntersectPoly", 1, 1},
    {137, "Screenline", 1, 1},
    {138, "Screenline2", 1, 1},
    {139, "Screenline3", 1, 1},
    {140, "Measure", 1, 1},
    {141, "Rotate", 15, 15},
    {142, "Translate", 15, 15},
    {150, "Info2", 1, 1},
    {151, "Info3", 1, 1},
};

std::string Lower(std::string_view Text) {
    std::string s(Text);
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The resource files by lower-case name, so that a name matches whatever its case.
const std::map<std::string, QString>& ResourceFiles(const char* Folder) {
    static std::map<std::string, std::map<std::string, QString>> folders;
    // References into a std::map stay valid when other folders are added, so callers may keep the
    // returned one.
    auto& files = folders[Folder];
    if (files.empty()) {
        const QDir dir(QString(":/%1").arg(Folder));
        for (const QFileInfo& info : dir.entryInfoList({"*.png"}, QDir::Files))
            files[Lower(info.completeBaseName().toStdString())] = info.filePath();
    }
    return files;
}

struct TLoadedCursors {
    bool Loaded = false;
    std::map<int, QCursor> Cursors;
};

TLoadedCursors& Loaded() {
    static TLoadedCursors loaded;
    return loaded;
}

}  // namespace map_cursors

void LoadMapCursors() {
    using namespace map_cursors;
    TLoadedCursors& l = Loaded();
    if (l.Loaded) return;
    const auto& files = ResourceFiles("cursors");
    for (const TCursorEntry& e : Entries) {
        const auto f = files.find(Lower(e.Name));
        if (f == files.end()) continue;
        QPixmap picture(f->second);
        if (!picture.isNull()) l.Cursors[e.Id] = QCursor(picture, e.HotX, e.HotY);
    }
    // One missing or unreadable picture keeps this false, so the next call goes through the whole
    // table again.
    l.Loaded = l.Cursors.size() == std::size(Entries);
}

QCursor MapCursor(int Id) {
    if (Id == 0) return QCursor(Qt::CrossCursor);
    LoadMapCursors();
    const auto& cursors = map_cursors::Loaded().Cursors;
    const auto c = cursors.find(Id);
    return c == cursors.end() ? QCursor(Qt::ArrowCursor) : c->second;
}

bool MapCursorLoaded(int Id) {
    LoadMapCursors();
    return map_cursors::Loaded().Cursors.count(Id) > 0;
}

std::string MapCursorName(int Id) {
    for (const auto& e : map_cursors::Entries)
        if (e.Id == Id) return e.Name;
    return {};
}

int MapCursorId(const std::string& Name) {
    const std::string lower = map_cursors::Lower(Name);
    for (const auto& e : map_cursors::Entries)
        if (map_cursors::Lower(e.Name) == lower) return e.Id;
    // MapCursor answers 0 with the cross, so an unknown name leads to the cross and not to the
    // arrow.
    return 0;
}

QIcon ToolIcon(const std::string& Name) {
    const std::string lower = map_cursors::Lower(Name);
    // A name found in both folders takes its picture from toolbuttons.
    for (const char* folder : {"toolbuttons", "cursors"}) {
        const auto& files = map_cursors::ResourceFiles(folder);
        const auto f = files.find(lower);
        if (f != files.end()) return QIcon(f->second);
    }
    return QIcon();
}

}  // namespace tarvik
