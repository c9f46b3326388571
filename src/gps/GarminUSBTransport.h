// The three pipes of a Garmin receiver on USB, behind an interface so that the packet rules of
// the link (Garmin.h) run against a fake in tests and against libusb on a real device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

class TGarminUSBTransport {
public:
    virtual ~TGarminUSBTransport() = default;
    // Finds and opens the first receiver. False when none is attached, with the reason in
    // Error; a receiver that is there but cannot be opened raises an exception.
    virtual bool Open(std::string& Error) = 0;
    virtual bool IsOpen() const = 0;
    // The transfer size of the device (the bulk-out endpoint's packet size); 0 when unknown.
    virtual int32_t PacketSize() = 0;
    // One read of up to MaxBytes bytes within Timeout ms. A time-out gives true with no bytes;
    // false means the device refused the request.
    virtual bool InterruptRead(std::string& Data, int32_t MaxBytes, int32_t Timeout) = 0;
    virtual bool BulkRead(std::string& Data, int32_t MaxBytes, int32_t Timeout) = 0;
    // Writes Data (an empty Data is a zero-length packet).
    virtual bool BulkWrite(const std::string& Data, int32_t Timeout) = 0;
};

// The libusb-1.0 transport (vendor 0x091e).
std::unique_ptr<TGarminUSBTransport> NewLibUsbGarminTransport();

}  // namespace tarvik
