/*
 * Exercises the two Garmin links, framed packets on a serial line and packets with a header over
 * USB, and then the position packet that either link feeds into ReadGPSInput. The serial tests
 * play the receiver through a pseudo-terminal; the USB tests put TFakeGarminUSB behind the
 * transport interface, with queues for the pipes and a log of the writes. Port, transport, receive
 * buffer and GPSState are global, so the fixtures set them up around each test. The position tests
 * send the same 64-byte record over both links and expect the same state from it.
 */
#include "gps/Garmin.h"

#include "GPSTestSupport.h"
#include "gps/GPSReader.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <deque>
#include <numbers>

namespace tarvik {
namespace {

// Takes int so that values above 127 can be written plainly; zero bytes are kept, since the string
// is built byte by byte and not from a C string.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

class GarminSerialTest : public test::GPSPortTest {
protected:
    // The base class opens Port on the pseudo-terminal, so it has to run first. GarminSend and
    // GarminReceive take no port argument and use the one set here; the buffer is cleared because
    // it is global and may hold bytes of an earlier test.
    void SetUp() override {
        test::GPSPortTest::SetUp();
        SetGarminPort(&Port);
        ClearGarminBuffer();
    }
    void TearDown() override { SetGarminPort(nullptr); }
};

// A frame is DLE (16), the packet, its checksum, then DLE and 3. The checksum brings the byte sum
// to a multiple of 256 and is taken before doubling: 10 + 2 + 49 + 0 = 61 gives 195, and 6 + 2 +
// 16 + 0 = 24 gives 232 although 16 is sent twice. The size byte likewise counts a doubled byte
// once.
TEST(GarminFraming, PacketsAndTheirFrames) {
    struct TCase {
        std::string Packet, Frame;
    };
    const std::vector<TCase> cases{
        {Bytes({10, 2, 49, 0}), Bytes({16, 10, 2, 49, 0, 195, 16, 3})},
        // A DLE in the data is doubled.
        {Bytes({6, 2, 16, 0}), Bytes({16, 6, 2, 16, 16, 0, 232, 16, 3})},
        // So is a checksum that happens to be DLE: 256 - (254 + 2 + 0 + 0) = 0; 256 - 240 = 16.
        {Bytes({254, 2, 0, 0}), Bytes({16, 254, 2, 0, 0, 0, 16, 3})},
        {Bytes({238, 2, 0, 0}), Bytes({16, 238, 2, 0, 0, 16, 16, 16, 3})},
    };
    for (const auto& c : cases) EXPECT_EQ(GarminFrame(c.Packet), c.Frame);
}

TEST_F(GarminSerialTest, SendAndReceiveThroughThePort) {
    GarminSend(Bytes({10, 2, 49, 0}));
    EXPECT_EQ(Pty.Received(), Bytes({16, 10, 2, 49, 0, 195, 16, 3}));
    // Bytes before the first DLE are skipped; the doubled DLE is undone.
    Pty.Send(Bytes({1, 2, 16, 6, 2, 16, 16, 0, 232, 16, 3}));
    // The result still carries the checksum as its last byte, so a caller that compares or
    // measures packets has to allow for one extra byte.
    EXPECT_EQ(GarminReceive(0), Bytes({6, 2, 16, 0, 232}));
    EXPECT_EQ(GarminReceive(0), "");
}

TEST_F(GarminSerialTest, AFrameSplitOverTwoCallsComesWithTheSecond) {
    std::string frame = GarminFrame(Bytes({6, 2, 16, 0}));
    // The whole frame is 16, 6, 2, 16, 16, 0, 232, 16, 3, so the cut falls between the two halves
    // of the doubled DLE. The first call must keep the lone 16 at the end and not judge it yet.
    Pty.Send(frame.substr(0, 4));
    EXPECT_EQ(GarminReceive(0), "");
    Pty.Send(frame.substr(4));
    EXPECT_EQ(GarminReceive(0), Bytes({6, 2, 16, 0, 232}));
    EXPECT_TRUE(GarminBuffer().empty());
}

TEST_F(GarminSerialTest, TheLatestOfThreeFramesAndNoneLeft) {
    // All three frames are waiting at once. The older two are passed over, and the receive after
    // it shows that they are not kept for later.
    Pty.Send(GarminFrame(Bytes({6, 2, 1, 0})) + GarminFrame(Bytes({6, 2, 2, 0})) + GarminFrame(Bytes({6, 2, 3, 0})));
    EXPECT_EQ(GarminReceiveLatest(0), Bytes({6, 2, 3, 0, 245}));
    EXPECT_EQ(GarminReceive(0), "");
}

TEST_F(GarminSerialTest, BadFramesAreDroppedAndTheNextOneRead) {
    // Each entry breaks a single rule. In the first, 6 + 2 + 1 + 0 = 9 calls for 247, not 99. In
    // the second the checksum is right (12 + 244 = 256), so only the size byte, 5 for two data
    // bytes, can give it away.
    const std::vector<std::string> bad{
        Bytes({16, 6, 2, 1, 0, 99, 16, 3}),  // wrong checksum
        Bytes({16, 6, 5, 1, 0, 244, 16, 3}),  // size byte larger than the data
        Bytes({16, 16, 3}),                   // empty
    };
    for (const auto& frame : bad) {
        // The bad and the good frame arrive together, so a single call has to drop the first and
        // go on to the second instead of returning empty.
        Pty.Send(frame + GarminFrame(Bytes({6, 2, 7, 0})));
        EXPECT_EQ(GarminReceive(0), Bytes({6, 2, 7, 0, 241}));
        EXPECT_EQ(GarminReceive(0), "");
    }
}

TEST_F(GarminSerialTest, MoreThan4000BytesWithoutAFrameAreDiscardedWithTheInput) {
    // One DLE and 4000 other bytes make 4001, just over the limit. The DLE has to come first,
    // because bytes ahead of the first DLE are skipped.
    Pty.Send(Bytes({16}) + std::string(4000, 'x'));
    EXPECT_EQ(GarminReceive(0), "");
    EXPECT_TRUE(GarminBuffer().empty());
    Pty.Send(GarminFrame(Bytes({6, 2, 7, 0})));
    EXPECT_EQ(GarminReceive(0), Bytes({6, 2, 7, 0, 241}));
}

// --- USB against a fake device ---------------------------------------------------------------

class TFakeGarminUSB : public TGarminUSBTransport {
public:
    bool Open(std::string& Error) override {
        if (!Present) {
            Error = "No Garmin USB receiver is attached";
            return false;
        }
        FOpen = true;
        return true;
    }
    bool IsOpen() const override { return FOpen; }
    int32_t PacketSize() override { return Size; }
    // The timeout is ignored: an empty queue answers at once with success and no data, so tests
    // that run out of packets do not wait.
    bool InterruptRead(std::string& Data, int32_t MaxBytes, int32_t) override {
        return Take(Interrupt, Data, MaxBytes);
    }
    bool BulkRead(std::string& Data, int32_t MaxBytes, int32_t) override { return Take(Bulk, Data, MaxBytes); }
    // Each call is one entry, empty ones included, which lets a test see a zero-length packet as a
    // write of its own.
    bool BulkWrite(const std::string& Data, int32_t) override {
        Written.push_back(Data);
        return true;
    }

    // Builds a 12-byte header followed by the data: type at 0, id at 4 and 5, size at 8 to 11, low
    // byte first. A size of 5000 (0x1388) is stored as 0x88, 0x13, 0, 0. Passing size makes the
    // header claim a length other than that of the data; -1 means the true one.
    static std::string Packet(uint8_t type, uint16_t id, const std::string& data, int32_t size = -1) {
        std::string p(12, '\0');
        p[0] = static_cast<char>(type);
        p[4] = static_cast<char>(id & 0xFF);
        p[5] = static_cast<char>(id >> 8);
        uint32_t n = size < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(size);
        for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return p + data;
    }
    // The device announces data on the interrupt pipe and delivers packets on the bulk pipe.
    void Announce(const std::vector<std::string>& packets) {
        Interrupt.push_back(Packet(0, Pid_DataAvailable, ""));
        for (const auto& p : packets) Bulk.push_back(p);
        // The empty entry ends this batch. With two batches queued, it is what keeps the reader
        // from running from the first into the second.
        Bulk.push_back("");
    }

    bool Present = true;
    int32_t Size = 64;
    std::deque<std::string> Interrupt, Bulk;
    std::vector<std::string> Written;

private:
    // Returns at most MaxBytes from the front entry and leaves the rest there: a 76-byte packet
    // read with a limit of 64 comes as 64 and then 12 bytes. An empty entry is used up by one read
    // that returns nothing.
    static bool Take(std::deque<std::string>& pipe, std::string& Data, int32_t MaxBytes) {
        Data.clear();
        if (pipe.empty()) return true;
        Data = pipe.front().substr(0, static_cast<size_t>(MaxBytes));
        if (pipe.front().size() > Data.size()) pipe.front().erase(0, Data.size());
        else pipe.pop_front();
        return true;
    }
    bool FOpen = false;
};

class GarminUSBTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGarminUSBTransport(&Device);
        GPSState() = TGPSState{};
    }
    void TearDown() override { SetGarminUSBTransport(nullptr); }
    // The session packet must be queued before GarminUSBOpen, which reads it from the interrupt
    // pipe. Whatever opening wrote is then dropped, so a test sees only its own writes.
    void Open() {
        Device.Interrupt.push_back(TFakeGarminUSB::Packet(0, Pid_SessionStarted, Bytes({1, 2, 3, 4})));
        GarminUSBOpen();
        Device.Written.clear();
    }
    TFakeGarminUSB Device;
};

TEST_F(GarminUSBTest, OpeningStartsASession) {
    Device.Size = 16;
    Open();
    EXPECT_TRUE(GarminUSBIsOpen());
    EXPECT_EQ(GarminUSBPacketSize(), 16);
    GarminUSBOpen();
    EXPECT_TRUE(Device.Written.empty()) << "an open device is not opened again";
}

TEST_F(GarminUSBTest, AZeroLengthPacketEndsATransferThatFillsItsLastPacket) {
    // A USB bulk transfer ends with a packet shorter than the maximum. The 16 bytes fill their
    // last packet at sizes 16 and 8 (16 / 8 = 2 full packets), so an empty write must follow; at
    // 64 the packet is already short. A size of 0 must lead to one write and not to a division by
    // zero.
    struct TCase {
        int32_t PacketSize;
        size_t Writes;
    };
    // 12 header bytes and 4 data bytes: 16 in all.
    for (TCase c : {TCase{16, 2}, TCase{64, 1}, TCase{8, 2}, TCase{0, 1}}) {
        TFakeGarminUSB device;
        SetGarminUSBTransport(&device);
        device.Size = c.PacketSize;
        GarminUSBOpen();
        device.Written.clear();
        GarminUSBSend(GarminUSBApplicationLayer, Pid_Command, Bytes({49, 0, 0, 0}));
        ASSERT_EQ(device.Written.size(), c.Writes) << "packet size " << c.PacketSize;
        // The whole packet is handed over in one write even at packet size 8; cutting it up is
        // left to the transport.
        EXPECT_EQ(device.Written[0], TFakeGarminUSB::Packet(20, Pid_Command, Bytes({49, 0, 0, 0})));
        if (c.Writes == 2) {
            EXPECT_EQ(device.Written[1], "");
        }
    }
}

TEST_F(GarminUSBTest, TheWantedPacketIsTakenAndTheOthersQueued) {
    Open();
    // The wanted packet lies between two others. The one read before it, 99, is not kept, while 98
    // after it goes to the queue, hence a count of 1.
    Device.Announce({TFakeGarminUSB::Packet(20, 99, "a"), TFakeGarminUSB::Packet(20, Pid_ProductData, "pd"),
                     TFakeGarminUSB::Packet(20, 98, "b")});
    uint8_t type = 0;
    uint16_t id = 0;
    std::string data;
    GarminUSBReceive(type, id, 100, data, false, Pid_ProductData, 20);
    EXPECT_EQ(id, Pid_ProductData);
    EXPECT_EQ(data, "pd");
    EXPECT_EQ(GarminUSBQueueCount(), 1u);
    // The queued packet comes first, without a read from the device.
    GarminUSBReceive(type, id, 100, data, false, 0, 0);
    EXPECT_EQ(id, 98);
    EXPECT_EQ(data, "b");
    EXPECT_EQ(GarminUSBQueueCount(), 0u);
}

TEST_F(GarminUSBTest, KeepReadingEndsWithTheLastWantedPacket) {
    Open();
    std::string pvt1(64, '\1'), pvt2(64, '\2');
    // With keep-reading on, the first position is passed over for the newer one in the second
    // batch, and packet 114 between them is not queued. The empty interrupt queue at the end shows
    // that both announcements were used.
    Device.Announce({TFakeGarminUSB::Packet(20, Pid_PVT, pvt1), TFakeGarminUSB::Packet(20, 114, "sat")});
    Device.Announce({TFakeGarminUSB::Packet(20, Pid_PVT, pvt2)});
    uint8_t type = 0;
    uint16_t id = 0;
    std::string data;
    GarminUSBReceive(type, id, 100, data, true, Pid_PVT, 20);
    EXPECT_EQ(id, Pid_PVT);
    EXPECT_EQ(data, pvt2);
    EXPECT_EQ(GarminUSBQueueCount(), 0u);
    EXPECT_TRUE(Device.Interrupt.empty());
}

TEST_F(GarminUSBTest, DataSizesAreCheckedAgainstWhatArrived) {
    Open();
    // The headers claim 100 and 5000 bytes, but 5 and 10 arrive. The id is still delivered, with
    // empty data, so a caller has to check the length before reading fields.
    Device.Announce({TFakeGarminUSB::Packet(20, 200, "short", 100)});
    Device.Announce({TFakeGarminUSB::Packet(20, 201, std::string(10, 'x'), 5000)});
    uint8_t type = 0;
    uint16_t id = 0;
    std::string data;
    GarminUSBReceive(type, id, 100, data, false, 0, 0);
    EXPECT_EQ(id, 200);
    EXPECT_TRUE(data.empty());
    GarminUSBReceive(type, id, 100, data, false, 0, 0);
    EXPECT_EQ(id, 201);
    EXPECT_TRUE(data.empty());
}

TEST_F(GarminUSBTest, WithoutAReceiverTheLinkSaysSoAndStaysClosed) {
    TScriptedUIServices ui;
    SetUIServices(&ui);
    Device.Present = false;
    GarminUSBOpen();
    EXPECT_FALSE(GarminUSBIsOpen());
    // The real libusb back end, on a machine without a Garmin receiver.
    SetGarminUSBTransport(nullptr);
    if (!GarminUSBIsOpen()) GarminUSBOpen();
    // Withdrawn before the checks, because a failing ASSERT_GE leaves the function at once and ui
    // is a local object.
    SetUIServices(nullptr);
    ASSERT_GE(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].Text, "No Garmin USB receiver is attached");
    // A second prompt is optional, since the real back end opens without one where a receiver is
    // attached.
    if (ui.Prompts().size() > 1) {
        EXPECT_NE(ui.Prompts()[1].Text.find("No Garmin USB receiver"), std::string::npos);
    }
}

// --- Position packets through the reader ----------------------------------------------------

template <typename T>
void Put(std::string& record, size_t offset, T value) {
    using U = std::conditional_t<sizeof(T) == 8, uint64_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;
    // The bits are taken over unchanged and stored low byte first, whatever the byte order of the
    // host. Copying by bytes also allows odd places such as a double at offset 18. The record must
    // already be long enough, as the index is not checked.
    U bits = std::bit_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i) record[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// The fields are chosen so that each result can be worked out by hand. Angles are in radians, and
// the last field ends exactly at byte 64. The time is 176418 seconds after the start of Sunday
// 2024-01-07, which is Tuesday the 9th at 01:00:18, or 01:00:00 UTC after taking off 18 leap
// seconds.
std::string PVTRecord() {
    std::string r(64, '\0');
    Put<float>(r, 0, 100.5f);                 // height above the ellipsoid
    Put<float>(r, 8, 3.25f);                  // horizontal error
    Put<double>(r, 18, 86400.0 * 2 + 3600 + 18);  // Tuesday 01:00:18 GPS time
    Put<double>(r, 26, 48.1173 * std::numbers::pi / 180);
    Put<double>(r, 34, -11.5 * std::numbers::pi / 180);
    Put<float>(r, 42, 3.0f);
    Put<float>(r, 46, 4.0f);
    Put<float>(r, 54, 47.5f);
    Put<int16_t>(r, 58, 18);                  // leap seconds
    Put<int32_t>(r, 60, 12425);               // days from 1989-12-31 to Sunday 2024-01-07
    return r;
}

void ExpectPVTApplied(const TGPSState& s) {
    EXPECT_TRUE(s.Fix);
    EXPECT_NEAR(s.Latitude, 48.1173, 1e-12);
    EXPECT_NEAR(s.Longitude, -11.5, 1e-12);
    // The two velocity parts 3 and 4 combine to a speed of 5, the square root of 9 + 16.
    EXPECT_DOUBLE_EQ(s.Speed, 5);
    EXPECT_DOUBLE_EQ(s.EPE, 3.25);
    EXPECT_DOUBLE_EQ(s.AltitudeWGS84, 100.5);
    EXPECT_DOUBLE_EQ(s.AltitudeMSL, 100.5 - 47.5);
    // GPS time less the leap seconds (mended: they were not applied).
    EXPECT_NEAR(s.TimeUTC, EncodeDateTime(2024, 1, 9, 1, 0, 0, 0), 1e-9);
}

TEST_F(GarminSerialTest, ThePositionPacketOfTheSerialLink) {
    GPSState().Protocol = "Garmin";
    GPSState().Port = "COM1";
    // On the serial link the record follows an id byte and a size byte, 66 bytes in all. The USB
    // test sends the bare record, since there the id and size are in the header.
    std::string packet = Bytes({Pid_PVT, 64}) + PVTRecord();
    Pty.Send(GarminFrame(packet));
    ReadGPSInput(Port, Lines);
    ExpectPVTApplied(GPSState());
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].substr(0, 66), packet);
    // A position packet shorter than its record is skipped (mended: it was read past its end).
    GPSState() = TGPSState{};
    GPSState().Protocol = "Garmin";
    // Size byte and checksum both agree with the 20 data bytes, so the frame itself is accepted
    // and only the length of the record can rule it out. Lines is not cleared, so a count still at
    // 1 means nothing was added.
    Pty.Send(GarminFrame(Bytes({Pid_PVT, 20}) + PVTRecord().substr(0, 20)));
    ReadGPSInput(Port, Lines);
    EXPECT_FALSE(GPSState().Fix);
    EXPECT_EQ(Lines.size(), 1u);
}

TEST_F(GarminUSBTest, ThePositionPacketOfTheUSBLink) {
    Open();
    GPSState().Protocol = "Garmin";
    GPSState().Port = "USB";
    Device.Announce({TFakeGarminUSB::Packet(20, Pid_PVT, PVTRecord())});
    // Never opened: with the port named "USB" the data comes through the transport, and this
    // argument only fills the parameter.
    TSerialPort unused;
    std::vector<std::string> lines;
    ReadGPSInput(unused, lines);
    ExpectPVTApplied(GPSState());
    ASSERT_EQ(lines.size(), 1u);
    // Cleared by hand, so that a true value afterwards could come only from the second packet,
    // which is one byte short of the 64.
    GPSState().Fix = false;
    Device.Announce({TFakeGarminUSB::Packet(20, Pid_PVT, PVTRecord().substr(0, 63))});
    ReadGPSInput(unused, lines);
    EXPECT_FALSE(GPSState().Fix);
}

}  // namespace
}  // namespace tarvik
