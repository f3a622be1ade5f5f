#include "progress.h"

#include <unistd.h>

#include <cstdio>

#include "options.h"
#include "report.h"
#include "signals.h"

namespace kx9::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

// Long names are shown by their tail, so the line fits a usual terminal.
constexpr size_t kMaxShownName = 40;

}  // namespace

Progress::Progress(const std::string& name, uint64_t totalBytes)
    : enabled_(CurrentVerbosity() != Verbosity::kQuiet && isatty(STDERR_FILENO) != 0),
      name_(name.size() > kMaxShownName ? "..." + name.substr(name.size() - kMaxShownName) : name),
      totalBytes_(totalBytes),
      nextDraw_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
  Clear();
}

void Progress::Update(uint64_t doneBytes) {
  if (!enabled_ || (doneBytes <= kThresholdBytes && totalBytes_ <= kThresholdBytes)) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now < nextDraw_) {
    return;
  }
  nextDraw_ = now + kRedrawInterval;
  Draw(doneBytes);
}

void Progress::Draw(uint64_t doneBytes) {
  const double doneMb = static_cast<double>(doneBytes) / 1e6;
  if (totalBytes_ > 0 && doneBytes <= totalBytes_) {
    std::fprintf(stderr, "\r\x1b[Kkx9: %s: %3u%% (%.1f of %.1f MB)", name_.c_str(),
                 static_cast<unsigned>(doneBytes * 100 / totalBytes_), doneMb,
                 static_cast<double>(totalBytes_) / 1e6);
  } else {
    std::fprintf(stderr, "\r\x1b[Kkx9: %s: %.1f MB", name_.c_str(), doneMb);
  }
  std::fflush(stderr);
  shown_ = true;
  SetProgressLineOpen(true);
}

void Progress::Clear() {
  if (shown_) {
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = false;
    SetProgressLineOpen(false);
  }
}

}  // namespace kx9::cli
