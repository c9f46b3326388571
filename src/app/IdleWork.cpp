/*
 * Does the upkeep of the open databases while the program is idle. Each pass walks the
 * connections, lets those outside a transaction do their idle work, synchronises the spatial index
 * of project databases when asked for or due, and has the maps follow a database that changed. An
 * error that escapes a pass stops the later ones.
 */
#include "app/IdleWork.h"

#include "data/SQLConnection.h"
#include "projectdb/TarvikSQLite.h"

namespace tarvik {

namespace idle_work_detail {

// Owns neither pointer, so it must not outlive the pool's connection. FProjectDb is null for other
// databases, which then answer false, 0 or null to the project questions.
class TPooledConnection : public IIdleConnection {
public:
    explicit TPooledConnection(TSQLConnection* Connection)
        : FConnection(Connection), FProjectDb(dynamic_cast<TTarvikSQLite*>(Connection)) {}

    std::string ConnectionString() const override { return FConnection->ConnectionString; }
    bool InTransaction() const override { return FConnection->InTransaction(); }
    void AppIdle() override { FConnection->AppIdle(); }
    bool IsProjectDatabase() const override { return FProjectDb != nullptr; }
    bool NeedsRSync() const override {
        return FProjectDb && (FProjectDb->NeedsRSync || FProjectDb->RepairPending());
    }
    int32_t SyncFrequency() const override { return FProjectDb ? FProjectDb->SyncFrequency : 0; }
    // An index a drawing found damaged is rebuilt first; the synchronisation then finds it
    // up to date.
    bool SyncRTree() override {
        if (!FProjectDb) return false;
        const bool repaired = FProjectDb->RepairSpatialIndexes();
        // SyncRTree stands first because a true left side would skip the right: it has to run
        // after a repair too.
        return FProjectDb->SyncRTree() || repaired;
    }
    bool Disconnected() const override { return FConnection->Disconnected; }
    void Reconnect() override { FConnection->Reconnect(); }
    bool TakeNeedsRedraw() override {
        if (!FProjectDb || !FProjectDb->NeedsRedraw) return false;
        FProjectDb->NeedsRedraw = false;
        return true;
    }
    TTarvikSQLite* ProjectDatabase() const override { return FProjectDb; }

private:
    TSQLConnection* FConnection;
    TTarvikSQLite* FProjectDb;
};

}  // namespace idle_work_detail

void TIdleWork::Pass(uint32_t Now, const std::vector<IIdleConnection*>& Connections, IIdleHost& Host) {
    if (IdleError || Host.ModalActive() || !Host.HasActiveMap()) return;
    if (LastIdle == 0) {
        LastIdle = Now;
        return;
    }
    try {
        bool synced = false;
        for (IIdleConnection* c : Connections) {
            if (c->InTransaction()) {
                Host.ShowIdleMessage(c->ConnectionString() + " is still in a transaction");
                Host.RemoveIdleHandler();
            } else {
                c->AppIdle();
            }
            // The maps follow a database once a pass, however many marks it left.
            bool follow = false;
            if (c->IsProjectDatabase()) {
                // In seconds; 0 or less means no periodic run. With 30, a LastIdle of 4294967000
                // and Now at 40000 differ by 40296 ms, so it is due.
                const int32_t frequency = c->SyncFrequency();
                // Unsigned difference: the tick count wraps after 49 days.
                const bool due = frequency > 0 && Now - LastIdle > uint32_t(frequency) * 1000u;
                if (c->NeedsRSync() || due) {
                    synced = true;
                    try {
                        if (c->SyncRTree()) follow = true;
                    } catch (...) {
                        // A lost connection is opened again and the pass goes on; other errors,
                        // and one from Reconnect itself, reach the outer handler.
                        if (!c->Disconnected()) throw;
                        c->Reconnect();
                    }
                }
            }
            if (c->TakeNeedsRedraw()) follow = true;
            if (follow) Host.MapsFollowDatabase(c->ProjectDatabase());
        }
        // Moved only after the loop, so that every connection of the pass is measured from the
        // same start.
        if (synced) LastIdle = Now;
    } catch (...) {
        IdleError = true;
        throw;
    }
}

std::vector<std::unique_ptr<IIdleConnection>> IdleConnections(TSQLConnections& Pool) {
    std::vector<std::unique_ptr<IIdleConnection>> list;
    for (int i = 0; i < Pool.Count(); ++i)
        list.push_back(std::make_unique<idle_work_detail::TPooledConnection>(Pool.GetItem(i)));
    return list;
}

}  // namespace tarvik
