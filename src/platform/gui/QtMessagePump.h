// The event loop services of long operations on Qt: pumping, the key-down hook, disabling the
// other windows, timers.
#pragma once

#include "platform/os/MessagePump.h"

namespace tarvik {

class TQtMessagePump : public IMessagePump {
public:
    void ProcessMessages() override;
    TKeyDownHook SetKeyDownHook(TKeyDownHook hook) override;
    std::unique_ptr<ITaskWindows> DisableTaskWindows() override;
    void EnableTaskWindows(std::unique_ptr<ITaskWindows> windows) override;
    std::unique_ptr<IEventTimer> CreateTimer() override;
    bool ModalWindowOpen() const override;
};

// Installs the Qt pump as MessagePump() (idempotent).
void InstallQtMessagePump();

}  // namespace tarvik
