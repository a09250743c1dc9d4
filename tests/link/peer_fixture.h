#pragma once
// A real server in the test process and a scripted peer that speaks the link protocol to it byte for
// byte over loopback: the login of a connecting server, then link frames (batches unpacked on
// reading). A moderator client watches the server's notices.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/classes2.h"
#include "base/md5.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "link/linkio.h"
#include "link/linklogin.h"
#include "loop/localusers.h"
#include "protocol/servercmds.h"
#include "state/users.h"
#include "support/napclient.h"
#include "support/testserver.h"
#include "transport/linkwire.h"
#include "transport/servers.h"

// A listening socket on 127.0.0.1:Port for a peer this server is to connect to; -1 on failure.
inline int ListenOn(uint16_t Port) {
  const int Listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Addr.sin_port = htons(Port);
  const int One = 1;
  setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  if (Listener < 0 || bind(Listener, reinterpret_cast<sockaddr *>(&Addr), sizeof Addr) != 0 || listen(Listener, 4) != 0) {
    if (Listener >= 0)
      close(Listener);
    return -1;
  }
  return Listener;
}

class LinkPeerTest : public testing::Test {
protected:
  static constexpr uint32_t T0 = 1000000;
  static constexpr int32_t OwnHandle = 500;
  static constexpr int32_t PeerHandle = 700;

  TestServer Server;
  NapClient Mod;
  std::string Console;

  void Start(const std::function<void()> &Configure = {}) {
    Server.SetTick(T0);
    Server.Start([&] {
      Server_SocketsInterface = "127.0.0.1";
      OwnServerName = "hub.test";
      ServerHandle = OwnHandle;
      Server_Alias = "Hub";
      Server_SearchLagNoForwardRequests = false;
      Server_SearchLagNoForwardResults = false;
      if (Configure)
        Configure();
    });
    Console = Server.Locked([] { return ConsoleUser->GetNick(); });
    Mod = Server.LoggedIn("moddy");
    Server.Locked([] { db_online->FindUser("moddy")->Level = 3; });
  }

  // A server record as the list file would give it; under the state mutex.
  static TServer *AddRecord(const std::string &Name, uint8_t Authentication, int32_t Compression,
                            const std::string &RemotePassword = DefaultLinkPassword) {
    auto *S = new TServer();
    S->Name = Name;
    S->Authentication = Authentication;
    S->Compression = Compression;
    S->RemotePassword = RemotePassword;
    db_servers->Add(S);
    return S;
  }

  // A record of a server this one connects to, listening on Port of 127.0.0.1; under the state mutex.
  static TServer *AddOutgoing(const std::string &Name, uint16_t Port) {
    TServer *S = AddRecord(Name, 1, 0);
    S->Port = Port;
    S->ForcedIP = "127.0.0.1";
    return S;
  }

  // Asks the server to connect to Name (10100) and takes its connection from Listener, which closes.
  NapClient AcceptOutgoing(const std::string &Name, int Listener) {
    Server.PostConsoleCommand(10100, Name);
    const int Sock = accept(Listener, nullptr, nullptr);
    close(Listener);
    EXPECT_GE(Sock, 0) << "the server did not connect";
    return Sock >= 0 ? NapClient::Adopt(Sock, true) : NapClient();
  }

  static std::string LoginText(const std::string &Name, int32_t Handle, const std::string &Nicks = "fakecons",
                               const std::string &Handles = "700", const std::string &Protocol = "20") {
    return Name + " 8888 \"Fake 1.0\" " + Protocol + " " + std::to_string(Handle) + " fakecons \"\" \"" + Nicks +
           "\" \"" + Handles + "\"";
  }

  // A peer connected from 127.0.0.1 that has sent 920 and the login.
  NapClient SendLogin(const std::string &Text) {
    NapClient Peer;
    Peer.SetBigEndian(true);
    EXPECT_TRUE(Peer.Connect(Server.Port(), "127.0.0.1"));
    EXPECT_TRUE(Peer.Send(920, "00"));
    EXPECT_TRUE(Peer.Send(8000, Text));
    return Peer;
  }

  // A peer from address From logging in as Name with Handle and answering the challenge with
  // Password: "linked", the text of the refusal, or what went wrong.
  std::string PasswordLink(const std::string &From, const std::string &Name, int32_t Handle,
                           const std::string &Password) {
    NapClient Peer;
    Peer.SetBigEndian(true);
    EXPECT_TRUE(Peer.Connect(Server.Port(), From));
    EXPECT_TRUE(Peer.Send(920, "00"));
    EXPECT_TRUE(Peer.Send(8000, LoginText(Name, Handle, Name + "cons", std::to_string(Handle))));
    const std::optional<std::string> Challenge = Expect(Peer, 8005);
    if (!Challenge)
      return "no challenge";
    EXPECT_TRUE(Peer.Send(8006, StrMD5(*Challenge + Password)));
    while (std::optional<NapFrame> F = Peer.Next(3000))
      if (F->Id == 0 || F->Id == 8001)
        return F->Id == 0 ? F->Text : std::string("linked");
    return "no answer";
  }

  // A peer logged in by host name as "127.0.0.1" with handle 700, its record without compression.
  NapClient LinkedPeer() {
    Server.Locked([] { AddRecord("127.0.0.1", 0, 0); });
    NapClient Peer = SendLogin(LoginText("127.0.0.1", PeerHandle));
    EXPECT_TRUE(Expect(Peer, 8001)) << "the peer did not log in";
    EXPECT_TRUE(Server.WaitUntil([] { return !LinkPending; }));
    return Peer;
  }

  // The frames of the next link frame within 100 ms, a batch unpacked; none when nothing came.
  static std::vector<NapFrame> NextFrames(NapClient &Peer) {
    std::optional<NapFrame> F = Peer.Next(100);
    if (!F)
      return {};
    if (F->Id != 8016)
      return {*F};
    std::string Plain;
    EXPECT_TRUE(InflateBuf(F->Text, MaxInflated, Plain));
    return Unpack(Plain);
  }

  // The next link frames up to and including the first numbered Id, batches unpacked; nothing when it
  // does not come.
  static std::optional<std::string> Expect(NapClient &Peer, int32_t Id, int TimeoutMs = 5000,
                                           std::vector<NapFrame> *Seen = nullptr) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < Deadline) {
      for (const NapFrame &G : NextFrames(Peer)) {
        if (Seen)
          Seen->push_back(G);
        if (G.Id == Id)
          return G.Text;
      }
    }
    return std::nullopt;
  }

  // The next flood (8003) whose text starts with Prefix; other frames are passed over.
  static std::optional<std::string> ExpectFlood(NapClient &Peer, const std::string &Prefix, int TimeoutMs = 5000) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < Deadline) {
      std::optional<std::string> F = Expect(Peer, 8003, 200);
      if (F && F->rfind(Prefix, 0) == 0)
        return F;
    }
    return std::nullopt;
  }

  // A frame Id with exactly Text reaches the client; other frames are passed over.
  static bool Hears(NapClient &C, uint16_t Id, const std::string &Text, int TimeoutMs = 5000) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < Deadline)
      if (std::optional<NapFrame> F = C.Next(100); F && F->Id == Id && F->Text == Text)
        return true;
    return false;
  }

  static std::vector<NapFrame> Unpack(const std::string &Bytes) {
    std::vector<NapFrame> Out;
    size_t Pos = 0;
    while (Bytes.size() - Pos >= 4) {
      const size_t Len = (static_cast<uint8_t>(Bytes[Pos]) << 8) | static_cast<uint8_t>(Bytes[Pos + 1]);
      const uint16_t Id = static_cast<uint16_t>((static_cast<uint8_t>(Bytes[Pos + 2]) << 8) |
                                                static_cast<uint8_t>(Bytes[Pos + 3]));
      Out.push_back({Id, Bytes.substr(Pos + 4, Len)});
      Pos += 4 + Len;
    }
    return Out;
  }

  // What Client, Nick's, got before a fence the peer sends: a 217 delivered to Nick over the link
  // (8100), so after everything the peer sent before it, and as a result line behind whatever his
  // output queues held. As ShowFrames shows them; a line of its own when the fence did not come.
  static std::string BeforeLinkFence(NapClient &Peer, NapClient &Client, const std::string &Nick) {
    if (!Peer.Send(8100, "217 " + Nick))
      return "the peer could not send the fence\n";
    std::vector<NapFrame> Frames = Client.FramesUntil(217);
    if (Frames.empty() || Frames.back().Id != 217)
      return ShowFrames(Frames) + "no fence\n";
    Frames.pop_back();
    return ShowFrames(Frames);
  }

  // Of the link frames Peer got before a fence of its own, batches unpacked, those numbered Id whose
  // text starts with Prefix, as ShowFrames shows them; a line of its own when the fence did not come.
  // The fence is a ping of all servers that names Handle, the peer's own, as its origin: this server
  // echoes it straight back over the link, behind whatever the peer's frames before it made it queue
  // there.
  static std::string BeforePeerFence(NapClient &Peer, int32_t Id, const std::string &Prefix = "",
                                     int32_t Handle = PeerHandle) {
    const std::string Fence = std::to_string(Handle) + " fence";
    if (!Peer.Send(10120, Fence))
      return "the peer could not send the fence\n";
    std::vector<NapFrame> Seen;
    bool Echoed = false;
    while (!Echoed)
      if (std::optional<std::string> Echo = Expect(Peer, 10120, 5000, &Seen))
        Echoed = *Echo == Fence;
      else
        break;
    std::vector<NapFrame> Matching;
    for (const NapFrame &F : Seen)
      if (F.Id == Id && F.Text.rfind(Prefix, 0) == 0)
        Matching.push_back(F);
    return ShowFrames(Matching) + (Echoed ? "" : "no fence\n");
  }

  // A 404 notice holding Text reaches the moderator.
  bool ModHears(const std::string &Text, int TimeoutMs = 3000) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < Deadline)
      if (std::optional<NapFrame> F = Mod.Next(100); F && F->Id == 404 && F->Text.find(Text) != std::string::npos)
        return true;
    return false;
  }

  std::string Msg(int32_t Index, const std::string &P1 = "", const std::string &P2 = "") {
    return Server.Locked([&] { return GetMsg5(Index, P1, P2); });
  }

  // A user of the peer's server as its 20-word record (8013).
  static std::string UserRecord(const std::string &Nick, int32_t Handle = PeerHandle, int Level = 1) {
    return Nick + " pwhash \"Remote Client\" " + std::to_string(Level) +
           " 16777343 6699 0 0 0 0 0 0 3 5 " + std::to_string(Handle) + " 0 1700000000 0 0 0";
  }
};
