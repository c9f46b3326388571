// The Garmin USB link through libusb-1.0: the receiver's first interface has an interrupt-in
// pipe (packets up to 64 bytes: announcements and short replies), a bulk-in pipe (the data the
// interrupt pipe announced) and a bulk-out pipe (everything sent).
#include "gps/GarminUSBTransport.h"

#include "platform/rtl/SysUtils.h"

#include <libusb.h>

#include <algorithm>

namespace tarvik {

namespace {

// Finds the first attached device of one vendor, claims its first interface and moves raw bytes
// over its three pipes. Open must succeed before a transfer can: it sets the handle, interface
// number and endpoint addresses that reads and writes use, and without a handle they return false.
// A time-out counts as success, with whatever bytes came. The object owns the libusb context and
// handle until it is destroyed.
constexpr uint16_t kGarminVendorId = 0x091e;

class TLibUsbGarminTransport : public TGarminUSBTransport {
public:
    // Teardown runs in reverse of Open: the interface needs the handle, and the handle needs the
    // context. FHandle is set only after a successful claim, so a non-null handle has an interface
    // to release.
    ~TLibUsbGarminTransport() override {
        if (FHandle) {
            libusb_release_interface(FHandle, FInterface);
            libusb_close(FHandle);
        }
        if (FContext) libusb_exit(FContext);
    }

    bool Open(std::string& Error) override {
        if (FHandle) return true;
        // The context outlives a failed Open, so a later attempt searches again without a second
        // libusb_init.
        if (!FContext) {
            int rc = libusb_init(&FContext);
            if (rc != 0) {
                FContext = nullptr;
                Error = Format("No Garmin USB receiver: USB is not available (%s)", libusb_strerror(rc));
                return false;
            }
        }
        libusb_device** list = nullptr;
        ssize_t count = libusb_get_device_list(FContext, &list);
        // A negative count is a libusb error code, and no list was allocated in that case.
        if (count < 0) {
            Error = Format("No Garmin USB receiver: %s", libusb_strerror(static_cast<int>(count)));
            return false;
        }
        libusb_device* found = nullptr;
        for (ssize_t i = 0; i < count && !found; ++i) {
            libusb_device_descriptor desc{};
            // A device whose descriptor cannot be read is passed over; the first vendor match ends
            // the loop.
            if (libusb_get_device_descriptor(list[i], &desc) == 0 && desc.idVendor == kGarminVendorId)
                found = list[i];
        }
        if (!found) {
            libusb_free_device_list(list, 1);
            Error = "No Garmin USB receiver is attached";
            return false;
        }
        libusb_device_handle* handle = nullptr;
        int rc = libusb_open(found, &handle);
        // Must run before the list is freed, because that drops the list's references to its
        // devices. An open handle keeps its own reference.
        if (rc == 0) rc = FindEndpoints(found);
        libusb_free_device_list(list, 1);
        if (rc == 0) {
            // Has to precede the claim, which then detaches a kernel driver holding the interface;
            // releasing reattaches it. The result is ignored, since platforms without this feature
            // report an error here.
            libusb_set_auto_detach_kernel_driver(handle, 1);
            rc = libusb_claim_interface(handle, FInterface);
        }
        if (rc != 0) {
            // Null when libusb_open itself failed; otherwise the endpoint search or the claim
            // failed and the handle is still ours to close.
            if (handle) libusb_close(handle);
            throw Exception(Format("The Garmin USB receiver cannot be opened: %s", libusb_strerror(rc)));
        }
        FHandle = handle;
        return true;
    }

    bool IsOpen() const override { return FHandle != nullptr; }
    int32_t PacketSize() override { return FPacketSize; }

    bool InterruptRead(std::string& Data, int32_t MaxBytes, int32_t Timeout) override {
        return Transfer(FInterruptIn, Data, MaxBytes, Timeout, true);
    }
    bool BulkRead(std::string& Data, int32_t MaxBytes, int32_t Timeout) override {
        return Transfer(FBulkIn, Data, MaxBytes, Timeout, false);
    }
    bool BulkWrite(const std::string& Data, int32_t Timeout) override {
        if (!FHandle) return false;
        // libusb takes a non-const buffer for both directions, hence the copy.
        std::string copy = Data;
        int done = 0;
        int rc = libusb_bulk_transfer(FHandle, FBulkOut, reinterpret_cast<unsigned char*>(copy.data()),
                                      static_cast<int>(copy.size()), &done, TimeoutOf(Timeout));
        return rc == 0 || rc == LIBUSB_ERROR_TIMEOUT;
    }

private:
    // libusb waits for ever on a time-out of 0; "look once" becomes the shortest wait.
    static unsigned TimeoutOf(int32_t Timeout) { return static_cast<unsigned>(std::max(1, Timeout)); }

    int FindEndpoints(libusb_device* device) {
        libusb_config_descriptor* config = nullptr;
        int rc = libusb_get_active_config_descriptor(device, &config);
        if (rc != 0) return rc;
        if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
            FInterface = alt.bInterfaceNumber;
            for (int i = 0; i < alt.bNumEndpoints; ++i) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[i];
                int kind = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
                bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
                if (kind == LIBUSB_TRANSFER_TYPE_INTERRUPT && in) FInterruptIn = ep.bEndpointAddress;
                if (kind == LIBUSB_TRANSFER_TYPE_BULK && in) FBulkIn = ep.bEndpointAddress;
                if (kind == LIBUSB_TRANSFER_TYPE_BULK && !in) {
                    FBulkOut = ep.bEndpointAddress;
                    // GarminUSBSend uses this to decide on a closing zero-length packet: with a
                    // size of 64, 12 header bytes plus 52 data bytes fill one packet exactly.
                    FPacketSize = ep.wMaxPacketSize;
                }
            }
        }
        libusb_free_config_descriptor(config);
        // Zero marks a missing pipe: in addresses carry the direction bit, and endpoint 0 is the
        // control pipe. All three are required, or Open throws.
        return FInterruptIn && FBulkIn && FBulkOut ? 0 : LIBUSB_ERROR_NOT_FOUND;
    }

    bool Transfer(uint8_t endpoint, std::string& Data, int32_t MaxBytes, int32_t Timeout, bool interrupt) {
        Data.clear();
        if (!FHandle || MaxBytes <= 0) return false;
        Data.resize(static_cast<size_t>(MaxBytes));
        int done = 0;
        auto* buffer = reinterpret_cast<unsigned char*>(Data.data());
        int rc = interrupt ? libusb_interrupt_transfer(FHandle, endpoint, buffer, MaxBytes, &done, TimeoutOf(Timeout))
                           : libusb_bulk_transfer(FHandle, endpoint, buffer, MaxBytes, &done, TimeoutOf(Timeout));
        // Cuts the buffer to what arrived: 20 bytes of 64 asked leave 20, and that short piece
        // ends the joining in ReadJoined.
        Data.resize(static_cast<size_t>(std::clamp(done, 0, MaxBytes)));
        return rc == 0 || rc == LIBUSB_ERROR_TIMEOUT;
    }

    libusb_context* FContext = nullptr;
    libusb_device_handle* FHandle = nullptr;
    int FInterface = 0;
    uint8_t FInterruptIn = 0, FBulkIn = 0, FBulkOut = 0;
    int32_t FPacketSize = 0;
};

}  // namespace

std::unique_ptr<TGarminUSBTransport> NewLibUsbGarminTransport() {
    return std::make_unique<TLibUsbGarminTransport>();
}

}  // namespace tarvik
