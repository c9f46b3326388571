/*
 * Links a feature class to detail tables for database synchronization and storage, decides when a
 * linked run is due, and holds the replaceable dialog handlers. The links are kept as table ids
 * and looked up among the detail tables on each read. Handlers live in function-local statics that
 * the setters fill; the two link dialogs do nothing without theirs. No rows are transferred here:
 * the dialog choices only report that with a message.
 */
#include "features/GeoFeature.h"

#include "core/Busy.h"
#include "core/PublishedPropsJSON.h"
#include "features/MapTable.h"
#include "platform/os/Clock.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"

#include <utility>

namespace tarvik {

namespace {

// A run every IntervalHours after LastRun; without a positive interval only the first one.
bool LinkedRunDue(double IntervalHours, TDateTime LastRun, int32_t RunCount) {
    // TDateTime counts days, so the hours are divided by 24: an interval of 6 gives 0.25, and
    // after a run at 10:00 the next is due once the clock has passed 16:00. RunCount plays no part
    // in this case.
    if (IntervalHours > 0) return LastRun < Clock().Now() - IntervalHours / 24;
    return RunCount == 0;
}

// The static is built on the first call, so a handler can be installed during another file's
// static initialisation whatever the order of files.
TDbLinkDialogHandler& DbLinkDialogHandler() {
    static TDbLinkDialogHandler handler;
    return handler;
}

// The transfers behind the dialogs are not built: saying so is better than appearing to work.
void TransferNotPerformed(const std::string& What) {
    ShowMessage(What + " is not performed: transfers to and from the database are not available here.");
}

// The detail table with Id, when Id names one.
TMapTable* LinkedDetailTable(const TMapTables* Tables, int32_t Id) {
    return Id > 0 && Tables ? Tables->GetById(Id) : nullptr;
}

}  // namespace

TMapTable* TGeoFeature::DbSyncTable() const { return LinkedDetailTable(DetailTables(), DbSyncTableId); }

// No table is stored as -1, which LinkedDetailTable answers with null without a lookup. Setting
// the table already linked returns before Changed.
void TGeoFeature::SetDbSyncTable(TMapTable* Table) {
    const int32_t Id = Table ? Table->GetId() : -1;
    if (Id == DbSyncTableId) return;
    DbSyncTableId = Id;
    Changed();
}

TMapTable* TGeoFeature::DbStoreTable() const { return LinkedDetailTable(DetailTables(), DbStoreTableId); }

void TGeoFeature::SetDbStoreTable(TMapTable* Table) {
    const int32_t Id = Table ? Table->GetId() : -1;
    if (Id == DbStoreTableId) return;
    DbStoreTableId = Id;
    Changed();
}

static TDiscoverTablesHandler& DiscoverTablesSlot() {
    static TDiscoverTablesHandler handler;
    return handler;
}

void SetDiscoverTablesHandler(TDiscoverTablesHandler Handler) {
    NoteInstalled(__func__);
    DiscoverTablesSlot() = std::move(Handler);
}
const TDiscoverTablesHandler& DiscoverTablesHandler() { return DiscoverTablesSlot(); }

static TMergeDialogHandler& MergeDialogSlot() {
    static TMergeDialogHandler handler;
    return handler;
}

void SetMergeDialogHandler(TMergeDialogHandler Handler) {
    NoteInstalled(__func__);
    MergeDialogSlot() = std::move(Handler);
}
const TMergeDialogHandler& MergeDialogHandler() { return MergeDialogSlot(); }

void SetDbLinkDialogHandler(TDbLinkDialogHandler Handler) {
    NoteInstalled(__func__);
    DbLinkDialogHandler() = std::move(Handler);
}

void TGeoFeature::DbSyncDlg() {
    TDbLinkChoices choices;
    auto& handler = DbLinkDialogHandler();
    // The handler receives the layer itself, so DbSync is tested after it returns and a link
    // switched off in the dialog stops here. Of the choices below the first one set wins: Reload,
    // then Upload, then Poll.
    if (!handler || !handler(*this, "Database synchronization", choices) || !DbSync) return;
    if (choices.Reload) {
        Empty(false);
        DbSyncSeq = 0;
        TransferNotPerformed("Reloading the features from the database");
    } else if (choices.Upload) {
        TransferNotPerformed("Uploading the features to the database");
    } else if (choices.Poll) {
        TransferNotPerformed("Polling the database for changes");
    }
}

void TGeoFeature::DbStoreDlg() {
    TDbLinkChoices choices;
    auto& handler = DbLinkDialogHandler();
    // The same gate as in DbSyncDlg, on DbStore; a Poll choice has no effect here.
    if (!handler || !handler(*this, "Database storage", choices) || !DbStore) return;
    if (choices.Reload) {
        DoDbFetch();
        TransferNotPerformed("Fetching the features from the database");
    } else if (choices.Upload) {
        TransferNotPerformed("Uploading the features to the database");
    }
}

void TGeoFeature::DoScheduledImport() {
    BusyHandler().Warn("The scheduled database import of \"" + GetName() + "\" is not performed here.");
}

std::string TGeoFeature::GetJSON() { return ObjectToJSON(*this, true, std::string()); }

bool TGeoFeature::CheckDbSync() {
    if (!DbSync || !LinkedRunDue(DbSyncInterval, DbSyncTime, FDbSyncCount)) return false;
    // The poll of DbSyncTable for changed rows: the transfer is not built, so nothing moves and
    // nothing is recorded as run.
    return true;
}

bool TGeoFeature::CheckDbFetch() {
    if (!DbStore || !LinkedRunDue(DbStoreInterval, DbStoreTime, FDbStoreCount)) return false;
    DoDbFetch();
    return true;
}

void TGeoFeature::DoDbFetch() {}

}  // namespace tarvik
