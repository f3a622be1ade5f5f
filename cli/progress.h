// SPDX-License-Identifier: MIT
// A progress line on standard error for long inputs, redrawn in place and
// fitted to the terminal's width at every draw, so that it follows resizes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kx9::cli {

class Progress {
 public:
  // Off when several files are worked on at once: their lines would fight
  // over one terminal line. On by default.
  static void Allow(bool allowed);

  // Shows nothing unless standard error is a terminal and -q was not given.
  // The name is shown as QuoteName() gives it.
  // `totalBytes` is the input size when known, else 0; a line appears only
  // once the input is known to exceed kThresholdBytes.
  Progress(const std::string& name, uint64_t totalBytes);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Cheap enough to call for every block. Draws as soon as the input is
  // known to be long, then a few times a second.
  void Update(uint64_t doneBytes);
  // Removes the line, so that messages can follow.
  void Clear();

  static constexpr uint64_t kThresholdBytes = 4 * 1000 * 1000;

  // The line for `doneBytes` of `totalBytes` (0: unknown) after `seconds`:
  // "kx9: NAME: 45% 18.0/40.0 MB 90.1 MB/s 0:02 left", at most
  // `width` - 1 bytes. A long name is shown by its tail; on a narrow
  // terminal the time left, then the rate, then the sizes give way.
  static std::string Line(const std::string& name, uint64_t doneBytes, uint64_t totalBytes,
                          double seconds, size_t width);

 private:
  void Draw(uint64_t doneBytes, double seconds);

  bool enabled_ = false;
  bool shown_ = false;
  std::string name_;
  uint64_t totalBytes_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point nextDraw_;
};

}  // namespace kx9::cli
