/*
 * Plays one WAVE file at a time by pumping blocks from an input to a device on a dedicated thread.
 * Run prepares both ends under Lock and sets Active; ThreadBody then repeats GetData, scaling and
 * Write until the input returns 0, and Finish closes both ends and clears BusyFlag. BusyFlag
 * guards the whole span: while it is set, Run returns at once and SetDevice waits, so the thread
 * can use the input and the device without the lock. PlaySoundFile ties this to one pair of
 * objects that is built on first use.
 */
#include "base/sound.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// A multiple of 4, the largest frame accepted here (16 bits, 2 channels), so a full block never
// splits a frame. It also sets how often Stop is noticed: at 44100 Hz, 16 bits and 2 channels a
// block lasts about 93 ms.
constexpr size_t StepBytes = 16384;
constexpr int64_t HeaderSize = 44;

bool OpensForReading(const std::string &Name) {
  // O_NONBLOCK keeps the probe from waiting for a device that another program holds.
  const int Fd = open(Name.c_str(), O_RDONLY | O_NONBLOCK);
  if (Fd < 0)
    return false;
  close(Fd);
  return true;
}

class TNullDevice final : public TSoundDevice {
public:
  // Returning false keeps DeviceOpen false, so ThreadBody skips Write and simply reads the file to
  // its end.
  bool Open(const TSoundFormat &) override { return false; }
  void Write(const uint8_t *, size_t) override {}
  void Close() override {}
};

class TOssDevice final : public TSoundDevice {
public:
  explicit TOssDevice(std::string Name) : Name(std::move(Name)) {}
  ~TOssDevice() override { Close(); }
  bool Open(const TSoundFormat &Format) override {
    Fd = open(Name.c_str(), O_WRONLY);
    if (Fd < 0)
      return false;
    // OSS expects the sample format, then the channels, then the rate, all before the first write.
    // Each call may store the value the driver really chose in Value, hence the new assignment
    // before each one.
    int Value = Format.Bits == 8 ? AFMT_U8 : AFMT_S16_LE;
    ioctl(Fd, SNDCTL_DSP_SETFMT, &Value);
    Value = Format.Channels;
    ioctl(Fd, SNDCTL_DSP_CHANNELS, &Value);
    Value = Format.Rate;
    ioctl(Fd, SNDCTL_DSP_SPEED, &Value);
    return true;
  }
  void Write(const uint8_t *Data, size_t Size) override {
    // The device may take only part of a block, so the rest is offered again. An error drops the
    // remainder of this block, and the next block tries anew.
    while (Fd >= 0 && Size > 0) {
      const ssize_t Done = write(Fd, Data, Size);
      if (Done <= 0)
        return;
      Data += Done;
      Size -= static_cast<size_t>(Done);
    }
  }
  void Close() override {
    if (Fd >= 0)
      close(Fd);
    // Makes a second Close harmless: Finish closes the device, and the destructor calls Close
    // again.
    Fd = -1;
  }

private:
  std::string Name;
  int Fd = -1;
};

// Stands in for ALSA's own error handler, which prints to stderr; a machine without a sound card
// would otherwise get messages there.
void QuietAlsa(const char *, int, const char *, int, const char *, ...) {}

class TAlsaDevice final : public TSoundDevice {
public:
  ~TAlsaDevice() override { Close(); }
  bool Open(const TSoundFormat &Format) override {
    if (snd_pcm_open(&Pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
      // Close and Write take a null Pcm to mean "not open", so a failed open must leave it null.
      Pcm = nullptr;
      return false;
    }
    // Bytes for one sample of every channel: 16 bits and 2 channels give 16 / 8 * 2 = 4.
    FrameBytes = static_cast<size_t>(Format.Bits / 8 * Format.Channels);
    // The last two arguments allow ALSA to resample when the hardware lacks the rate, and ask for
    // a latency of 500000 microseconds, half a second.
    if (snd_pcm_set_params(Pcm, Format.Bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                           SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(Format.Channels),
                           static_cast<unsigned>(Format.Rate), 1, 500000) < 0) {
      Close();
      return false;
    }
    return true;
  }
  void Write(const uint8_t *Data, size_t Size) override {
    // ALSA counts in frames, not bytes: 16384 bytes at 4 bytes a frame are 4096 frames. An
    // incomplete frame at the end of the data is dropped.
    snd_pcm_uframes_t Frames = Size / FrameBytes;
    while (Pcm && Frames > 0) {
      snd_pcm_sframes_t Done = snd_pcm_writei(Pcm, Data, Frames);
      // Recovery handles an underrun or a suspend and returns 0, after which the loop writes the
      // same frames again. Any other error ends this block.
      if (Done < 0 && snd_pcm_recover(Pcm, static_cast<int>(Done), 1) < 0)
        return;
      if (Done <= 0)
        continue;
      Data += static_cast<size_t>(Done) * FrameBytes;
      Frames -= static_cast<snd_pcm_uframes_t>(Done);
    }
  }
  void Close() override {
    if (!Pcm)
      return;
    // Waits until the queued samples have been heard; closing at once would cut off the end of the
    // sound.
    snd_pcm_drain(Pcm);
    snd_pcm_close(Pcm);
    Pcm = nullptr;
  }

private:
  snd_pcm_t *Pcm = nullptr;
  size_t FrameBytes = 1;
};

bool AlsaDefaultOpens() {
  // Must come before the open below, whose failure is what would be reported. The handler stays in
  // place for the whole process.
  snd_lib_error_set_handler(QuietAlsa);
  snd_pcm_t *Pcm = nullptr;
  if (snd_pcm_open(&Pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
    return false;
  snd_pcm_close(Pcm);
  return true;
}

// Puts the bytes together from the highest down, whatever the machine's byte order: 44 AC 00 00
// (hex) gives AC44, which is 44100. Bytes may be at most 4.
uint32_t LittleEndian(const uint8_t *P, int Bytes) {
  uint32_t Value = 0;
  for (int I = Bytes - 1; I >= 0; I--)
    Value = Value << 8 | P[I];
  return Value;
}

void ScaleSamples(uint8_t *Data, size_t Size, int32_t Bits, int32_t Volume) {
  const double Factor = Volume / 255.0;
  if (Bits == 8) {
    for (size_t I = 0; I < Size; I++)
      Data[I] = static_cast<uint8_t>(std::lround(Data[I] * Factor));
    return;
  }
  for (size_t I = 0; I + 1 < Size; I += 2) {
    // The cast to int16_t brings the sign back: the bytes 18 FC (hex) are -1000. At Volume 51 the
    // factor is 0.2, and the result -200 is stored as 38 FF.
    const auto Sample = static_cast<int16_t>(Data[I] | Data[I + 1] << 8);
    const auto Scaled = static_cast<uint16_t>(static_cast<int16_t>(std::lround(Sample * Factor)));
    Data[I] = static_cast<uint8_t>(Scaled);
    Data[I + 1] = static_cast<uint8_t>(Scaled >> 8);
  }
}

} // namespace

std::vector<std::string> EnumerateDspDevices() {
  std::vector<std::string> Devices;
  if (OpensForReading("/dev/dsp0"))
    Devices.push_back("/dev/dsp0");
  else if (OpensForReading("/dev/dsp"))
    Devices.push_back("/dev/dsp");
  else
    return Devices;
  // Stopping at the first gap keeps list index and device number in step: index 2, when present,
  // is "/dev/dsp2".
  for (int I = 1; I <= 14; I++) {
    const std::string Name = "/dev/dsp" + std::to_string(I);
    if (!OpensForReading(Name))
      break;
    Devices.push_back(Name);
  }
  return Devices;
}

std::unique_ptr<TSoundDevice> MakeDefaultSoundDevice(int32_t BaseChannel) {
  const std::vector<std::string> Devices = EnumerateDspDevices();
  // A negative BaseChannel, or one past the list, skips OSS and goes on to ALSA.
  if (BaseChannel >= 0 && static_cast<size_t>(BaseChannel) < Devices.size())
    return std::make_unique<TOssDevice>(Devices[static_cast<size_t>(BaseChannel)]);
  if (AlsaDefaultOpens())
    return std::make_unique<TAlsaDevice>();
  return MakeNullSoundDevice();
}

std::unique_ptr<TSoundDevice> MakeNullSoundDevice() { return std::make_unique<TNullDevice>(); }

// ---- TWaveIn ----

TWaveIn::~TWaveIn() { Flush(); }

bool TWaveIn::ReadHeader(TSoundFormat &Format, int64_t &DataSize) {
  FILE *F = std::fopen(FileName.c_str(), "rb");
  if (!F)
    return false;
  // One byte more than the header, so that a single read also shows whether any samples follow.
  uint8_t H[HeaderSize + 1];
  const size_t Got = std::fread(H, 1, sizeof(H), F);
  std::fclose(F);
  // The header alone is no sound: at least one byte of samples must follow it.
  if (Got < sizeof(H) || std::memcmp(H, "RIFF", 4) != 0 || std::memcmp(H + 8, "WAVE", 4) != 0 ||
      LittleEndian(H + 20, 2) != 1)
    return false;
  // Offsets of the canonical header: format tag at 20 (1 is PCM), channels at 22, rate at 24, bits
  // at 34 and data size at 40. Chunks are not searched for, so a file with another chunk before
  // its data is not read correctly.
  Format.Channels = static_cast<int32_t>(LittleEndian(H + 22, 2));
  Format.Rate = static_cast<int32_t>(LittleEndian(H + 24, 4));
  Format.Bits = static_cast<int32_t>(LittleEndian(H + 34, 2));
  DataSize = LittleEndian(H + 40, 4);
  return (Format.Bits == 8 || Format.Bits == 16) && (Format.Channels == 1 || Format.Channels == 2) &&
         Format.Rate > 0;
}

bool TWaveIn::Valid() {
  TSoundFormat Format;
  int64_t DataSize = 0;
  return ReadHeader(Format, DataSize);
}

TSoundFormat TWaveIn::Format() {
  TSoundFormat Format;
  int64_t DataSize = 0;
  if (!ReadHeader(Format, DataSize))
    return {};
  return Format;
}

// A file that cannot be played does not throw here: File stays null, GetData returns 0 at once and
// the sound ends normally. Only a second Init without a Flush between them throws.
void TWaveIn::Init() {
  if (Busy)
    throw std::runtime_error("The component is buisy");
  TSoundFormat Format;
  Size = 0;
  Position = 0;
  if (ReadHeader(Format, Size)) {
    File = std::fopen(FileName.c_str(), "rb");
    if (File && std::fseek(File, HeaderSize, SEEK_SET) != 0)
      Flush();
  }
  // Set last because Flush, called above when the seek fails, clears it.
  Busy = true;
}

void TWaveIn::Flush() {
  if (File)
    std::fclose(File);
  File = nullptr;
  Busy = false;
}

size_t TWaveIn::GetData(uint8_t *Buffer, size_t Want) {
  if (!File || Position >= Size)
    return 0;
  const auto Left = static_cast<size_t>(Size - Position);
  // A header that promises more than the file holds ends at the file's end.
  const size_t Got = std::fread(Buffer, 1, Want < Left ? Want : Left, File);
  // Counts the bytes really read, so Position stays true when the file is shorter than its header
  // says.
  Position += static_cast<int64_t>(Got);
  return Got;
}

// ---- TAudioOut ----

TAudioOut::TAudioOut(std::unique_ptr<TSoundDevice> Dev) : Device(std::move(Dev)) {
  Thread = std::thread([this] { ThreadBody(); });
}

// The thread notices Stop after its current block, and finishes a playing sound before it ends.
// Input must therefore live until the join returns.
TAudioOut::~TAudioOut() {
  {
    std::lock_guard<std::mutex> Guard(Lock);
    Stop = true;
  }
  Wake.notify_all();
  Thread.join();
}

bool TAudioOut::Busy() {
  std::lock_guard<std::mutex> Guard(Lock);
  return BusyFlag;
}

void TAudioOut::SetDevice(std::unique_ptr<TSoundDevice> Dev) {
  std::unique_lock<std::mutex> Guard(Lock);
  // BusyFlag falls only in Finish, or in Run when a start fails, so the thread cannot be inside
  // Device->Write when the device is replaced.
  Idle.wait(Guard, [this] { return !BusyFlag; });
  Device = std::move(Dev);
}

void TAudioOut::Run() {
  {
    std::lock_guard<std::mutex> Guard(Lock);
    if (BusyFlag)
      return;
    if (!Input)
      throw std::runtime_error("Input is not assigned");
    BusyFlag = true;
    // Init can throw when the input is already in use. Without the reset BusyFlag would stay set,
    // each later Run would be dropped and SetDevice would wait forever.
    try {
      Prepare();
    } catch (...) {
      BusyFlag = false;
      throw;
    }
    // Set only after Prepare has succeeded, since it is what lets the thread start reading.
    Active = true;
  }
  Wake.notify_all();
}

void TAudioOut::Prepare() {
  Input->Init();
  Playing = Input->Format();
  // Format returns Bits 0 for a file that cannot be played, so the device is not opened for it.
  DeviceOpen = Playing.Bits > 0 && Device && Device->Open(Playing);
}

// Runs on the playback thread with Lock held, and so does OnDone. A callback must not call Run,
// Busy or SetDevice on this object, because they take the same non-recursive mutex.
void TAudioOut::Finish() {
  Active = false;
  if (DeviceOpen)
    Device->Close();
  DeviceOpen = false;
  Input->Flush();
  BusyFlag = false;
  if (OnDone)
    OnDone();
  Idle.notify_all();
}

void TAudioOut::ThreadBody() {
  std::vector<uint8_t> Buffer(StepBytes);
  std::unique_lock<std::mutex> Guard(Lock);
  for (;;) {
    // During a sound Active stays true, so this returns at once and serves only as the check of
    // Stop between blocks.
    Wake.wait(Guard, [this] { return Active || Stop; });
    if (Stop) {
      // An idle output may have no Input at all, and Finish uses it, so Finish runs only when a
      // sound is under way.
      if (BusyFlag)
        Finish();
      return;
    }
    // One step: the samples are read and written without the lock, so a start from another thread
    // is refused at once instead of waiting for the device.
    TACSInput *In = Input;
    const bool Open = DeviceOpen;
    const int32_t Bits = Playing.Bits;
    Guard.unlock();
    const size_t Got = In->GetData(Buffer.data(), Buffer.size());
    if (Got > 0 && Open) {
      if (Volume != 255)
        ScaleSamples(Buffer.data(), Got, Bits, Volume);
      Device->Write(Buffer.data(), Got);
    }
    Guard.lock();
    if (Got == 0)
      Finish();
  }
}

// ---- the process-wide pair ----

namespace {

// The order of members matters: AudioOut1 is destroyed first and joins its thread while WaveIn1,
// which that thread reads, still exists.
struct TSoundPair {
  std::mutex StartLock; // one start at a time: the file name and the start go together
  TWaveIn WaveIn1;
  TAudioOut AudioOut1{MakeDefaultSoundDevice()};
};

TSoundPair &Pair() {
  // Built once even when several threads arrive together; the device is chosen at that moment and
  // not looked for again.
  static TSoundPair P;
  return P;
}

} // namespace

TAudioOut &AudioOut1() { return Pair().AudioOut1; }

bool SoundPlaying() { return Pair().AudioOut1.Busy(); }

void PlaySoundFile(const std::string &Path) {
  TSoundPair &P = Pair();
  std::lock_guard<std::mutex> Guard(P.StartLock);
  // Must come before the file name is changed, since the input may be reading the current file.
  // StartLock keeps another caller of this function from starting between the check and Run.
  if (P.AudioOut1.Busy())
    return;
  P.WaveIn1.FileName = Path;
  P.AudioOut1.Input = &P.WaveIn1;
  try {
    P.AudioOut1.Run();
  } catch (const std::exception &) {
    // A sound that cannot start is simply not heard.
  }
}
