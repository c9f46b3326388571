// Bulk rewrites of entity keys: new keys taken from a column of a linked table, a piece of text
// replaced in every key, and consecutive numbers given to copies in another class with the old
// and new keys logged.
#include "features/GeoFeature.h"

#include "core/ProgressTimer.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/MapTable.h"
#include "features/TableDatasets.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <memory>
#include <string>
#include <utility>

namespace tarvik {

namespace {
TKeyDialogHandler& KeyDialogSlot() {
    // Created at first use, so a handler can be installed during static initialisation, whatever
    // the order in which the sources are initialised.
    static TKeyDialogHandler handler;
    return handler;
}
void AskKeyDialog(TGeoFeature& Feature, TKeyCommand Command) {
    // Without a handler the dialog commands do nothing.
    if (KeyDialogSlot()) KeyDialogSlot()(Feature, Command);
}
}  // namespace

// The new handler replaces the one before; an empty one switches the dialogs off again.
void SetKeyDialogHandler(TKeyDialogHandler Handler) {
    NoteInstalled(__func__);
    KeyDialogSlot() = std::move(Handler);
}

void TGeoFeature::ChangeKeysDlg() { AskKeyDialog(*this, TKeyCommand::kcChange); }
void TGeoFeature::ReplaceKeysDlg() { AskKeyDialog(*this, TKeyCommand::kcReplace); }
void TGeoFeature::RenumberKeysDlg() { AskKeyDialog(*this, TKeyCommand::kcRenumber); }

std::string ReplaceKeyText(const std::string& Key, const std::string& ReplaceWhat, const std::string& ReplaceWith,
                           TReplaceFlags ReplaceFlags) {
    const bool ignoreCase = (ReplaceFlags & rfIgnoreCase) != 0;
    // An empty search text would be found at position 0 and put ReplaceWith in front of the key,
    // so the key is returned unchanged.
    if (ReplaceWhat.empty()) return Key;
    if (ReplaceFlags & rfReplaceAll) return StringReplaceAll(Key, ReplaceWhat, ReplaceWith, ignoreCase);
    // The search runs on lowered copies while the result is cut from the original, so the rest of
    // the key keeps its case: in "Road-12", replacing "ROAD" by "St" finds position 0 and gives
    // "St-12". This relies on LowerCase keeping the length of the text.
    const std::string hay = ignoreCase ? LowerCase(Key) : Key;
    const std::string needle = ignoreCase ? LowerCase(ReplaceWhat) : ReplaceWhat;
    const size_t at = hay.find(needle);
    if (at == std::string::npos) return Key;
    return Key.substr(0, at) + ReplaceWith + Key.substr(at + ReplaceWhat.size());
}

void TGeoFeature::ChangeKeys(TMapTable* Table, const std::string& Field, const std::string& Prepend,
                             const std::string& Append, TGeoFeature* NewFeature) {
    if (!Table) return;
    std::unique_ptr<TTableDataset> rows = Table->GetOwnCursor(TCursorOption::coUniDir, -1, std::string());
    if (!rows || !rows->Active()) return;
    // The index column holds the present key and Field the text of the new one. Both must exist
    // before any entity is touched.
    const int keyIndex = rows->FindField(Table->IndexFieldNames);
    const int fieldIndex = rows->FindField(Field);
    if (keyIndex < 0 || fieldIndex < 0) return;
    // Declared outside the loop and passed to each change, so that an answer given for one
    // duplicate key can hold for the rows after it.
    TDupAction dupAction = TDupAction::dupAsk;
    files::TUserAction copyAttribs = files::uaNo, copyImages = files::uaNo, overwriteImages = files::uaNo;
    TProgressTask progress(rows->RecordCount(), "Changing keys...");
    BeginUpdate();
    // Pairs with BeginUpdate however the loop is left, by an exception too.
    TScopeGuard endUpdate([this] { EndUpdate(); });
    for (rows->First(); !rows->Eof() && !ProgressTimer().Escape(); rows->Next()) {
        const std::string key = rows->GetText(keyIndex);
        // Rows whose key has no entity in this class are passed over but still count as a step of
        // progress.
        std::unique_ptr<TEntity> entity(ContainsEntity(key) ? GetEntity(key) : nullptr);
        if (entity) {
            // With "N-" before and "a" after, a field value of 12 gives "N-12a".
            const std::string newKey = Prepend + rows->GetText(fieldIndex) + Append;
            // With a target class the entity is copied there under the new key; otherwise its own
            // key is changed in place.
            if (NewFeature) {
                NewFeature->CopyEntity(entity.get(), dupAction, copyAttribs, copyImages, overwriteImages, newKey,
                                       false, true);
            } else if (dupAction != TDupAction::dupCancel) {
                entity->ChangeKey(newKey, dupAction, true);
                // The change itself can turn the action into a cancel. That entity is then not
                // saved, and the test above keeps later rows unchanged.
                if (dupAction != TDupAction::dupCancel) entity->Save(true, true, true, true);
            }
        }
        ProgressTimer().Step();
    }
}

// Walks the entities through the iterator, so that classes kept in the project database are
// rewritten as well as those of the older store.
void TGeoFeature::ReplaceKeys(const std::string& ReplaceWhat, const std::string& ReplaceWith,
                              TReplaceFlags ReplaceFlags) {
    TDupAction dupAction = TDupAction::dupAsk;
    TProgressTask progress(GetEntityCount(true), "Replacing key text...");
    TEntityIterator it(this, true);
    // Next runs before reset frees the present entity, so the iterator moves on while that entity
    // still exists.
    for (std::unique_ptr<TEntity> entity(it.First()); entity && !ProgressTimer().Escape(); entity.reset(it.Next())) {
        const std::string key = entity->GetKey();
        const std::string newKey = ReplaceKeyText(key, ReplaceWhat, ReplaceWith, ReplaceFlags);
        // Keys without the text are neither changed nor saved again.
        if (newKey != key) {
            entity->ChangeKey(newKey, dupAction, true);
            // A cancel ends the run at once; entities saved before it keep their new keys.
            if (dupAction == TDupAction::dupCancel) return;
            entity->Save(true, true, true, true);
        }
        ProgressTimer().Step();
    }
}

namespace {
// The first detail table of Feature whose columns hold both "OldKey" and "NewKey".
TMapTable* KeyLogTable(TGeoFeature* Feature) {
    TMapTables* tables = Feature->DetailTables();
    if (!tables) return nullptr;
    for (int i = 0; i < tables->Count(); ++i) {
        TMapTable* table = tables->GetItem(i);
        // Tables that are missing or have no column information are skipped, so the search goes on
        // to the next one.
        TTableDataset* meta = table ? table->GetMeta() : nullptr;
        if (meta && meta->FindField("OldKey") >= 0 && meta->FindField("NewKey") >= 0) return table;
    }
    return nullptr;
}
}  // namespace

void TGeoFeature::RenumberKeys(TGeoFeature* NewFeature, int32_t StartNumber) {
    if (!NewFeature) return;
    TMapTable* log = KeyLogTable(NewFeature);
    // Without a log table the numbering still takes place, just unlogged.
    TSQLConnection* logDb = log ? log->Connection() : nullptr;
    // Built once for the whole run. Names are quoted as identifiers, while the keys go in as
    // parameters, so quotes in a key do no harm.
    const std::string logSQL =
        logDb ? "INSERT INTO " + logDb->QuoteIdent(log->TableName, true) + " (" + logDb->QuoteIdent("OldKey", true) +
                    ", " + logDb->QuoteIdent("NewKey", true) + ") VALUES (?, ?)"
              : std::string();
    TProgressTask progress(GetEntityCount(true), "Renumbering keys...");
    // Wider than StartNumber, so counting on past 2147483647 does not overflow.
    int64_t number = StartNumber;
    TEntityIterator it(this, true);
    // Made before the loop, so a class that cannot create entities ends the call before anything
    // is written.
    std::unique_ptr<TEntity> target(NewFeature->CreateEntity(std::string()));
    if (!target) return;
    for (std::unique_ptr<TEntity> source(it.First()); source && !ProgressTimer().Escape(); source.reset(it.Next())) {
        target->Clear();
        target->SetId(0);
        const std::string newKey = std::to_string(number);
        target->SetKey(newKey);
        // Coordinates are copied only when both sides have a list. Together with the label and the
        // new key they are what this method carries over.
        if (source->PointList() && target->PointList()) target->PointList()->Assign(source->PointList());
        target->SetLabelStr(source->GetLabelStr());
        target->Save(true, true, true, true);
        // Classes without an R-tree get their index entry through this separate call after the
        // save.
        if (!NewFeature->RTree()) target->Index();
        if (logDb) {
            auto insert = logDb->GetCommand(logSQL);
            // The source is only read, so its key is still the old one at this point.
            insert->SetText(0, source->GetKey());
            insert->SetText(1, newKey);
            insert->Execute();
        }
        target.reset(NewFeature->CreateEntity(std::string()));
        // Runs on by one per copy: a start of 100 and three entities give 100, 101 and 102.
        ++number;
        ProgressTimer().Step();
    }
}

}  // namespace tarvik
