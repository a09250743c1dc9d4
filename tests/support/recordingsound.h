#pragma once
// A sound device for tests: it keeps what it is given, and can hold a sound half-way until released.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/sound.h"

struct SoundRecord {
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<TSoundFormat> Opened; // one entry per sound the device was opened for
  std::vector<uint8_t> Samples;
  int Closed = 0;
  bool Hold = false; // Write waits while set

  void Release() {
    std::lock_guard<std::mutex> Guard(Lock);
    Hold = false;
    Changed.notify_all();
  }
  // Waits until the device has been closed Count times in all; False at the deadline.
  bool WaitClosed(int Count, int TimeoutMs = 10000) {
    std::unique_lock<std::mutex> Guard(Lock);
    return Changed.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [&] { return Closed >= Count; });
  }
  bool WaitWriting(int TimeoutMs = 10000) {
    std::unique_lock<std::mutex> Guard(Lock);
    return Changed.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [&] { return !Samples.empty(); });
  }
};

class RecordingSoundDevice final : public TSoundDevice {
public:
  explicit RecordingSoundDevice(std::shared_ptr<SoundRecord> R) : R(std::move(R)) {}
  bool Open(const TSoundFormat &Format) override {
    std::lock_guard<std::mutex> Guard(R->Lock);
    R->Opened.push_back(Format);
    return true;
  }
  void Write(const uint8_t *Data, size_t Size) override {
    std::unique_lock<std::mutex> Guard(R->Lock);
    R->Samples.insert(R->Samples.end(), Data, Data + Size);
    R->Changed.notify_all();
    R->Changed.wait(Guard, [&] { return !R->Hold; });
  }
  void Close() override {
    std::lock_guard<std::mutex> Guard(R->Lock);
    R->Closed++;
    R->Changed.notify_all();
  }

private:
  std::shared_ptr<SoundRecord> R;
};

// Plugs a recording device into the process-wide player and returns what it records.
inline std::shared_ptr<SoundRecord> RecordSounds() {
  auto R = std::make_shared<SoundRecord>();
  AudioOut1().SetDevice(std::make_unique<RecordingSoundDevice>(R));
  return R;
}

// A canonical PCM WAVE file: the 44-byte header, then Samples.
inline std::string WaveFile(int Channels, int Rate, int Bits, const std::string &Samples, int Format = 1) {
  auto Le = [](uint32_t V, int Bytes) {
    std::string S;
    for (int I = 0; I < Bytes; I++)
      S += static_cast<char>(V >> (8 * I) & 0xFF);
    return S;
  };
  const uint32_t Size = static_cast<uint32_t>(Samples.size());
  return "RIFF" + Le(36 + Size, 4) + "WAVE" + "fmt " + Le(16, 4) + Le(Format, 2) + Le(Channels, 2) +
         Le(Rate, 4) + Le(Rate * Channels * Bits / 8, 4) + Le(Channels * Bits / 8, 2) + Le(Bits, 2) + "data" +
         Le(Size, 4) + Samples;
}
