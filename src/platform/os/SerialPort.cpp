#include "platform/os/SerialPort.h"

#include "platform/os/Clock.h"
#include "platform/rtl/CodePages.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <set>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tarvik {

namespace {

std::vector<std::string>& ConfiguredSerialDevices() {
    static std::vector<std::string> devices;
    return devices;
}

// The names in a folder, without "." and "..".
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// The device names of one family ("ttyUSB") under DevRoot, in numeric order.
std::vector<std::string> FamilyDevices(const std::string& devRoot, const std::string& prefix) {
    std::vector<std::pair<int, std::string>> found;
    for (const std::string& name : FolderNames(devRoot)) {
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        int32_t number = 0;
        if (!TryStrToInt(name.substr(prefix.size()), number) || number < 0) continue;
        found.emplace_back(number, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found) names.push_back(f.second);
    return names;
}

// A ttyS node with a UART behind it: the kernel reports the UART type 0 for a port it only
// reserved. A type that cannot be read counts as a port.
bool HasUART(const std::string& sysRoot, const std::string& name) {
    const std::string file = sysRoot + "/class/tty/" + name + "/type";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char text[16] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return true;
    int32_t type = 0;
    return !TryStrToInt(Trim(std::string(text, static_cast<size_t>(n))), type) || type != 0;
}

speed_t SpeedOf(int32_t baud) {
    switch (baud) {
        case 0: return B0;
        case 50: return B50;
        case 75: return B75;
        case 110: return B110;
        case 134: return B134;
        case 150: return B150;
        case 200: return B200;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 1800: return B1800;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: break;
    }
    throw ESerialPortError(Format("Baud rate %d is not supported by serial devices", baud));
}

constexpr const char* kBusyHint = " (Serial port inactive or another application is using it)";

}  // namespace

std::vector<std::string> PresentSerialDevices(const std::string& DevRoot, const std::string& SysRoot) {
    std::vector<std::string> all;
    const std::string byId = DevRoot + "/serial/by-id";
    std::vector<std::string> links = FolderNames(byId);
    std::sort(links.begin(), links.end());
    // A device a stable link names is offered by that name alone: the node's number may change
    // from one plugging in to the next.
    std::set<std::string> linked;
    for (const std::string& link : links) {
        all.push_back(byId + "/" + link);
        std::error_code error;
        const std::filesystem::path device = std::filesystem::canonical(byId + "/" + link, error);
        if (!error) linked.insert(device.string());
    }
    for (const char* family : {"ttyUSB", "ttyACM", "ttyS"})
        for (const std::string& name : FamilyDevices(DevRoot, family)) {
            if (std::string(family) == "ttyS" && !HasUART(SysRoot, name)) continue;
            std::error_code error;
            const std::filesystem::path device = std::filesystem::canonical(DevRoot + "/" + name, error);
            if (!error && linked.count(device.string())) continue;
            all.push_back(DevRoot + "/" + name);
        }
    return all;
}

std::vector<std::string> SerialDeviceList() {
    if (!ConfiguredSerialDevices().empty()) return ConfiguredSerialDevices();
    return PresentSerialDevices();
}

void SetSerialDeviceList(const std::vector<std::string>& devices) { ConfiguredSerialDevices() = devices; }

std::string SerialDevicePath(const std::string& portName) {
    return !portName.empty() && portName[0] == '/' ? portName : std::string();
}

bool SerialPortPresent(const std::string& portName) {
    const std::string path = SerialDevicePath(portName);
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

TSerialPort::TSerialPort() = default;

TSerialPort::~TSerialPort() { ClosePort(); }

template <typename T>
void TSerialPort::Change(T& Field, T Value) {
    if (Field == Value) return;
    Field = Value;
    if (PortIsOpen()) ApplySettings();
}

void TSerialPort::SetCommPort(const std::string& Value) { FCommPort = Value; }
void TSerialPort::SetBaudRate(int32_t Value) { Change(FBaudRate, Value); }
void TSerialPort::SetParityType(TParityType Value) { Change(FParityType, Value); }
void TSerialPort::SetParityErrorChecking(bool Value) { Change(FParityErrorChecking, Value); }
void TSerialPort::SetParityErrorChar(uint8_t Value) { Change(FParityErrorChar, Value); }
void TSerialPort::SetParityErrorReplacement(bool Value) { Change(FParityErrorReplacement, Value); }
void TSerialPort::SetStopBits(TStopBits Value) { Change(FStopBits, Value); }
void TSerialPort::SetDataBits(TDataBits Value) { Change(FDataBits, Value); }
void TSerialPort::SetXONChar(uint8_t Value) { Change(FXONChar, Value); }
void TSerialPort::SetXOFFChar(uint8_t Value) { Change(FXOFFChar, Value); }
void TSerialPort::SetXONLim(uint16_t Value) { Change(FXONLim, Value); }
void TSerialPort::SetXOFFLim(uint16_t Value) { Change(FXOFFLim, Value); }
void TSerialPort::SetErrorChar(uint8_t Value) { Change(FErrorChar, Value); }
void TSerialPort::SetFlowControl(TFlowControl Value) { Change(FFlowControl, Value); }
void TSerialPort::SetStripNullChars(bool Value) { Change(FStripNullChars, Value); }
void TSerialPort::SetEOFChar(uint8_t Value) { Change(FEOFChar, Value); }

bool TSerialPort::OpenPort() {
    ClosePort();
    if (FCommPort.empty()) throw ESerialPortError("No serial port is chosen");
    const std::string path = SerialDevicePath(FCommPort);
    const std::string absent = Format("The serial port %s is not present on this computer", FCommPort);
    if (path.empty()) throw ESerialPortError(absent);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT) throw ESerialPortError(absent);
        std::string text = SysErrorMessage(error);
        if (error == EBUSY || error == ETIMEDOUT) text += kBusyHint;
        throw ESerialPortError(text);
    }
    // Not shared: the lock keeps out other programs that lock (TIOCEXCL alone does not hold
    // against a privileged opener), TIOCEXCL keeps out those that do not.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        throw ESerialPortError(SysErrorMessage(EBUSY) + kBusyHint);
    }
    FHandle = fd;
    try {
        ApplySettings();
    } catch (...) {
        ::close(FHandle);
        FHandle = -1;
        throw;
    }
    return PortIsOpen();
}

void TSerialPort::ApplySettings() {
    termios tio{};
    if (::tcgetattr(FHandle, &tio) != 0) return;
    // Raw bytes: the protocols above frame their own data.
    ::cfmakeraw(&tio);
    tio.c_cflag |= CREAD | CLOCAL;
    speed_t speed = SpeedOf(FBaudRate);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);

    tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (FParityType) {
        case pcNone: break;
        case pcEven: tio.c_cflag |= PARENB; break;
        case pcOdd: tio.c_cflag |= PARENB | PARODD; break;
        case pcMark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case pcSpace: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    switch (FStopBits) {
        case sbOne: tio.c_cflag &= ~CSTOPB; break;
        case sbTwo: tio.c_cflag |= CSTOPB; break;
        case sbOnePtFive: throw ESerialPortError("Serial devices do not support 1.5 stop bits");
    }
    tio.c_cflag &= ~CSIZE;
    switch (FDataBits) {
        case db4: throw ESerialPortError("Serial devices do not support 4 data bits");
        case db5: tio.c_cflag |= CS5; break;
        case db6: tio.c_cflag |= CS6; break;
        case db7: tio.c_cflag |= CS7; break;
        case db8: tio.c_cflag |= CS8; break;
    }
    tio.c_cc[VSTART] = FXONChar;
    tio.c_cc[VSTOP] = FXOFFChar;
    if (FEOFChar != 0) tio.c_cc[VEOF] = FEOFChar;

    if (FParityErrorChecking) tio.c_iflag |= INPCK;
    // Without PARMRK a byte with a parity error reads as 0 when IGNPAR is off; with replacement
    // off such bytes are dropped.
    if (FParityErrorChecking && !FParityErrorReplacement) tio.c_iflag |= IGNPAR;
    switch (FFlowControl) {
        case fcNone: break;
        case fcXON_XOFF: tio.c_iflag |= IXON | IXOFF; break;
        case fcRTS_CTS: tio.c_cflag |= CRTSCTS; break;
        case fcDSR_DTR: throw ESerialPortError("Serial devices do not support DSR/DTR handshaking");
    }
    // The driver's refusal of a setting is not reported, as on the device it talks to.
    ::tcsetattr(FHandle, TCSANOW, &tio);
    ++FSettingsApplied;
}

bool TSerialPort::ClosePort() {
    if (!PortIsOpen()) return false;
    FlushTX();
    FlushRX();
    // The exclusive mode belongs to the device, not to this descriptor: lift it, or the next
    // open by anyone (this program included) is refused while another descriptor lives.
    ::ioctl(FHandle, TIOCNXCL);
    bool ok = ::close(FHandle) == 0;
    FHandle = -1;
    return ok;
}

void TSerialPort::SendData(const std::string& Data) {
    if (!PortIsOpen() || Data.empty()) return;
    [[maybe_unused]] ssize_t written = ::write(FHandle, Data.data(), Data.size());
}

int32_t TSerialPort::InputBufferCount() const {
    if (!PortIsOpen()) return 0;
    int count = 0;
    if (::ioctl(FHandle, FIONREAD, &count) != 0) return 0;
    return count;
}

std::string TSerialPort::GetData() {
    std::string data;
    if (!PortIsOpen()) return data;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(FHandle, chunk, sizeof chunk);
        if (n <= 0) break;
        data.append(chunk, static_cast<size_t>(n));
    }
    if (FStripNullChars) data.erase(std::remove(data.begin(), data.end(), '\0'), data.end());
    return data;
}

bool TSerialPort::TakeLine(std::string& Line) {
    for (;;) {
        const size_t i = FReadBuffer.find_first_of("\r\n", FScanned);
        if (i == std::string::npos) {
            FScanned = FReadBuffer.size();
            // A line longer than any a device sends (a wrong baud rate, a receiver that never
            // ends one) is dropped as it comes, up to its end, so that what is kept stays small.
            if (FReadBuffer.size() > MaxLineLength) {
                FDroppedBytes += FReadBuffer.size();
                FReadBuffer.clear();
                FScanned = 0;
                FDropping = true;
            }
            return false;
        }
        size_t end = i + 1;
        if (FReadBuffer[i] == '\r' && end < FReadBuffer.size() && FReadBuffer[end] == '\n') ++end;
        const bool dropped = FDropping || i > MaxLineLength;
        if (dropped) FDroppedBytes += end;
        else Line.assign(FReadBuffer, 0, i);
        FReadBuffer.erase(0, end);
        FScanned = 0;
        FDropping = false;
        if (!dropped) return true;
    }
}

std::string TSerialPort::ReadLn(int32_t Timeout) {
    if (!PortIsOpen()) return "";
    uint32_t start = Clock().TickCount();
    std::string line;
    for (;;) {
        if (TakeLine(line)) return TCodePage::Ansi().ToUtf8(line);
        // A piece at a time: only the new bytes are scanned, and a long run without a line
        // end is dropped piece by piece instead of being kept whole.
        char chunk[4096];
        const ssize_t n = ::read(FHandle, chunk, sizeof chunk);
        if (n > 0) {
            const size_t at = FReadBuffer.size();
            FReadBuffer.append(chunk, static_cast<size_t>(n));
            if (FStripNullChars)
                FReadBuffer.erase(std::remove(FReadBuffer.begin() + std::ptrdiff_t(at), FReadBuffer.end(), '\0'),
                                  FReadBuffer.end());
            continue;
        }
        if (Timeout <= 0) return "";
        Clock().Sleep(static_cast<uint32_t>(std::max(1, Timeout / 10)));
        if (Clock().TickCount() - start > static_cast<uint32_t>(Timeout)) return "";
    }
}

void TSerialPort::FlushRX() {
    if (!PortIsOpen()) return;
    ::tcflush(FHandle, TCIFLUSH);
    FReadBuffer.clear();
    FScanned = 0;
    FDropping = false;
}

void TSerialPort::FlushTX() {
    if (PortIsOpen()) ::tcflush(FHandle, TCOFLUSH);
}

}  // namespace tarvik
