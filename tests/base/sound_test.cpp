#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "base/sound.h"
#include "support/recordingsound.h"
#include "support/tempdir.h"

namespace {

bool WaitSilent(int TimeoutMs = 10000) {
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (SoundPlaying()) {
    if (std::chrono::steady_clock::now() > End)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Pattern(size_t Size) {
  std::string S(Size, '\0');
  for (size_t I = 0; I < Size; I++)
    S[I] = static_cast<char>(I * 7 + I / 256);
  return S;
}

double CpuSeconds() {
  timespec T{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) / 1e9;
}

} // namespace

// Only a whole canonical header followed by at least one sample, PCM with 8 or 16 bits, 1 or 2
// channels and a rate above 0, is played.
TEST(Sound, WaveHeaderDecidesWhatIsPlayed) {
  TempDir Dir;
  const std::string Good = WaveFile(1, 8000, 8, "x");
  std::string NotRiff = Good, NotWave = Good;
  NotRiff[0] = 'X';
  NotWave[8] = 'X';
  struct Case {
    const char *Name;
    std::string Bytes;
    bool Valid;
  } Cases[] = {
      {"44 bytes, header only", WaveFile(1, 8000, 8, ""), false},
      {"45 bytes", Good, true},
      {"not RIFF", NotRiff, false},
      {"not WAVE", NotWave, false},
      {"not PCM", WaveFile(1, 8000, 16, "xx", 3), false},
      {"24-bit", WaveFile(1, 8000, 24, "xxx"), false},
      {"three channels", WaveFile(3, 8000, 8, "xxx"), false},
      {"rate 0", WaveFile(1, 0, 8, "x"), false},
      {"16-bit stereo", WaveFile(2, 22050, 16, "xxxx"), true},
  };
  for (const Case &C : Cases) {
    Dir.Write("a.wav", C.Bytes);
    TWaveIn In;
    In.FileName = Dir.File("a.wav");
    EXPECT_EQ(In.Valid(), C.Valid) << C.Name;
  }
  TWaveIn Missing;
  Missing.FileName = Dir.File("missing.wav");
  EXPECT_FALSE(Missing.Valid());
}

// The device is set from the header and gets the samples byte for byte over several steps; a file that
// holds less than its header promises ends at the file's end; a refused file never opens the device.
TEST(Sound, SamplesReachTheDeviceUnchanged) {
  TempDir Dir;
  auto Record = RecordSounds();
  const std::string Samples = Pattern(40000);
  Dir.Write("stereo.wav", WaveFile(2, 22050, 16, Samples));
  PlaySoundFile(Dir.File("stereo.wav"));
  ASSERT_TRUE(Record->WaitClosed(1));
  ASSERT_TRUE(WaitSilent());
  {
    std::lock_guard<std::mutex> Guard(Record->Lock);
    ASSERT_EQ(Record->Opened.size(), 1u);
    EXPECT_EQ(Record->Opened[0].Bits, 16);
    EXPECT_EQ(Record->Opened[0].Channels, 2);
    EXPECT_EQ(Record->Opened[0].Rate, 22050);
    EXPECT_EQ(std::string(Record->Samples.begin(), Record->Samples.end()), Samples);
    Record->Samples.clear();
  }
  // The header claims 1000 bytes of samples, the file holds 100.
  std::string Short = WaveFile(1, 8000, 8, Pattern(1000)).substr(0, 44 + 100);
  Dir.Write("short.wav", Short);
  PlaySoundFile(Dir.File("short.wav"));
  ASSERT_TRUE(Record->WaitClosed(2));
  ASSERT_TRUE(WaitSilent());
  Dir.Write("bad.wav", WaveFile(1, 8000, 24, "xxx"));
  PlaySoundFile(Dir.File("bad.wav"));
  PlaySoundFile(Dir.File("missing.wav"));
  ASSERT_TRUE(WaitSilent());
  std::lock_guard<std::mutex> Guard(Record->Lock);
  EXPECT_EQ(std::string(Record->Samples.begin(), Record->Samples.end()), Pattern(1000).substr(0, 100));
  EXPECT_EQ(Record->Opened.size(), 2u);
  EXPECT_EQ(Record->Opened[1].Bits, 8);
}

// Two threads start a sound at the same moment: one plays, the other is dropped; once it has ended the
// next start plays again.
TEST(Sound, OneSoundAtATime) {
  TempDir Dir;
  auto Record = RecordSounds();
  Record->Hold = true;
  Dir.Write("a.wav", WaveFile(1, 8000, 8, Pattern(100)));
  Dir.Write("b.wav", WaveFile(2, 11025, 16, Pattern(100)));
  std::thread A([&] { PlaySoundFile(Dir.File("a.wav")); });
  std::thread B([&] { PlaySoundFile(Dir.File("b.wav")); });
  A.join();
  B.join();
  ASSERT_TRUE(Record->WaitWriting());
  PlaySoundFile(Dir.File("b.wav")); // still playing: dropped
  Record->Release();
  ASSERT_TRUE(Record->WaitClosed(1));
  ASSERT_TRUE(WaitSilent());
  {
    std::lock_guard<std::mutex> Guard(Record->Lock);
    ASSERT_EQ(Record->Opened.size(), 1u);
    EXPECT_EQ(Record->Samples.size(), 100u);
  }
  PlaySoundFile(Dir.File("b.wav"));
  ASSERT_TRUE(Record->WaitClosed(2));
  std::lock_guard<std::mutex> Guard(Record->Lock);
  EXPECT_EQ(Record->Opened.size(), 2u);
}

// Without a device (the silent one, and whatever this machine offers) a sound still ends by itself, and
// the next one can start.
TEST(Sound, WithoutADeviceSoundsAreSilentAndEnd) {
  TempDir Dir;
  Dir.Write("a.wav", WaveFile(1, 8000, 8, Pattern(50000)));
  for (int Round = 0; Round < 2; Round++) {
    AudioOut1().SetDevice(Round == 0 ? MakeNullSoundDevice() : MakeDefaultSoundDevice());
    PlaySoundFile(Dir.File("a.wav"));
    ASSERT_TRUE(WaitSilent()) << Round;
    PlaySoundFile(Dir.File("a.wav"));
    ASSERT_TRUE(WaitSilent()) << Round;
  }
}

// Between sounds the playback thread sleeps: half a second of idling costs next to no CPU time, and a
// start after it plays at once.
TEST(Sound, IdlePlayerUsesNoCpu) {
  TempDir Dir;
  auto Record = RecordSounds();
  Dir.Write("a.wav", WaveFile(1, 8000, 8, Pattern(10)));
  PlaySoundFile(Dir.File("a.wav"));
  ASSERT_TRUE(Record->WaitClosed(1));
  const double Before = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(CpuSeconds() - Before, 0.1);
  PlaySoundFile(Dir.File("a.wav"));
  EXPECT_TRUE(Record->WaitClosed(2));
}

// A volume below 255 scales every sample: 8-bit ones as unsigned bytes, 16-bit ones as signed words.
TEST(Sound, VolumeScalesSamples) {
  TempDir Dir;
  auto Record = RecordSounds();
  TWaveIn In;
  TAudioOut Out(std::make_unique<RecordingSoundDevice>(Record));
  Out.Volume = 51; // one fifth
  Out.Input = &In;
  Dir.Write("8.wav", WaveFile(1, 8000, 8, std::string("\x00\x0A\xFF", 3)));
  Dir.Write("16.wav", WaveFile(1, 8000, 16, std::string("\x0A\x00\xF6\xFF", 4))); // 10, -10
  In.FileName = Dir.File("8.wav");
  Out.Run();
  ASSERT_TRUE(Record->WaitClosed(1));
  while (Out.Busy())
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  In.FileName = Dir.File("16.wav");
  Out.Run();
  ASSERT_TRUE(Record->WaitClosed(2));
  std::lock_guard<std::mutex> Guard(Record->Lock);
  EXPECT_EQ(std::string(Record->Samples.begin(), Record->Samples.end()),
            std::string("\x00\x02\x33\x02\x00\xFE\xFF", 7));
}
