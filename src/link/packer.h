#pragma once
// Compression of link batches beside the server thread. At compression level 9 a busy hub spends most
// of its time in deflate; a few worker threads take the batches instead (a second one starts only while
// the first is busy), and the server thread sends them in their order once they are packed. A finished
// batch wakes the server thread (WakeServerThread), so the main loop does not sleep on it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// One batch on its way: the server thread fills Plain, Level and Tick and then touches only Done until
// it reads true; the worker writes Packed or Failed before it sets Done.
struct TPackJob {
  std::string Plain; // the frames of the batch, headers included
  int32_t Level = 0;
  uint32_t Tick = 0;  // when it was handed over
  bool Alone = false; // a frame too long for a batch: it leaves as it is, never compressed
  std::string Packed;
  bool Failed = false;
  std::atomic<bool> Done{false};
};

// Whether batches can be packed by the worker now: the readiness set is open (so a finished batch
// ends the main loop's wait) and a worker runs or can start.
bool PackerAvailable();
// Hands Job to the workers (Alone jobs are done at once). Call only when PackerAvailable().
void SubmitPack(const std::shared_ptr<TPackJob> &Job);
// Waits until Job is done (for the paths that must send everything now).
void AwaitPack(const TPackJob &Job);
// Lets the next finished batch wake the server thread again; called before the links are served.
void DrainPackSignal();
