#include "platform/gui/KeychainSecretStore.h"

#include "platform/gui/QtServices.h"
#include "platform/rtl/InstalledHooks.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

namespace tarvik {

namespace keychain_detail {

// Runs Job to its end; true when it ended without error.
bool RunJob(QKeychain::Job& Job) {
    QEventLoop loop;
    QObject::connect(&Job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    Job.setAutoDelete(false);
    Job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return Job.error() == QKeychain::NoError;
}

// Whether the session has a message bus at all: its address, or the bus socket of the user's
// runtime folder. Without one a D-Bus client would try to start a bus of its own.
bool SessionBusAddressKnown() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime && std::filesystem::exists(std::string(runtime) + "/bus", ec);
}

}  // namespace keychain_detail

using namespace keychain_detail;

TKeychainSecretStore::TKeychainSecretStore(std::string Service) : FService(std::move(Service)) {}

bool TKeychainSecretStore::SecretServiceRuns() {
    if (!SessionBusAddressKnown()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    for (const char* name : {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5", "org.kde.kwalletd"})
        if (bus.interface()->isServiceRegistered(QString::fromLatin1(name)).value()) return true;
    return false;
}

bool TKeychainSecretStore::Read(const std::string& Key, std::string& Secret) {
    if (SecretServiceRuns()) {
        QKeychain::ReadPasswordJob job(QStr(FService));
        job.setKey(QStr(Key));
        if (RunJob(job)) {
            Secret = job.textData().toStdString();
            return true;
        }
    }
    // Kept in the file while no service ran.
    return FFile.Read(Key, Secret);
}

void TKeychainSecretStore::Write(const std::string& Key, const std::string& Secret) {
    if (SecretServiceRuns()) {
        QKeychain::WritePasswordJob job(QStr(FService));
        job.setKey(QStr(Key));
        job.setTextData(QStr(Secret));
        if (RunJob(job)) {
            // No copy stays behind in the file.
            FFile.Remove(Key);
            return;
        }
    }
    FFile.Write(Key, Secret);
}

void TKeychainSecretStore::Remove(const std::string& Key) {
    if (SecretServiceRuns()) {
        QKeychain::DeletePasswordJob job(QStr(FService));
        job.setKey(QStr(Key));
        RunJob(job);
    }
    FFile.Remove(Key);
}

void InstallKeychainSecretStore() {
    NoteInstalled(__func__);
    SetSecretStore(std::make_unique<TKeychainSecretStore>());
}

}  // namespace tarvik
