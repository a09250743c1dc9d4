#pragma once
// Event sounds: uncompressed WAVE files played one at a time on a playback thread of their own, through
// a device layer (an OSS device when one opens, else ALSA's default PCM, else silence). The player is
// process-wide, so the server thread, the window and the headless server all share it.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What a device is asked to play: 8 bits (unsigned) or 16 bits (signed little-endian) per sample.
struct TSoundFormat {
  int32_t Bits = 0;
  int32_t Channels = 0;
  int32_t Rate = 0;
};

// A place samples go. Open false: the sound is silent, but its file is still read to the end.
class TSoundDevice {
public:
  virtual ~TSoundDevice() = default;
  virtual bool Open(const TSoundFormat &Format) = 0;
  virtual void Write(const uint8_t *Data, size_t Size) = 0;
  virtual void Close() = 0;
};

// The OSS device names that open, at most 15: "/dev/dsp0" or "/dev/dsp" first, then "/dev/dsp1" on
// until one does not open.
std::vector<std::string> EnumerateDspDevices();
// The device the program plays on: the OSS device of index BaseChannel, else ALSA's default PCM when it
// opens, else a silent one.
std::unique_ptr<TSoundDevice> MakeDefaultSoundDevice(int32_t BaseChannel = 0);
std::unique_ptr<TSoundDevice> MakeNullSoundDevice();

// A source of samples.
class TACSInput {
public:
  virtual ~TACSInput() = default;
  virtual void Init() = 0;
  virtual void Flush() = 0;
  // Copies up to Size bytes of samples into Buffer; 0 at the end.
  virtual size_t GetData(uint8_t *Buffer, size_t Size) = 0;
  virtual TSoundFormat Format() = 0;
  bool Busy = false;
  int64_t Position = 0;
  int64_t Size = 0;
};

// A file source; FileName may be changed only while it is not busy.
class TACSFileIn : public TACSInput {
public:
  std::string FileName;
  bool Loop = false;
};

// A RIFF WAVE file with the canonical 44-byte header: PCM, 8 or 16 bits, 1 or 2 channels, a rate above 0.
class TWaveIn : public TACSFileIn {
public:
  ~TWaveIn() override;
  void Init() override;
  void Flush() override;
  size_t GetData(uint8_t *Buffer, size_t Size) override;
  TSoundFormat Format() override;
  // Reads the header of FileName; False when the file is not one that can be played.
  bool Valid();

private:
  bool ReadHeader(TSoundFormat &Format, int64_t &DataSize);
  FILE *File = nullptr;
};

// Plays its Input on a playback thread. Run while a sound plays is dropped; the idle thread sleeps
// until the next Run.
class TAudioOut {
public:
  explicit TAudioOut(std::unique_ptr<TSoundDevice> Device);
  ~TAudioOut();
  TAudioOut(const TAudioOut &) = delete;
  TAudioOut &operator=(const TAudioOut &) = delete;

  void Run();
  bool Busy();
  // Replaces the device; waits for a playing sound to end first.
  void SetDevice(std::unique_ptr<TSoundDevice> Device);

  TACSInput *Input = nullptr;
  int32_t Volume = 255; // 0 to 255; 255 leaves the samples as they are
  std::function<void()> OnDone;

private:
  void Prepare();
  bool DoOutput();
  void Finish();
  void ThreadBody(); // the playback thread (TACSThread)

  std::mutex Lock;
  std::condition_variable Wake;
  std::condition_variable Idle;
  std::unique_ptr<TSoundDevice> Device;
  TSoundFormat Playing;
  bool DeviceOpen = false;
  bool BusyFlag = false;
  bool Active = false;
  bool Stop = false;
  std::thread Thread;
};

// Plays a WAVE file by its full path on the process-wide pair; a failure or a sound already playing
// leaves it silent. Safe from any thread.
void PlaySoundFile(const std::string &Path);
// The process-wide output, created on first use with MakeDefaultSoundDevice.
TAudioOut &AudioOut1();
// True while the process-wide output plays.
bool SoundPlaying();
