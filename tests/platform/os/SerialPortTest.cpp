#include "platform/os/SerialPort.h"

#include "support/PeakMemory.h"
#include "support/PtyPair.h"
#include "support/RaisedMessage.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tarvik {
namespace {

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Pty.Valid());
        Port.SetCommPort(Pty.SlavePath());
        ASSERT_TRUE(Port.OpenPort());
    }
    test::TPtyPair Pty;
    TSerialPort Port;
};

TEST_F(SerialPortTest, ReadLnSplitsAtCrLfCrAndLfAcrossArrivals) {
    // Each row: bytes the device sends before the call, and the line the call gives.
    struct TStep {
        std::string Sent, Line;
    };
    const std::vector<std::vector<TStep>> cases{
        {{"AB\r\nCD\rEF\n", "AB"}, {"", "CD"}, {"", "EF"}, {"", ""}},
        // A CR alone ends the line; an LF arriving later is a line of its own.
        {{"AB\r", "AB"}, {"\nCD\r", ""}, {"", "CD"}, {"", ""}},
        // Half a line is kept for the next call.
        {{"$GPG", ""}, {"GA,1\r\n", "$GPGGA,1"}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        Port.FlushRX();
        for (size_t s = 0; s < cases[c].size(); ++s) {
            if (!cases[c][s].Sent.empty()) Pty.Send(cases[c][s].Sent);
            EXPECT_EQ(Port.ReadLn(0), cases[c][s].Line) << "case " << c << " step " << s;
        }
    }
}

// A receiver at the wrong baud rate sends bytes that never end a line: the reader keeps no more
// than a line's worth, counts what it drops, and reads the first good sentence after them.
TEST_F(SerialPortTest, ReadLnDropsAnEndlessLineAndReadsTheNext) {
    const std::string sentence = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
    constexpr size_t total = size_t(10) << 20;
    test::ResetPeakMemory();
    const double before = test::ResidentMegabytes();
    std::thread device([&] {
        const std::string noise(size_t(64) << 10, 'x');
        for (size_t sent = 0; sent < total; sent += noise.size()) Pty.Send(noise, false);
        Pty.Send("\r\n" + sentence + "\r\n", false);
    });
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.empty() && std::chrono::steady_clock::now() < deadline) line = Port.ReadLn(20);
    device.join();
    EXPECT_EQ(line, sentence);
    EXPECT_EQ(Port.DroppedBytes(), total + 2) << "the endless line and its CR LF";
    EXPECT_LT(test::PeakMegabytes() - before, 4.0) << "10 MB passed through";
    // A line just within the limit is read; one byte more is dropped whole.
    Pty.Send(std::string(TSerialPort::MaxLineLength, 'a') + "\n" + std::string(TSerialPort::MaxLineLength + 1, 'b') +
             "\nend\n");
    EXPECT_EQ(Port.ReadLn(100), std::string(TSerialPort::MaxLineLength, 'a'));
    EXPECT_EQ(Port.ReadLn(100), "end");
    EXPECT_EQ(Port.DroppedBytes(), total + 2 + TSerialPort::MaxLineLength + 2);
}

TEST_F(SerialPortTest, ReadLnConvertsFromTheAnsiCodePage) {
    Pty.Send("Z\xfcrich\n");
    EXPECT_EQ(Port.ReadLn(0), "Z\xc3\xbcrich");
}

TEST_F(SerialPortTest, ReadLnWaitsUpToItsTimeOut) {
    Pty.Send("no end yet");
    EXPECT_EQ(Port.ReadLn(30), "");
    Pty.Send("\n");
    EXPECT_EQ(Port.ReadLn(30), "no end yet");
}

TEST_F(SerialPortTest, DataBothWaysAndCounts) {
    Port.SendData(std::string("\x10\x0a\x02\x31\x00", 5));
    EXPECT_EQ(Pty.Received(), std::string("\x10\x0a\x02\x31\x00", 5));
    Pty.Send(std::string("ab\0c", 4));
    EXPECT_EQ(Port.InputBufferCount(), 4);
    EXPECT_EQ(Port.GetData(), std::string("ab\0c", 4));
    EXPECT_EQ(Port.InputBufferCount(), 0);
}

TEST_F(SerialPortTest, ASetterWithTheSameValueLeavesTheDeviceAlone) {
    // Another program changes the line speed behind the port's back.
    termios tio{};
    ASSERT_EQ(tcgetattr(Pty.SlaveFd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    cfsetospeed(&tio, B4800);
    cfsetispeed(&tio, B4800);
    ASSERT_EQ(tcsetattr(Pty.SlaveFd(), TCSANOW, &tio), 0);
    int applied = Port.SettingsApplied();
    Port.SetBaudRate(9600);
    EXPECT_EQ(Port.SettingsApplied(), applied);
    tcgetattr(Pty.SlaveFd(), &tio);
    EXPECT_EQ(cfgetospeed(&tio), B4800);
    // A new value goes to the device at once.
    Port.SetBaudRate(19200);
    EXPECT_EQ(Port.SettingsApplied(), applied + 1);
    tcgetattr(Pty.SlaveFd(), &tio);
    EXPECT_EQ(cfgetospeed(&tio), B19200);
}

TEST_F(SerialPortTest, LineSettingsReachTheDevice) {
    Port.SetParityType(pcMark);
    Port.SetDataBits(db7);
    Port.SetStopBits(sbTwo);
    termios tio{};
    tcgetattr(Pty.SlaveFd(), &tio);
    // A pseudo-terminal keeps 8 bits without parity checking whatever it is told; the mark
    // parity flags and the stop bits show what reached it.
    EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), tcflag_t(PARODD | CMSPAR));
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
}

TEST_F(SerialPortTest, SettingsTheDeviceCannotTakeAreRefusedClearly) {
    EXPECT_EQ(RaisedMessage([&] { Port.SetDataBits(db4); }), "Serial devices do not support 4 data bits");
    Port.SetDataBits(db8);
    // Stored while closed, refused when the port opens, which then stays closed.
    Port.ClosePort();
    Port.SetStopBits(sbOnePtFive);
    EXPECT_EQ(RaisedMessage([&] { Port.OpenPort(); }), "Serial devices do not support 1.5 stop bits");
    EXPECT_FALSE(Port.PortIsOpen());
}

TEST_F(SerialPortTest, ClosingTwiceAndUsingAClosedPortDoNothing) {
    EXPECT_TRUE(Port.ClosePort());
    EXPECT_FALSE(Port.ClosePort());
    EXPECT_FALSE(Port.PortIsOpen());
    Port.SendData("x");
    EXPECT_EQ(Port.ReadLn(0), "");
    EXPECT_EQ(Port.GetData(), "");
    EXPECT_EQ(Port.InputBufferCount(), 0);
    EXPECT_EQ(Pty.Received(), "");
}

TEST_F(SerialPortTest, ASecondOpenOfTheSameDeviceIsBusy) {
    TSerialPort other;
    other.SetCommPort(Pty.SlavePath());
    std::string message = RaisedMessage([&] { other.OpenPort(); });
    EXPECT_NE(message.find(" (Serial port inactive or another application is using it)"), std::string::npos)
        << message;
    EXPECT_FALSE(other.PortIsOpen());
}

// The ports offered are the devices of this computer: the stable links first, then USB and
// ACM devices no link names, then the ttyS nodes the kernel found a UART behind, each family in
// numeric order.
TEST(SerialDeviceList, TheDevicesOfThisComputerWithStableLinksFirst) {
    TScratchFolder folder("tarvik-serial-devices");
    const std::string dev = folder.Path("dev"), sys = folder.Path("sys");
    std::filesystem::create_directories(dev + "/serial/by-id");
    for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB1", "ttyUSB0", "ttyACM0", "tty", "ttyprintk", "random"})
        std::ofstream(dev + "/" + name).put('\0');
    std::filesystem::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-Receiver_B-if00-port0");
    std::filesystem::create_symlink("../../ttyACM0", dev + "/serial/by-id/usb-Receiver_A-if00");
    // ttyS0 is a 16550A (type 4); ttyS1 and ttyS10 were only reserved (type 0); ttyS2 says nothing.
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
             {"ttyS0", "4\n"}, {"ttyS1", "0\n"}, {"ttyS10", "0\n"}}) {
        std::filesystem::create_directories(sys + "/class/tty/" + name);
        std::ofstream(sys + "/class/tty/" + name + "/type") << type;
    }
    EXPECT_EQ(PresentSerialDevices(dev, sys),
              (std::vector<std::string>{dev + "/serial/by-id/usb-Receiver_A-if00",
                                        dev + "/serial/by-id/usb-Receiver_B-if00-port0", dev + "/ttyUSB1",
                                        dev + "/ttyS0", dev + "/ttyS2"}));
    EXPECT_TRUE(PresentSerialDevices(folder.Path("none"), sys).empty());
}

// A port is a device path; no name, a name of another system or a device that is gone is
// refused with a text that says so and names it.
TEST(SerialDeviceList, PortsThatAreNotHereAreSaidToBeAbsent) {
    EXPECT_EQ(SerialDevicePath("COM1"), "");
    EXPECT_EQ(SerialDevicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
    SetSerialDeviceList({"/dev/pts/91"});
    EXPECT_EQ(SerialDevicePath("COM1"), "") << "the offered list names no port";
    SetSerialDeviceList({});
    TSerialPort port;
    EXPECT_EQ(port.CommPort(), "") << "no port until one is chosen";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "No serial port is chosen"},
        {"COM3", "The serial port COM3 is not present on this computer"},
        {"/nonexistent/tty", "The serial port /nonexistent/tty is not present on this computer"},
    };
    for (const auto& [name, message] : cases) {
        port.SetCommPort(name);
        EXPECT_EQ(RaisedMessage([&] { port.OpenPort(); }), message) << name;
        EXPECT_FALSE(port.PortIsOpen());
        EXPECT_FALSE(SerialPortPresent(name)) << name;
    }
    test::TPtyPair pty;
    EXPECT_TRUE(SerialPortPresent(pty.SlavePath()));
}

}  // namespace
}  // namespace tarvik
