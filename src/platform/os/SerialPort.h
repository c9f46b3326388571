// One serial port read and written without threads: a read takes only what the driver has
// already received, so no call blocks longer than the time-out it was given. A port is named by
// its device path ("/dev/ttyUSB0", "/dev/serial/by-id/..."); a name of another system ("COM2",
// kept in older settings) names no device here and is refused as not present.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

TARVIK_EXCEPTION_CLASS(ESerialPortError, Exception)

enum TParityType { pcNone, pcEven, pcOdd, pcMark, pcSpace };
enum TStopBits { sbOne, sbOnePtFive, sbTwo };
enum TDataBits { db4, db5, db6, db7, db8 };
enum TFlowControl { fcNone, fcXON_XOFF, fcRTS_CTS, fcDSR_DTR };

// The serial devices of this computer under DevRoot ("/dev"), in the order they are offered:
// the stable links of /dev/serial/by-id (by name), then /dev/ttyUSB*, /dev/ttyACM* and the
// /dev/ttyS* that have a UART behind them (SysRoot's class/tty/ttySn/type is not 0: the kernel
// makes ttyS nodes for ports that are not there), each family in numeric order.
std::vector<std::string> PresentSerialDevices(const std::string& DevRoot = "/dev", const std::string& SysRoot = "/sys");
// The devices offered as ports: those present, unless a list was set.
std::vector<std::string> SerialDeviceList();
// Replaces the offered list (a test seam: devices a test made); an empty list goes back to the
// devices present.
void SetSerialDeviceList(const std::vector<std::string>& devices);
// The device path of a port name: a path is itself; any other name ("COM2") is "".
std::string SerialDevicePath(const std::string& portName);
// Whether a port name is a device of this computer.
bool SerialPortPresent(const std::string& portName);

class TSerialPort {
public:
    TSerialPort();
    ~TSerialPort();
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    const std::string& CommPort() const { return FCommPort; }
    void SetCommPort(const std::string& Value);
    int32_t BaudRate() const { return FBaudRate; }
    void SetBaudRate(int32_t Value);
    TParityType ParityType() const { return FParityType; }
    void SetParityType(TParityType Value);
    bool ParityErrorChecking() const { return FParityErrorChecking; }
    void SetParityErrorChecking(bool Value);
    uint8_t ParityErrorChar() const { return FParityErrorChar; }
    void SetParityErrorChar(uint8_t Value);
    bool ParityErrorReplacement() const { return FParityErrorReplacement; }
    void SetParityErrorReplacement(bool Value);
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits Value);
    TDataBits DataBits() const { return FDataBits; }
    void SetDataBits(TDataBits Value);
    uint8_t XONChar() const { return FXONChar; }
    void SetXONChar(uint8_t Value);
    uint8_t XOFFChar() const { return FXOFFChar; }
    void SetXOFFChar(uint8_t Value);
    uint16_t XONLim() const { return FXONLim; }
    void SetXONLim(uint16_t Value);
    uint16_t XOFFLim() const { return FXOFFLim; }
    void SetXOFFLim(uint16_t Value);
    uint8_t ErrorChar() const { return FErrorChar; }
    void SetErrorChar(uint8_t Value);
    TFlowControl FlowControl() const { return FFlowControl; }
    void SetFlowControl(TFlowControl Value);
    bool StripNullChars() const { return FStripNullChars; }
    void SetStripNullChars(bool Value);
    uint8_t EOFChar() const { return FEOFChar; }
    void SetEOFChar(uint8_t Value);

    // Closes the port if open and opens CommPort exclusively. No port chosen, or one that is
    // not present, raises ESerialPortError saying so with its name; a busy or unusable port
    // raises it with the system's text (a busy port adds " (Serial port inactive or another
    // application is using it)"); line settings the device cannot take (4 data bits, 1.5 stop
    // bits, DSR/DTR handshake) raise it too, and the port stays closed.
    bool OpenPort();
    // Discards pending output and input and closes; false when closing failed or the port was
    // not open.
    bool ClosePort();
    bool PortIsOpen() const { return FHandle >= 0; }
    // Writes Data in one write call; nothing on a closed port.
    void SendData(const std::string& Data);
    int32_t InputBufferCount() const;
    // Every byte waiting, without waiting; does not touch the line buffer.
    std::string GetData();
    // The next line without its CR, LF or CR LF, as UTF-8 from the ANSI code page; "" when no
    // line completes within Timeout ms (0: look once; negative: one pass). A line longer than
    // MaxLineLength bytes is dropped whole, its end included, and counted in DroppedBytes.
    std::string ReadLn(int32_t Timeout);
    // NMEA sentences are at most 82 characters; the limit leaves room for any text protocol.
    static constexpr size_t MaxLineLength = 4096;
    uint64_t DroppedBytes() const { return FDroppedBytes; }
    void FlushRX();
    void FlushTX();

    // How many times the settings went to the open device (for callers that check that an
    // unchanged setting leaves the device alone).
    int32_t SettingsApplied() const { return FSettingsApplied; }

private:
    template <typename T>
    void Change(T& Field, T Value);
    // Takes the next whole line of the buffer, dropping those that are too long.
    bool TakeLine(std::string& Line);
    void ApplySettings();

    // None until one is chosen: a guessed device would be tried, and fail, in the user's name.
    std::string FCommPort;
    int32_t FBaudRate = 9600;
    TParityType FParityType = pcNone;
    bool FParityErrorChecking = false;
    uint8_t FParityErrorChar = 0;
    bool FParityErrorReplacement = false;
    TStopBits FStopBits = sbOne;
    TDataBits FDataBits = db8;
    uint8_t FXONChar = 17;
    uint8_t FXOFFChar = 19;
    uint16_t FXONLim = 1024;
    uint16_t FXOFFLim = 2048;
    uint8_t FErrorChar = 0;
    TFlowControl FFlowControl = fcNone;
    bool FStripNullChars = false;
    uint8_t FEOFChar = 0;

    int FHandle = -1;
    // Bytes received but not yet returned as a line (raw, before code-page conversion, so a
    // line never splits a character).
    std::string FReadBuffer;
    // How far FReadBuffer holds no line end; whether the line begun is being dropped.
    size_t FScanned = 0;
    bool FDropping = false;
    uint64_t FDroppedBytes = 0;
    int32_t FSettingsApplied = 0;
};

}  // namespace tarvik
