// The list of the sketches of the features selected on a map, without windows: which features
// are listed, their sketch rows, the row under a click, and adding, editing and deleting
// sketches in the project database. The map window's "Sketches" page draws it.
//
// What must stay true:
// - the feature ids reach the database as bound parameters, never spliced into the statement;
// - editing a sketch keeps the position stored with it;
// - sketch changes need the right to change attributes (capEditAlpha); without it the list
//   only shows;
// - the sketch handed to a viewer is a copy owned by the viewer.
#pragma once

#include "info/Sketch.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TGeoFeature;
class TTarvikSQLite;

// Opens the sketch viewer on its own copy of a sketch; installed by the program. Without one
// the list says that the viewer is not available.
using TShowSketchHook = std::function<void(const TSketch& Sketch)>;
void SetShowSketchHook(TShowSketchHook Hook);
void ShowSketch(const TSketch& Sketch);

class TSketchList {
public:
    // One row of the list: the sketch's id and stored bytes.
    struct TSketchRow {
        int64_t SketchId = 0;
        std::vector<uint8_t> Bytes;
    };

    // Set once by the map window.
    void SetMap(TDrawTarget* Map) { FMap = Map; }
    TDrawTarget* Map() const { return FMap; }
    // Whether the page that hosts the list is shown; Update does nothing while it is not.
    bool HostVisible = true;

    // Reloads the rows of the selected features of the first selection's class.
    void Update();
    // Takes the rows as the list's result set.
    void LoadResultSet(std::vector<TSketchRow> Rows);
    // Decodes the row with that id into Sketch; an empty sketch when there is none.
    void LoadSketch(int64_t ASketchId);

    // The row a click at height Y hits in a list ClientWidth wide (each row ClientWidth + 4
    // high, the gap belonging to the row below); -1 below the last.
    int RowAt(int32_t Y, int32_t ClientWidth) const;
    // A released click: chooses the row under it (ClickedSketch 0 for none) and decodes it.
    void Click(int32_t Y, int32_t ClientWidth);

    // The context menu's state.
    bool CanAdd() const;
    bool HasChosen() const { return ClickedSketch > 0; }
    bool CanChange() const;

    // Stores a new sketch of the listed feature; then Update.
    void AddSketch(const TSketch& Drawn);
    // Stores the chosen sketch anew under its id, keeping its stored position; then Update.
    void EditSketch(const TSketch& Drawn);
    // Deletes the chosen sketch (logged); true and Update when a row was deleted.
    bool DeleteSketch();
    // Opens the viewer on a copy of the chosen sketch.
    void ViewSketch();

    // The listed feature ids (as text), the rows, the first row shown, the chosen sketch and
    // the scratch sketch of the last decode.
    std::vector<std::string> IdList;
    TGeoFeature* SelectedFeature = nullptr;
    std::vector<TSketchRow> Resultset;
    int TopIndex = 0;
    int64_t ClickedSketch = 0;
    TSketch Sketch;

    // The most TopIndex may be: the last row stays reachable.
    int MaxTopIndex() const { return Resultset.empty() ? 0 : static_cast<int>(Resultset.size()) - 1; }
    void SetTopIndex(int Value);

private:
    TTarvikSQLite* Database() const;
    void RequireEditRight() const;

    TDrawTarget* FMap = nullptr;
};

}  // namespace tarvik
