#pragma once
// The side channels of the scripted sink, each listening on a loopback port
// of its own and serving one connection on a thread of its own: a fake HDCP
// 2.x receiver (no cryptography: the messages in order, with their IDs and
// lengths) and an I2C port serving an EDID, E-DDC segment pointer included.
// Both can misbehave, and both record what the source sent.
#include "platform/Event.h"
#include "wireless/common/CWDSocket.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A peer accepting one connection and serving it on its thread.
class WDSinkPeer {
public:
    WDSinkPeer() = default;
    virtual ~WDSinkPeer();
    WDSinkPeer(const WDSinkPeer&) = delete;
    WDSinkPeer& operator=(const WDSinkPeer&) = delete;

    // Binds a loopback port; listens and serves unless refuse, which leaves
    // the port bound but refusing connections.
    bool Start(bool refuse = false);
    std::uint16_t Port() const { return port_; }
    // Until the connection was served to its end, at most ms.
    bool WaitDone(int ms) { return done_.Wait(ms); }
    void Stop();

protected:
    // Serves the accepted connection; returns when done.
    virtual void Serve(CWDSocket& connection) = 0;
    // Reads exactly count bytes; false when the source closed or stopped.
    bool ReadExact(CWDSocket& connection, std::uint8_t* bytes, size_t count);
    bool Stopped() const { return stop_.IsSet(); }

    std::mutex mutex_;

private:
    void Thread();

    CWDSocket listener_;
    std::uint16_t port_ = 0;
    Platform::Event stop_{true};
    Platform::Event done_{true};
    std::thread thread_;
};

// What the fake HDCP receiver is and does.
struct WDHdcpScript {
    enum class Misbehaviour {
        None,
        Silent,      // never answers
        UnknownId,   // answers AKE_Init with message ID 99
        HalfMessage, // half of AKE_Send_Cert, then closes
        HugeList,    // a receiver ID list of 255 devices
    };
    bool repeater = false;
    bool hdcp21 = false; // sends AKE_Receiver_Info
    bool rtt = false;    // sends RTT_Ready before L'
    int devices = 2;
    Misbehaviour misbehaviour = Misbehaviour::None;
};

class WDHdcpReceiver : public WDSinkPeer {
public:
    using Script = WDHdcpScript;
    using Misbehaviour = WDHdcpScript::Misbehaviour;

    explicit WDHdcpReceiver(Script script = Script()) : script_(script) {}
    ~WDHdcpReceiver() override { Stop(); }

    // The IDs of the transmitter's messages, in order.
    std::vector<int> Received();
    // The exchange reached its end: SKE (or the stream ready for a repeater).
    bool Authenticated();
    // The transmitter sent a message this receiver does not know.
    bool Confused();

protected:
    void Serve(CWDSocket& connection) override;

private:
    bool Answer(CWDSocket& connection, int id);
    bool SendMessage(CWDSocket& connection, std::uint8_t id, size_t payloadLength, std::uint8_t first = 0);
    bool SendReceiverIdList(CWDSocket& connection);

    Script script_;
    std::vector<int> received_;
    bool authenticated_ = false;
    bool confused_ = false;
};

// What the I2C port serves and how it misbehaves.
struct WDI2CScript {
    enum class Misbehaviour {
        None,
        ShortReply,     // a read answered with half the block, then closed
        ReadFails,      // a read answered 0x80
        WrongFirstByte, // a read answered with 0x05 first
        WrongLength,    // a read announcing 64 bytes
        WriteNack,      // writes answered 0x81
        NoSegments,     // the segment pointer ignored: blocks 2 and 3 repeat 0 and 1
    };
    std::vector<std::uint8_t> edid;
    Misbehaviour misbehaviour = Misbehaviour::None;
    // The read (counted from 0) that misbehaves.
    int misbehaveAt = 0;
};

class WDI2CPort : public WDSinkPeer {
public:
    using Script = WDI2CScript;
    using Misbehaviour = WDI2CScript::Misbehaviour;
    struct Request {
        bool read = false;
        int segment = 0;
        int offset = 0;
        int length = 0;
    };

    explicit WDI2CPort(Script script) : script_(std::move(script)) {}
    ~WDI2CPort() override { Stop(); }

    std::vector<Request> Requests();

    // An EDID of 1 + extensions blocks: block 0 with its header, block k
    // filled with the byte k.
    static std::vector<std::uint8_t> MakeEdid(int extensions);

protected:
    void Serve(CWDSocket& connection) override;

private:
    bool ServeRead(CWDSocket& connection);
    bool ServeWrite(CWDSocket& connection);

    Script script_;
    std::vector<Request> requests_;
    int reads_ = 0;
};
