#include "app/AutomationServer.h"

#include "app/Main.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "automation/RpcSession.h"
#include "dbmanager/forms/MapTablesForm.h"
#include "drawing/DrawTarget.h"
#include "platform/gui/Application.h"
#include "platform/gui/SingleInstance.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <optional>

#include <sys/socket.h>
#include <unistd.h>

namespace tarvik {

namespace {

// One client: its objects live in its session and go when it disconnects.
struct TAutomationConnection {
    QPointer<QLocalSocket> Socket;
    automation::TRpcSession Session;
    QByteArray Buffer;
    bool Busy = false;
};

// A call may have changed the tags of a map (which tell nobody) or its selection: every map
// shows them as they are once the call is answered.
void ShowCallOnMaps() {
    if (TMainForm* main = MainForm())
        for (TMDIChild* window : main->MapWindows()) window->Map()->Repaint(false);
}

// Answers every complete line in the buffer (holding the connection: a call may end the socket
// and with it the handler that passed it). A call may take the messages (a dialog, an open
// with progress); lines that arrive meanwhile wait for the running one.
void ServeLines(std::shared_ptr<TAutomationConnection> Connection) {
    if (Connection->Busy) return;
    Connection->Busy = true;
    while (Connection->Socket) {
        Connection->Buffer += Connection->Socket->readAll();
        const qsizetype end = Connection->Buffer.indexOf('\n');
        if (end < 0) {
            if (static_cast<size_t>(Connection->Buffer.size()) > automation::TRpcSession::MaxLine) {
                Connection->Socket->write(
                    "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":\"The request is too long\"}}\n");
                Connection->Socket->flush();
                Connection->Socket->disconnectFromServer();
            }
            break;
        }
        const std::string line(Connection->Buffer.constData(), static_cast<size_t>(end));
        Connection->Buffer.remove(0, end + 1);
        std::string response;
        try {
            response = Connection->Session.HandleLine(line);
        } catch (...) {
            HandleEventException();
        }
        ShowCallOnMaps();
        if (!Connection->Socket) break;
        if (!response.empty()) {
            response += '\n';
            Connection->Socket->write(response.data(), static_cast<qint64>(response.size()));
            Connection->Socket->flush();
        }
    }
    Connection->Busy = false;
}

class TMapWindowLink final : public automation::IMapWindowLink {
public:
    explicit TMapWindowLink(TMDIChild* Window) : FWindow(Window) {}
    TDrawTarget* DrawTarget() override { return FWindow->Map()->DrawTarget(); }
    void InvalidateMap() override { FWindow->Map()->InvalidateMap(false); }
    void Repaint() override { FWindow->Map()->Repaint(false); }
    // The floating legend and display-list windows of the window's map (not modal).
    void LegendDlg() override { FWindow->LegendDlg(); }
    // The locate-by-key dialog over the window's views, modal as from the map's own menu.
    void FindDlg() override { FWindow->Map()->FindDlg(); }
    void DisplaysDlg() override { FWindow->DisplaysDlg(); }
    // The modal database manager over the window's map.
    void InfoDlg() override { ShowMapTablesPopup(FWindow->Map()->DrawTarget(), FWindow); }
    void Print() override { FWindow->Map()->DrawTarget()->Print(std::string()); }
    // Ends the capture under way in the window's map, as a double click there would.
    void EndCapture() override { FWindow->Map()->EndCapture(); }
    double GPSX() override { return FWindow->Map()->GPS().GPSX(); }
    double GPSY() override { return FWindow->Map()->GPS().GPSY(); }
    double GPSBearing() override { return FWindow->Map()->GPS().GPSBearing(); }
    double GPSSpeed() override { return FWindow->Map()->GPS().GPSSpeed(); }

private:
    TMDIChild* FWindow;
};

}  // namespace

// ---- TAutomationServer --------------------------------------------------------------------

TAutomationServer::TAutomationServer() = default;

TAutomationServer::~TAutomationServer() {
    Stop();
}

std::string TAutomationServer::SocketPath() {
    const std::string folder = TSingleInstance::RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/automation";
}

bool TAutomationServer::Listening() const {
    return FServer && FServer->isListening();
}

bool TAutomationServer::Listen() {
    const std::string path = SocketPath();
    if (path.empty()) return false;
    // Only the program that holds the single-instance socket listens here, so a file left
    // behind belongs to a program that ended without cleaning up.
    FServer = ListenOwnerOnly(path);
    if (!FServer) return false;
    QObject::connect(FServer.get(), &QLocalServer::newConnection, [this] { Accept(); });
    return true;
}

void TAutomationServer::Stop() {
    if (!FServer) return;
    FServer->close();
    FServer.reset();
}

void TAutomationServer::Accept() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!LocalPeerIsSameUser(socket)) {
            socket->abort();
            continue;
        }
        auto connection = std::make_shared<TAutomationConnection>();
        connection->Socket = socket;
        // The lambda owns the connection; both go with the socket.
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [connection] { ServeLines(connection); });
        ServeLines(connection);
    }
}

// ---- the program's automation -------------------------------------------------------------

TProgramAutomation::~TProgramAutomation() {
    FServer.Stop();
    automation::SetApplicationHost(nullptr);
}

bool TProgramAutomation::Start() {
    automation::SetApplicationHost(&FHost);
    return FServer.Listen();
}

// ---- the host -----------------------------------------------------------------------------

std::shared_ptr<automation::IMapWindowLink> TMainAutomationHost::ActiveMap() {
    TMainForm* main = MainForm();
    if (!main) return nullptr;
    auto* window = dynamic_cast<TMDIChild*>(main->ActiveMap());
    return window ? window->AutomationLink() : nullptr;
}

void TMainAutomationHost::SendCommandLine(const std::string& CommandLine) {
    TMainForm* main = MainForm();
    if (!main) throw automation::EAutomationError("The program has no main window");
    main->SetCommandLine(CommandLine);
    if (main->isMinimized()) main->showNormal();
    main->raise();
    main->activateWindow();
    main->StartupOpen();
}

std::shared_ptr<automation::IMapWindowLink> NewMapWindowLink(TMDIChild* Window) {
    return std::make_shared<TMapWindowLink>(Window);
}

// ---- the hand-over ------------------------------------------------------------------------

std::string JoinCommandLine(const std::string& Program, const std::vector<std::string>& Parameters) {
    std::vector<std::string> parts{Program};
    parts.insert(parts.end(), Parameters.begin(), Parameters.end());
    std::string line;
    for (const std::string& part : parts) {
        if (part.find('"') != std::string::npos) return std::string();
        if (!line.empty()) line += ' ';
        line += '"' + part + '"';
    }
    return line;
}

bool HandOverCommandLine(const std::string& CommandLine, int TimeoutMs) {
    const std::string path = TAutomationServer::SocketPath();
    if (path.empty() || CommandLine.empty()) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(TimeoutMs)) return false;
    // One request after the other, each answered before the next goes; nothing on any failure.
    int nextId = 1;
    auto call = [&](const std::string& Method, nlohmann::json Params) -> std::optional<nlohmann::json> {
        const std::string request =
            nlohmann::json{{"jsonrpc", "2.0"}, {"id", nextId++}, {"method", Method}, {"params", std::move(Params)}}
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
            "\n";
        socket.write(request.data(), static_cast<qint64>(request.size()));
        if (!socket.waitForBytesWritten(TimeoutMs)) return std::nullopt;
        QByteArray answer;
        while (!answer.contains('\n')) {
            if (answer.size() > 65536 || !socket.waitForReadyRead(TimeoutMs)) return std::nullopt;
            answer += socket.readAll();
        }
        nlohmann::json response = nlohmann::json::parse(answer.left(answer.indexOf('\n')).toStdString(), nullptr, false);
        if (!response.is_object() || !response.contains("result")) return std::nullopt;
        return response["result"];
    };
    const std::optional<nlohmann::json> application = call("CreateObject", {{"ProgID", "Tarvik.Application"}});
    if (!application || !application->is_object() || !application->contains("handle")) return false;
    return call("IApplication.SendCommandLine", {{"this", *application}, {"CommandLine", CommandLine}}).has_value();
}

}  // namespace tarvik
