// The automation socket: other programs of the same user drive the running program over it
// (JSON-RPC, one request and one response per line; see automation/RpcSession.h). It lives in
// the owner-only runtime folder of the single-instance socket, is owner-only itself, and every
// peer's user id is checked before a byte of it is read.
//
// A second start hands its command line over the same socket, to the application object's
// SendCommandLine, which is also what other programs call.
#pragma once

#include "automation/ApplicationHost.h"

#include <memory>
#include <string>
#include <vector>

class QLocalServer;

namespace tarvik {

class TMDIChild;

class TAutomationServer {
public:
    TAutomationServer();
    ~TAutomationServer();
    // The socket's path: "automation" in the runtime folder; empty without such a folder.
    static std::string SocketPath();
    // False when the socket could not be made.
    bool Listen();
    void Stop();
    bool Listening() const;

private:
    void Accept();
    std::unique_ptr<QLocalServer> FServer;
};

// The main window as the application object sees it: the active map window and the hand-over.
class TMainAutomationHost final : public automation::IApplicationHost {
public:
    std::shared_ptr<automation::IMapWindowLink> ActiveMap() override;
    void SendCommandLine(const std::string& CommandLine) override;
};

// The program's automation while it lives: the application object speaks for the main window
// and the socket takes other programs' calls. Start is for the program that holds the
// single-instance socket.
class TProgramAutomation {
public:
    TProgramAutomation() = default;
    ~TProgramAutomation();
    TProgramAutomation(const TProgramAutomation&) = delete;
    TProgramAutomation& operator=(const TProgramAutomation&) = delete;
    // False when the socket could not be made; the application object answers all the same.
    bool Start();
    // Ends every connection, and with it the objects its client held.
    void Stop() { FServer.Stop(); }

private:
    TMainAutomationHost FHost;
    TAutomationServer FServer;
};

// What a map window offers its automation map objects.
std::shared_ptr<automation::IMapWindowLink> NewMapWindowLink(TMDIChild* Window);

// The program's parameters as one command line that the command list reads back (program
// path first); empty when a parameter cannot be written so (it holds a double quote).
std::string JoinCommandLine(const std::string& Program, const std::vector<std::string>& Parameters);
// A second start's hand-over: the whole command line to the running program's application
// object. False when no program answered or it refused.
bool HandOverCommandLine(const std::string& CommandLine, int TimeoutMs = 5000);

}  // namespace tarvik
