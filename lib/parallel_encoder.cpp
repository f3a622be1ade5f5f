// SPDX-License-Identifier: MIT
#include "lib/parallel_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/engine.h"
#include "engine/segment.h"
#include "engine/work_area.h"
#include "lib/encoder.h"
#include "lib/threads.h"

namespace kx9::lib {
namespace {

// A streaming slot keeps the two chunks before its segment: a run set up at
// the segment's first chunk reads them, and so does the calling thread when
// it goes on from a chunk near the start.
constexpr uint32_t kHistoryBytes = 2 * kChunkSize;

// A run's entry into one chunk: how far into the held-back bytes, and the
// stream bits the run had produced before it.
struct ChunkEntry {
  uint32_t entry;
  uint32_t bits;
};

enum class SlotState { kFree, kFilling, kQueued, kRunning, kDone };

// How a run ended.
enum class Outcome {
  kMet,        // its parse met the next run's (ownBits, nextBits)
  kStopped,    // it went one chunk into the next segment without meeting
  kEnded,      // it coded the input's last chunk (endBits)
  kCancelled,  // the true parse passed its segment, or the job was abandoned
};

// One segment's run and its memory.
struct Slot {
  EngineWorkArea* workArea;
  uint8_t* bits;  // the run's stream, from its bit 0
  size_t bitsCapacity;
  uint32_t* marks;      // kChunkMarks: bits before each token start of its first chunk
  ChunkEntry* entries;  // one per chunk of its segment
  uint8_t* input;       // streaming: kHistoryBytes, then the segment's bytes
  ParallelEncoder* owner;
  Sink sink;           // into `bits`
  uint64_t handedOut;  // bytes the engine has written to `sink`

  // Under the encoder's lock.
  SlotState state;
  uint64_t segment;
  uint32_t chunksDone;  // entries[0, chunksDone) are set, and the marks once it is 1
  unsigned watchers;    // threads waiting for its next chunk: Publish wakes them
  bool cancel;
  // The calling thread's alone (it writes `segment` too): the segment went
  // out cancelled, so no run will publish a chunk of it.
  bool noRun;
  uint64_t lastChunk;  // the input's last chunk when known at dispatch, else ~0
  uint32_t lastBytes;

  // The result, read once state is kDone.
  Outcome outcome;
  uint64_t ownBits;    // kMet, kStopped: where the run's stream is left
  uint64_t nextBits;   // kMet: the next run's bit at the meeting
  uint64_t endBits;    // kEnded: the stream's length before padding
  uint64_t stopChunk;  // kStopped: the chunk it would enter, and the entry
  uint32_t stopEntry;
};

enum class Mode {
  kWaitForSize,  // streaming: buffering until the input is large enough or ends
  kSplice,       // the stream goes on with the bits of `segment`'s run
  kTrueRun,      // the calling thread codes on itself, in `segment`'s chunks
  kDone,
};

constexpr uint64_t kUnknown = ~uint64_t{0};

// While the calling thread codes alone, one segment in this many still goes
// to a worker, so that the parallel coding resumes where the input changes.
constexpr uint64_t kProbeEvery = 8;

}  // namespace

struct ParallelEncoder {
  unsigned workers;
  uint32_t segmentBytes;
  uint32_t chunksPerSegment;
  Slot* slots;
  unsigned slotCount;
  Thread* threads;
  unsigned threadCount;
  Sync sync;
  void* memory;

  // Under the lock.
  bool quit;
  unsigned running;
  uint64_t dispatched;  // segments [0, dispatched) are handed to the workers
  uint64_t nextToRun;
  // Set while no run is in flight; read by the workers after taking the lock.
  uint32_t dictionarySize;
  unsigned activeWorkers;
  unsigned activeSlots;
  const uint8_t* src;  // one-shot input; null when streaming

  // The calling thread's.
  bool sizeKnown;
  uint64_t size;
  uint64_t inputBytes;  // streaming: taken so far
  uint64_t released;    // segments [0, released) have given their slots back
  bool parallel;
  // The calling thread's run has passed the end of a segment without
  // meeting a run (runs of one byte, short periods): the workers then code
  // only every kProbeEvery-th segment, as a probe the run may meet, and the
  // rest is left to the calling thread, which runs at one thread's speed
  // without sharing the processor. Meeting a run ends it. No probe goes out
  // while the run fast-forwards through a periodic stretch (it would only
  // take memory bandwidth from it: a stretch of zeros is coded at the speed
  // of copying); the first segment after the stretch gets one.
  bool lonely;
  uint64_t nextProbe;  // while lonely: the first segment that may be a probe
  bool comparedAll;    // the run of the segment it is in had every chunk ready
  Mode mode;
  uint64_t segment;
  uint64_t fromBits;
  uint64_t pending;  // bits of the caller's stream not yet a whole byte
  uint32_t pendingBits;
  bool wantsRoom;

  // The calling thread's own run, its stream staged as bits.
  EngineWorkArea* trueArea;
  RunProgress trueProgress;
  uint64_t trueChunk;
  uint64_t trueHanded;
  TokenWatch trueWatch;
  BitSplice stage;
  uint64_t stageDrained;
  bool transition;  // once the stage is drained: switch to nextMode
  Mode nextMode;
  uint64_t nextSegment;
  uint64_t nextFromBits;
};

namespace {

// The stage holds what one chunk of the calling thread's run writes: the
// block it had begun and the chunk's tokens (kMaxExactPieceStream), and the
// block's rest when the run stops.
constexpr size_t kStageBytes = kMaxExactPieceStream + kOutBlockSize + 8;

uint64_t FirstChunk(const ParallelEncoder& e, uint64_t segment) {
  return segment * e.chunksPerSegment;
}
uint64_t SegmentOf(const ParallelEncoder& e, uint64_t chunk) {
  return chunk / e.chunksPerSegment;
}
uint64_t LastChunk(const ParallelEncoder& e) {
  return e.size / kChunkSize;
}
uint64_t LastSegment(const ParallelEncoder& e) {
  return SegmentOf(e, LastChunk(e));
}
Slot& SlotOf(ParallelEncoder& e, uint64_t segment) {
  return e.slots[segment % e.activeSlots];
}

size_t StreamCapacity(uint32_t segmentBytes) {
  // Every position of the segment and of one chunk more with its held-back
  // bytes as a 9-bit literal, the header, the end symbol and a whole block.
  return (uint64_t{segmentBytes} + kChunkMarks) * 9 / 8 + 8 + kOutBlockSize;
}

// Chunk `chunk` of the input, for a run in `segment`'s slot: that segment's
// chunks, the two before it and the first of the next.
const uint8_t* ChunkAt(ParallelEncoder& e, uint64_t chunk, uint64_t segment) {
  if (e.src != nullptr) {
    return e.src + chunk * kChunkSize;
  }
  const uint64_t first = FirstChunk(e, segment);
  if (chunk < first) {
    return SlotOf(e, segment).input + kHistoryBytes - (first - chunk) * kChunkSize;
  }
  const uint64_t owner = SegmentOf(e, chunk);
  return SlotOf(e, owner).input + kHistoryBytes + (chunk - FirstChunk(e, owner)) * kChunkSize;
}

ChunkHistory HistoryOf(ParallelEncoder& e, uint64_t chunk, uint64_t segment) {
  return {ChunkAt(e, chunk - 1, segment), chunk >= 2 ? ChunkAt(e, chunk - 2, segment) : nullptr};
}

void WriteToSlot(const uint8_t* block, const uint32_t& size, void* param) {
  Slot& slot = *static_cast<Slot*>(param);
  WriteToSink(slot.sink, block, size);
  slot.handedOut += size;
}

// The bits of the block a stopped run had begun go after its stream.
void KeepTail(Slot& slot) {
  const EngineWorkArea& wa = *slot.workArea;
  WriteToSink(slot.sink, wa.outBlock, wa.outBytes + (wa.outBits != 0 ? 1 : 0));
}

// Waits for a run's news, with the lock held. A run done, a segment handed
// out and a cancellation wake every waiter (a few times per segment); a
// published chunk wakes only while some thread waits for one of `watched`'s
// chunks (null: for none), so that a thread waiting for a run to end (the
// calling thread, most of the time) is not woken, and the workers do not
// pay for waking it, 64 times per segment on every worker.
void WaitForProgress(ParallelEncoder& e, Slot* watched) {
  if (watched != nullptr) {
    ++watched->watchers;
  }
  Wait(e.sync, Signal::kProgress);
  if (watched != nullptr) {
    --watched->watchers;
  }
}

// Publishes a finished chunk; returns whether the run is cancelled.
bool Publish(ParallelEncoder& e, Slot& slot, uint32_t chunksDone) {
  Lock(e.sync);
  slot.chunksDone = chunksDone;
  const bool cancelled = slot.cancel;
  if (slot.watchers != 0) {
    WakeAll(e.sync, Signal::kProgress);
  }
  Unlock(e.sync);
  return cancelled;
}

// Waits until `next` runs segment `segment` and has published `chunks`
// chunks; false when `slot` is cancelled first.
bool AwaitChunks(ParallelEncoder& e, const Slot& slot, Slot& next, uint64_t segment,
                 uint32_t chunks) {
  Lock(e.sync);
  while (!slot.cancel && !(next.segment == segment && next.state >= SlotState::kQueued &&
                           next.chunksDone >= chunks)) {
    WaitForProgress(e, &next);
  }
  const bool cancelled = slot.cancel;
  Unlock(e.sync);
  return !cancelled;
}

// One segment's run, on a worker thread.
void RunSegment(ParallelEncoder& e, Slot& slot) {
  EngineWorkArea& wa = *slot.workArea;
  const uint32_t dictionarySize = e.dictionarySize;
  const uint64_t t = slot.segment;
  const uint64_t first = FirstChunk(e, t);
  slot.sink = Sink{slot.bits, slot.bitsCapacity, 0, false};
  slot.handedOut = 0;
  PrepareRun(nullptr, WriteToSlot, wa, &slot, dictionarySize);
  RunProgress progress;
  if (t == 0) {
    std::memset(wa.window, 0, sizeof wa.window);
    progress = BeginRun(wa);
  } else {
    progress = SetUpBeforeChunk(wa, first, 0, HistoryOf(e, first, t));
    std::fill(slot.marks, slot.marks + kChunkMarks, kNoMark);
  }
  TokenWatch watch{};
  watch.bytesHandedOut = &slot.handedOut;

  const uint64_t end = slot.lastChunk == kUnknown
                           ? first + e.chunksPerSegment
                           : std::min(first + e.chunksPerSegment, slot.lastChunk + 1);
  for (uint64_t k = first; k < end; ++k) {
    slot.entries[k - first] = {progress.position - dictionarySize,
                               static_cast<uint32_t>(RunBits(wa, slot.handedOut))};
    const bool last = k == slot.lastChunk;
    const uint32_t bytes = last ? slot.lastBytes : kChunkSize;
    std::memcpy(ChunkInput(wa), ChunkAt(e, k, t), bytes);
    watch.marks = k == first && t != 0 && TokensCanMeetIn(k, dictionarySize) ? slot.marks : nullptr;
    watch.checking = false;
    CompressChunkWatched(wa, progress, bytes, last, watch);
    const bool cancelled = Publish(e, slot, static_cast<uint32_t>(k - first + 1));
    if (last) {
      slot.outcome = Outcome::kEnded;
      slot.endBits = watch.endBits;
      return;
    }
    if (cancelled) {
      slot.outcome = Outcome::kCancelled;
      return;
    }
  }

  // On into the next segment, until the parse meets that segment's run.
  Slot& next = SlotOf(e, t + 1);
  const uint64_t k = end;
  const auto met = [&](uint64_t ownBits, uint64_t nextBits) {
    slot.outcome = Outcome::kMet;
    slot.ownBits = ownBits;
    slot.nextBits = nextBits;
    KeepTail(slot);
  };
  if (!AwaitChunks(e, slot, next, t + 1, 1)) {
    slot.outcome = Outcome::kCancelled;
    return;
  }
  if (progress.position - dictionarySize == next.entries[0].entry) {
    met(RunBits(wa, slot.handedOut), next.entries[0].bits);
    return;
  }
  const bool last = k == slot.lastChunk;
  const uint32_t bytes = last ? slot.lastBytes : kChunkSize;
  std::memcpy(ChunkInput(wa), ChunkAt(e, k, t), bytes);
  watch.marks = TokensCanMeetIn(k, dictionarySize) ? next.marks : nullptr;
  watch.checking = true;
  CompressChunkWatched(wa, progress, bytes, last, watch);
  if (watch.stopped) {
    met(watch.stopBits, next.marks[watch.stopPosition - dictionarySize]);
    return;
  }
  if (last) {
    slot.outcome = Outcome::kEnded;
    slot.endBits = watch.endBits;
    return;
  }
  const uint32_t entry = progress.position - dictionarySize;
  if (e.chunksPerSegment >= 2) {
    if (!AwaitChunks(e, slot, next, t + 1, 2)) {
      slot.outcome = Outcome::kCancelled;
      return;
    }
    if (entry == next.entries[1].entry) {
      met(RunBits(wa, slot.handedOut), next.entries[1].bits);
      return;
    }
  }
  slot.outcome = Outcome::kStopped;
  slot.ownBits = RunBits(wa, slot.handedOut);
  slot.stopChunk = k + 1;
  slot.stopEntry = entry;
  KeepTail(slot);
}

void WorkerBody(void* argument) {
  ParallelEncoder& e = *static_cast<ParallelEncoder*>(argument);
  Lock(e.sync);
  for (;;) {
    while (!e.quit && (e.nextToRun == e.dispatched || e.running >= e.activeWorkers)) {
      Wait(e.sync, Signal::kWork);
    }
    if (e.quit) {
      break;
    }
    Slot& slot = SlotOf(e, e.nextToRun++);
    ++e.running;
    slot.state = SlotState::kRunning;
    const bool cancelled = slot.cancel;
    Unlock(e.sync);
    if (cancelled) {
      slot.outcome = Outcome::kCancelled;
    } else {
      RunSegment(e, slot);
    }
    Lock(e.sync);
    slot.state = SlotState::kDone;
    --e.running;
    // This thread takes the next run itself; another one only where the
    // call uses fewer workers than there are threads and this one was the
    // last that could run.
    if (e.nextToRun != e.dispatched) {
      WakeOne(e.sync, Signal::kWork);
    }
    WakeAll(e.sync, Signal::kProgress);
  }
  Unlock(e.sync);
}

// Cancels every run in flight and waits until none is.
void StopRuns(ParallelEncoder& e) {
  Lock(e.sync);
  for (unsigned i = 0; i < e.slotCount; ++i) {
    e.slots[i].cancel = true;
  }
  WakeAll(e.sync, Signal::kProgress);
  while (e.running != 0 || e.nextToRun != e.dispatched) {
    WaitForProgress(e, nullptr);
  }
  Unlock(e.sync);
}

// A cancelled run that no worker has taken yet and that is next in line is
// taken off the line here, so that giving its slot back waits for no
// worker to wake up. Requires: the lock is held.
void TakeBackIfNext(ParallelEncoder& e, Slot& slot, uint64_t segment) {
  if (slot.segment == segment && slot.state == SlotState::kQueued && slot.cancel &&
      e.nextToRun == segment) {
    ++e.nextToRun;
    slot.outcome = Outcome::kCancelled;
    slot.state = SlotState::kDone;
  }
}

// Gives segment `segment`'s slot back (its run cancelled and finished):
// the segments before it have given theirs.
void Release(ParallelEncoder& e, uint64_t segment) {
  Slot& slot = SlotOf(e, segment);
  Lock(e.sync);
  slot.cancel = true;
  TakeBackIfNext(e, slot, segment);
  WakeAll(e.sync, Signal::kProgress);
  while (slot.segment == segment &&
         (slot.state == SlotState::kQueued || slot.state == SlotState::kRunning)) {
    WaitForProgress(e, nullptr);
  }
  slot.state = SlotState::kFree;
  Unlock(e.sync);
  e.released = segment + 1;
}

// Streaming: makes segment u's slot the one that takes its bytes, with the
// two chunks before it. Requires: the slot is free.
void BeginFilling(ParallelEncoder& e, uint64_t u) {
  Slot& slot = SlotOf(e, u);
  Lock(e.sync);
  slot.state = SlotState::kFilling;
  slot.segment = u;
  slot.noRun = false;
  slot.chunksDone = 0;
  Unlock(e.sync);
  if (u != 0) {
    const Slot& before = SlotOf(e, u - 1);
    std::memcpy(slot.input, before.input + e.segmentBytes, kHistoryBytes);
  }
}

bool SlotIsFree(const ParallelEncoder& e, uint64_t segment) {
  return segment < e.released + e.activeSlots;
}

// Hands every segment that can go to the workers.
void Dispatch(ParallelEncoder& e) {
  if (!e.parallel) {
    return;
  }
  for (;;) {
    const uint64_t t = e.dispatched;
    if ((e.sizeKnown && t > LastSegment(e)) || !SlotIsFree(e, t)) {
      return;
    }
    if (e.lonely && t > e.segment) {
      return;  // segments ahead wait until the calling thread reaches them
    }
    Slot& slot = SlotOf(e, t);
    if (e.src == nullptr) {
      if (!e.sizeKnown && e.inputBytes < (t + 1) * e.segmentBytes + kChunkSize) {
        return;  // the run needs its segment and the next one's first chunk
      }
      if (e.inputBytes == t * e.segmentBytes) {
        BeginFilling(e, t);  // the input's last chunk alone, and empty
      }
    }
    Lock(e.sync);
    slot.segment = t;
    slot.chunksDone = 0;
    // A segment the calling thread codes alone goes to a worker cancelled:
    // it gives its slot straight back.
    bool probe = false;
    if (e.lonely && t >= e.nextProbe && e.trueArea->indexStale == 0) {
      probe = true;
      e.nextProbe = t + kProbeEvery;
    }
    slot.cancel = e.lonely && !probe;
    slot.noRun = slot.cancel;
    slot.lastChunk = e.sizeKnown ? LastChunk(e) : kUnknown;
    slot.lastBytes = e.sizeKnown ? static_cast<uint32_t>(e.size % kChunkSize) : 0;
    slot.state = SlotState::kQueued;
    e.dispatched = t + 1;
    TakeBackIfNext(e, slot, t);
    // One worker for one run, none for a run taken back: waking every idle
    // worker for each segment the calling thread codes alone costs more
    // than coding a segment of a run of zeros.
    if (slot.state == SlotState::kQueued) {
      WakeOne(e.sync, Signal::kWork);
    }
    WakeAll(e.sync, Signal::kProgress);
    Unlock(e.sync);
  }
}

// Appends bits [from, to) of `src` to the caller's stream as far as `out`
// has room; false when it ran out.
bool Append(ParallelEncoder& e, StreamOut& out, const uint8_t* src, uint64_t& from, uint64_t to) {
  BitSplice splice{out.dst, out.capacity, out.pos, e.pending, e.pendingBits};
  // Bits that fit with the partial byte still to be written after them.
  const uint64_t bytes = out.capacity - out.pos;
  const uint64_t room = bytes == 0 ? 0 : bytes * 8 - e.pendingBits;
  const uint64_t count = std::min(room, to - from);
  AppendBits(splice, src, from, from + count);
  out.pos = splice.pos;
  e.pending = splice.pending;
  e.pendingBits = splice.pendingBits;
  from += count;
  if (from != to) {
    e.wantsRoom = true;
    return false;
  }
  return true;
}

bool FinishOut(ParallelEncoder& e, StreamOut& out) {
  if (e.pendingBits != 0) {
    if (out.pos == out.capacity) {
      e.wantsRoom = true;
      return false;
    }
    out.dst[out.pos++] = static_cast<uint8_t>(e.pending);
    e.pending = 0;
    e.pendingBits = 0;
  }
  e.mode = Mode::kDone;
  StopRuns(e);
  return true;
}

void WriteToStage(const uint8_t* block, const uint32_t& size, void* param) {
  ParallelEncoder& e = *static_cast<ParallelEncoder*>(param);
  const uint64_t bits =
      e.trueWatch.finishing ? e.trueWatch.endBits - e.trueHanded * 8 : uint64_t{size} * 8;
  AppendBits(e.stage, block, 0, bits);
  e.trueHanded += size;
}

// The calling thread's run starts at chunk `chunk`, `entry` bytes in.
void StartTrueRun(ParallelEncoder& e, uint64_t chunk, uint32_t entry) {
  EngineWorkArea& wa = *e.trueArea;
  PrepareRun(nullptr, WriteToStage, wa, &e, e.dictionarySize);
  e.trueHanded = 0;
  e.trueWatch = TokenWatch{};
  e.trueWatch.bytesHandedOut = &e.trueHanded;
  e.trueWatch.checking = true;
  e.stage.pos = 0;
  e.stage.pending = 0;
  e.stage.pendingBits = 0;
  e.stageDrained = 0;
  e.transition = false;
  e.segment = SegmentOf(e, chunk);
  e.trueChunk = chunk;
  e.comparedAll = true;
  if (chunk == 0) {
    std::memset(wa.window, 0, sizeof wa.window);
    e.trueProgress = BeginRun(wa);
  } else {
    // The chunk before lies in a segment whose slot is still held.
    e.trueProgress =
        SetUpBeforeChunk(wa, chunk, entry, HistoryOf(e, chunk, SegmentOf(e, chunk - 1)));
  }
  e.mode = Mode::kTrueRun;
}

// The calling thread's run stops here: its block's bits join the stage, and
// the stream goes on from `segment`'s run at `fromBits`.
void LeaveTrueRun(ParallelEncoder& e, uint64_t segment, uint64_t fromBits) {
  const EngineWorkArea& wa = *e.trueArea;
  AppendBits(e.stage, wa.outBlock, 0, uint64_t{wa.outBytes} * 8 + wa.outBits);
  e.lonely = false;
  e.transition = true;
  e.nextMode = Mode::kSplice;
  e.nextSegment = segment;
  e.nextFromBits = fromBits;
}

bool RunIsDone(ParallelEncoder& e, const Slot& slot) {
  Lock(e.sync);
  const bool done = slot.state == SlotState::kDone;
  Unlock(e.sync);
  return done;
}

void AwaitRun(ParallelEncoder& e, const Slot& slot) {
  Lock(e.sync);
  while (slot.state != SlotState::kDone) {
    WaitForProgress(e, nullptr);
  }
  Unlock(e.sync);
}

// kSplice: the stream goes on with `segment`'s run. False when it has to
// wait for input or room.
bool StepSplice(ParallelEncoder& e, StreamOut& out) {
  const uint64_t h = e.segment;
  Slot& slot = SlotOf(e, h);
  if (!RunIsDone(e, slot)) {
    // Without the next run the run cannot end; that may need more input.
    // Streaming: while a slot can take more input, taking it keeps the
    // workers busy; wait for the run only once every slot is full.
    if (!e.sizeKnown && (e.dispatched <= h + 1 || SlotIsFree(e, e.inputBytes / e.segmentBytes))) {
      return false;
    }
    AwaitRun(e, slot);
  }
  const uint64_t to = slot.outcome == Outcome::kEnded ? slot.endBits : slot.ownBits;
  if (!Append(e, out, slot.bits, e.fromBits, to)) {
    return false;
  }
  switch (slot.outcome) {
    case Outcome::kEnded:
      return FinishOut(e, out);
    case Outcome::kMet:
      e.fromBits = slot.nextBits;
      Release(e, h);
      e.segment = h + 1;
      return true;
    case Outcome::kStopped: {
      const uint64_t stopChunk = slot.stopChunk;
      StartTrueRun(e, stopChunk, slot.stopEntry);
      for (uint64_t passed = h; passed < SegmentOf(e, stopChunk); ++passed) {
        Release(e, passed);
      }
      return true;
    }
    case Outcome::kCancelled:
      break;
  }
  // A run on the true parse is never cancelled while the job goes on.
  std::abort();
}

bool DrainStage(ParallelEncoder& e, StreamOut& out) {
  const uint64_t staged = uint64_t{e.stage.pos} * 8 + e.stage.pendingBits;
  e.stage.dst[e.stage.pos] = static_cast<uint8_t>(e.stage.pending);
  if (!Append(e, out, e.stage.dst, e.stageDrained, staged)) {
    return false;
  }
  e.stage.pos = 0;
  e.stage.pending = 0;
  e.stage.pendingBits = 0;
  e.stageDrained = 0;
  return true;
}

// kTrueRun: one chunk of the calling thread's run. False when it has to
// wait for input or room.
bool StepTrueRun(ParallelEncoder& e, StreamOut& out) {
  if (!DrainStage(e, out)) {
    return false;
  }
  if (e.transition) {
    e.transition = false;
    if (e.nextMode == Mode::kDone) {
      return FinishOut(e, out);
    }
    e.mode = e.nextMode;
    e.segment = e.nextSegment;
    e.fromBits = e.nextFromBits;
    return true;
  }
  EngineWorkArea& wa = *e.trueArea;
  const uint32_t dictionarySize = e.dictionarySize;
  const uint64_t k = e.trueChunk;
  const uint64_t m = e.segment;
  const uint64_t first = FirstChunk(e, m);
  // The segment's run, once it has published this chunk's entry: the true
  // parse may meet it there, or at a token start of its first chunk. The
  // calling thread waits for a run at work (it goes as fast and started at
  // the segment's start), never for one still queued behind busy workers
  // nor, once alone, for a probe: then the true run codes on by itself and
  // looks again at the next chunk.
  Slot* run = nullptr;
  // A segment that went out cancelled has no run to meet: no need to look.
  if (e.parallel && !(SlotOf(e, m).segment == m && SlotOf(e, m).noRun)) {
    // Streaming: the segment goes to a worker once the next one's first
    // chunk is in; the true run waits for that input rather than pass a
    // segment that has not been handed out.
    if (!e.sizeKnown && e.dispatched <= m) {
      return false;
    }
    Slot& candidate = SlotOf(e, m);
    const uint32_t chunks = static_cast<uint32_t>(k - first + 1);
    Lock(e.sync);
    bool published = false;
    for (;;) {
      const bool ours = candidate.segment == m;
      published = ours && candidate.state >= SlotState::kQueued && candidate.chunksDone >= chunks;
      // Alone, it waits for no probe: one that lags is of no use to it.
      if (published || !ours || candidate.state != SlotState::kRunning || candidate.cancel ||
          e.lonely) {
        break;
      }
      WaitForProgress(e, &candidate);
    }
    Unlock(e.sync);
    if (!published) {
      e.comparedAll = false;
    }
    if (published) {
      run = &candidate;
      const ChunkEntry entry = run->entries[k - first];
      if (e.trueProgress.position - dictionarySize == entry.entry) {
        LeaveTrueRun(e, m, entry.bits);
        return true;
      }
    }
  }
  if (!e.sizeKnown && e.inputBytes < (k + 1) * kChunkSize) {
    return false;
  }
  const bool last = e.sizeKnown && k == LastChunk(e);
  const uint32_t bytes = last ? static_cast<uint32_t>(e.size % kChunkSize) : kChunkSize;
  std::memcpy(ChunkInput(wa), ChunkAt(e, k, m), bytes);
  e.trueWatch.marks =
      run != nullptr && k == first && TokensCanMeetIn(k, dictionarySize) ? run->marks : nullptr;
  CompressChunkWatched(wa, e.trueProgress, bytes, last, e.trueWatch);
  if (e.trueWatch.stopped) {
    LeaveTrueRun(e, m, run->marks[e.trueWatch.stopPosition - dictionarySize]);
    return true;
  }
  if (last) {
    e.transition = true;
    e.nextMode = Mode::kDone;
    return true;
  }
  e.trueChunk = k + 1;
  if (k + 1 == FirstChunk(e, m + 1)) {
    Release(e, m);  // the true parse has passed this segment's run
    e.segment = m + 1;
    // Alone only when it met nothing though it could look at every chunk.
    if (!e.lonely && e.comparedAll) {
      e.lonely = true;
      e.nextProbe = m + 1;
    }
    e.comparedAll = true;
  }
  return true;
}

// Sets up a job once no run of an earlier one is in flight.
void BeginJob(ParallelEncoder& e, unsigned workers, uint32_t dictionarySize) {
  StopRuns(e);
  Lock(e.sync);
  for (unsigned i = 0; i < e.slotCount; ++i) {
    e.slots[i].state = SlotState::kFree;
    e.slots[i].segment = kUnknown;
    e.slots[i].noRun = false;
    e.slots[i].cancel = false;
    e.slots[i].chunksDone = 0;
    e.slots[i].watchers = 0;
  }
  e.dispatched = 0;
  e.nextToRun = 0;
  e.dictionarySize = dictionarySize;
  e.activeWorkers = std::clamp(workers, 1u, e.workers);
  e.activeSlots = e.activeWorkers + 2;
  e.src = nullptr;
  Unlock(e.sync);
  e.sizeKnown = false;
  e.size = 0;
  e.inputBytes = 0;
  e.released = 0;
  e.parallel = false;
  e.lonely = false;
  e.nextProbe = 0;
  e.segment = 0;
  e.fromBits = 0;
  e.pending = 0;
  e.pendingBits = 0;
  e.wantsRoom = false;
  e.transition = false;
}

// Carves aligned parts out of one allocation.
struct Carver {
  uint8_t* base;
  size_t used;
  template <class T>
  T* Take(size_t count) {
    used = (used + alignof(T) - 1) / alignof(T) * alignof(T);
    T* const part = base == nullptr ? nullptr : reinterpret_cast<T*>(base + used);
    used += sizeof(T) * count;
    return part;
  }
};

// Lays the encoder out in `memory` (or only measures it with null).
size_t Lay(Carver& carver, unsigned workers, uint32_t segmentBytes, ParallelEncoder** encoder) {
  const unsigned slotCount = workers + 2;
  ParallelEncoder* e = carver.Take<ParallelEncoder>(1);
  if (e != nullptr) {
    e = new (e) ParallelEncoder{};
  }
  Slot* const slots = carver.Take<Slot>(slotCount);
  Thread* const threads = carver.Take<Thread>(workers);
  EngineWorkArea* const trueArea = carver.Take<EngineWorkArea>(1);
  uint8_t* const stage = carver.Take<uint8_t>(kStageBytes);
  const uint32_t chunks = segmentBytes / kChunkSize;
  for (unsigned i = 0; i < slotCount; ++i) {
    EngineWorkArea* const wa = carver.Take<EngineWorkArea>(1);
    uint8_t* const bits = carver.Take<uint8_t>(StreamCapacity(segmentBytes));
    uint32_t* const marks = carver.Take<uint32_t>(kChunkMarks);
    ChunkEntry* const entries = carver.Take<ChunkEntry>(chunks);
    uint8_t* const input = carver.Take<uint8_t>(kHistoryBytes + segmentBytes);
    if (e != nullptr) {
      Slot& s = *new (&slots[i]) Slot{};
      s.workArea = wa;
      s.bits = bits;
      s.bitsCapacity = StreamCapacity(segmentBytes);
      s.marks = marks;
      s.entries = entries;
      s.input = input;
      s.owner = e;
      s.segment = kUnknown;
    }
  }
  if (e != nullptr) {
    e->workers = workers;
    e->segmentBytes = segmentBytes;
    e->chunksPerSegment = chunks;
    e->slots = slots;
    e->slotCount = slotCount;
    e->threads = threads;
    e->trueArea = trueArea;
    e->stage = BitSplice{stage, kStageBytes, 0, 0, 0};
    *encoder = e;
  }
  return carver.used;
}

}  // namespace

size_t ParallelEncoderMemory(unsigned workers, uint32_t segmentBytes) {
  Carver measure{nullptr, 0};
  return Lay(measure, workers, segmentBytes, nullptr) + alignof(std::max_align_t);
}

ParallelEncoder* CreateParallelEncoder(unsigned workers, uint32_t segmentBytes) {
  const size_t size = ParallelEncoderMemory(workers, segmentBytes);
  void* const memory = std::calloc(1, size);
  if (memory == nullptr) {
    return nullptr;
  }
  const auto address = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t alignment = alignof(std::max_align_t);
  Carver carver{reinterpret_cast<uint8_t*>((address + alignment - 1) & ~(alignment - 1)), 0};
  ParallelEncoder* e = nullptr;
  Lay(carver, workers, segmentBytes, &e);
  e->memory = memory;
  e->threadCount = 0;
  e->quit = false;
  e->activeWorkers = workers;
  e->activeSlots = workers + 2;
  e->mode = Mode::kDone;
  if (!InitSync(e->sync)) {
    std::free(memory);
    return nullptr;
  }
  for (; e->threadCount < workers; ++e->threadCount) {
    if (!StartThread(e->threads[e->threadCount], WorkerBody, e)) {
      FreeParallelEncoder(e);
      return nullptr;
    }
  }
  return e;
}

void FreeParallelEncoder(ParallelEncoder* encoder) {
  if (encoder == nullptr) {
    return;
  }
  ParallelEncoder& e = *encoder;
  StopRuns(e);
  Lock(e.sync);
  e.quit = true;
  WakeAll(e.sync, Signal::kWork);
  Unlock(e.sync);
  for (unsigned i = 0; i < e.threadCount; ++i) {
    JoinThread(e.threads[i]);
  }
  DestroySync(e.sync);
  std::free(e.memory);
}

unsigned EncoderWorkers(const ParallelEncoder& encoder) {
  return encoder.workers;
}

uint32_t EncoderSegmentBytes(const ParallelEncoder& encoder) {
  return encoder.segmentBytes;
}

bool CompressWhole(ParallelEncoder& encoder, unsigned workers, uint32_t dictionarySize,
                   const uint8_t* src, size_t size, StreamOut& out) {
  ParallelEncoder& e = encoder;
  BeginJob(e, workers, dictionarySize);
  Lock(e.sync);
  e.src = src;
  Unlock(e.sync);
  e.sizeKnown = true;
  e.size = size;
  e.inputBytes = size;
  e.parallel = true;
  e.mode = Mode::kSplice;
  const bool complete = Produce(e, out);
  if (!complete) {
    StopRuns(e);
    e.mode = Mode::kDone;
  }
  return complete;
}

void BeginStream(ParallelEncoder& encoder, unsigned workers, uint32_t dictionarySize) {
  BeginJob(encoder, workers, dictionarySize);
  encoder.mode = Mode::kWaitForSize;
}

size_t TakeInput(ParallelEncoder& encoder, const uint8_t* src, size_t size) {
  ParallelEncoder& e = encoder;
  size_t taken = 0;
  while (taken < size && !e.sizeKnown) {
    const uint64_t u = e.inputBytes / e.segmentBytes;
    const uint32_t offset = static_cast<uint32_t>(e.inputBytes % e.segmentBytes);
    if (!SlotIsFree(e, u)) {
      break;
    }
    if (offset == 0) {
      BeginFilling(e, u);
    }
    const size_t count = std::min<size_t>(size - taken, e.segmentBytes - offset);
    std::memcpy(SlotOf(e, u).input + kHistoryBytes + offset, src + taken, count);
    e.inputBytes += count;
    taken += count;
  }
  return taken;
}

void FinishInput(ParallelEncoder& encoder) {
  encoder.sizeKnown = true;
  encoder.size = encoder.inputBytes;
}

bool Produce(ParallelEncoder& encoder, StreamOut& out) {
  ParallelEncoder& e = encoder;
  e.wantsRoom = false;
  for (;;) {
    Dispatch(e);
    bool progressed = false;
    switch (e.mode) {
      case Mode::kDone:
        return true;
      case Mode::kWaitForSize:
        if (e.inputBytes >= uint64_t{e.activeWorkers} * e.segmentBytes && e.activeWorkers >= 2) {
          e.parallel = true;
          e.mode = Mode::kSplice;
          progressed = true;
        } else if (e.sizeKnown) {
          StartTrueRun(e, 0, 0);
          progressed = true;
        }
        break;
      case Mode::kSplice:
        progressed = StepSplice(e, out);
        break;
      case Mode::kTrueRun:
        progressed = StepTrueRun(e, out);
        break;
    }
    if (!progressed) {
      return false;
    }
  }
}

bool WantsRoom(const ParallelEncoder& encoder) {
  return encoder.wantsRoom;
}

}  // namespace kx9::lib
