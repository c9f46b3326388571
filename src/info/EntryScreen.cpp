/*
 * Keeps the open record levels as a stack of pages, the feature page at the bottom and the level
 * being edited on top, and turns the screen's commands into saves and moves on that stack. Opening
 * a child stores the current record first; leaving a page takes it off and recounts the parent's
 * child records. A save comes before the move it belongs to and raises on failure, so the user
 * stays on the same page with the edits.
 */
#include "info/EntryScreen.h"

#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikSQLResult.h"

namespace tarvik {

// Pages still open are dropped without a save, so edits worth keeping have to be stored before
// this call.
void TEntryScreen::Show(TTarvikSQLite& Connection, TTarvikClass* FeatureClass, int32_t Profile, int64_t FeatureId,
                        TProject* Project) {
    FPages.clear();
    FProfile = Profile;
    FPages.push_back(std::make_unique<TEntryPage>());
    FPages.back()->Load(Connection, FeatureClass, Profile, FeatureId, Project);
}

std::vector<std::string> TEntryScreen::Navigation() const {
    std::vector<std::string> captions;
    for (const auto& page : FPages) captions.push_back(page->NavCaption());
    return captions;
}

void TEntryScreen::OpenChild(int FieldIndex) {
    if (FPages.empty()) return;
    TEntryPage& page = Current();
    if (FieldIndex < 0 || FieldIndex >= static_cast<int>(page.Fields().size()) ||
        !page.Fields()[static_cast<size_t>(FieldIndex)].IsLink())
        return;
    page.CheckRequired();
    // esmCreate stores a new record even without edits, because the child records need its id. The
    // child is loaded before it is pushed, so a failed load leaves the stack unchanged.
    page.Save(esmCreate);
    auto child = std::make_unique<TEntryPage>();
    child->LoadChild(page, FieldIndex, FProfile);
    FPages.push_back(std::move(child));
}

void TEntryScreen::OpenPhotographs() {
    if (FPages.empty() || Current().IsPhotoPage()) return;
    TEntryPage& page = Current();
    page.CheckRequired();
    page.Save(esmCreate);
    auto photos = std::make_unique<TEntryPage>();
    photos->LoadPhotos(page);
    FPages.push_back(std::move(photos));
}

// The first page is saved (unless discarding) but stays open, and the result is false. After true
// the left page is destroyed, so callers must not use a reference to it.
bool TEntryScreen::LeavePage(bool Discard) {
    if (FPages.empty()) return false;
    TEntryPage& page = Current();
    if (!Discard) page.Save(esmLeave);
    if (FPages.size() == 1) return false;
    FPages.pop_back();
    // The left level may have added or removed records the parent counts.
    Current().CountRecords();
    return true;
}

// Level 0 is the feature page: with four pages open, level 1 saves and leaves the top two and does
// not save the page it arrives at. A negative level does nothing.
void TEntryScreen::ClimbTo(int Level) {
    while (Depth() - 1 > Level && Level >= 0) {
        if (Current().PageChanged()) Current().CheckRequired();
        LeavePage(false);
    }
}

void TEntryScreen::Close() {
    if (FPages.empty()) return;
    if (Current().PageChanged()) Current().CheckRequired();
    while (LeavePage(false)) {
    }
}

void TEntryScreen::SaveButton() {
    if (FPages.empty()) return;
    TEntryPage& page = Current();
    if (page.PageChanged()) page.CheckRequired();
    if (page.IsCollectionPage()) {
        NextRecord(true);
        return;
    }
    if (page.IsPhotoPage()) {
        page.Save(esmNext);
        if (page.AtLastRecord()) LeavePage(false);
        else page.MoveToRecord(page.Records()->CurRow + 1);
        return;
    }
    page.Save(esmLeave);
    if (FPages.size() > 1) LeavePage(false);
}

void TEntryScreen::CancelButton() {
    if (FPages.empty()) return;
    if (FPages.size() == 1) {
        Current().Cancel();
        return;
    }
    TEntryPage& page = Current();
    // Past the first photograph this steps back one and saves the edits; on the first it drops
    // them and leaves the page.
    if (page.IsPhotoPage() && !page.AtFirstRecord()) {
        if (page.PageChanged()) page.CheckRequired();
        page.Save(esmPrevious);
        page.MoveToRecord(page.Records()->CurRow - 1);
        return;
    }
    page.CancelRecords();
    LeavePage(true);
}

void TEntryScreen::AddRecord() {
    if (FPages.empty() || !Current().IsCollectionPage()) return;
    TEntryPage& page = Current();
    page.CheckRequired();
    page.Save(esmNext);
    page.NewRecord();
}

void TEntryScreen::NextRecord(bool Keep) {
    if (FPages.empty() || !Current().IsCollectionPage()) return;
    TEntryPage& page = Current();
    const bool drop = page.PageChanged() && !Keep;
    if (page.PageChanged() && Keep) page.CheckRequired();
    if (!drop) page.Save(esmNext);
    TTarvikSQLResult& records = *page.Records();
    // With 3 records, row 1 moves on to row 2, while row 2 is the last and leaves the page.
    if (records.CurRow >= records.RowCount - 1) {
        if (drop) page.CancelRecords();
        LeavePage(drop);
        return;
    }
    page.MoveToRecord(records.CurRow + 1);
}

void TEntryScreen::PreviousRecord(bool Keep) {
    if (FPages.empty() || !Current().IsCollectionPage()) return;
    TEntryPage& page = Current();
    const bool drop = page.PageChanged() && !Keep;
    if (page.PageChanged() && Keep) page.CheckRequired();
    TTarvikSQLResult& records = *page.Records();
    if (!drop) page.Save(esmPrevious);
    if (drop || records.Inserted()) {
        // A new record dropped, or left without anything to store, goes away.
        const bool hadNew = records.Inserted();
        page.CancelRecords();
        if (records.RowCount == 0) {
            LeavePage(true);
            return;
        }
        // Dropping a new record leads to the last stored one, row 2 when 3 remain. Edits dropped
        // on a stored record continue to the row before it.
        if (hadNew) {
            page.MoveToRecord(records.RowCount - 1);
            return;
        }
    }
    // The edits are already saved or dropped here, so leaving with Discard loses nothing.
    if (records.CurRow <= 0) {
        LeavePage(true);
        return;
    }
    page.MoveToRecord(records.CurRow - 1);
}

std::string TEntryScreen::DeleteQuestion() const {
    return FPages.empty() ? std::string() : "Delete " + FPages.back()->NavCaption() + "?";
}

// Nothing is asked here, so a confirmation using DeleteQuestion has to come before the call.
void TEntryScreen::DeleteRecord() {
    if (FPages.empty() || !Current().IsCollectionPage()) return;
    Current().DeleteRecord();
}

}  // namespace tarvik
