// The chain of record levels the data-entry screen walks without its window: the feature page,
// and below it the component and action pages opened through component and collection items,
// of which only the last is shown. It carries the navigation line, the two buttons and the
// record commands of a collection page.
//
// What must stay true:
// - a level is left only after it was saved: a missing required value or a failed save raises
//   and leaves the chain, the shown page and every typed value as they were;
// - a child page is opened only below a stored record (saved with esmCreate first);
// - a question the window asks ("Save changes?") comes in as the Keep argument: true saves,
//   false drops the shown record's edits.
#pragma once

#include "info/EntryPage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TEntryScreen {
public:
    // The feature page of the feature; the chain below it is dropped.
    void Show(TTarvikSQLite& Connection, TTarvikClass* FeatureClass, int32_t Profile, int64_t FeatureId,
              TProject* Project = nullptr);
    void Clear() { FPages.clear(); }
    bool Empty() const { return FPages.empty(); }
    int32_t Profile() const { return FProfile; }
    int64_t FeatureId() const { return FPages.empty() ? 0 : FPages.front()->FeatureId(); }

    // Levels from the feature page (0) to the shown page (Depth() - 1).
    int Depth() const { return static_cast<int>(FPages.size()); }
    TEntryPage& Page(int Level) { return *FPages.at(static_cast<size_t>(Level)); }
    TEntryPage& Current() { return *FPages.back(); }
    // The captions of the navigation line, the feature page's "Attributes" first.
    std::vector<std::string> Navigation() const;

    // Opens the child page of a component or collection item of the shown page.
    void OpenChild(int FieldIndex);
    // Opens the photograph page of the shown record, storing the record first when it is new.
    void OpenPhotographs();
    // Leaves the shown page, saving it unless Discard; false (staying) on the feature page.
    bool LeavePage(bool Discard);
    // Climbs back to the page at Level; a page with changes is checked and saved first.
    void ClimbTo(int Level);
    // Before another feature is shown: every level, from the shown page up, is saved and left.
    void Close();

    // "Save": a collection page and the photograph page go on to their next record (leaving
    // after the last); any other page is saved, and a child page is then left.
    void SaveButton();
    // "Cancel": the feature page puts the stored values back; a child page is left unsaved;
    // the photograph page goes back one photograph (saving first), leaving at the first.
    void CancelButton();

    // ---- record commands of a collection page ----
    void AddRecord();
    void NextRecord(bool Keep);
    void PreviousRecord(bool Keep);
    // "Delete <caption>?"
    std::string DeleteQuestion() const;
    void DeleteRecord();

private:
    std::vector<std::unique_ptr<TEntryPage>> FPages;
    int32_t FProfile = 1;
};

}  // namespace tarvik
