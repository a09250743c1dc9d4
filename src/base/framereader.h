#pragma once
// The frame reader that client connections and server links share. A frame is a 4-byte header, a
// 16-bit data length (the header not counted) and a 16-bit message number in the connection's byte
// order, then the data. A frame is handed on only when it is whole; one over the connection's length
// limit stops the reading, and the caller drops the connection, naming the check. Where the bytes come
// from (the connection's own buffer or a scratch buffer) and what a frame means are the caller's.

#include <cstdint>

// The largest data length a client may send.
constexpr int32_t MaxFrameData = 8188;

// A 16-bit header field at P.
inline uint16_t FrameWord(const char *P, bool BigEndian) {
  auto *B = reinterpret_cast<const unsigned char *>(P);
  return BigEndian ? static_cast<uint16_t>(B[0] << 8 | B[1]) : static_cast<uint16_t>(B[0] | B[1] << 8);
}

// Whether the Have bytes at P begin with a whole frame.
inline bool WholeFrame(const char *P, int32_t Have, bool BigEndian) {
  return Have >= 4 && Have >= 4 + FrameWord(P, BigEndian);
}

// The capacity a receive buffer grows to for a frame of Len data bytes: the frame, in steps of 128.
inline int32_t FrameCapacity(int32_t Len) { return (Len + 4 + 127) / 128 * 128; }

// Why a cut of frames stopped.
enum class TCutStop : uint8_t {
  Short,   // what is left is not a whole frame (or nothing)
  TooLong, // the next frame's data length passes the limit
  Handler, // the handler stopped it
};

struct TFrameCut {
  TCutStop Stop = TCutStop::Short;
  int32_t Frames = 0; // frames handed on
  int32_t Next = -1;  // data length of the frame the cut stopped at; -1 when no header was left
};

// Hands the whole frames of Buf from Start to Have, in order, to Handle(Id, Data, Len), which returns
// False to stop. Start moves past each frame before its handler runs, so a handler that stops leaves it
// at the next frame. Runs in one loop; nothing is copied or allocated.
template <class THandler>
TFrameCut CutFrames(const char *Buf, int32_t Have, int32_t &Start, bool BigEndian, int32_t MaxData,
                    THandler &&Handle) {
  TFrameCut Cut;
  while (Have - Start >= 4) {
    const char *Frame = Buf + Start;
    const int32_t Len = FrameWord(Frame, BigEndian);
    if (Len > MaxData || Have - Start < Len + 4) {
      Cut.Stop = Len > MaxData ? TCutStop::TooLong : TCutStop::Short;
      Cut.Next = Len;
      return Cut;
    }
    Start += Len + 4;
    Cut.Frames++;
    if (!Handle(FrameWord(Frame + 2, BigEndian), Frame + 4, Len)) {
      Cut.Stop = TCutStop::Handler;
      return Cut;
    }
  }
  return Cut;
}

// Reads at most Want bytes of Sock into To and adds what came to the minute's and the bandwidth
// window's received bytes. As SockRecv: the bytes read, 0 with Error 107 for a peer that closed, -1.
int RecvFrameBytes(int32_t Sock, char *To, int32_t Want, int32_t &Error);
