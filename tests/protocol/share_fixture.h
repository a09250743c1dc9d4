#pragma once
// A real server with clients that log in with message 2 and share and search over loopback, and a look
// at the share state of a nick under the state mutex.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/classes2.h"
#include "base/counts.h"
#include "base/vars.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "state/share.h"
#include "state/users.h"
#include "support/napclient.h"
#include "support/testserver.h"

class ShareFixture : public testing::Test {
protected:
  static constexpr uint32_t T0 = 1000000;
  TestServer Server;

  void Start(const std::function<void()> &Configure = {}) {
    Server.SetTick(T0);
    Server.Start([&] {
      Server_CPUDisable = true;
      if (Configure)
        Configure();
    });
  }

  // A client logged in with message 2 from an address of its own; DataPort 0 is a firewalled client.
  NapClient LoggedIn(const std::string &Nick, int DataPort = 6699, int Speed = 3) {
    return Server.LoggedIn(Nick, DataPort, Speed);
  }

  // Waits until the server has handled everything C sent before; returns the frames that came first.
  static std::vector<NapFrame> Sync(NapClient &C, int TimeoutMs = 5000) {
    std::optional<std::vector<NapFrame>> Frames = C.Fence(214, "", 214, TimeoutMs);
    EXPECT_TRUE(Frames) << "no answer to the fence";
    return Frames.value_or(std::vector<NapFrame>{});
  }

  // The text of message 100 for one file.
  static std::string File100(const std::string &Path, int64_t Size = 3000000, int Bitrate = 128,
                             int Freq = 44100, int Duration = 240) {
    return "\"" + Path + "\" 00000000000000000000000000000000 " + std::to_string(Size) + " " +
           std::to_string(Bitrate) + " " + std::to_string(Freq) + " " + std::to_string(Duration);
  }

  // The 404 texts among Frames.
  static std::vector<std::string> Notices(const std::vector<NapFrame> &Frames) {
    std::vector<std::string> Texts;
    for (const NapFrame &F : Frames)
      if (F.Id == 404)
        Texts.push_back(F.Text);
    return Texts;
  }

  TLocalUser *ConnOf(const std::string &Nick) {
    return Server.Locked([&]() -> TLocalUser * {
      const TOnlineUser *U = db_online->FindUser(Nick);
      return U ? U->Local : nullptr;
    });
  }

  // The sharer's and the server's figures.
  struct Figures {
    int64_t LocalFiles;
    TByteTotal LocalBytes;
    int64_t NetworkFiles;
    TByteTotal NetworkBytes;
    int SharedFiles, Shares, Blocked, MP3, Audio, Video, Image, App, CD, Text;
    TByteTotal SharedBytes;
    bool operator==(const Figures &) const = default;
    friend std::ostream &operator<<(std::ostream &Out, const Figures &F) {
      using testing::PrintToString;
      return Out << "files " << F.LocalFiles << "/" << F.NetworkFiles << " bytes " << PrintToString(F.LocalBytes)
                 << "/" << PrintToString(F.NetworkBytes) << " user " << F.SharedFiles << " shares " << F.Shares
                 << " blocked " << F.Blocked << " mp3 " << F.MP3 << " audio " << F.Audio << " video " << F.Video
                 << " image " << F.Image << " app " << F.App << " cd " << F.CD << " text " << F.Text
                 << " sharedbytes " << PrintToString(F.SharedBytes);
    }
  };
  Figures FiguresOf(const std::string &Nick) {
    return Server.Locked([&] {
      const TOnlineUser *U = db_online->FindUser(Nick);
      const TLocalUser *L = U->Local;
      return Figures{LocalFiles,       LocalBytes,     NetworkFiles,
                     NetworkBytes,     U->SharedFiles, L->Shares ? L->Shares->Count : 0,
                     L->SharedBlocked, L->SharedMP3,   L->SharedAudio,
                     L->SharedVideo,   L->SharedImage, L->SharedApp,
                     L->SharedCD,      L->SharedText,  L->SharedBytes};
    });
  }
};
