/*
 * Lets the first start of the program become a listener on a local socket, so that later starts of
 * the same user hand it their request and learn whether it was taken. A start holds a file lock
 * while it probes the socket and then either forwards or listens. On the listening side each
 * connection is checked for its user, its length-prefixed request is collected and answered with
 * one byte, and the handler runs later from the event loop. Without a usable private folder a
 * start simply runs alone.
 */
#include "platform/gui/SingleInstance.h"

#include "platform/gui/Application.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace single_instance_detail {

// A folder of our own: made 0700 when missing; refused when it is not a real folder owned
// by this user or others can reach into it.
bool PrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link planted under this name fails the folder
    // test below instead of leading elsewhere.
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    // An existing folder of mode 0755 gives 0755 & 077 = 055, so it is tightened to 0700; it is
    // refused only if that fails.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

// Held while one start decides whether it becomes the listener.
class TFileLock {
public:
    explicit TFileLock(const std::string& path) {
        FFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FFd >= 0) ::flock(FFd, LOCK_EX);
    }
    ~TFileLock() {
        if (FFd >= 0) ::close(FFd);  // closing releases the lock
    }

private:
    int FFd = -1;
};

// Puts the length in front as four bytes, highest first: a request of 300 bytes starts with 0, 0,
// 1, 44. Accept() decodes the same order.
QByteArray Frame(const std::string& request) {
    QByteArray data;
    const uint32_t n = static_cast<uint32_t>(request.size());
    data.append(static_cast<char>(n >> 24));
    data.append(static_cast<char>(n >> 16));
    data.append(static_cast<char>(n >> 8));
    data.append(static_cast<char>(n));
    data.append(request.data(), static_cast<qsizetype>(request.size()));
    return data;
}


}  // namespace single_instance_detail

using namespace single_instance_detail;

TSingleInstance::TSingleInstance(const std::string& name) : FName(name) {}

TSingleInstance::~TSingleInstance() { Stop(); }

std::string TSingleInstance::RuntimeFolder() {
    std::string base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        base = runtime;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        base = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvik-gis-" + std::to_string(::getuid());
        // The fallback base usually lies in a folder shared by all users, so it is checked itself
        // before anything is made inside it.
        if (!PrivateFolder(base)) return {};
    }
    const std::string folder = base + "/tarvik-gis";
    return PrivateFolder(folder) ? folder : std::string();
}

std::string TSingleInstance::SocketPath() const {
    const std::string folder = RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + FName;
}

bool TSingleInstance::Listening() const { return FServer && FServer->isListening(); }

TSingleInstance::TStartResult TSingleInstance::Start(const std::string& request) {
    const std::string path = SocketPath();
    if (path.empty()) return srAlone;
    // Held until return, past Listen(). Otherwise two starts could both find nobody, and the
    // second would remove the socket file the first had just bound.
    TFileLock lock(path + ".lock");
    if (Running()) {
        if (request.empty()) return srAlone;
        return Send(request) ? srForwarded : srAlone;
    }
    return Listen() ? srListening : srAlone;
}

bool TSingleInstance::Running() const {
    const std::string path = SocketPath();
    if (path.empty()) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    return socket.waitForConnected(1000);
}

// True means the listener has the whole request, not that it has carried it out. The timeout
// applies to each wait separately, not to the whole call.
bool TSingleInstance::Send(const std::string& request, int timeoutMs) {
    const std::string path = SocketPath();
    if (path.empty() || request.size() > MaxRequest) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(Frame(request));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The listener answers one byte once it has taken the request.
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.read(1) == "1";
}

bool TSingleInstance::Listen() {
    const std::string path = SocketPath();
    if (path.empty()) return false;
    // Nobody answered under the lock: whatever file is there is left over from a start that
    // ended without cleaning up.
    FServer = ListenOwnerOnly(path);
    if (!FServer) return false;
    QObject::connect(FServer.get(), &QLocalServer::newConnection, [this] { Accept(); });
    return true;
}

// The user id comes from the kernel, not from anything the peer sends; if it cannot be read, the
// peer counts as a stranger.
bool LocalPeerIsSameUser(QLocalSocket* Socket) {
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    const int fd = static_cast<int>(Socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

std::unique_ptr<QLocalServer> ListenOwnerOnly(const std::string& Path) {
    // A leftover socket file would make listen() fail. A live listener's file would be removed
    // just the same, so callers first make sure that nobody answers on Path.
    QLocalServer::removeServer(QString::fromStdString(Path));
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromStdString(Path))) return nullptr;
    return server;
}

void TSingleInstance::Accept() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!LocalPeerIsSameUser(socket)) {
            socket->abort();
            continue;
        }
        auto read = [this, socket] {
            // Peeking leaves the header in the buffer, so an incomplete request is simply examined
            // again at the next readyRead. For n = 300 nothing is consumed until 304 bytes are
            // there.
            const QByteArray head = socket->peek(4);
            if (head.size() < 4) return;
            const uint32_t n = (uint32_t(uint8_t(head[0])) << 24) | (uint32_t(uint8_t(head[1])) << 16) |
                               (uint32_t(uint8_t(head[2])) << 8) | uint32_t(uint8_t(head[3]));
            if (n > MaxRequest) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(4 + n)) return;
            socket->read(4);
            const QByteArray body = socket->read(n);
            socket->write("1");
            socket->flush();
            socket->disconnectFromServer();
            // The request runs after the answer went out, so a slow open never keeps the
            // other start waiting.
            std::string request(body.constData(), static_cast<size_t>(body.size()));
            // Stop() destroys the server and so clears this pointer. The queued call tests it
            // before touching any member, because the instance itself may be gone by then.
            QPointer<QLocalServer> alive(FServer.get());
            QMetaObject::invokeMethod(
                qApp,
                [this, alive, request] {
                    if (!alive || !OnRequest) return;
                    try {
                        OnRequest(request);
                    } catch (...) {
                        // An exception must not travel up through Qt's event loop.
                        HandleEventException();
                    }
                },
                Qt::QueuedConnection);
        };
        QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
        // Bytes that arrived before the connect above give no further signal, so look once by
        // hand.
        read();
    }
}

// May be called repeatedly; the destructor relies on that. Requests still queued are dropped.
void TSingleInstance::Stop() {
    if (!FServer) return;
    FServer->close();
    FServer.reset();
}

}  // namespace tarvik
