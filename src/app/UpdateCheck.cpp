/*
 * Asks the update service for the newest version and offers the download when the running one is
 * older. CheckForUpdates decides whether a check is due and starts a THttpGET, whose callback
 * hands the body to AnswerArrived; that parses it, compares versions, shows the offer and stores
 * the time of the check. The stored time spaces the automatic checks, while a manual one ignores
 * it. THttpGET is driven by Qt signals, so an answer needs a running event loop. A static pointer,
 * set while a check waits, keeps a second from starting.
 */
#include "app/UpdateCheck.h"

#include "app/Main.h"
#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "platform/os/Shell.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/ProjectList.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarvik {

// ---- versions and replies ----

namespace {

// The leading number of Text (0 when it has none), then Text cut after the first character
// that is not part of a number; a text without such a character stays as it is, so its last
// number repeats.
int64_t TakeVersionNumber(std::string& Text) {
    // "5.2.1" gives 5 and leaves "2.1", then gives 2 and leaves "1", then gives 1 with "1" still
    // in place. A text that begins with another character, such as "v5", gives 0 and leaves "5".
    size_t i = 0;
    int64_t Value = 0;
    while (i < Text.size() && std::isdigit(static_cast<unsigned char>(Text[i]))) {
        // Digits beyond this bound are skipped but still consumed, so a very long number stops
        // growing instead of overflowing.
        if (Value < INT64_MAX / 10) Value = Value * 10 + (Text[i] - '0');
        ++i;
    }
    size_t Cut = i;
    while (Cut < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Cut]))) ++Cut;
    if (Cut < Text.size()) Text.erase(0, Cut + 1);
    return Value;
}

}  // namespace

// Parts are compared as numbers, not as text: "5.10.1" against "5.9.3" ties on 5, then 10 > 9
// returns -1. A fourth part is not looked at.
int CompareUpdateVersions(const std::string& A, const std::string& B) {
    std::string RestA = A, RestB = B;
    for (int Part = 0; Part < 3; ++Part) {
        const int64_t NA = TakeVersionNumber(RestA), NB = TakeVersionNumber(RestB);
        if (NA < NB) return 1;
        if (NA > NB) return -1;
    }
    return 0;
}

TUpdateReply ParseUpdateReply(const std::string& Body) {
    TUpdateReply Reply;
    std::vector<std::string> Lines;
    size_t Start = 0;
    // The <= lets the text after the last line break form a line too. An empty body thus gives one
    // blank line, which is dropped below, and the reply stays unanswered.
    while (Start <= Body.size()) {
        size_t End = Body.find('\n', Start);
        if (End == std::string::npos) End = Body.size();
        std::string Line = Body.substr(Start, End - Start);
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        Lines.push_back(std::move(Line));
        Start = End + 1;
    }
    while (!Lines.empty() && Trim(Lines.back()).empty()) Lines.pop_back();
    if (Lines.empty()) return Reply;
    Reply.Answered = true;
    Reply.Newest = Trim(Lines[0]);
    // A reply of the version alone is an answer without message or changes.
    if (Lines.size() > 1) Reply.Message = Trim(Lines[1]);
    Reply.ChangeList = Lines;
    Reply.ChangeList[0] = "The following items on the issue tracker have been fixed or implemented since your version:\\n";
    return Reply;
}

// ---- where and when ----

const char* const UpdateEditionKey = "\\Software\\Tarvik GIS\\4";

namespace {

std::string UpdateSetting(const char* Name, const char* Default) {
    TRegistry Reg;
    if (Reg.OpenKeyReadOnly(UpdateEditionKey) && Reg.ValueExists(Name)) {
        const std::string Value = Reg.ReadString(Name);
        if (!Value.empty()) return Value;
    }
    return Default;
}

}  // namespace

std::string UpdateServiceAddress() { return UpdateSetting("UpdateAddress", "https://update.tarvikgis.org/"); }

std::string UpdateDownloadAddress() {
    return UpdateSetting("DownloadAddress", "https://www.tarvikgis.org/download/");
}

std::string UpdateRequestURL(const std::string& Version) {
    QUrl Url(QString::fromStdString(UpdateServiceAddress()));
    QString Path = Url.path();
    // A configured path works with or without its last slash: "/a" and "/a/" both become
    // "/a/tarvikupdate2e.php".
    if (!Path.endsWith('/')) Path += '/';
    Url.setPath(Path + "tarvikupdate2e.php");
    QUrlQuery Query;
    Query.addQueryItem("Version", QString::fromStdString(Version));
    Url.setQuery(Query);
    return Url.toString(QUrl::FullyEncoded).toStdString();
}

double LastUpdateCheck() {
    try {
        TRegistry Reg;
        if (!Reg.OpenKeyReadOnly(UpdateEditionKey) || !Reg.ValueExists("LastUpdateCheck")) return 0;
        double Value = 0;
        if (Reg.ReadBinaryData("LastUpdateCheck", &Value, sizeof Value) != sizeof Value) return 0;
        // A stored positive infinity would make the elapsed time minus infinity, and no automatic
        // check would be due again; 0 makes the next one due.
        return std::isfinite(Value) ? Value : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

void SetLastUpdateCheck(double Value) {
    // A failure to write only means the next start checks again.
    try {
        TRegistry Reg;
        if (Reg.OpenKey(UpdateEditionKey, true)) Reg.WriteBinaryData("LastUpdateCheck", &Value, sizeof Value);
    } catch (const std::exception&) {
    }
}

// ---- the download ----

THttpGET::THttpGET() = default;

THttpGET::~THttpGET() { Cancel(); }

// FReply is cleared and the signals are disconnected before abort, because abort emits finished
// and would otherwise run Finish for a request being dropped. A partly written file is removed,
// and FDone is cleared without being called.
void THttpGET::Cancel() {
    if (!FReply) return;
    QNetworkReply* Reply = FReply;
    FReply = nullptr;
    Reply->disconnect(this);
    Reply->abort();
    Reply->deleteLater();
    if (FFile) {
        FFile->remove();
        FFile.reset();
    }
    FDone = {};
}

void THttpGET::Start(const std::string& URL) {
    Cancel();
    FURL = URL;
    FBody.clear();
    FBytesRead = 0;
    FContentLength = -1;
    FHeaderChecked = false;
    if (!FNetwork) FNetwork = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest Request{QUrl(QString::fromStdString(URL))};
    Request.setHeader(QNetworkRequest::UserAgentHeader, "temp");
    Request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The call takes milliseconds, so 10 seconds become 10000. A timeout aborts the reply, which
    // then reaches Finish as an error.
    Request.setTransferTimeout(int(FTimeOut) * 1000);
    FReply = FNetwork->get(Request);
    QObject::connect(FReply, &QNetworkReply::readyRead, this, [this] { ReadBlocks(); });
    QObject::connect(FReply, &QNetworkReply::finished, this, [this] { Finish(); });
}

void THttpGET::Get(const std::string& URL, TDone Done) {
    Start(URL);
    // Set after Start, whose Cancel clears FDone if an earlier request was still running.
    FDone = std::move(Done);
}

void THttpGET::SendRequest(const std::string& URL, const std::string& FileName, TDone Done) {
    Start(URL);
    FDone = std::move(Done);
    FFile = std::make_unique<QFile>(QString::fromStdString(FileName));
    if (!FFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Dropped before Fail, because the Cancel inside it removes the file FFile names, and this
        // one was never opened. Done then runs before SendRequest returns.
        FFile.reset();
        Fail("Cannot create file " + FileName);
    }
}

void THttpGET::ReadBlocks() {
    if (!FReply) return;
    if (!FHeaderChecked) {
        FHeaderChecked = true;
        const QVariant Status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (Status.isValid() && Status.toInt() != 200) return;  // reported when it finishes
        const QVariant Length = FReply->header(QNetworkRequest::ContentLengthHeader);
        FContentLength = Length.isValid() ? int32_t(std::min<qlonglong>(Length.toLongLong(), INT32_MAX)) : 0;
        if (FFile && !Length.isValid()) {
            Fail("Server did not send required \"Content-Length\" header: " + FURL);
            return;
        }
    }
    // Fixed blocks whatever length the server announces; a reply past the limit is refused.
    const qint64 Block = FFile ? 4096 : 65535;
    while (FReply && FReply->bytesAvailable() > 0) {
        const QByteArray Bytes = FReply->read(Block);
        if (Bytes.isEmpty()) break;
        FBytesRead += int32_t(Bytes.size());
        if (FFile) {
            if (FFile->write(Bytes) != Bytes.size()) {
                Fail("Cannot write file " + FFile->fileName().toStdString());
                return;
            }
            if (OnProgress) OnProgress(nullptr);
        } else {
            // Tested before the append, so FBody never exceeds 1,048,576 bytes. After sixteen full
            // blocks (1,048,560 bytes) a block of 16 more is kept and one of 17 is refused.
            if (int64_t(FBody.size()) + Bytes.size() > MaxReplyBytes) {
                Fail("The reply of " + FURL + " is too large");
                return;
            }
            FBody.append(Bytes.constData(), size_t(Bytes.size()));
        }
    }
}

// FDone is moved out first because Cancel clears it, and is called last, when the object is idle
// again and the callback may start another request.
void THttpGET::Fail(const std::string& Error) {
    TDone Done = std::move(FDone);
    Cancel();
    if (Done) Done({}, Error);
}

void THttpGET::Finish() {
    if (!FReply) return;
    const QVariant Status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status is tested before error(), because Qt also reports codes such as 404 as errors and
    // the message would then lack the number.
    if (Status.isValid() && Status.toInt() != 200) {
        Fail(Format("Got HTTP status %d from %s", Status.toInt(), FURL));
        return;
    }
    if (FReply->error() != QNetworkReply::NoError) {
        Fail("Could not open URL: " + FURL);
        return;
    }
    // Takes bytes that no readyRead has delivered yet, and examines the headers if none was
    // emitted, as with an empty body.
    ReadBlocks();
    if (!FReply) return;  // failed while reading
    QNetworkReply* Reply = FReply;
    FReply = nullptr;
    Reply->deleteLater();
    if (FFile) {
        FFile->close();
        FFile.reset();
    }
    TDone Done = std::move(FDone);
    if (Done) Done(FBody, {});
}

// ---- the check ----

namespace {

bool QtUpdateOffer(const TUpdateOffer& Offer, bool& DontCheck) {
    QMessageBox Box(QMessageBox::Information, "Update available",
                    QString::fromStdString("Update available: TarvikGIS " + Offer.Newest), QMessageBox::Yes | QMessageBox::No,
                    MainForm());
    Box.setTextFormat(Qt::PlainText);
    Box.setInformativeText(QString::fromStdString("There is a newer version of TarvikGIS available to download. Your "
                                                  "version is " + Offer.Running +
                                                  ". Would you like to download the update now?"));
    QString List;
    for (const std::string& Line : Offer.ChangeList) {
        QString Text = QString::fromStdString(Line);
        // The heading ends in a written "\n", which the list shows as a line break.
        Text.replace("\\n", "\n");
        List += Text;
        if (!Text.endsWith('\n')) List += '\n';
    }
    Box.setDetailedText(List);
    QCheckBox* Pause = nullptr;
    if (Offer.Automatic) {
        Pause = new QCheckBox("Do not check for updates for a while");
        // The message box takes ownership of the check box, so Pause is valid only as long as Box
        // is.
        Box.setCheckBox(Pause);
    }
    const bool Yes = Box.exec() == QMessageBox::Yes;
    DontCheck = Pause && Pause->isChecked();
    return Yes;
}

TUpdateOfferDialog& OfferDialog() {
    static TUpdateOfferDialog Dialog = QtUpdateOffer;
    return Dialog;
}

std::function<void()>& AcceptedHandler() {
    static std::function<void()> Handler;
    return Handler;
}

THttpGET*& RunningCheck() {
    static THttpGET* Check = nullptr;
    return Check;
}

void AnswerArrived(bool Manual, const std::string& Body, std::function<void(bool)> Done) {
    const TUpdateReply Reply = ParseUpdateReply(Body);
    if (Reply.Answered && !Reply.Message.empty()) ShowMessage(Reply.Message);
    const std::string Running = TProjects::SoftwareVersion();
    // The comparison gives 1 only when Running is the older one; an equal or newer running
    // version, or an empty reply, counts as up to date.
    const bool UpToDate = !Reply.Answered || CompareUpdateVersions(Running, Reply.Newest) <= 0;
    bool Accepted = false, DontCheck = false;
    if (!UpToDate) {
        TUpdateOffer Offer{Reply.Newest, Running, Reply.ChangeList, !Manual};
        Accepted = OfferDialog() && OfferDialog()(Offer, DontCheck);
        if (Accepted) ShellOpen(UpdateDownloadAddress());
    }
    // Written after the dialog, when the choice to pause is known. With the pause the stored time
    // lies 30 days ahead, so with the interval of 0.5 the next automatic check is due after 30.5
    // days. An empty reply leaves the old time in place.
    if (Reply.Answered) SetLastUpdateCheck(Clock().Now() + (DontCheck ? UpdatePauseDays : 0));
    if (Done) Done(UpToDate);
    if (!Manual && Accepted && AcceptedHandler()) AcceptedHandler()();
}

}  // namespace

void SetUpdateOfferDialog(TUpdateOfferDialog Dialog) { OfferDialog() = Dialog ? std::move(Dialog) : QtUpdateOffer; }

void SetUpdateAcceptedHandler(std::function<void()> Handler) {
    NoteInstalled(__func__);
    AcceptedHandler() = std::move(Handler);
}

bool UpdateCheckRunning() { return RunningCheck() != nullptr; }

bool CheckForUpdates(bool Manual, std::function<void(bool UpToDate)> Done) {
    const double Last = Manual ? 0 : LastUpdateCheck();
    // With Last at 100.0, a start at 100.4 is too early and one at 100.5 is due. A manual check
    // counts from 0, so a recent check does not hold it back.
    if (Clock().Now() - Last < UpdateCheckInterval) return false;
    // One check at a time: a second request while the first waits is not started.
    if (RunningCheck()) return false;
    auto* Http = new THttpGET;
    Http->SetTimeOut(Manual ? 10 : 3);
    RunningCheck() = Http;
    Http->Get(UpdateRequestURL(TProjects::SoftwareVersion()),
              [Http, Manual, Done](const std::string& Body, const std::string& Error) {
                  // Cleared before any dialog opens, so a new check can start while one is shown.
                  RunningCheck() = nullptr;
                  // The callback runs inside a method of Http, so the deletion has to wait for the
                  // event loop; a plain delete would destroy an object still in use.
                  Http->deleteLater();
                  if (!Error.empty()) {
                      // The automatic check never stands in the way of the program.
                      if (Manual) ShowMessage(Error);
                      return;
                  }
                  AnswerArrived(Manual, Body, Done);
              });
    return true;
}

namespace {

// Watches a window for its first paint, then queues the automatic check behind it and goes.
class TFirstPaintCheck : public QObject {
public:
    // Parented to the window, so it is destroyed with it if no paint ever comes.
    explicit TFirstPaintCheck(QWidget& Window) : QObject(&Window) { Window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Paint && !FQueued) {
            FQueued = true;
            Watched->removeEventFilter(this);
            // Queued, so the paint now under way ends before the request starts.
            QPointer<QObject> Window(Watched);
            QTimer::singleShot(0, Watched, [Window] {
                if (Window) CheckForUpdates(false);
            });
            // Deferred because this object's own eventFilter is still running.
            deleteLater();
        }
        return false;
    }

private:
    bool FQueued = false;
};

}  // namespace

void CheckForUpdatesAfterFirstPaint(QWidget& Window) { new TFirstPaintCheck(Window); }

void CheckForUpdatesClick() {
    // UpToDate is false when an update was offered; the user has then already seen the offer, so
    // nothing more is said.
    CheckForUpdates(true, [](bool UpToDate) {
        if (UpToDate) ShowMessage("Your Tarvik is up to date");
    });
}

}  // namespace tarvik
