/*
 * Runs the update check against a small HTTP server on the loopback address, with settings,
 * prompts, clock and shell replaced by fakes. The fixture writes the server's address into the
 * fake settings; a check then sends its request there, and the outcome is read from recorded
 * offers, messages, opened addresses and closings. Server and check share the test's thread, so
 * nothing moves unless events are processed, which Wait does until the check ends. The version
 * tests at the top need none of this and call the comparison and the reply parser directly.
 */
#include "ClockPump.h"

#include "app/UpdateCheck.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "platform/os/Shell.h"
#include "platform/os/UIServices.h"
#include "project/ProjectList.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// A local stand-in for the update service: answers every GET with the status and body set,
// optionally after a delay, or streams an endless body that announces 100 MB.
class TUpdateStub : public QObject {
public:
    TUpdateStub() {
        // Port 0 lets the system pick a free port, so Address() gives a usable value only after
        // this call.
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several queued connections, so the queue is emptied until
            // it returns null.
            while (QTcpSocket* S = FServer.nextPendingConnection()) {
                QObject::connect(S, &QTcpSocket::readyRead, S, [this, S] { Request(S); });
                // The signal comes from inside the socket's own code, so the socket is deleted
                // later from the event loop, not here.
                QObject::connect(S, &QTcpSocket::disconnected, S, &QObject::deleteLater);
            }
        });
    }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(FServer.serverPort()) + "/svc/"; }

    int Status = 200;
    std::string Body;
    // Even at 0 the answer goes through a timer, so it is written in a later event and not inside
    // the read handler.
    int DelayMs = 0;
    // When set, Answer ignores Status and Body.
    bool Endless = false;
    int Requests = 0;
    std::string LastTarget;

private:
    // A request may arrive in pieces, so the bytes gather per socket until the blank line that
    // ends the header. Requests therefore counts whole requests, not reads.
    void Request(QTcpSocket* S) {
        FPending[S] += S->readAll();
        const QByteArray& Head = FPending[S];
        if (!Head.contains("\r\n\r\n")) return;
        ++Requests;
        // For "GET /svc/a HTTP/1.1" the part at index 1 is "/svc/a", query included. Head refers
        // into FPending, so this must come before the remove below.
        LastTarget = Head.split(' ').value(1).toStdString();
        FPending.remove(S);
        // The socket is the timer's context: if the client goes away during the delay and the
        // socket is deleted, Answer is not called on a dead pointer.
        QTimer::singleShot(DelayMs, S, [this, S] { Answer(S); });
    }
    void Answer(QTcpSocket* S) {
        if (Endless) {
            S->write("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n");
            auto Chunk = std::make_shared<QByteArray>(65536, 'x');
            auto More = [S, Chunk] {
                // Refills only while fewer than 262144 bytes, four chunks, are waiting, so the
                // endless body does not pile up in memory. The state test stops writing once the
                // client has hung up.
                if (S->state() == QAbstractSocket::ConnectedState && S->bytesToWrite() < 262144) S->write(*Chunk);
            };
            // Each written block asks for the next one. The connection keeps a copy of More, which
            // keeps the shared chunk alive; the direct call below starts the cycle.
            QObject::connect(S, &QTcpSocket::bytesWritten, S, More);
            More();
            return;
        }
        const std::string Reason = Status == 200 ? "OK" : "Not Found";
        const std::string Reply = "HTTP/1.1 " + std::to_string(Status) + " " + Reason +
                                  "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                                  std::to_string(Body.size()) + "\r\n\r\n" + Body;
        S->write(Reply.data(), qint64(Reply.size()));
        // Closes only after the waiting bytes are sent, so the reply is not cut short.
        S->disconnectFromHost();
    }

    QTcpServer FServer;
    QHash<QTcpSocket*, QByteArray> FPending;
};

// Swaps process-wide services for the members below and puts them back afterwards. The handlers
// capture this, so TearDown has to clear them before the fixture is destroyed.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsStore(&FStore);
        SetUIServices(&FUI);
        FPrevClock = SetClock(&FClock);
        FPrevVersion = TProjects::SoftwareVersion();
        FPrevName = TProjects::SoftwareName();
        SetSoftwareInfo(FPrevName, "5.2.0.1000");
        TRegistry Reg;
        Reg.OpenKey(UpdateEditionKey, true);
        Reg.WriteString("UpdateAddress", FStub.Address());
        Reg.WriteString("DownloadAddress", "https://example.invalid/get");
        // AnswerYes and TickPause are read when the dialog is asked, not here, so a test can
        // change them between two checks.
        SetUpdateOfferDialog([this](const TUpdateOffer& Offer, bool& DontCheck) {
            Offers.push_back(Offer);
            DontCheck = TickPause;
            return AnswerYes;
        });
        SetUpdateAcceptedHandler([this] { ++Closings; });
        SetShellOpenHandler([this](const std::string& Name) {
            Opened.push_back(Name);
            return true;
        });
    }
    void TearDown() override {
        SetShellOpenHandler(nullptr);
        SetUpdateAcceptedHandler(nullptr);
        SetUpdateOfferDialog(nullptr);
        SetSoftwareInfo(FPrevName, FPrevVersion);
        SetClock(FPrevClock);
        SetUIServices(&QtUIServices());
        SetSettingsStore(nullptr);
    }
    // Handles events until the running check has answered (or 10 s passed).
    void Wait() {
        // Real time bounds the loop, not FClock. Running out of time does not fail here; the
        // assertions after Wait have to notice it.
        QElapsedTimer T;
        T.start();
        while (UpdateCheckRunning() && T.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> List;
        for (const auto& P : FUI.Prompts())
            if (P.Kind == "message") List.push_back(P.Text);
        return List;
    }

    TUpdateStub FStub;
    TMemorySettingsStore FStore;
    TScriptedUIServices FUI;
    // Now() counts in days while Advance takes milliseconds, hence the factors of 86400 * 1000 in
    // the schedule test.
    TFakeClock FClock{46000.5};
    TClock* FPrevClock = nullptr;
    std::string FPrevVersion, FPrevName;
    std::vector<TUpdateOffer> Offers;
    std::vector<std::string> Opened;
    bool AnswerYes = false;
    bool TickPause = false;
    int Closings = 0;
};

// Expected is 1 when B is newer than A, -1 when it is older and 0 when they count as equal. "5.2"
// equals "5.2.2" but is older than "5.2.3", so a missing third number does not count as zero
// there.
TEST(UpdateVersions, OnlyThreeNumbersCountAndNumerically) {
    struct Case {
        const char* A;
        const char* B;
        int Expected;
    };
    for (const Case& C : {Case{"5.2.0.1000", "5.2.1", 1}, Case{"5.2.0.1000", "5.2.0.2000", 0},
                          Case{"5.9.3", "5.10.0", 1}, Case{"5.10.0", "5.9.3", -1}, Case{"5.2", "5.2.2", 0},
                          Case{"5.2", "5.2.3", 1}, Case{"6", "5.99.99", -1}, Case{"", "0.0.0", 0}})
        EXPECT_EQ(CompareUpdateVersions(C.A, C.B), C.Expected) << C.A << " vs " << C.B;
}

TEST(UpdateVersions, ReplyLines) {
    EXPECT_FALSE(ParseUpdateReply("").Answered);
    EXPECT_FALSE(ParseUpdateReply("\r\n\n").Answered);
    const TUpdateReply One = ParseUpdateReply("5.3.1\r\n");
    EXPECT_TRUE(One.Answered);
    EXPECT_EQ(One.Newest, "5.3.1");
    EXPECT_EQ(One.Message, "");
    // The first line is the version, the second the message with its outer spaces trimmed, the
    // rest the changes. Two change lines give four entries, because introductory text is put in
    // front: "Fixed labels" lands at index 3.
    const TUpdateReply Full = ParseUpdateReply("5.3.1\n  Servers move on Monday  \nFaster import\nFixed labels\n");
    EXPECT_EQ(Full.Message, "Servers move on Monday");
    ASSERT_EQ(Full.ChangeList.size(), 4u);
    EXPECT_EQ(Full.ChangeList[0].substr(0, 18), "The following item");
    EXPECT_EQ(Full.ChangeList[3], "Fixed labels");
}

// The request names the running version; what the service answers decides the offer, the
// message comes first, and an answered check moves the next automatic one.
TEST_F(UpdateCheckTest, AnswersDecideTheOffer) {
    struct Case {
        const char* Running;
        const char* Reply;
        bool Offered;
        const char* Message;
    };
    for (const Case& C : {Case{"5.2.0.1000", "5.2.1\n\nFaster import\n", true, nullptr},
                          Case{"5.2.0.1000", "5.2.0.2000\n", false, nullptr},
                          Case{"5.9.3", "5.10.0", true, nullptr},
                          Case{"5.2.0.1000", "5.2.0\n<b>Maintenance</b> tonight\n", false, "<b>Maintenance</b> tonight"}}) {
        SetSoftwareInfo(FPrevName, C.Running);
        // Offers grows over the whole loop, so each case counts the difference; the prompts are
        // cleared instead.
        const size_t OffersBefore = Offers.size();
        FUI.ClearPrompts();
        FStub.Body = C.Reply;
        int Answers = 0;
        bool UpToDate = false;
        // The callback writes to locals of this iteration, so Wait must finish before they go out
        // of scope. It receives true when there is nothing newer to offer.
        ASSERT_TRUE(CheckForUpdates(true, [&](bool Value) {
            ++Answers;
            UpToDate = Value;
        }));
        Wait();
        ASSERT_EQ(Answers, 1) << C.Reply;
        EXPECT_EQ(UpToDate, !C.Offered) << C.Reply;
        EXPECT_EQ(Offers.size() - OffersBefore, C.Offered ? 1u : 0u) << C.Reply;
        // All four numbers are sent, although only three decide the offer.
        EXPECT_EQ(FStub.LastTarget, "/svc/tarvikupdate2e.php?Version=" + std::string(C.Running));
        if (C.Message) {
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0], C.Message);
        } else {
            EXPECT_TRUE(Messages().empty()) << C.Reply;
        }
        EXPECT_DOUBLE_EQ(LastUpdateCheck(), FClock.Now());
    }
    ASSERT_FALSE(Offers.empty());
    // The last case offers nothing, so the newest entry still comes from the 5.9.3 case.
    EXPECT_EQ(Offers.back().Newest, "5.10.0");
    EXPECT_EQ(Offers.back().Running, "5.9.3");
    EXPECT_FALSE(Offers.back().Automatic);
    EXPECT_TRUE(Opened.empty());  // answered No
}

TEST_F(UpdateCheckTest, ManualCheckReportsFailuresAndAnEmptyReply) {
    struct Case {
        int Status;
        const char* Body;
        bool Endless;
        std::string Message;
    };
    // Built at run time because the port differs from run to run.
    const std::string Url = FStub.Address() + "tarvikupdate2e.php?Version=5.2.0.1000";
    // The reply without a version is told to the user as up to date, yet like the two failures it
    // leaves the time of the last check unset.
    for (const Case& C : {Case{200, "", false, "Your Tarvik is up to date"},
                          Case{404, "gone", false, "Got HTTP status 404 from " + Url},
                          Case{200, "", true, "The reply of " + Url + " is too large"}}) {
        FUI.ClearPrompts();
        FStub.Status = C.Status;
        FStub.Body = C.Body;
        FStub.Endless = C.Endless;
        CheckForUpdatesClick();
        Wait();
        ASSERT_EQ(Messages().size(), 1u) << C.Message;
        EXPECT_EQ(Messages()[0], C.Message);
        EXPECT_EQ(LastUpdateCheck(), 0) << C.Message;  // nothing answered, nothing written
    }
}

// The automatic check runs at most every 12 hours, swallows failures, honours the pause the
// user asked for, and its Yes closes the main window through the normal way.
TEST_F(UpdateCheckTest, AutomaticCheckSchedule) {
    FStub.Status = 404;
    ASSERT_TRUE(CheckForUpdates(false));
    Wait();
    EXPECT_TRUE(Messages().empty());
    // The failure leaves no time behind, which is why the next automatic check may start without
    // moving the clock.
    EXPECT_EQ(LastUpdateCheck(), 0);

    FStub.Status = 200;
    FStub.Body = "5.3.0\n";
    TickPause = true;
    ASSERT_TRUE(CheckForUpdates(false));
    Wait();
    ASSERT_EQ(Offers.size(), 1u);
    EXPECT_TRUE(Offers[0].Automatic);
    // The pause is stored as a last check lying in the future.
    EXPECT_DOUBLE_EQ(LastUpdateCheck(), FClock.Now() + UpdatePauseDays);
    const int Requests = FStub.Requests;
    // The LL suffix matters: 30 days are 2,592,000,000 ms, more than a 32-bit int holds.
    FClock.Advance(30LL * 86400 * 1000);  // 30 days: still paused
    EXPECT_FALSE(CheckForUpdates(false));
    EXPECT_EQ(FStub.Requests, Requests);
    // 0.51 day is 12.24 hours, so the 12-hour wait that still follows the pause has just run out.
    FClock.Advance(int64_t(0.51 * 86400 * 1000));
    TickPause = false;
    AnswerYes = true;
    ASSERT_TRUE(CheckForUpdates(false));
    Wait();
    EXPECT_EQ(FStub.Requests, Requests + 1);
    EXPECT_EQ(Opened, (std::vector<std::string>{"https://example.invalid/get"}));
    EXPECT_EQ(Closings, 1);
    // Within 12 hours of that answer: no request.
    FClock.Advance(11LL * 3600 * 1000);
    EXPECT_FALSE(CheckForUpdates(false));
    EXPECT_EQ(FStub.Requests, Requests + 1);
}

// The check does not hold the caller: it returns before the service answers.
TEST_F(UpdateCheckTest, CheckReturnsBeforeTheAnswer) {
    FStub.Body = "5.2.0\n";
    // Keeps the check in flight while the lines below look at it. No events are processed before
    // Wait, so the callback cannot run earlier.
    FStub.DelayMs = 400;
    int Answers = 0;
    QElapsedTimer T;
    T.start();
    ASSERT_TRUE(CheckForUpdates(true, [&](bool) { ++Answers; }));
    EXPECT_EQ(Answers, 0);
    EXPECT_TRUE(UpdateCheckRunning());
    EXPECT_FALSE(CheckForUpdates(true));  // one at a time
    Wait();
    EXPECT_EQ(Answers, 1);
}

// At start-up the check waits for the window's first paint, and a window closed before it
// paints starts nothing.
TEST_F(UpdateCheckTest, StartUpCheckWaitsForTheFirstPaint) {
    FStub.Body = "5.2.0\n";
    auto Gone = std::make_unique<QWidget>();
    CheckForUpdatesAfterFirstPaint(*Gone);
    Gone->show();
    // Destroyed before any events are processed; the pass below would give a wrongly started check
    // its chance to show.
    Gone.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(UpdateCheckRunning());
    EXPECT_EQ(FStub.Requests, 0);

    QWidget Window;
    Window.resize(200, 100);
    bool Painted = false, StartedBeforePaint = false;
    // Notes at the first paint event whether a check was already running, which would mean it had
    // not waited.
    struct TPaintSpy : QObject {
        bool* Painted;
        bool* Early;
        bool eventFilter(QObject*, QEvent* E) override {
            if (E->type() == QEvent::Paint && !*Painted) {
                *Painted = true;
                *Early = UpdateCheckRunning();
            }
            // Lets the event go on to the window; true would swallow the paint.
            return false;
        }
    } Spy;
    Spy.Painted = &Painted;
    Spy.Early = &StartedBeforePaint;
    Window.installEventFilter(&Spy);
    CheckForUpdatesAfterFirstPaint(Window);
    QCoreApplication::processEvents();
    EXPECT_FALSE(UpdateCheckRunning());  // hidden windows do not paint
    Window.show();
    // Waits for the request itself, because Wait returns at once if the check has not started yet.
    QElapsedTimer T;
    T.start();
    while (FStub.Requests == 0 && T.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Wait();
    EXPECT_TRUE(Painted);
    EXPECT_FALSE(StartedBeforePaint);
    EXPECT_EQ(FStub.Requests, 1);
    // Later paints start nothing more.
    Window.update();
    QCoreApplication::processEvents();
    EXPECT_FALSE(UpdateCheckRunning());
    EXPECT_EQ(FStub.Requests, 1);
}

}  // namespace
}  // namespace tarvik
