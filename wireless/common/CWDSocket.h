#pragma once
// One IPv4 socket of the server: the RTSP listening and session sockets,
// the sink's I2C and HDCP connections and the media stream's UDP socket.
// Each object owns its socket; it is closed with the object.
#include <cstddef>
#include <cstdint>

class CWDSocket {
public:
    static constexpr int kTcp = 0;
    static constexpr int kUdp = 1;

    CWDSocket() = default;
    ~CWDSocket();
    CWDSocket(const CWDSocket&) = delete;
    CWDSocket& operator=(const CWDSocket&) = delete;

    bool Create(int kind);
    bool Bind(const char* address, std::uint16_t port);
    // backlog: the connections the system queues until they are accepted.
    bool Listen(int backlog = 1);
    // The accepted connection goes to connection (closed first when open).
    bool Accept(CWDSocket& connection);
    bool Connect(const char* address, std::uint16_t port);
    // A connect that gives up after timeoutMs; the socket stays blocking.
    bool ConnectWithin(const char* address, std::uint16_t port, int timeoutMs);
    // One send; the count sent, or -1.
    int Send(const void* bytes, int count);
    // Waits until all bytes are there, the peer closed or an error came:
    // the count received, 0 for a count of 0, -1 on error.
    int Receive(void* buffer, int count);
    // What is there now (waiting for at least one byte): the count, 0 when
    // the peer closed, -1 on error.
    int ReceiveSome(void* buffer, int count);
    // One message of two buffers; the bytes sent, or -1.
    int SendMsg(const void* first, size_t firstLength, const void* second, size_t secondLength);
    // Sends everything within timeoutMs, however slowly the peer reads;
    // false on error, when the peer closed, or at the time limit.
    bool SendAll(const void* bytes, size_t count, int timeoutMs);
    // 1 ready, 0 time-out, -1 error only; a time under 1 ms waits without limit.
    int WaitReadable(int timeoutMs);
    int WaitWritable(int timeoutMs);
    bool GetLocalAddress(char* text, size_t size) const;
    bool GetPeerAddress(char* text, size_t size) const;
    std::uint16_t LocalPort() const;
    bool SetNonBlocking(bool on);
    // Small messages leave at once (no coalescing while an earlier one is
    // unacknowledged): request and reply exchanges do not wait on delayed ACKs.
    bool SetNoDelay();
    // The audio-video quality-of-service flow (DSCP AF41, video priority).
    bool AddToQoSFlow();
    // Stops both directions, so a thread blocked in a receive returns.
    void Shutdown();
    void Close();
    int LastError() const { return lastError_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }

private:
    int Wait(short events, int timeoutMs);
    int Result(long result);

    int fd_ = -1;
    int lastError_ = 0;
};
