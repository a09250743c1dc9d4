#pragma once
// Compression of link batches beside the server thread. At compression level 9 a busy hub spends most
// of its time in deflate; a few worker threads take the batches instead (a second one starts only while
// the first is busy), and the server thread sends them in their order once they are packed. The same
// workers inflate the long batches a link receives: a server searching the network spends a good part
// of its time inflating the results that come back. A finished batch wakes the server thread
// (WakeServerThread), so the main loop does not sleep on it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One batch on its way: the server thread fills Plain, Level and Tick and then touches only Done until
// it reads true; the worker writes Packed or Failed before it sets Done, and empties Plain once Packed
// is short enough to leave as one frame. A received batch (Inflate) goes the other way: the server
// thread fills Packed, and the worker writes Plain, or Failed when the batch is damaged or would inflate
// past MaxInflated.
struct TPackJob {
  std::string Plain; // the frames of the batch, headers included
  int32_t Level = 0;
  uint32_t Tick = 0;  // when it was handed over
  bool Alone = false; // a frame too long for a batch: it leaves as it is, never compressed
  bool Inflate = false;
  std::string Packed;
  bool Failed = false;
  std::atomic<bool> Done{false};
  int64_t Held = 0; // the bytes the link counts the job at toward its output bound (server thread only)
};

// Whether batches can be packed by the worker now: the readiness set is open (so a finished batch
// ends the main loop's wait) and a worker runs or can start.
bool PackerAvailable();
// Hands Job to the workers (Alone jobs are done at once). Call only when PackerAvailable().
void SubmitPack(const std::shared_ptr<TPackJob> &Job);
// Hands several jobs over at once, in their order (one lock and at most one wake-up per idle worker),
// and empties Jobs. Call only when PackerAvailable().
void SubmitPacks(std::vector<std::shared_ptr<TPackJob>> &Jobs);
// Waits until Job is done (for the paths that must send everything now).
void AwaitPack(const TPackJob &Job);
// Lets the next finished batch wake the server thread again; called before the links are served.
void DrainPackSignal();
