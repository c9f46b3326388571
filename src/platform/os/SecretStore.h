// Secrets the user asked the program to keep, such as the passwords of database servers, held
// apart from every project file. The GUI layer installs the desktop's secret store; the store
// here, a file under the user's configuration folder that only the user may read (as database
// clients keep their password files), serves where no secret service runs and is the default.
#pragma once

#include <memory>
#include <string>

namespace tarvik {

class TSecretStore {
public:
    virtual ~TSecretStore() = default;
    // The secret kept under Key; false when there is none.
    virtual bool Read(const std::string& Key, std::string& Secret) = 0;
    // Keeps Secret under Key, replacing what was kept there. Raises EFCreateError when it
    // cannot be kept.
    virtual void Write(const std::string& Key, const std::string& Secret) = 0;
    // Forgets the secret under Key; nothing happens when there is none.
    virtual void Remove(const std::string& Key) = 0;
};

// $XDG_CONFIG_HOME/tarvik-gis (~/.config/tarvik-gis when the variable is unset or relative).
std::string UserConfigFolder();

// A file of one line per key, written whole through a new file of mode 0600 in a folder of
// mode 0700, so that no other user ever reads it. Without a name it is "passwords" in
// UserConfigFolder() as that is at each use.
class TSecretFile : public TSecretStore {
public:
    explicit TSecretFile(std::string FileName = std::string());
    static std::string DefaultFileName();
    std::string FileName() const { return FFileName.empty() ? DefaultFileName() : FFileName; }
    bool Read(const std::string& Key, std::string& Secret) override;
    void Write(const std::string& Key, const std::string& Secret) override;
    void Remove(const std::string& Key) override;

private:
    std::string FFileName;
};

// The program's store; a TSecretFile until one is installed.
TSecretStore& SecretStore();
void SetSecretStore(std::unique_ptr<TSecretStore> Store);

}  // namespace tarvik
