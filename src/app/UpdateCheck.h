// The update check: the program asks the update service whether a newer version exists, once
// at start (at most every 12 hours, or after the pause of 30 days the user asked for) and on
// demand from the Help menu. The reply names the newest version, an optional message for all
// users and the changes since the running version.
//
// The request runs in the background: start-up and the window never wait for the service. The
// service's address comes from the settings store (value "UpdateAddress" of the edition key,
// HTTPS by default), so a test or an administrator can point it elsewhere; the reply is read in
// fixed blocks and refused beyond MaxReplyBytes.
#pragma once

#include "platform/rtl/Delegate.h"
#include "platform/rtl/System.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QFile;

class QWidget;

namespace tarvik {

// ---- versions and replies ----

// Compares the first three numbers of two dotted versions ("5.2" counts as 5.2.2): 1 when A is
// older, -1 when A is newer, 0 when the three are equal.
int CompareUpdateVersions(const std::string& A, const std::string& B);

struct TUpdateReply {
    bool Answered = false;  // the reply was not empty
    std::string Newest;     // line 1
    std::string Message;    // line 2, trimmed; shown when not empty
    // What "View change list" shows: a heading in place of the version, the message line and
    // the changes, one per line.
    std::vector<std::string> ChangeList;
};

TUpdateReply ParseUpdateReply(const std::string& Body);

// ---- where and when ----

// The settings key of this edition, below "Software\Tarvik GIS".
extern const char* const UpdateEditionKey;
std::string UpdateServiceAddress();
std::string UpdateDownloadAddress();
// The request for the running version: the service's script with "Version" set.
std::string UpdateRequestURL(const std::string& Version);

// Automatic checks wait this long after the last answered one (days).
inline constexpr double UpdateCheckInterval = 0.5;
// "Do not check for updates for a while" (days).
inline constexpr double UpdatePauseDays = 30;

// The time written to "LastUpdateCheck"; 0 when it cannot be read.
double LastUpdateCheck();
void SetLastUpdateCheck(double Value);

// ---- the download ----

// One HTTP GET in the background. Done runs once on the GUI thread with the body (decoded as
// UTF-8) or the error text.
class THttpGET : public QObject {
public:
    using TDone = std::function<void(const std::string& Body, const std::string& Error)>;
    // The largest reply Get keeps.
    static constexpr int64_t MaxReplyBytes = 1 << 20;

    THttpGET();
    ~THttpGET() override;

    const std::string& URL() const { return FURL; }
    int32_t BytesRead() const { return FBytesRead; }
    int32_t ContentLength() const { return FContentLength; }
    uint32_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(uint32_t Seconds) { FTimeOut = Seconds; }
    // Fired after each block SendRequest writes.
    TNotifyEvent OnProgress;

    // Downloads URL; the body comes to Done.
    void Get(const std::string& URL, TDone Done);
    // Downloads URL into FileName (the reply must name its length); a failed download leaves
    // no file behind. Done gets an empty body.
    void SendRequest(const std::string& URL, const std::string& FileName, TDone Done);
    // Stops a request still running; Done is not called.
    void Cancel();
    bool Running() const { return FReply != nullptr; }

private:
    void Start(const std::string& URL);
    void ReadBlocks();
    void Finish();
    void Fail(const std::string& Error);

    std::string FURL;
    int32_t FBytesRead = -1;
    int32_t FContentLength = -1;
    uint32_t FTimeOut = 10;
    std::unique_ptr<QNetworkAccessManager> FNetwork;
    QNetworkReply* FReply = nullptr;
    std::string FBody;
    std::unique_ptr<QFile> FFile;
    bool FHeaderChecked = false;
    TDone FDone;
};

// ---- the check ----

struct TUpdateOffer {
    std::string Newest;
    std::string Running;
    std::vector<std::string> ChangeList;
    bool Automatic = false;  // offers "Do not check for updates for a while"
};

// Shows the offer; answers true for Yes and sets DontCheck when the box was ticked. The GUI
// installs a task dialog; tests install their own.
using TUpdateOfferDialog = std::function<bool(const TUpdateOffer& Offer, bool& DontCheck)>;
void SetUpdateOfferDialog(TUpdateOfferDialog Dialog);

// Runs the check. Done gets true when the program is up to date (or there was no answer);
// it is not called for an automatic check that is not due. A manual check shows failures; an
// automatic one swallows them. Returns false when no request was started.
bool CheckForUpdates(bool Manual, std::function<void(bool UpToDate)> Done = {});
// The Help menu's "Check for updates...": says "Your Tarvik is up to date" when it is.
void CheckForUpdatesClick();
// What accepting an automatic offer does once the download page is open: the program closes
// its main window normally (the projects asked to save); tests count the calls. Unset, nothing.
void SetUpdateAcceptedHandler(std::function<void()> Handler);
// True while a check waits for its answer.
bool UpdateCheckRunning();
// The automatic check at start-up: started once Window has painted its first frame, so the
// request never competes with the first paint. Nothing starts if the window goes first.
void CheckForUpdatesAfterFirstPaint(QWidget& Window);

}  // namespace tarvik
