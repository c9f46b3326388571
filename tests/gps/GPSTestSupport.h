// What the GPS tests share: NMEA sentences with their checksums, a port on a pseudo-terminal,
// and a fresh GPS state.
#pragma once

#include "gps/GPSReader.h"
#include "platform/os/SerialPort.h"
#include "platform/rtl/SysUtils.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik::test {

// "$" body "*" checksum CR LF.
inline std::string NMEALine(const std::string& body) {
    uint8_t sum = 0;
    for (char c : body) sum ^= static_cast<uint8_t>(c);
    return "$" + body + "*" + IntToHex(sum, 2) + "\r\n";
}

class GPSPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        GPSState() = TGPSState{};
        ResetNMEADate();
        ASSERT_TRUE(Pty.Valid());
        Port.SetCommPort(Pty.SlavePath());
        ASSERT_TRUE(Port.OpenPort());
    }
    TPtyPair Pty;
    TSerialPort Port;
    std::vector<std::string> Lines;
};

}  // namespace tarvik::test
