// Serial frames and USB packets of the Garmin binary protocol.
//
// What must stay true:
// 1. GarminBuffer never holds more than 4000 bytes after a receive: a longer run without a
//    complete frame is line noise or a wrong speed, and is dropped with the driver's input.
// 2. A frame is consumed whole (through its DLE ETX) or not at all; a partial frame stays for
//    the next call, from its opening DLE.
// 3. Only frames whose size byte matches their length and whose checksum holds are handed up.
// 4. Sizes read from USB headers are checked against the bytes received before data is taken.
#include "gps/Garmin.h"

#include "platform/os/Clock.h"
#include "platform/os/SerialPort.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <deque>

namespace tarvik {

namespace {

TSerialPort* gGarminPort = nullptr;
std::string gGarminBuffer;

constexpr size_t kGarminBufferLimit = 4000;
constexpr int32_t kInterruptPiece = 64;
constexpr int32_t kBulkPiece = 4096;
constexpr size_t kUSBHeaderSize = 12;
constexpr uint32_t kUSBMaxData = 4096;
// A bulk packet that keeps filling whole pieces beyond this is not a packet of the protocol.
constexpr size_t kUSBMaxJoined = 64 * 1024;
// Interrupt pieces joined into one packet: a header and a little data, never more.
constexpr size_t kInterruptMaxJoined = 16 * kInterruptPiece;

struct TGarminUSBQueuedPacket {
    uint8_t PacketType = 0;
    uint16_t PacketId = 0;
    std::string Data;
};

std::deque<TGarminUSBQueuedPacket> gGarminUSBQueue;
TGarminUSBTransport* gGarminUSBTransport = nullptr;
int32_t gGarminUSBPacketSize = 0;

// Checks a decoded packet (id, size, data, checksum): the size byte matches and the 8-bit sum
// of all bytes, checksum included, is 0.
bool GarminPacketValid(const std::string& packet) {
    if (packet.size() < 3) return false;
    if (static_cast<uint8_t>(packet[1]) != packet.size() - 3) return false;
    uint8_t sum = 0;
    for (char c : packet) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    return sum == 0;
}

}  // namespace

std::string GarminTakeFrame(std::string& Buffer) {
    for (;;) {
        size_t start = Buffer.find(static_cast<char>(GarminDLE));
        if (start == std::string::npos) {
            Buffer.clear();
            return "";
        }
        Buffer.erase(0, start);
        std::string packet;
        size_t p = 1;
        bool complete = false;
        while (p + 1 < Buffer.size()) {
            uint8_t b = static_cast<uint8_t>(Buffer[p]);
            if (b != GarminDLE) {
                packet.push_back(static_cast<char>(b));
                ++p;
                continue;
            }
            uint8_t next = static_cast<uint8_t>(Buffer[p + 1]);
            if (next == GarminDLE) {
                packet.push_back(static_cast<char>(GarminDLE));
                p += 2;
            } else if (next == GarminETX) {
                complete = true;
                p += 2;
                break;
            } else {
                ++p;
            }
        }
        if (!complete) {
            return "";
        }
        Buffer.erase(0, p);
        if (GarminPacketValid(packet)) return packet;
    }
}

namespace {

void TakeUSBPacket(const TGarminUSBQueuedPacket& packet, uint8_t& type, uint16_t& id, std::string& data) {
    type = packet.PacketType;
    id = packet.PacketId;
    data = packet.Data;
}

uint32_t ReadLE(const std::string& bytes, size_t offset, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return v;
}

void RaiseNotResponding() { throw Exception("Device not responding"); }

// One packet from a pipe: pieces joined while each fills the whole piece size (a packet that
// ends exactly on a piece boundary is ended by the next, shorter read). What goes beyond the
// pipe's bound is read and dropped.
std::string ReadJoined(TGarminUSBTransport& transport, bool interrupt, int32_t Timeout) {
    const int32_t pieceSize = interrupt ? kInterruptPiece : kBulkPiece;
    const size_t bound = interrupt ? kInterruptMaxJoined : kUSBMaxJoined;
    std::string joined;
    for (;;) {
        std::string piece;
        bool ok = interrupt ? transport.InterruptRead(piece, pieceSize, Timeout)
                            : transport.BulkRead(piece, pieceSize, Timeout);
        if (!ok) RaiseNotResponding();
        if (joined.size() < bound) joined += piece;
        if (piece.size() != static_cast<size_t>(pieceSize)) return joined;
    }
}

}  // namespace

TSerialPort* GarminPort() { return gGarminPort; }
void SetGarminPort(TSerialPort* Port) { gGarminPort = Port; }
const std::string& GarminBuffer() { return gGarminBuffer; }
void ClearGarminBuffer() { gGarminBuffer.clear(); }

std::string GarminFrame(const std::string& Packet) {
    std::string frame(1, static_cast<char>(GarminDLE));
    uint8_t checksum = 0;
    auto put = [&frame](uint8_t b) {
        frame.push_back(static_cast<char>(b));
        if (b == GarminDLE) frame.push_back(static_cast<char>(b));
    };
    for (char c : Packet) {
        uint8_t b = static_cast<uint8_t>(c);
        checksum = static_cast<uint8_t>(checksum - b);
        put(b);
    }
    put(checksum);
    frame.push_back(static_cast<char>(GarminDLE));
    frame.push_back(static_cast<char>(GarminETX));
    return frame;
}

void GarminSend(const std::string& Packet) {
    if (gGarminPort) gGarminPort->SendData(GarminFrame(Packet));
}

std::string GarminReceive(int32_t Timeout) {
    if (!gGarminPort) return "";
    uint32_t start = Clock().TickCount();
    for (;;) {
        gGarminBuffer += gGarminPort->GetData();
        if (gGarminBuffer.size() > kGarminBufferLimit) {
            gGarminBuffer.clear();
            gGarminPort->FlushRX();
            return "";
        }
        std::string packet = GarminTakeFrame(gGarminBuffer);
        if (!packet.empty()) return packet;
        if (Timeout <= 0) return "";
        Clock().Sleep(100);
        if (Clock().TickCount() - start > static_cast<uint32_t>(Timeout)) return "";
    }
}

std::string GarminReceiveLatest(int32_t Timeout) {
    std::string latest = GarminReceive(Timeout);
    if (latest.empty()) return latest;
    for (;;) {
        std::string next = GarminReceive(0);
        if (next.empty()) return latest;
        latest = std::move(next);
    }
}

void GarminPurge() { GarminReceiveLatest(0); }

// --- USB ----------------------------------------------------------------------------------

TGarminUSBTransport& GarminUSBTransport() {
    if (gGarminUSBTransport) return *gGarminUSBTransport;
    static std::unique_ptr<TGarminUSBTransport> libusb = NewLibUsbGarminTransport();
    return *libusb;
}

void SetGarminUSBTransport(TGarminUSBTransport* Transport) {
    gGarminUSBTransport = Transport;
    gGarminUSBPacketSize = 0;
    gGarminUSBQueue.clear();
}

bool GarminUSBIsOpen() { return GarminUSBTransport().IsOpen(); }
int32_t GarminUSBPacketSize() { return gGarminUSBPacketSize; }
size_t GarminUSBQueueCount() { return gGarminUSBQueue.size(); }
void ClearGarminUSBQueue() { gGarminUSBQueue.clear(); }

void GarminUSBOpen() {
    TGarminUSBTransport& transport = GarminUSBTransport();
    if (transport.IsOpen()) return;
    std::string error;
    if (!transport.Open(error)) {
        ShowMessage(error);
        return;
    }
    gGarminUSBPacketSize = transport.PacketSize();
    GarminUSBSend(GarminUSBProtocolLayer, Pid_StartSession, "");
    for (int i = 0; i < 5; ++i) {
        uint8_t type = 0;
        uint16_t id = 0;
        std::string data;
        GarminUSBReceive(type, id, 1000, data, false, 0, 0);
        if (type == GarminUSBProtocolLayer && id == Pid_SessionStarted) break;
    }
}

void GarminUSBSend(uint8_t PacketType, uint16_t PacketId, const std::string& Data) {
    TGarminUSBTransport& transport = GarminUSBTransport();
    if (!transport.IsOpen()) return;
    std::string packet(kUSBHeaderSize, '\0');
    packet[0] = static_cast<char>(PacketType);
    packet[4] = static_cast<char>(PacketId & 0xFF);
    packet[5] = static_cast<char>(PacketId >> 8);
    uint32_t size = static_cast<uint32_t>(Data.size());
    for (int i = 0; i < 4; ++i) packet[8 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    packet += Data;
    if (!transport.BulkWrite(packet, 1000)) RaiseNotResponding();
    // A transfer that fills its last USB packet exactly needs a zero-length packet to end it.
    // Before the device told its packet size none is known, and none is sent.
    if (gGarminUSBPacketSize > 0 && packet.size() % static_cast<size_t>(gGarminUSBPacketSize) == 0) {
        if (!transport.BulkWrite("", 1000)) RaiseNotResponding();
    }
}

void GarminUSBReceive(uint8_t& PacketType, uint16_t& PacketId, int32_t Timeout, std::string& Data,
                      bool KeepReading, int32_t WantedId, uint8_t WantedType) {
    PacketType = 0;
    PacketId = 0;
    Data.clear();
    const bool wanted = WantedType > 0 && WantedId > 0;
    auto isWanted = [&](uint8_t type, uint16_t id) {
        return wanted && type == WantedType && id == static_cast<uint16_t>(WantedId);
    };
    auto outputsEmpty = [&] { return PacketType == 0 && PacketId == 0 && Data.empty(); };

    while (!gGarminUSBQueue.empty()) {
        TGarminUSBQueuedPacket packet = std::move(gGarminUSBQueue.front());
        gGarminUSBQueue.pop_front();
        if (wanted) {
            if (!isWanted(packet.PacketType, packet.PacketId)) continue;
            TakeUSBPacket(packet, PacketType, PacketId, Data);
            if (!KeepReading) return;
        } else {
            TakeUSBPacket(packet, PacketType, PacketId, Data);
            if (!KeepReading) return;
        }
    }

    TGarminUSBTransport& transport = GarminUSBTransport();
    if (!transport.IsOpen()) return;
    for (;;) {
        std::string joined = ReadJoined(transport, true, Timeout);
        if (joined.empty()) return;
        if (joined.size() < kUSBHeaderSize) {
            // Not a packet: nothing to take, but the device is talking, so keep reading.
            if (!KeepReading) return;
            continue;
        }
        uint8_t type = static_cast<uint8_t>(joined[0]);
        uint16_t id = static_cast<uint16_t>(ReadLE(joined, 4, 2));
        if (type == GarminUSBProtocolLayer && id == Pid_DataAvailable) {
            for (;;) {
                std::string bulk = ReadJoined(transport, false, Timeout);
                if (bulk.empty()) break;
                if (bulk.size() < kUSBHeaderSize) continue;
                TGarminUSBQueuedPacket packet;
                packet.PacketType = static_cast<uint8_t>(bulk[0]);
                packet.PacketId = static_cast<uint16_t>(ReadLE(bulk, 4, 2));
                uint32_t size = ReadLE(bulk, 8, 4);
                if (packet.PacketType == GarminUSBApplicationLayer && size <= kUSBMaxData &&
                    size <= bulk.size() - kUSBHeaderSize)
                    packet.Data = bulk.substr(kUSBHeaderSize, size);
                bool taken = false;
                if (wanted && (!isWanted(PacketType, PacketId) || isWanted(packet.PacketType, packet.PacketId))) {
                    TakeUSBPacket(packet, PacketType, PacketId, Data);
                    gGarminUSBQueue.clear();
                    taken = true;
                }
                if (!taken && outputsEmpty()) {
                    TakeUSBPacket(packet, PacketType, PacketId, Data);
                    taken = true;
                }
                if (!taken && !KeepReading) gGarminUSBQueue.push_back(std::move(packet));
            }
        } else if (!wanted || !isWanted(PacketType, PacketId) || isWanted(type, id)) {
            PacketType = type;
            PacketId = id;
            Data.clear();
        }
        if (!KeepReading) return;
    }
}

}  // namespace tarvik
