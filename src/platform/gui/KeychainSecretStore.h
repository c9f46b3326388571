// The desktop's secret store (Secret Service or KWallet, through QtKeychain) for the secrets
// the program keeps, and the user's password file where no secret service runs.
#pragma once

#include "platform/os/SecretStore.h"

#include <string>

namespace tarvik {

class TKeychainSecretStore : public TSecretStore {
public:
    // Secrets kept in the desktop's store under the service Service.
    explicit TKeychainSecretStore(std::string Service = "Tarvik GIS");
    bool Read(const std::string& Key, std::string& Secret) override;
    void Write(const std::string& Key, const std::string& Secret) override;
    void Remove(const std::string& Key) override;
    // Whether a secret service is running on the session's message bus now. Without a bus, or
    // with one where no service has registered, the answer comes at once: no service is
    // started on demand, which on a display without a desktop would wait or ask for a new
    // keyring's password.
    static bool SecretServiceRuns();

private:
    std::string FService;
    TSecretFile FFile;
};

// Installs the store above as the program's.
void InstallKeychainSecretStore();

}  // namespace tarvik
