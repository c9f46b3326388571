// The link layer of the Garmin binary protocol: packets framed on a serial port (DLE, the
// packet with every DLE doubled, DLE ETX) and the 12-byte-header packets of the USB link with
// the queue of packets read while another one was wanted.
#pragma once

#include "gps/GarminUSBTransport.h"

#include <cstdint>
#include <string>

namespace tarvik {

class TSerialPort;

enum : uint8_t { GarminDLE = 16, GarminETX = 3 };
// Packet ids.
enum : uint8_t {
    Pid_Ack = 6, Pid_Command = 10, Pid_PVT = 51, Pid_ProtocolArray = 253, Pid_ProductRequest = 254,
    Pid_ProductData = 255
};
// USB protocol-layer packet ids and the two layers.
enum : uint8_t { Pid_DataAvailable = 2, Pid_StartSession = 5, Pid_SessionStarted = 6 };
enum : uint8_t { GarminUSBProtocolLayer = 0, GarminUSBApplicationLayer = 20 };
enum : uint16_t { Cmnd_StartPVT = 49, Cmnd_StopPVT = 50 };

// The serial port the serial routines use (not owned).
TSerialPort* GarminPort();
void SetGarminPort(TSerialPort* Port);

// The frame of a packet (id, size, data) as it goes on the wire.
std::string GarminFrame(const std::string& Packet);
void GarminSend(const std::string& Packet);
// Takes the first complete frame out of Buffer (bytes before its DLE go with it) and returns
// its packet when its size and checksum hold; frames that fail are dropped on the way. ""
// when no frame is complete: a partial frame stays in Buffer from its DLE.
std::string GarminTakeFrame(std::string& Buffer);
// The next complete packet whose checksum holds, as id, size, data and checksum; "" when none
// completes within Timeout ms (0: look once).
std::string GarminReceive(int32_t Timeout);
// The last packet of those pending (after waiting Timeout for the first).
std::string GarminReceiveLatest(int32_t Timeout);
void GarminPurge();
// Bytes received and not yet consumed (partial frames).
const std::string& GarminBuffer();
void ClearGarminBuffer();

// The USB link. The transport is the libusb one unless replaced (tests install a fake; not
// owned, nullptr goes back to libusb).
TGarminUSBTransport& GarminUSBTransport();
void SetGarminUSBTransport(TGarminUSBTransport* Transport);
bool GarminUSBIsOpen();
int32_t GarminUSBPacketSize();
// Opens the first receiver unless one is open and starts a session. No receiver: a message to
// the user, no exception.
void GarminUSBOpen();
void GarminUSBSend(uint8_t PacketType, uint16_t PacketId, const std::string& Data);
// A wanted pair is asked when WantedType > 0 and WantedId > 0.
void GarminUSBReceive(uint8_t& PacketType, uint16_t& PacketId, int32_t Timeout, std::string& Data,
                      bool KeepReading, int32_t WantedId, uint8_t WantedType);
// Packets read while another was wanted, oldest first.
size_t GarminUSBQueueCount();
void ClearGarminUSBQueue();

}  // namespace tarvik
