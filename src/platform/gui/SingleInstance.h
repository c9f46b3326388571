// One running program per user: the first start listens on a local socket in the user's
// runtime folder; a later start hands its request to it over that socket and ends. The same
// channel carries the other requests another program of the same user may make of the running
// one (zoom to an entity key).
//
// What must stay true:
// - only the same user reaches the socket: its folder is the user's own (mode 0700, owned by
//   the user), the socket is owner-only, and every peer's user id is checked before a request
//   is read;
// - two starts at the same moment never both become the listener: the check and the listen
//   happen under one file lock;
// - a request is a length-prefixed UTF-8 text of bounded size; anything else is dropped.
#pragma once

#include "platform/rtl/Delegate.h"

#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace tarvik {

// Whether the peer of a local socket runs as this program's user.
bool LocalPeerIsSameUser(QLocalSocket* Socket);
// An owner-only server on the socket file Path; a file left there is removed first, so only a
// program that holds the single-instance lock may call it. Null when it cannot listen.
std::unique_ptr<QLocalServer> ListenOwnerOnly(const std::string& Path);

class TSingleInstance {
public:
    enum TStartResult {
        srListening,  // this is the running instance now
        srForwarded,  // a running instance took the request; this start should end
        srAlone,      // no channel could be made: run as an ordinary further instance
    };

    // Name is the socket's file name inside the runtime folder.
    explicit TSingleInstance(const std::string& name = "TarvikGIS");
    ~TSingleInstance();

    // $XDG_RUNTIME_DIR/tarvik-gis, else a private folder under the temporary folder, made
    // owner-only; empty when no such folder can be had.
    static std::string RuntimeFolder();
    std::string SocketPath() const;

    // When an instance runs: hands it the request (none: this start runs alone beside it).
    // When none runs: starts listening.
    TStartResult Start(const std::string& request);
    // Sends a request to the running instance; false when none answered.
    bool Send(const std::string& request, int timeoutMs = 3000);
    bool Listening() const;
    // Another instance listens.
    bool Running() const;
    void Stop();

    // Requests of other starts, delivered on the event loop.
    TMethod<void(const std::string& request)> OnRequest;

    // The largest request accepted.
    static constexpr uint32_t MaxRequest = 1u << 20;

private:
    bool Listen();
    void Accept();

    std::string FName;
    std::unique_ptr<QLocalServer> FServer;
};

}  // namespace tarvik
