/*
 * Checks when a pass of idle work calls, synchronises, reconnects or skips the open connections,
 * and when it shuts itself off. Each test sets plain fields on a fake connection and a fake host,
 * hands both to Pass with a made-up tick count, and reads the call counters afterwards, so nothing
 * waits for real time. A fresh TIdleWork spends its first pass on taking the time, so most tests
 * set LastIdle to a nonzero value first.
 */
#include "app/IdleWork.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tarvik {
namespace {

class TFakeConnection : public IIdleConnection {
public:
    std::string Name = "sqlite:a.db";
    bool Transaction = false, ProjectDb = true, Pending = false, Lost = false, Redraw = false;
    bool SyncChanges = false, SyncRaises = false;
    int32_t Frequency = 0;
    int IdleCalls = 0, Syncs = 0, Reconnects = 0;

    std::string ConnectionString() const override { return Name; }
    bool InTransaction() const override { return Transaction; }
    void AppIdle() override { ++IdleCalls; }
    bool IsProjectDatabase() const override { return ProjectDb; }
    bool NeedsRSync() const override { return Pending; }
    int32_t SyncFrequency() const override { return Frequency; }
    // Pending is cleared before the throw, so a failed sync also uses up the request. A test that
    // wants another attempt has to set Pending again.
    bool SyncRTree() override {
        ++Syncs;
        Pending = false;
        if (SyncRaises) throw std::runtime_error("disk I/O error");
        return SyncChanges;
    }
    bool Disconnected() const override { return Lost; }
    void Reconnect() override {
        ++Reconnects;
        Lost = false;
    }
    // Reading the flag also clears it, so one request gives one redraw, and a flag that is false
    // after a pass shows that the pass asked for it.
    bool TakeNeedsRedraw() override {
        const bool r = Redraw;
        Redraw = false;
        return r;
    }
    // Null is enough here, because the fake host ignores the pointer and only counts the calls.
    TTarvikSQLite* ProjectDatabase() const override { return nullptr; }
};

class TFakeHost : public IIdleHost {
public:
    bool Modal = false, Map = true, Removed = false;
    int Invalidations = 0;
    std::vector<std::string> Messages;
    bool ModalActive() const override { return Modal; }
    bool HasActiveMap() const override { return Map; }
    void MapsFollowDatabase(TTarvikSQLite*) override { ++Invalidations; }
    void ShowIdleMessage(const std::string& Text) override { Messages.push_back(Text); }
    void RemoveIdleHandler() override { Removed = true; }
};

TEST(IdleWorkTest, NothingRunsUntilStartedOrWhenBlocked) {
    TFakeConnection c;
    c.Pending = true;
    TFakeHost host;
    TIdleWork idle;
    idle.Pass(1000, {&c}, host);  // the first pass only takes the time
    EXPECT_EQ(idle.LastIdle, 1000u);
    EXPECT_EQ(c.IdleCalls + c.Syncs, 0);
    // Pending stays set through both blocked passes, so the sync at 4000 shows that the work was
    // put off and not lost.
    host.Modal = true;
    idle.Pass(2000, {&c}, host);
    host.Modal = false;
    host.Map = false;
    idle.Pass(3000, {&c}, host);
    EXPECT_EQ(c.IdleCalls + c.Syncs, 0);
    host.Map = true;
    idle.Pass(4000, {&c}, host);
    EXPECT_EQ(c.IdleCalls, 1);
    EXPECT_EQ(c.Syncs, 1);
    EXPECT_EQ(idle.LastIdle, 4000u);
}

TEST(IdleWorkTest, SyncFrequency) {
    // Each row: frequency in seconds, pending flag, ms since the last sync, whether it syncs.
    struct Case {
        int32_t Frequency;
        bool Pending;
        uint32_t Elapsed;
        bool Syncs;
    };
    // A frequency of 5 needs more than 5000 ms: 5000 is too early, 5001 syncs. Zero and negative
    // values switch the timed sync off, while a pending flag syncs without regard to the time.
    const Case cases[] = {
        {0, false, 1000000, false}, {0, true, 1, true},    {5, false, 5000, false},
        {5, false, 5001, true},     {5, true, 10, true},   {-1, false, 1000000, false},
    };
    for (const Case& k : cases) {
        TFakeConnection c;
        c.Frequency = k.Frequency;
        c.Pending = k.Pending;
        TFakeHost host;
        TIdleWork idle;
        idle.LastIdle = 100;
        idle.Pass(100 + k.Elapsed, {&c}, host);
        EXPECT_EQ(c.Syncs, k.Syncs ? 1 : 0) << k.Frequency << " " << k.Elapsed;
        // LastIdle moves only with a sync: after 5001 ms it becomes 5101, after 5000 ms it stays
        // 100. Moving it on every pass would keep restarting the wait.
        EXPECT_EQ(idle.LastIdle, k.Syncs ? 100 + k.Elapsed : 100u);
    }
    // The tick count wraps: the difference is taken unsigned.
    TFakeConnection c;
    c.Frequency = 1;
    TFakeHost host;
    TIdleWork idle;
    idle.LastIdle = 0xFFFFFF00u;
    // 0x00000F00 - 0xFFFFFF00 wraps to 0x1000, which is 4096 ms and past the one second asked for.
    idle.Pass(0x00000F00u, {&c}, host);
    EXPECT_EQ(c.Syncs, 1);
}

TEST(IdleWorkTest, ChangesRedrawAtOnce) {
    TFakeConnection changed, plain, other;
    changed.Pending = true;
    changed.SyncChanges = true;
    plain.Redraw = true;
    other.ProjectDb = false;
    other.Pending = true;  // not a project database: never synchronised
    TFakeHost host;
    TIdleWork idle;
    idle.LastIdle = 1;
    idle.Pass(2, {&changed, &plain, &other}, host);
    // One comes from the sync that reported changes, the other from the redraw flag of plain,
    // which had nothing to sync.
    EXPECT_EQ(host.Invalidations, 2);
    EXPECT_EQ(other.Syncs, 0);
    EXPECT_EQ(other.IdleCalls, 1);
    EXPECT_FALSE(plain.Redraw);
}

TEST(IdleWorkTest, TransactionTurnsIdleWorkOff) {
    TFakeConnection busy, next;
    busy.Transaction = true;
    TFakeHost host;
    TIdleWork idle;
    idle.LastIdle = 1;
    idle.Pass(2, {&busy, &next}, host);
    ASSERT_EQ(host.Messages, (std::vector<std::string>{"sqlite:a.db is still in a transaction"}));
    EXPECT_TRUE(host.Removed);
    // The connection is left alone; the pass goes on with the others.
    EXPECT_EQ(busy.IdleCalls, 0);
    EXPECT_EQ(next.IdleCalls, 1);
}

TEST(IdleWorkTest, LostConnectionReconnectsOtherErrorsStop) {
    TFakeConnection c;
    c.Pending = true;
    c.SyncRaises = true;
    c.Lost = true;
    TFakeHost host;
    TIdleWork idle;
    idle.LastIdle = 1;
    EXPECT_NO_THROW(idle.Pass(2, {&c}, host));
    EXPECT_EQ(c.Reconnects, 1);
    EXPECT_FALSE(idle.IdleError);

    c.Pending = true;
    // Reconnect cleared Lost in the pass before, so the same error now counts as a real one: it
    // leaves Pass and sets IdleError.
    EXPECT_THROW(idle.Pass(3, {&c}, host), std::runtime_error);
    EXPECT_TRUE(idle.IdleError);
    c.Pending = true;
    idle.Pass(4, {&c}, host);  // off for good
    EXPECT_EQ(c.Syncs, 2);
}

}  // namespace
}  // namespace tarvik
