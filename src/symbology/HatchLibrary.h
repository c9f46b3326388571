// Hatch collections. Each project owns one; one global collection without a project holds the
// built-in hatches, loaded from the program's own pattern library on first use, where the hatch
// at position i has the id -1 - i. A reference by id looks a negative id up in the global
// collection and any other id in the project's own.
//
// Pattern files (".pat") are read in the published layout: a header line "*NAME[, description]"
// starts a hatch, and each following line "angle, x-origin, y-origin, x-delta, y-delta
// [, dash]..." adds a line family, up to the next header. Lines starting with ";" are comments.
#pragma once

#include "project/ProjectObject.h"
#include "symbology/Hatch.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

class THatches : public TProjectObjects {
    TARVIK_CLASS(THatches)
public:
    // The collection of Project, or the global one when Project is null.
    static THatches* CreateMain(TProject* Project);
    explicit THatches(TProject* Project);
    THatches();

    THatch* GetItem(int Index) const { return static_cast<THatch*>(TProjectObjects::GetItem(Index)); }
    // A new hatch with the next id and a unit size of 10 mm.
    THatch* Add() { return AddItemAs<THatch>(); }
    // First hatch of that id; the global collection loads the built-in hatches first when empty.
    THatch* GetById(int32_t Id);
    bool IsGlobal() const;

    // Adds the hatches of a pattern file; a file that does not exist adds nothing. A field that
    // is not a number raises EConvertError naming the file and line; the hatches and families
    // read before it stay.
    void LoadHatches(const std::string& FileName);
    // Asks for a pattern file ("Import hatches"), then LoadHatches.
    void ImportPATDlg();
    // LoadHatches on text already read; Origin names it in errors. With BuiltIn a comment
    // ";unit <size>" inside a hatch sets its unit size (the form of the built-in library).
    void ReadPatterns(std::string_view Text, const std::string& Origin, bool BuiltIn = false);

    // ---- design window (ShapeDesign.cpp): the built-in hatches, then the project's, as list
    // items sorted by name; no child nodes ----
    void LoadNodes(TTreeNode* Parent) override {}
    void LoadItems() override;
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
};

// The global collection of built-in hatches (empty until first use).
THatches& DefHatches();
// The hatch a fill refers to: a negative id among the built-in hatches, any other in Project's
// own (null without a project or when absent).
THatch* HatchById(TProject* Project, int32_t Id);
// Fills Hatches with the program's built-in hatches, numbered -1, -2, ...
void LoadDefaultHatches(THatches& Hatches);

}  // namespace tarvik
