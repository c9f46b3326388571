/*
 * Turns comma-separated drawing files into features of a project. ImportSDL makes a group for a
 * file and reads it line by line: the first letter picks the class, ReadSdlObject takes the
 * coordinate lines that follow from the same reader, and lines with another letter are passed
 * over. Once the files are read, the projection is guessed, islands are checked, axes exchanged
 * where needed and the indexes loaded, in that order. An exception while reading deletes the
 * groups made so far and goes on to the caller.
 */
#include "formats/SdlImport.h"

#include "core/ProgressTimer.h"
#include "crs/LatLonProjection.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/CoordinateText.h"
#include "formats/ExchangeText.h"
#include "formats/ImportTransaction.h"
#include "geometry/PointList.h"
#include "project/Project.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>

namespace tarvik {

namespace {

std::string SdlLower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Empty items are kept so that positions stay fixed: "L,,7" gives three items, and an empty line
// gives one empty item.
std::vector<std::string> SdlItems(const std::string& Line) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = Line.find(',', start);
        items.emplace_back(ExchangeTrim(std::string_view(Line).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

// Reads one object whose first line is Line into a new entity of Class.
void ReadSdlObject(TExchangeLines& Lines, const std::string& Line, TGeoFeature* Class) {
    const std::vector<std::string> items = SdlItems(Line);
    // Item 2 is handed to CreateEntity and item 4 is the number of coordinate lines, so five items
    // are the least that will do.
    if (items.size() < 5) Lines.Fail("object line without key and count");
    // every coordinate line takes at least two bytes of the file
    const int64_t n = Lines.Count(items[4], int64_t(Lines.Size()), "coordinate count");
    std::unique_ptr<TEntity> entity(Class->CreateEntity(items[2]));
    TCoordList* list = entity->PointList();
    const bool parts = Line[0] != 'M';
    bool open = false;
    double startX = 0, startY = 0;
    std::string text;
    for (int64_t i = 0; i < n; ++i) {
        if (!Lines.Next(text)) Lines.Fail("the file ends inside an object");
        const size_t comma = text.find(',');
        if (comma == std::string::npos) Lines.Fail("coordinate line without a comma");
        const double y = Lines.Number(std::string_view(text).substr(0, comma), "coordinate");
        const double x = Lines.Number(std::string_view(text).substr(comma + 1), "coordinate");
        // named as the line writes it, northing first: the index holds the point with X and Y
        // exchanged alike
        if (!ClassHolds(*Class, x, y)) Lines.Fail(PointOutsideIndex(y, x));
        if (!parts) {
            list->PutXY(x, y, 0);
            continue;
        }
        // A point within 1e-8 of the part's start in both directions ends the part and is not
        // stored itself; the next one begins a new part. From (0,0), (0,1), (1,1), (0,0), (5,5)
        // the first three form one part and (5,5) starts the second.
        if (!open) {
            list->BeginPart();
            list->PutXY(x, y, 0);
            startX = x;
            startY = y;
            open = true;
        } else if (std::fabs(x - startX) <= 1e-8 && std::fabs(y - startY) <= 1e-8) {
            list->EndPart();
            open = false;
        } else {
            list->PutXY(x, y, 0);
        }
    }
    // A part that did not come back to its start is still open here and has to be ended before the
    // save.
    if (parts && open) list->EndPart();
    entity->Save(true, true, true, true);
}

}  // namespace

void FlipEntities(TEntityIterator& Iterator, bool FlipX, bool FlipY, bool SwitchXY) {
    TProgressTask task(Iterator.Count(), "Flipping features...");
    // The entity is owned by e: reset takes the next one and frees the one just saved.
    for (std::unique_ptr<TEntity> e(Iterator.First()); e && !ProgressTimer().Escape(); e.reset(Iterator.Next())) {
        e->Flip(FlipX, FlipY, SwitchXY);
        e->Save(true, true, true, true);
        ProgressTimer().Step();
    }
}

void ImportSDL(TProject* Project, const std::vector<std::string>& Files, std::vector<TGeoFeature*>* Made) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string& f : Files)
        if (SdlLower(fs::path(f).extension().string()) == ".sdl") files.push_back(f);
    const bool intoOpen = Made != nullptr;
    // Has to be asked before the import adds its own groups.
    const bool wasEmpty = Project->GeoFeatures()->IsEmpty();
    if (!intoOpen) Project->StartOpenTemp();
    std::vector<TGeoFeature*> made;
    std::vector<TGeoFeature*> groups;
    TImportTransaction transaction(Project);
    try {
        for (const std::string& file : files) {
            TExchangeLines lines(file);
            TGeoFeature* group = Project->GeoFeatures()->NewGroup(fs::path(file).stem().string(), false);
            groups.push_back(group);
            // Starts out empty for each file, so a class is made at the file's first object of
            // that kind and shared by the later ones.
            TGeoFeature* classes[3] = {};
            TProgressTask task(int64_t(lines.Size()), "Opening " + lines.ShortName() + "...");
            std::string line;
            while (!ProgressTimer().Escape() && lines.Next(line)) {
                const char code = line.empty() ? ' ' : line[0];
                const int kind = code == 'L' ? 0 : code == 'M' ? 1 : code == 'P' ? 2 : -1;
                if (kind >= 0) {
                    static const char* const names[3] = {"Polylines", "Points", "Polygons"};
                    static const TFeatureType types[3] = {TFeatureType::ftLines, TFeatureType::ftSymbol,
                                                          TFeatureType::ftArea};
                    if (!classes[kind]) {
                        classes[kind] = group->ChildFeatures()->New(names[kind], types[kind], false, nullptr);
                        made.push_back(classes[kind]);
                    }
                    ReadSdlObject(lines, line, classes[kind]);
                }
                ProgressTimer().StepTo(static_cast<int32_t>(std::min<size_t>(lines.Position(), INT32_MAX)));
            }
        }
    } catch (...) {
        for (auto it = groups.rbegin(); it != groups.rend(); ++it) (*it)->Delete();
        throw;
    }
    transaction.Commit();
    // The guess works on the coordinates as they were read and must settle the projection before
    // the test for degrees below. An open project that already had features keeps its own.
    if (!intoOpen || wasEmpty) Project->GuessProjection();
    if (intoOpen)
        for (TGeoFeature* f : made) f->CheckIslands();
    else
        Project->GeoFeatures()->CheckIslands();
    if (!dynamic_cast<TLatLonProjection*>(Project->Projection()) && !made.empty()) {
        // A line "10, 20" was read as y 10 and x 20; after the exchange it is x 10 and y 20. The
        // iterator covers only the classes made here.
        TEntityIterator it(made);
        FlipEntities(it, false, false, true);
    }
    // The objects were saved (and turned) as changes: one packed load places them in the index.
    TImportIndexLoad indexes(Project);
    for (TGeoFeature* f : made) indexes.Add(f);
    indexes.Finish();
    if (intoOpen) {
        Made->insert(Made->end(), groups.begin(), groups.end());
        // Maps below version 4 get a grid index for each new class; the limit of 3.9999 lets a
        // value a hair under 4 count as 4.
        if (Project->MapVersion() < 3.9999)
            for (TGeoFeature* f : made) f->CreateGridIndex();
        return;
    }
    if (files.empty()) return;
    // The map finds entities through the grid index, built once everything has its place.
    Project->GeoFeatures()->RegenIndexes();
    const std::string first = fs::absolute(files.front()).string();
    Project->EndOpenTemp(files.size() == 1 ? first : TProject::GetNewLocation(first));
}

}  // namespace tarvik
