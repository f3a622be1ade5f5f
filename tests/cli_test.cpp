// SPDX-License-Identifier: MIT
// Tests of the kx9 tool as a process: every case runs the built binary in a
// fresh folder and looks at its exit code, its messages and the files it
// leaves behind.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kx9.h"
#include "kx9_cmp.h"
#include "tests/support/test_data.h"

#ifndef KX9_BINARY
#error "KX9_BINARY must name the kx9 executable"
#endif
#ifndef KX9_VERSION
#error "KX9_VERSION must be defined by the build"
#endif

namespace {

using kx9::Bytes;
using kx9::RandomBytes;
using kx9::TextLike;
using kx9::TextNoiseAndRuns;

// --- Data ------------------------------------------------------------------

Bytes AsBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The default stream for `data`: what the tool must write for a file
// holding `data`, byte for byte the module's stream on a fresh work area.
Bytes LibraryStream(const Bytes& data, uint32_t dictionarySize);

// The library's stream at `level` (the default level for 0), for every
// dictionary, 2048 bytes included.
Bytes LevelStream(const Bytes& data, uint32_t dictionarySize, int level) {
  // Serves every level.
  static const kx9_options kEveryLevel = {sizeof(kx9_options), 4096, KX9_LEVEL_BEST, 0};
  static kx9_compressor* const compressor = kx9_compressor_create(&kEveryLevel);
  const kx9_options options = {sizeof(kx9_options), dictionarySize, level, 0};
  Bytes out(kx9_compress_bound(data.size()));
  const size_t n =
      kx9_compress(compressor, &options, data.data(), data.size(), out.data(), out.size());
  out.resize(kx9_is_error(n) ? 0 : n);
  return out;
}

Bytes LibraryStream(const Bytes& data, uint32_t dictionarySize) {
  return LevelStream(data, dictionarySize, KX9_LEVEL_DEFAULT);
}

// The module's stream for `data`, from QAV_Compress on the module's one work
// area as earlier calls left it.
Bytes ModuleStream(const Bytes& data, uint32_t dictionarySize) {
  // Literals cost 9 bits, so twice the input always has room.
  Bytes out(data.size() * 2 + 64);
  const int32_t type = dictionarySize == 1024 ? KX9_TYPE_DICT_1024 : KX9_TYPE_DICT_4096;
  const int32_t n = QAV_Compress(type, data.data(), static_cast<uint32_t>(data.size()), out.data(),
                                 static_cast<uint32_t>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// --- Files -----------------------------------------------------------------

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  ASSERT_TRUE(f.good()) << path;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

mode_t PermissionBits(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The file type bits of `path` itself (S_IFREG, S_IFLNK, ...); 0 if absent.
mode_t FileType(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

Bytes Drain(int fd);

// Everything that can be read from `fd` now, without waiting.
Bytes DrainAvailable(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  Bytes data = Drain(fd);  // stops at EAGAIN: nothing more for now
  fcntl(fd, F_SETFL, flags);
  return data;
}

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --- Running the tool ------------------------------------------------------

struct RunOptions {
  std::string stdinPath;             // a file for standard input; empty: /dev/null
  const Bytes* stdinData = nullptr;  // or these bytes through a pipe
  int stdinFd = -1;                  // or this descriptor (a terminal)
  std::string stdoutPath;            // a file for standard output; empty: a pipe, read into `out`
  int stdoutFd = -1;                 // or this descriptor (a terminal)
  int stderrFd = -1;                 // a descriptor for standard error; else captured into `err`
  rlim_t fileSizeLimit = RLIM_INFINITY;
  mode_t umask = 022;
  bool closeStdin = false;              // start the tool with descriptor 0 closed
  bool closeStdout = false;             // ... or 1
  uid_t user = static_cast<uid_t>(-1);  // run as this user (and group), when root
  gid_t group = static_cast<gid_t>(-1);
};

struct RunResult {
  int code = -1;   // the exit status, or 128 + the signal that ended the tool
  int signal = 0;  // the signal that ended the tool, 0 for an exit
  std::string err;
  Bytes out;
};

// Everything the child does between fork and exec is prepared here, so that
// it makes no allocation.
struct ChildSetup {
  std::vector<std::string> words;
  std::vector<char*> argv;
  std::string folder;
  std::string stdinPath;
  std::string stdoutPath;
  std::string stderrPath;
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  rlim_t fileSizeLimit = RLIM_INFINITY;
  mode_t umask = 022;
  bool closeStdin = false;
  bool closeStdout = false;
  uid_t user = static_cast<uid_t>(-1);
  gid_t group = static_cast<gid_t>(-1);
};

[[noreturn]] void ExecChild(const ChildSetup& s) {
  if (chdir(s.folder.c_str()) != 0) {
    _exit(126);
  }
  const auto place = [](int fd, const std::string& path, int flags, int target) {
    if (fd < 0) {
      fd = open(path.c_str(), flags, 0600);
    }
    if (fd < 0 || dup2(fd, target) < 0) {
      _exit(126);
    }
  };
  place(s.stdinFd, s.stdinPath, O_RDONLY, STDIN_FILENO);
  place(s.stdoutFd, s.stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
  place(s.stderrFd, s.stderrPath, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
  if (s.closeStdin) {
    close(STDIN_FILENO);
  }
  if (s.closeStdout) {
    close(STDOUT_FILENO);
  }
  // Whatever started the tests may have left these ignored or blocked.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
    signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (s.fileSizeLimit != RLIM_INFINITY) {
    const rlimit limit{s.fileSizeLimit, s.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ::umask(s.umask);
  if (s.user != static_cast<uid_t>(-1) &&
      (setgroups(0, nullptr) != 0 || setgid(s.group) != 0 || setuid(s.user) != 0)) {
    _exit(126);
  }
  execv(s.argv[0], s.argv.data());
  _exit(127);
}

int ExitCode(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Reads `fd` to its end (or to EIO, as a terminal's master side reports
// once the other side is closed, or to EAGAIN when `fd` does not block).
Bytes Drain(int fd) {
  Bytes data;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data.insert(data.end(), buffer, buffer + n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return data;
    }
  }
}

void Feed(int fd, const Bytes& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;  // the tool closed its input early
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A tool that stops reading early must not take the test down with it.
    signal(SIGPIPE, SIG_IGN);
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kx9_cli_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    root_ = pattern;
    work_ = root_ + "/work";
    capture_ = root_ + "/capture";
    ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(capture_.c_str(), 0755), 0);
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string Path(const std::string& name) const { return work_ + "/" + name; }

  void Put(const std::string& name, const Bytes& data) const { WriteFile(Path(name), data); }
  Bytes Get(const std::string& name) const { return ReadFile(Path(name)); }
  bool Has(const std::string& name) const { return Exists(Path(name)); }
  std::set<std::string> Listing() const { return Entries(work_); }

  ChildSetup Prepare(const std::vector<std::string>& args, const RunOptions& options) const {
    ChildSetup s;
    s.words.push_back(KX9_BINARY);
    s.words.insert(s.words.end(), args.begin(), args.end());
    for (auto& w : s.words) {
      s.argv.push_back(w.data());
    }
    s.argv.push_back(nullptr);
    s.folder = work_;
    s.stdinPath = options.stdinPath.empty() ? "/dev/null" : options.stdinPath;
    s.stdinFd = options.stdinFd;
    s.stdoutPath = options.stdoutPath;
    s.stdoutFd = options.stdoutFd;
    s.stderrPath = capture_ + "/stderr";
    s.stderrFd = options.stderrFd;
    s.fileSizeLimit = options.fileSizeLimit;
    s.umask = options.umask;
    s.closeStdin = options.closeStdin;
    s.closeStdout = options.closeStdout;
    s.user = options.user;
    s.group = options.group;
    return s;
  }

  // Starts kx9 with `args` in the work folder, standard output going to
  // /dev/null, and returns at once; Finish() waits for it.
  pid_t Start(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    ChildSetup s = Prepare(args, options);
    if (s.stdoutPath.empty() && s.stdoutFd < 0) {
      s.stdoutPath = "/dev/null";
    }
    const pid_t pid = fork();
    if (pid == 0) {
      ExecChild(s);
    }
    return pid;
  }

  RunResult Finish(pid_t pid) const {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult result;
    result.code = ExitCode(status);
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    const Bytes err = ReadFile(capture_ + "/stderr");
    result.err.assign(err.begin(), err.end());
    return result;
  }

  // Runs kx9 with `args` in the work folder and waits for it.
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    ChildSetup s = Prepare(args, options);
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    if (options.stdinData != nullptr) {
      EXPECT_EQ(pipe2(inPipe, O_CLOEXEC), 0);
      s.stdinFd = inPipe[0];
    }
    const bool captureOut = options.stdoutPath.empty() && options.stdoutFd < 0;
    if (captureOut) {
      EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
      s.stdoutFd = outPipe[1];
    }
    const pid_t pid = fork();
    if (pid == 0) {
      ExecChild(s);
    }
    RunResult result;
    std::thread feeder;
    std::thread reader;
    if (options.stdinData != nullptr) {
      close(inPipe[0]);
      feeder = std::thread(Feed, inPipe[1], std::cref(*options.stdinData));
    }
    if (captureOut) {
      close(outPipe[1]);
      reader = std::thread([&] { result.out = Drain(outPipe[0]); });
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (feeder.joinable()) {
      feeder.join();
    }
    if (reader.joinable()) {
      reader.join();
      close(outPipe[0]);
    }
    result.code = ExitCode(status);
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (options.stderrFd < 0) {
      const Bytes err = ReadFile(s.stderrPath);
      result.err.assign(err.begin(), err.end());
    }
    return result;
  }

  std::string root_;
  std::string work_;
  std::string capture_;
};

// A terminal for the tool's standard output or error: the test keeps the
// master side and reads whatever the tool shows.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      return;
    }
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Terminal() {
    CloseSlave();
    if (master_ >= 0) {
      close(master_);
    }
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int slave() const { return slave_; }
  // The window size the tool sees; a change reaches it as a resize does.
  void SetColumns(unsigned short columns) {
    const winsize size{24, columns, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // Starts reading; call before the tool runs so that it never blocks.
  void StartReading() {
    reader_ = std::thread([this] {
      uint8_t buffer[4096];
      for (;;) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
          continue;
        }
        if (n <= 0) {
          return;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        shown_.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
      }
    });
  }
  // What the tool has shown so far.
  std::string Shown() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  // Call after the tool has ended: closing our slave side lets the reader
  // see the end.
  std::string Finish() {
    CloseSlave();
    if (reader_.joinable()) {
      reader_.join();
    }
    return Shown();
  }

 private:
  void CloseSlave() {
    if (slave_ >= 0) {
      close(slave_);
      slave_ = -1;
    }
  }
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::string shown_;
};

// --- Round trips -----------------------------------------------------------

enum class Content { kText, kRandom, kMixed };

struct RoundTripCase {
  const char* name;
  size_t size;
  Content content;
};

// Lengths around the engine's 4096-byte chunks and 516-byte hold-back, and
// inputs of several megabytes.
const RoundTripCase kRoundTripCases[] = {
    {"Empty", 0, Content::kText},
    {"OneByte", 1, Content::kText},
    {"Short", 100, Content::kText},
    {"ChunkLessOne", 4095, Content::kText},
    {"OneChunk", 4096, Content::kText},
    {"ChunkAndOne", 4097, Content::kText},
    {"ChunkAndHoldBack", 4096 + 516, Content::kText},
    {"ThreeChunks", 3 * 4096, Content::kMixed},
    {"Incompressible", 50000, Content::kRandom},
    {"SeveralMegabytesWholeChunks", 5 * 1024 * 1024, Content::kMixed},
    {"SeveralMegabytesRagged", 3 * 1000 * 1000 + 7, Content::kMixed},
};

struct DictionaryCase {
  const char* name;
  const char* flag;
  uint32_t size;
};

const DictionaryCase kDictionaryCases[] = {
    {"Dict1024", "-D1024", 1024},
    {"Dict4096", "--dict=4096", 4096},
};

Bytes MakeContent(const RoundTripCase& c) {
  switch (c.content) {
    case Content::kText:
      return TextLike(c.size, 7);
    case Content::kRandom:
      return RandomBytes(c.size, 11);
    case Content::kMixed:
      return TextNoiseAndRuns(c.size, 13);
  }
  return {};
}

class RoundTripTest
    : public CliTest,
      public ::testing::WithParamInterface<std::tuple<RoundTripCase, DictionaryCase>> {};

TEST_P(RoundTripTest, FilesGiveTheLibraryStreamAndComeBack) {
  const auto& [c, dict] = GetParam();
  const Bytes data = MakeContent(c);
  const Bytes expected = LibraryStream(data, dict.size);
  Put("in.bin", data);

  RunResult r = Run({dict.flag, "in.bin"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Get("in.bin"), data) << "the input must be kept unchanged";
  ASSERT_EQ(Get("in.bin.kx9"), expected);

  r = Run({"-t", "in.bin.kx9"});
  EXPECT_EQ(r.code, 0) << r.err;

  ASSERT_EQ(unlink(Path("in.bin").c_str()), 0);
  r = Run({"-d", "in.bin.kx9"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("in.bin"), data);
  EXPECT_TRUE(Has("in.bin.kx9"));
  EXPECT_EQ(Listing(), (std::set<std::string>{"in.bin", "in.bin.kx9"}));
}

TEST_P(RoundTripTest, PipesGiveTheLibraryStreamAndComeBack) {
  const auto& [c, dict] = GetParam();
  const Bytes data = MakeContent(c);
  const Bytes expected = LibraryStream(data, dict.size);

  RunOptions in;
  in.stdinData = &data;
  RunResult r = Run({dict.flag}, in);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.out, expected);

  in.stdinData = &expected;
  r = Run({"-d"}, in);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, data);
  EXPECT_TRUE(Listing().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTripTest,
                         ::testing::Combine(::testing::ValuesIn(kRoundTripCases),
                                            ::testing::ValuesIn(kDictionaryCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// --- Options that choose the stream and the output ---------------------------

TEST_F(CliTest, DictionaryAndLevelOptionsChooseTheStream) {
  struct Case {
    std::vector<std::string> flags;
    uint32_t dictionary;
    int level;
  };
  const Case cases[] = {
      {{}, 4096, 0},
      {{"-D", "1024"}, 1024, 0},
      {{"-D2048"}, 2048, 0},
      {{"--dict", "1024"}, 1024, 0},
      {{"--dict=4096"}, 4096, 0},
      {{"-D1024", "-D4096"}, 4096, 0},  // the last one counts
      {{"-1"}, 4096, 1},
      {{"-2"}, 4096, 2},
      {{"-3", "-D1024"}, 1024, 3},
      {{"-4"}, 4096, 4},
      {{"-5"}, 4096, 5},
      {{"-6", "--dict=2048"}, 2048, 6},
      {{"-7"}, 4096, 7},
      {{"-8"}, 4096, 8},
      {{"-9"}, 4096, 9},
      {{"--fast"}, 4096, 1},
      {{"--best", "-D1024"}, 1024, 9},
      {{"-9", "-1"}, 4096, 1},
      {{"-9v"}, 4096, 9},
      {{"-0"}, 4096, 0},  // the default stream
      {{"-9", "-0"}, 4096, 0},
      {{"-0", "-D1024"}, 1024, 0},
  };
  const Bytes data = TextLike(50000, 3);
  Put("in", data);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    std::vector<std::string> args = c.flags;
    args.push_back("-c");
    args.push_back("in");
    const RunResult r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, LevelStream(data, c.dictionary, c.level));
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out[1], c.dictionary == 1024 ? 4 : c.dictionary == 2048 ? 5 : 6);
  }
  // Every level's stream expands back.
  for (const char* level : {"-1", "-5", "-9"}) {
    RunResult r = Run({level, "-f", "-o", "lv.kx9", "in"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = Run({"-d", "-c", "lv.kx9"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, data) << level;
  }
}

TEST_F(CliTest, VerboseShowsTheLevelAndDictionary) {
  Put("in", TextLike(20000, 4));
  RunResult r = Run({"-v", "-c", "in"});
  EXPECT_TRUE(Contains(r.err, " (default level, 4096-byte dictionary)\n")) << r.err;
  r = Run({"-v9", "-D1024", "-c", "in"});
  EXPECT_TRUE(Contains(r.err, " (level 9, 1024-byte dictionary)\n")) << r.err;
}

TEST_F(CliTest, HelpSaysTheDefaultIsTheModulesStream) {
  const RunResult r = Run({"--help"});
  const std::string help(r.out.begin(), r.out.end());
  for (const char* text :
       {"-1 ... -9", "--fast", "--best", "-D, --dict=SIZE", "the stream of the kx9_cmp module"}) {
    EXPECT_TRUE(Contains(help, text)) << text;
  }
}

TEST_F(CliTest, StandardStreamForms) {
  const Bytes data = TextLike(30000, 5);
  const Bytes stream = LibraryStream(data, 4096);
  Put("in", data);
  Put("in.kx9", stream);
  struct Case {
    std::vector<std::string> args;
    bool stdinFromFile;  // standard input is a file (else /dev/null)
    const Bytes* expected;
  };
  const Case cases[] = {
      {{"-c", "in"}, false, &stream},
      {{"--stdout", "in"}, false, &stream},
      {{"-o", "-", "in"}, false, &stream},
      {{}, true, &stream},
      {{"-"}, true, &stream},
      {{"-dc", "in.kx9"}, false, &data},
      {{"-d", "-o", "-", "in.kx9"}, false, &data},
      {{"-d"}, true, &data},
      {{"-d", "-"}, true, &data},
      {{"--decompress", "--stdout", "in.kx9"}, false, &data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunOptions options;
    const bool expanding = c.expected == &data;
    if (c.stdinFromFile) {
      options.stdinPath = Path(expanding ? "in.kx9" : "in");
    }
    const RunResult r = Run(c.args, options);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, *c.expected);
    EXPECT_EQ(Listing(), (std::set<std::string>{"in", "in.kx9"}));
  }
}

TEST_F(CliTest, ExpandingSeveralFilesToStandardOutputJoinsThem) {
  Put("a.kx9", LibraryStream(AsBytes("first "), 1024));
  Put("b.kx9", LibraryStream(AsBytes("second"), 4096));
  const RunResult r = Run({"-dc", "a.kx9", "b.kx9"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, AsBytes("first second"));
}

TEST_F(CliTest, OutputOptionNamesTheFile) {
  const Bytes data = TextLike(9000, 8);
  Put("in", data);
  RunResult r = Run({"-o", "packed", "in"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("packed"), LibraryStream(data, 4096));

  r = Run({"-d", "--output=plain", "packed"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("plain"), data);

  RunOptions fromStdin;
  fromStdin.stdinData = &data;
  r = Run({"-o", "from_pipe.kx9"}, fromStdin);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("from_pipe.kx9"), LibraryStream(data, 4096));
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(Listing(), (std::set<std::string>{"in", "packed", "plain", "from_pipe.kx9"}));
}

// Each file is compressed on a fresh work area, so the bytes that an earlier
// file left in the window cannot change a later file's stream.
TEST_F(CliTest, EachFileGetsAFreshWorkArea) {
  const Bytes first = AsBytes("aaaaaaba");
  const Bytes second = AsBytes("aabaa");
  const Bytes fresh = LibraryStream(second, 1024);
  ModuleStream(first, 1024);
  const Bytes afterFirst = ModuleStream(second, 1024);
  ASSERT_NE(fresh, afterFirst) << "these inputs must tell a reused work area from a fresh one";

  Put("first", first);
  Put("second", second);
  const RunResult r = Run({"-D1024", "first", "second"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("first.kx9"), LibraryStream(first, 1024));
  EXPECT_EQ(Get("second.kx9"), fresh);
}

TEST_F(CliTest, SuffixRules) {
  const Bytes data = TextLike(1000, 9);
  const Bytes stream = LibraryStream(data, 4096);
  Put("plain", data);
  Put("done.kx9", stream);
  Put("stream_without_suffix", stream);
  Put(".kx9", stream);

  // Compressing a file that already has the suffix needs -f.
  RunResult r = Run({"done.kx9"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Contains(r.err, "kx9: done.kx9: already has the .kx9 suffix")) << r.err;
  EXPECT_FALSE(Has("done.kx9.kx9"));
  r = Run({"-f", "done.kx9"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("done.kx9.kx9"), LibraryStream(stream, 4096));

  // Expanding needs the suffix to name the output, or -o / -c.
  r = Run({"-d", "stream_without_suffix"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Contains(r.err, "kx9: stream_without_suffix: has no .kx9 suffix")) << r.err;
  r = Run({"-d", ".kx9"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Contains(r.err, "has no name before the .kx9 suffix")) << r.err;
  r = Run({"-d", "-o", "restored", "stream_without_suffix"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("restored"), data);
  r = Run({"-dc", "stream_without_suffix"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, data);
}

TEST_F(CliTest, PermissionBitsFollowTheInput) {
  Put("private", TextLike(500, 1));
  ASSERT_EQ(chmod(Path("private").c_str(), 0640), 0);
  RunResult r = Run({"private"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(PermissionBits(Path("private.kx9")), 0640u);

  ASSERT_EQ(chmod(Path("private.kx9").c_str(), 0604), 0);
  r = Run({"-d", "-o", "back", "private.kx9"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(PermissionBits(Path("back")), 0604u);

  // Set-id bits are not passed on.
  ASSERT_EQ(chmod(Path("private").c_str(), 04755), 0);
  r = Run({"-o", "no_setuid.kx9", "private"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(PermissionBits(Path("no_setuid.kx9")), 0755u);

  // Standard input has no bits to pass on: a new file's default applies.
  const Bytes data = TextLike(500, 2);
  RunOptions options;
  options.stdinData = &data;
  options.umask = 027;
  r = Run({"-o", "piped.kx9"}, options);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(PermissionBits(Path("piped.kx9")), 0640u);
}

// Metadata is kept both ways: access and modification times to the
// nanosecond, permission bits, and owner and group (root may set any; a
// user only what is theirs, so those checks need root).
TEST_F(CliTest, MetadataFollowsTheInputBothWays) {
  struct Metadata {
    timespec atime;
    timespec mtime;
    mode_t mode;
    uid_t uid;
    gid_t gid;
  };
  const bool root = geteuid() == 0;
  const auto give = [&](const std::string& path, const Metadata& m) {
    ASSERT_EQ(chmod(path.c_str(), m.mode), 0);
    if (root) {
      ASSERT_EQ(chown(path.c_str(), m.uid, m.gid), 0);
    }
    const timespec times[2] = {m.atime, m.mtime};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const auto expectSame = [&](const std::string& path, const Metadata& m) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, m.mtime.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, m.mtime.tv_nsec);
    EXPECT_EQ(st.st_atim.tv_sec, m.atime.tv_sec);
    EXPECT_EQ(st.st_atim.tv_nsec, m.atime.tv_nsec);
    EXPECT_EQ(st.st_mode & 07777, m.mode);
    if (root) {
      EXPECT_EQ(st.st_uid, m.uid);
      EXPECT_EQ(st.st_gid, m.gid);
    }
  };
  const Bytes data = TextLike(20000, 39);
  const Metadata plain{{1400000000, 987654321}, {1500000000, 123456789}, 0640, 1234, 5678};
  const Metadata packed{{1300000000, 1}, {1600000000, 999999999}, 0604, 4321, 8765};
  Put("in", data);
  give(Path("in"), plain);

  RunResult r = Run({"in"});
  ASSERT_EQ(r.code, 0) << r.err;
  expectSame(Path("in.kx9"), plain);

  give(Path("in.kx9"), packed);
  r = Run({"-d", "-o", "back", "in.kx9"});
  ASSERT_EQ(r.code, 0) << r.err;
  expectSame(Path("back"), packed);
  EXPECT_EQ(Get("back"), data);

  // Reading an input may move its access time on: each run starts from the
  // times given here. Verifying reads the new stream back, which must not
  // change its times.
  give(Path("in"), plain);
  r = Run({"-f", "--verify", "in"});
  ASSERT_EQ(r.code, 0) << r.err;
  expectSame(Path("in.kx9"), plain);

  // --rm keeps them too, in both directions.
  give(Path("in"), plain);
  r = Run({"-f", "--rm", "in"});
  ASSERT_EQ(r.code, 0) << r.err;
  expectSame(Path("in.kx9"), plain);
  give(Path("in.kx9"), packed);
  r = Run({"-d", "--rm", "in.kx9"});
  ASSERT_EQ(r.code, 0) << r.err;
  expectSame(Path("in"), packed);
  EXPECT_EQ(Listing(), (std::set<std::string>{"in", "back"}));
  if (!root) {
    GTEST_SKIP() << "owner and group were not checked: that needs root";
  }

  // A user who may not pass the input's group on keeps their own group, and
  // that group gets no more access than others had.
  const uid_t nobody = 65534;
  ASSERT_EQ(chmod(work_.c_str(), 0777), 0);
  Put("theirs", data);
  give(Path("theirs"), {{1400000000, 5}, {1500000000, 6}, 0664, nobody, 5678});
  RunOptions asNobody;
  asNobody.user = nobody;
  asNobody.group = nobody;
  r = Run({"theirs"}, asNobody);
  ASSERT_EQ(r.code, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(stat(Path("theirs.kx9").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody);
  EXPECT_EQ(st.st_gid, nobody);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 6);
}

// --- Safety ----------------------------------------------------------------

TEST_F(CliTest, ExistingOutputsAreKeptUnlessForced) {
  const Bytes data = TextLike(6000, 4);
  const Bytes stream = LibraryStream(data, 4096);
  const Bytes old = AsBytes("an older file that must survive");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* target;
    const Bytes* written;
  };
  const Case cases[] = {
      {"compress", {"in"}, "in.kx9", &stream},
      {"compress -o", {"-o", "other", "in"}, "other", &stream},
      {"expand", {"-d", "in.kx9"}, "in", &data},
      {"expand -o", {"-d", "-o", "other", "in.kx9"}, "other", &data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool expanding = c.written == &data;
    Put(expanding ? "in.kx9" : "in", expanding ? stream : data);
    Put(c.target, old);
    const std::set<std::string> before = Listing();

    RunResult r = Run(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, std::string("kx9: ") + c.target + ": already exists")) << r.err;
    EXPECT_EQ(Get(c.target), old);
    EXPECT_EQ(Listing(), before);

    std::vector<std::string> forced = c.args;
    forced.insert(forced.begin(), "-f");
    r = Run(forced);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Get(c.target), *c.written);
    EXPECT_EQ(Listing(), before);
    std::filesystem::remove(Path(c.target));
  }
}

// With -f, an existing output that is not a regular file (or a link to
// one) is written through and stays what it was; only a regular file is
// replaced, and a link to one stays a link.
TEST_F(CliTest, ForcedOutputsWriteThroughWhatIsNotARegularFile) {
  const Bytes data = TextLike(3000, 10);
  const Bytes stream = LibraryStream(data, 4096);
  Put("in", data);
  Put("in.kx9", stream);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo", Path("to_fifo").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/fd/1", Path("to_stdout").c_str()), 0);
  // Root gets a device node of its own in the work folder. No case points
  // root at a device of the system: a tool that replaced its target would
  // replace the system's /dev/null.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  const std::string null = root ? "null" : "/dev/null";
  // The test holds the FIFO open both ways, so that the tool's open for
  // writing never waits and what it writes can be read afterwards.
  const int fifo = open(Path("fifo").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fifo, 0) << std::strerror(errno);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* target;  // in the work folder; null when outside it
    mode_t type;         // the target's file type afterwards
    const Bytes* written;
  };
  const Case cases[] = {
      {"device node", {"-f", "-o", null, "in"}, root ? "null" : nullptr, S_IFCHR, nullptr},
      {"FIFO", {"-f", "-o", "fifo", "in"}, "fifo", S_IFIFO, &stream},
      {"link to a FIFO", {"-f", "-o", "to_fifo", "in"}, "to_fifo", S_IFLNK, &stream},
      {"expanding into a FIFO", {"-f", "-d", "-o", "fifo", "in.kx9"}, "fifo", S_IFIFO, &data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (c.target != nullptr) {
      EXPECT_EQ(FileType(Path(c.target)), c.type);
    }
    if (c.written != nullptr) {
      EXPECT_EQ(DrainAvailable(fifo), *c.written);
    }
  }

  // A user other than root writes through /dev/null itself (which no such
  // user could replace); as root the test runs the tool as nobody for it.
  {
    RunOptions user;
    if (root) {
      ASSERT_EQ(chmod(work_.c_str(), 0777), 0);
      ASSERT_EQ(chmod(Path("in").c_str(), 0644), 0);
      user.user = 65534;
      user.group = 65534;
    }
    const RunResult r = Run({"-f", "-o", "/dev/null", "in"}, user);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(FileType("/dev/null"), static_cast<mode_t>(S_IFCHR));
  }

  // A link to the tool's standard output, as /dev/stdout is, writes to it,
  // whatever it is (here a pipe).
  RunResult r = Run({"-f", "-o", "to_stdout", "in"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, stream);
  EXPECT_EQ(FileType(Path("to_stdout")), static_cast<mode_t>(S_IFLNK));

  // Without -f an existing name is never written, whatever it is.
  r = Run({"-o", "fifo", "in"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Contains(r.err, "kx9: fifo: already exists")) << r.err;

  // Such an output cannot be read back or synced, so it never lets the
  // input go.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-f", "--rm", "-o", "fifo", "in"},
        {"-f", "--verify", "-o", "fifo", "in"},
        {"-f", "-d", "--rm", "-o", "fifo", "in.kx9"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    r = Run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "kx9: fifo: is not a regular file; --rm and --verify need"))
        << r.err;
  }
  EXPECT_EQ(Get("in"), data);
  EXPECT_EQ(Get("in.kx9"), stream);
  EXPECT_TRUE(DrainAvailable(fifo).empty());
  close(fifo);

  // A link to a regular file stays a link; the file it points to is
  // replaced.
  Put("old", AsBytes("older"));
  ASSERT_EQ(symlink("old", Path("to_old").c_str()), 0);
  r = Run({"-f", "-o", "to_old", "in"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(FileType(Path("to_old")), static_cast<mode_t>(S_IFLNK));
  EXPECT_EQ(Get("old"), stream);
  std::set<std::string> expected{"in", "in.kx9", "fifo", "to_fifo", "to_stdout", "old", "to_old"};
  if (root) {
    expected.insert("null");
  }
  EXPECT_EQ(Listing(), expected);
}

TEST_F(CliTest, RefusesToWriteAFileOverItsOwnInput) {
  const Bytes data = TextLike(3000, 6);
  Put("in", data);
  ASSERT_EQ(link(Path("in").c_str(), Path("alias").c_str()), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-f", "-o", "in", "in"}, {"-f", "-o", "alias", "in"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = Run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "is the input itself")) << r.err;
    EXPECT_EQ(Get("in"), data);
  }
  RunOptions fromFile;
  fromFile.stdinPath = Path("in");
  const RunResult r = Run({"-f", "-o", "in"}, fromFile);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Get("in"), data);
  EXPECT_EQ(Listing(), (std::set<std::string>{"in", "alias"}));
}

// Every way a run can fail leaves the folder as it was: no output, no
// temporary file, the input untouched.
TEST_F(CliTest, FailedRunsLeaveNoOutput) {
  const Bytes noise = RandomBytes(1 << 20, 21);
  const Bytes noiseStream = LibraryStream(noise, 4096);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
    rlim_t fileSizeLimit;
  };
  const Case cases[] = {
      {"missing input", {"missing"}, "kx9: missing: No such file or directory", RLIM_INFINITY},
      {"directory as input", {"folder"}, "kx9: folder: is a directory", RLIM_INFINITY},
      {"device as input", {"-o", "out.kx9", "/dev/zero"}, "not a regular file", RLIM_INFINITY},
      // The tool's own memory at address 0 is not mapped: the first read
      // fails, which must not pass for an empty input.
      {"read error",
       {"-o", "out.kx9", "/proc/self/mem"},
       "kx9: /proc/self/mem: read error",
       RLIM_INFINITY},
      {"read error while expanding",
       {"-d", "-o", "out", "/proc/self/mem"},
       "kx9: /proc/self/mem: read error",
       RLIM_INFINITY},
      {"output folder missing",
       {"-o", "nowhere/d/out.kx9", "noise"},
       "kx9: nowhere/d/out.kx9: cannot be created: the folder nowhere/d does not exist\n",
       RLIM_INFINITY},
      {"output folder missing, expanding",
       {"-d", "-o", "/nonexistent_kx9/out", "noise_stream.kx9"},
       "kx9: /nonexistent_kx9/out: cannot be created: the folder /nonexistent_kx9 does not exist\n",
       RLIM_INFINITY},
      {"output folder is a file",
       {"-o", "noise/out.kx9", "noise"},
       "kx9: noise/out.kx9: cannot create a temporary file: Not a directory",
       RLIM_INFINITY},
      {"output folder refuses new files",
       {"-o", "/proc/kx9_cli_test.kx9", "noise"},
       "kx9: /proc/kx9_cli_test.kx9: cannot create a temporary file",
       RLIM_INFINITY},
      // A file-size limit makes writes fail part way, like a full disk.
      {"compressed output does not fit", {"noise"}, "kx9: noise.kx9: write error", 64 * 1024},
      {"compressed output does not fit, verified",
       {"--verify", "noise"},
       "kx9: noise.kx9: write error",
       64 * 1024},
      {"expanded output does not fit",
       {"-d", "-o", "expanded", "noise_stream.kx9"},
       "kx9: expanded: write error",
       64 * 1024},
  };
  Put("noise", noise);
  Put("noise_stream.kx9", noiseStream);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  const std::set<std::string> before = Listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.fileSizeLimit = c.fileSizeLimit;
    const RunResult r = Run(c.args, options);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_EQ(Listing(), before);
    EXPECT_FALSE(Exists("/proc/kx9_cli_test.kx9"));
  }
  EXPECT_EQ(Get("noise"), noise);
  EXPECT_EQ(Get("noise_stream.kx9"), noiseStream);
}

// A name the output's folder cannot hold is found before any input is
// read. The input is a pipe or FIFO that the test keeps open and empty, so
// a tool that read first would wait for it.
TEST_F(CliTest, OutputNamesAreCheckedBeforeReading) {
  const std::string longName(256, 'n');
  const std::string longStem(252, 's');  // itself a valid name; with .kx9 too long
  ASSERT_EQ(mkfifo(Path(longStem).c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const std::string shown;
    bool fifo;  // the input is the FIFO, else standard input
  };
  const Case cases[] = {
      {"-o", {"-o", longName}, longName, false},
      {"-o in a folder", {"-o", "sub/" + longName}, "sub/" + longName, false},
      {"from the input's name", {"-f", longStem}, longStem + ".kx9", true},
  };
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int feed[2] = {-1, -1};
    int held = -1;
    RunOptions options;
    if (c.fifo) {
      held = open(Path(longStem).c_str(), O_RDWR | O_CLOEXEC);
    } else {
      ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
      options.stdinFd = feed[0];
      held = feed[1];
    }
    ASSERT_GE(held, 0);
    const pid_t pid = Start(c.args, options);
    if (feed[0] >= 0) {
      close(feed[0]);
    }
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
      int status = 0;
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (ended) {
        EXPECT_EQ(ExitCode(status), 1);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    EXPECT_TRUE(ended) << "the tool read its input before checking the output's name";
    close(held);
    if (!ended) {
      Finish(pid);
    }
    const Bytes err = ReadFile(capture_ + "/stderr");
    EXPECT_TRUE(Contains(std::string(err.begin(), err.end()),
                         "kx9: " + c.shown + ": cannot be created: File name too long"))
        << std::string(err.begin(), err.end());
    EXPECT_EQ(Listing(), (std::set<std::string>{longStem, "sub"}));
    EXPECT_TRUE(Entries(Path("sub")).empty());
  }
}

TEST_F(CliTest, WriteErrorsOnStandardOutputAreErrors) {
  const Bytes data = TextLike(100000, 12);
  Put("in", data);
  Put("in.kx9", LibraryStream(data, 4096));
  RunOptions full;
  full.stdoutPath = "/dev/full";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-c", "in"}, {"-dc", "in.kx9"}, {"-c", "/dev/null", "-f"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = Run(args, full);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "kx9: stdout: write error: No space left on device")) << r.err;
  }
}

// A closed standard stream fails when used, and no file the tool opens may
// take its descriptor.
TEST_F(CliTest, ClosedStandardStreams) {
  const Bytes data = TextLike(5000, 14);
  Put("in", data);
  RunOptions noStdout;
  noStdout.closeStdout = true;
  RunResult r = Run({"-c", "in"}, noStdout);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Contains(r.err, "kx9: stdout: write error: Bad file descriptor")) << r.err;
  r = Run({"in"}, noStdout);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("in.kx9"), LibraryStream(data, 4096));

  RunOptions noStdin;
  noStdin.closeStdin = true;
  r = Run({"-o", "out.kx9"}, noStdin);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Contains(r.err, "kx9: stdin: read error: Bad file descriptor")) << r.err;
  EXPECT_EQ(Listing(), (std::set<std::string>{"in", "in.kx9"}));
}

TEST_F(CliTest, NonRegularInputsNeedForce) {
  RunResult r = Run({"-c", "/dev/null"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Contains(r.err, "kx9: /dev/null: not a regular file")) << r.err;
  r = Run({"-fc", "/dev/null"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, LibraryStream({}, 4096));
}

// A named FIFO is read as a stream: a writer that comes a moment after the
// tool has started is waited for, not taken for an empty input.
TEST_F(CliTest, FifoInputWaitsForItsWriter) {
  const Bytes data = TextLike(30000, 35);
  ASSERT_EQ(mkfifo(Path("ff").c_str(), 0644), 0);
  RunOptions toFile;
  toFile.stdoutPath = capture_ + "/out";
  const pid_t pid = Start({"-f", "-c", "ff"}, toFile);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Opening for writing without waiting succeeds only once a reader waits.
  int writer = -1;
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 500 && writer < 0 && !ended; ++i) {
    writer = open(Path("ff").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (ended) {
    EXPECT_GE(writer, 0) << "the tool ended without waiting for a writer, with exit code "
                         << ExitCode(status) << ", and wrote " << ReadFile(capture_ + "/out").size()
                         << " bytes";
    return;
  }
  ASSERT_GE(writer, 0) << std::strerror(errno);
  fcntl(writer, F_SETFL, 0);
  Feed(writer, data);
  const RunResult r = Finish(pid);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(capture_ + "/out"), LibraryStream(data, 4096));
  EXPECT_EQ(Listing(), std::set<std::string>{"ff"});
}

// /dev/stdin and a shell's <(command) are pipes. With the output named (-o)
// or on standard output (-c) nothing is removed and no name is made from
// them, so they need no -f; otherwise they do.
TEST_F(CliTest, PipesByNameNeedNoForceForANamedOutput) {
  const Bytes data = TextLike(20000, 36);
  const Bytes stream = LibraryStream(data, 4096);
  struct Case {
    std::vector<std::string> args;
    const Bytes* fed;
    const Bytes* out;     // on standard output
    const char* file;     // or into this file
    const char* message;  // an error instead
  };
  const Case cases[] = {
      {{"-c", "/dev/stdin"}, &data, &stream, nullptr, nullptr},
      {{"-o", "out.kx9", "/dev/stdin"}, &data, nullptr, "out.kx9", nullptr},
      {{"-o", "-", "/dev/fd/0"}, &data, &stream, nullptr, nullptr},
      {{"-dc", "/dev/stdin"}, &stream, &data, nullptr, nullptr},
      {{"-d", "-o", "out", "/dev/stdin"}, &stream, nullptr, "out", nullptr},
      {{"/dev/stdin"}, &data, nullptr, nullptr, "kx9: /dev/stdin: not a regular file"},
      {{"--rm", "-o", "out.kx9", "/dev/stdin"},
       &data,
       nullptr,
       nullptr,
       "kx9: /dev/stdin: not a regular file"},
      {{"-t", "/dev/stdin"}, &stream, nullptr, nullptr, "kx9: /dev/stdin: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunOptions piped;
    piped.stdinData = c.fed;
    const RunResult r = Run(c.args, piped);
    if (c.message != nullptr) {
      EXPECT_EQ(r.code, 1);
      EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
      EXPECT_TRUE(Listing().empty());
      continue;
    }
    EXPECT_EQ(r.code, 0) << r.err;
    if (c.out != nullptr) {
      EXPECT_EQ(r.out, *c.out);
    } else {
      EXPECT_EQ(Get(c.file), c.file == std::string("out") ? data : stream);
      std::filesystem::remove(Path(c.file));
    }
  }
}

TEST_F(CliTest, TerminalsAreNotGivenCompressedData) {
  Put("in", TextLike(100, 3));
  Put("in.kx9", LibraryStream(TextLike(100, 3), 4096));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool terminalIn;  // else the terminal is standard output
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"compress -c", {"-c", "in"}, false, 1, "kx9: stdout: refusing to write compressed data"},
      {"compress stdin", {}, false, 1, "kx9: stdout: refusing to write compressed data"},
      {"forced", {"-f", "-c", "in"}, false, 0, ""},
      {"expanded data may go to a terminal", {"-dc", "in.kx9"}, false, 0, ""},
      {"expand from a terminal",
       {"-d", "-o", "out"},
       true,
       1,
       "kx9: stdin: refusing to read compressed data from a terminal"},
      {"test from a terminal",
       {"-t"},
       true,
       1,
       "kx9: stdin: refusing to read compressed data from a terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal terminal;
    if (!terminal.ok()) {
      GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
    }
    terminal.StartReading();
    RunOptions options;
    if (c.terminalIn) {
      options.stdinFd = terminal.slave();
    } else {
      options.stdoutFd = terminal.slave();
    }
    const RunResult r = Run(c.args, options);
    terminal.Finish();
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(Has("out"));
  }
}

// However the tool ends while writing, even by SIGKILL, which it cannot
// catch, nothing is left behind: the new file has no name until it is
// complete. The user matters too: root names the file through its
// descriptor, other users through /proc/self/fd.
TEST_F(CliTest, InterruptsLeaveNothingBehind) {
  struct Case {
    int signal;
    bool asNobody;
  };
  std::vector<Case> cases = {{SIGINT, false}, {SIGTERM, false}, {SIGKILL, false}};
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(work_.c_str(), 0777), 0);
    cases.push_back({SIGKILL, true});
  }
  const Bytes start = TextLike(100000, 17);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.asNobody ? " as nobody" : ""));
    // The tool reads a pipe that stays open, so it is still writing when the
    // signal comes.
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    RunOptions options;
    options.stdinFd = in[0];
    if (c.asNobody) {
      options.user = 65534;
      options.group = 65534;
    }
    const pid_t pid = Start({"-o", "out.kx9"}, options);
    close(in[0]);
    ASSERT_EQ(write(in[1], start.data(), start.size()), static_cast<ssize_t>(start.size()));
    // Once the pipe is empty the tool has read it, and its output is open.
    int waiting = 1;
    for (int i = 0; i < 1000 && waiting > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(ioctl(in[1], FIONREAD, &waiting), 0);
    }
    EXPECT_EQ(waiting, 0);
    EXPECT_TRUE(Listing().empty()) << "a new file has no name while it is written";
    kill(pid, c.signal);
    const RunResult r = Finish(pid);
    close(in[1]);
    EXPECT_EQ(r.signal, c.signal) << "the tool dies of the signal, so its parent sees it";
    EXPECT_TRUE(Listing().empty());
  }
  // The same tool completes a file, for root and for others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asNobody ? "as nobody" : "as the test's user");
    RunOptions options;
    options.stdinData = &start;
    if (c.asNobody) {
      options.user = 65534;
      options.group = 65534;
    }
    const RunResult r = Run({"-f", "-o", "out.kx9"}, options);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Get("out.kx9"), LibraryStream(start, 4096));
    EXPECT_EQ(Listing(), std::set<std::string>{"out.kx9"});
  }
}

// --- Damaged streams -------------------------------------------------------

TEST_F(CliTest, DamagedStreamsFailAndLeaveNothing) {
  const Bytes data = TextLike(40000, 19);
  const Bytes good = LibraryStream(data, 4096);
  struct Case {
    const char* name;
    Bytes stream;
    const char* message;
  };
  Bytes badMode = good;
  badMode[0] = 1;
  Bytes badDictionary = good;
  badDictionary[1] = 7;
  Bytes trailing = good;
  trailing.push_back(0);
  // Text starts with a letter, which is no first header byte.
  char plainTextMessage[64];
  std::snprintf(plainTextMessage, sizeof plainTextMessage,
                "not a kx9 stream (bad header byte 0x%02x;", data[0]);
  const Case cases[] = {
      {"empty file", {}, "not a kx9 stream"},
      {"first byte only", Bytes(good.begin(), good.begin() + 1),
       "damaged stream: the stream ends before its end symbol (after 1 byte)\n"},
      {"header only", Bytes(good.begin(), good.begin() + 2),
       "damaged stream: the stream ends before its end symbol (after 2 bytes)\n"},
      {"cut in half", Bytes(good.begin(), good.begin() + good.size() / 2), "damaged stream"},
      {"last byte missing", Bytes(good.begin(), good.end() - 1), "damaged stream"},
      {"bad first header byte", badMode, "not a kx9 stream (bad header byte 0x01;"},
      {"bad dictionary code", badDictionary, "not a kx9 stream (bad header byte 0x07 at offset 1;"},
      {"trailing byte", trailing, "damaged stream: bytes follow the end of the stream"},
      {"plain text", data, plainTextMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("bad.kx9", c.stream);

    RunResult r = Run({"-t", "bad.kx9"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, std::string("kx9: bad.kx9: ") + c.message)) << r.err;

    r = Run({"-d", "bad.kx9"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, std::string("kx9: bad.kx9: ") + c.message)) << r.err;
    EXPECT_EQ(Listing(), std::set<std::string>{"bad.kx9"});

    r = Run({"-d", "--rm", "bad.kx9"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(Get("bad.kx9"), c.stream) << "a failed run must not remove its input";

    r = Run({"-dc", "bad.kx9"});
    EXPECT_EQ(r.code, 1);
  }
}

TEST_F(CliTest, TestModeReportsEachStream) {
  const Bytes data = TextLike(5000, 23);
  Put("good.kx9", LibraryStream(data, 1024));
  Put("bad.kx9", Bytes{0x00, 0x04, 0x01});
  // The format holds no checksum, so a stream that decodes is all -t can
  // say; it never claims more.
  const std::string decodes =
      "good.kx9: stream decodes; no checksum in this format, so this cannot show the data is "
      "unchanged\n";
  RunResult r = Run({"-t", "good.kx9"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, decodes);
  EXPECT_FALSE(Contains(r.err, "OK")) << r.err;

  r = Run({"-tv", "good.kx9"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Contains(r.err, "good.kx9: stream decodes (")) << r.err;
  EXPECT_TRUE(Contains(r.err, "-> 5000 bytes, 1024-byte dictionary); no checksum in this format"))
      << r.err;

  r = Run({"-tq", "good.kx9"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");

  r = Run({"-t", "good.kx9", "bad.kx9", "good.kx9"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Contains(r.err, decodes + "kx9: bad.kx9: damaged stream")) << r.err;
  EXPECT_TRUE(r.err.ends_with(decodes)) << r.err;
  EXPECT_EQ(Listing(), (std::set<std::string>{"good.kx9", "bad.kx9"}));
}

// -l decodes each stream and shows a row of its sizes, ratio, dictionary
// and name, with a total for several files; a damaged stream is reported
// and left out of the total.
TEST_F(CliTest, ListShowsEachStreamAndATotal) {
  const Bytes one = TextLike(5000, 23);
  const Bytes two = TextNoiseAndRuns(70000, 24);
  const Bytes first = LibraryStream(one, 1024);
  const Bytes second = LevelStream(two, 2048, 9);
  Put("one.kx9", first);
  Put("two.kx9", second);
  Put("bad.kx9", Bytes{0x00, 0x04, 0x01});
  char ratio[32];
  const auto row = [&](uint64_t compressed, uint64_t expanded, const char* dictionary,
                       const std::string& name) {
    std::snprintf(ratio, sizeof ratio, "%.3f:1",
                  static_cast<double>(expanded) / static_cast<double>(compressed));
    char line[256];
    std::snprintf(line, sizeof line, "%12llu %12llu %10s %10s  %s\n",
                  static_cast<unsigned long long>(compressed),
                  static_cast<unsigned long long>(expanded), ratio, dictionary, name.c_str());
    return std::string(line);
  };
  const std::string header = "  compressed     expanded      ratio dictionary  name\n";
  const std::string oneRow = row(first.size(), one.size(), "1024", "one.kx9");
  const std::string twoRow = row(second.size(), two.size(), "2048", "two.kx9");

  RunResult r = Run({"-l", "one.kx9"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()), header + oneRow);
  EXPECT_EQ(r.err, "");

  r = Run({"--list", "one.kx9", "two.kx9"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(
      std::string(r.out.begin(), r.out.end()),
      header + oneRow + twoRow +
          row(first.size() + second.size(), one.size() + two.size(), "-", "(total of 2 streams)"));

  r = Run({"-l", "one.kx9", "bad.kx9"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()),
            header + oneRow + row(first.size(), one.size(), "-", "(total of 1 stream)"));
  EXPECT_TRUE(Contains(r.err, "kx9: bad.kx9: damaged stream")) << r.err;

  // Standard input, and -l over -d and -t.
  RunOptions fromFile;
  fromFile.stdinPath = Path("one.kx9");
  r = Run({"-d", "-l"}, fromFile);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()),
            header + row(first.size(), one.size(), "1024", "stdin"));

  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-l", "-o", "x", "one.kx9"}, "-o does not apply"},
           {{"-l", "--rm", "one.kx9"}, "--rm does not apply with -l"},
           {{"-l", "--verify", "one.kx9"}, "--verify"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    r = Run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Contains(r.err, message)) << r.err;
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"one.kx9", "two.kx9", "bad.kx9"}));
}

// -r walks folders depth first in name order: regular files are taken,
// symbolic links and other files inside are passed over, a link given as an
// operand is followed, and a folder that cannot be read is reported while
// the walk goes on.
TEST_F(CliTest, RecursionWalksFoldersAndPassesOverLinks) {
  const Bytes a = TextLike(1000, 51);
  const Bytes b = TextLike(2000, 52);
  const Bytes c = TextNoiseAndRuns(30000, 53);
  for (const char* folder : {"top", "top/sub", "top/sub/deeper", "top/locked", "elsewhere"}) {
    ASSERT_EQ(mkdir(Path(folder).c_str(), 0777), 0);
    ASSERT_EQ(chmod(Path(folder).c_str(), 0777), 0);
  }
  Put("top/a.txt", a);
  Put("top/sub/b.txt", b);
  Put("top/sub/deeper/c.txt", c);
  Put("top/locked/hidden", a);
  Put("elsewhere/outside", b);
  Put("top/done.kx9", LibraryStream(b, 4096));
  ASSERT_EQ(symlink("a.txt", Path("top/link_to_file").c_str()), 0);
  ASSERT_EQ(symlink("../elsewhere", Path("top/link_to_folder").c_str()), 0);
  ASSERT_EQ(symlink("top", Path("link_to_top").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("top/fifo").c_str(), 0666), 0);
  ASSERT_EQ(chmod(Path("top/locked").c_str(), 0), 0);
  for (const char* file : {"top/a.txt", "top/sub/b.txt", "top/sub/deeper/c.txt", "top/done.kx9"}) {
    ASSERT_EQ(chmod(Path(file).c_str(), 0666), 0);
  }
  // Root reads any folder; the unreadable one is unreadable to nobody.
  RunOptions options;
  if (geteuid() == 0) {
    options.user = 65534;
    options.group = 65534;
  }

  RunResult r = Run({"-r", "link_to_top"}, options);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kx9: link_to_top/locked: cannot read the folder: Permission denied\n");
  EXPECT_EQ(Get("top/a.txt.kx9"), LibraryStream(a, 4096));
  EXPECT_EQ(Get("top/sub/b.txt.kx9"), LibraryStream(b, 4096));
  EXPECT_EQ(Get("top/sub/deeper/c.txt.kx9"), LibraryStream(c, 4096));
  EXPECT_EQ(Entries(Path("top")),
            (std::set<std::string>{"a.txt", "a.txt.kx9", "sub", "locked", "done.kx9",
                                   "link_to_file", "link_to_folder", "fifo"}));
  EXPECT_EQ(Entries(Path("elsewhere")), std::set<std::string>{"outside"});
  EXPECT_EQ(Entries(Path("top/sub")), (std::set<std::string>{"b.txt", "b.txt.kx9", "deeper"}));

  // Listing and testing take the streams, in name order.
  r = Run({"-lr", "top"}, options);
  EXPECT_EQ(r.code, 1);
  const std::string table(r.out.begin(), r.out.end());
  const size_t first = table.find("  top/a.txt.kx9\n");
  const size_t second = table.find("  top/done.kx9\n");
  const size_t third = table.find("  top/sub/b.txt.kx9\n");
  const size_t fourth = table.find("  top/sub/deeper/c.txt.kx9\n");
  EXPECT_TRUE(first < second && second < third && third < fourth && fourth != std::string::npos)
      << table;
  EXPECT_TRUE(Contains(table, "(total of 4 streams)")) << table;

  // Expanding takes the streams back, with --rm removing them.
  for (const char* file : {"top/a.txt", "top/sub/b.txt", "top/sub/deeper/c.txt"}) {
    ASSERT_EQ(unlink(Path(file).c_str()), 0);
  }
  r = Run({"-d", "-r", "--rm", "top"}, options);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Get("top/a.txt"), a);
  EXPECT_EQ(Get("top/sub/b.txt"), b);
  EXPECT_EQ(Get("top/sub/deeper/c.txt"), c);
  EXPECT_EQ(Get("top/done"), b);
  EXPECT_EQ(Entries(Path("top/sub/deeper")), std::set<std::string>{"c.txt"});

  // One output, or one stream on standard output, cannot hold a tree.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-r", "-o", "x", "top"}, {"-r", "-c", "top"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    r = Run(args);
    EXPECT_EQ(r.code, 2);
  }
  // Without -r a folder is still left alone.
  r = Run({"top"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Contains(r.err, "kx9: top: is a directory")) << r.err;
  ASSERT_EQ(chmod(Path("top/locked").c_str(), 0755), 0);
}

// -T works on several files at once: each output is the one a serial run
// gives, every message is a whole line, and standard output keeps its
// order.
TEST_F(CliTest, ThreadsGiveTheSerialOutputsAndWholeLines) {
  constexpr int kFiles = 24;
  const auto File = [](int i) { return std::string("f") + std::to_string(i); };
  std::vector<Bytes> data;
  for (int i = 0; i < kFiles; ++i) {
    data.push_back(i % 3 == 0 ? TextNoiseAndRuns(20000 + 7000 * static_cast<size_t>(i), 60 + i)
                              : TextLike(1000 + 3000 * static_cast<size_t>(i), 60 + i));
    Put(File(i), data.back());
  }
  std::vector<std::string> args = {"-T4", "-v", "-6", "-D2048"};
  for (int i = 0; i < kFiles; ++i) {
    args.push_back(File(i));
    if (i == 10) {
      args.push_back("missing");
    }
  }
  RunResult r = Run(args);
  EXPECT_EQ(r.code, 1);
  std::set<std::string> named;
  std::istringstream lines(r.err);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    SCOPED_TRACE(line);
    if (line == "kx9: missing: No such file or directory") {
      continue;
    }
    const std::string name = line.substr(0, line.find(':'));
    EXPECT_TRUE(line.ends_with(" MB/s -> " + name + ".kx9 (level 6, 2048-byte dictionary)"));
    named.insert(name);
  }
  EXPECT_EQ(count, kFiles + 1) << r.err;
  EXPECT_EQ(named.size(), static_cast<size_t>(kFiles));
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Get(File(i) + ".kx9"), LevelStream(data[i], 2048, 6));
  }

  // One per core, with -t and -d.
  std::vector<std::string> streams = {"-T0", "-t"};
  for (int i = 0; i < kFiles; ++i) {
    streams.push_back(File(i) + ".kx9");
  }
  r = Run(streams);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), kFiles);
  for (int i = 0; i < kFiles; ++i) {
    const std::string decodes = File(i) + ".kx9: stream decodes; ";
    EXPECT_TRUE(Contains(r.err, "\n" + decodes) || r.err.starts_with(decodes)) << i;
  }
  streams[1] = "-dc";
  r = Run(streams);
  EXPECT_EQ(r.code, 0) << r.err;
  Bytes joined;
  for (const Bytes& d : data) {
    joined.insert(joined.end(), d.begin(), d.end());
  }
  EXPECT_EQ(r.out, joined) << "standard output keeps the order of the files";

  streams[1] = "-d";
  streams.insert(streams.begin() + 2, "--rm");
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_EQ(unlink(Path(File(i)).c_str()), 0);
  }
  r = Run(streams);
  EXPECT_EQ(r.code, 0) << r.err;
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(Get(File(i)), data[i]) << i;
    EXPECT_FALSE(Has(File(i) + ".kx9")) << i;
  }

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"-T", "x", "f0"}, {"--threads=999", "f0"}, {"-T"}}) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    r = Run(bad);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(
        Contains(r.err, bad.size() == 1 ? "needs an argument" : "takes a number of threads"))
        << r.err;
  }
}

// An interrupt while several files are being written leaves none of them.
TEST_F(CliTest, ThreadsLeaveNothingWhenInterrupted) {
  std::vector<int> fifos;
  std::vector<std::string> args = {"-f", "-T3"};
  for (const char* name : {"p0", "p1", "p2"}) {
    ASSERT_EQ(mkfifo(Path(name).c_str(), 0644), 0);
    fifos.push_back(open(Path(name).c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(fifos.back(), 0);
    args.push_back(name);
  }
  const pid_t pid = Start(args);
  const Bytes data = TextLike(50000, 70);
  for (const int fifo : fifos) {
    ASSERT_EQ(write(fifo, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  }
  for (const int fifo : fifos) {
    int waiting = 1;
    for (int i = 0; i < 1000 && waiting > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(ioctl(fifo, FIONREAD, &waiting), 0);
    }
    EXPECT_EQ(waiting, 0);
  }
  kill(pid, SIGTERM);
  const RunResult r = Finish(pid);
  for (const int fifo : fifos) {
    close(fifo);
  }
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(Listing(), (std::set<std::string>{"p0", "p1", "p2"}));
}

// --- Removing and verifying ------------------------------------------------

TEST_F(CliTest, RemoveInputOnlyAfterSuccess) {
  const Bytes data = TextNoiseAndRuns(200000, 29);
  const Bytes stream = LibraryStream(data, 4096);

  Put("in", data);
  RunResult r = Run({"--rm", "in"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Listing(), std::set<std::string>{"in.kx9"});
  EXPECT_EQ(Get("in.kx9"), stream);

  r = Run({"-d", "--rm", "in.kx9"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Listing(), std::set<std::string>{"in"});
  EXPECT_EQ(Get("in"), data);

  // The output exists: nothing is written, so nothing is removed.
  Put("in.kx9", AsBytes("older"));
  r = Run({"--rm", "in"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Get("in"), data);
  EXPECT_EQ(Get("in.kx9"), AsBytes("older"));
  std::filesystem::remove(Path("in.kx9"));

  // A write that fails part way leaves the input.
  RunOptions limited;
  limited.fileSizeLimit = 16 * 1024;
  r = Run({"--rm", "in"}, limited);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Listing(), std::set<std::string>{"in"});

  // Standard output cannot be read back: --rm is ignored there.
  r = Run({"-c", "--rm", "in"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "kx9: --rm: ignored when writing to standard output")) << r.err;
  EXPECT_EQ(r.out, stream);
  EXPECT_EQ(Get("in"), data);
  r = Run({"-qc", "--rm", "in"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");

  // -k cancels --rm.
  r = Run({"--rm", "-k", "in"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Listing(), (std::set<std::string>{"in", "in.kx9"}));
}

// The name of an input may come to mean another file while the tool works
// on it; --rm must then keep that file. The input is a FIFO that the test
// keeps open, so the job cannot end before the name has been replaced.
TEST_F(CliTest, RemoveKeepsAFileThatReplacedTheInput) {
  const Bytes data = TextLike(20000, 33);
  const Bytes stream = LibraryStream(data, 4096);
  const Bytes replacement = AsBytes("new\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* input;
    const Bytes* fed;
    const char* output;
    const Bytes* written;
  };
  const Case cases[] = {
      {"compress", {"-f", "--rm", "f"}, "f", &data, "f.kx9", &stream},
      {"expand", {"-f", "-d", "--rm", "f.kx9"}, "f.kx9", &stream, "f", &data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(mkfifo(Path(c.input).c_str(), 0644), 0);
    const int fifo = open(Path(c.input).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0) << std::strerror(errno);
    const pid_t pid = Start(c.args);
    ASSERT_EQ(write(fifo, c.fed->data(), c.fed->size()), static_cast<ssize_t>(c.fed->size()));
    // Once the tool has taken the bytes, it has the FIFO open.
    int waiting = 1;
    for (int i = 0; i < 1000 && waiting > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(ioctl(fifo, FIONREAD, &waiting), 0);
    }
    EXPECT_EQ(waiting, 0);
    Put("g", replacement);
    ASSERT_EQ(rename(Path("g").c_str(), Path(c.input).c_str()), 0);
    close(fifo);  // the end of the input

    const RunResult r = Finish(pid);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, std::string("kx9: ") + c.input +
                                    ": now names another file than the one that was read; "
                                    "not removed"))
        << r.err;
    EXPECT_EQ(Get(c.input), replacement);
    EXPECT_EQ(Get(c.output), *c.written);
    std::filesystem::remove(Path(c.input));
    std::filesystem::remove(Path(c.output));
  }
}

TEST_F(CliTest, VerifyReadsTheStreamBack) {
  const Bytes data = TextNoiseAndRuns(300000, 31);
  const Bytes stream = LibraryStream(data, 1024);
  Put("in", data);
  RunResult r = Run({"--verify", "-D1024", "in"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("in.kx9"), stream);

  // A pipe cannot be read twice; its length and CRC-32 stand in for it.
  RunOptions piped;
  piped.stdinData = &data;
  r = Run({"--verify", "-D1024", "-o", "piped.kx9"}, piped);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("piped.kx9"), stream);

  // Standard input that is a file is read again from where it started.
  RunOptions fromFile;
  fromFile.stdinPath = Path("in");
  r = Run({"--verify", "-D1024", "-o", "redirected.kx9"}, fromFile);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("redirected.kx9"), stream);

  EXPECT_EQ(Listing(), (std::set<std::string>{"in", "in.kx9", "piped.kx9", "redirected.kx9"}));
}

// An input that reads differently the second time must fail verification
// and leave no output. /proc/self/io counts the bytes the reader has read so
// far, so the tool's second read of it never matches its first.
TEST_F(CliTest, VerifyCatchesAnInputThatReadsDifferently) {
  if (access("/proc/self/io", R_OK) != 0) {
    GTEST_SKIP() << "no /proc/self/io on this kernel";
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--verify", "-o", "io.kx9", "/proc/self/io"},
        {"--rm", "-o", "io.kx9", "/proc/self/io"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = Run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "kx9: io.kx9: verification failed: ")) << r.err;
    EXPECT_TRUE(Listing().empty());
  }
}

// --- Messages and exit codes -----------------------------------------------

TEST_F(CliTest, ExitCodes) {
  Put("a", TextLike(100, 1));
  Put("b", TextLike(100, 2));
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;  // part of standard error
  };
  const Case cases[] = {
      {{"-c", "a"}, 0, ""},
      {{"-h"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"missing"}, 1, "kx9: missing: No such file or directory"},
      {{"-t", "a"}, 1, "kx9: a: not a kx9 stream"},
      {{"--bogus"}, 2, "kx9: unknown option --bogus\nTry 'kx9 --help'"},
      {{"-x", "a"}, 2, "kx9: unknown option -x"},
      {{"--bogus=1", "a"}, 2, "kx9: unknown option --bogus\n"},
      {{"--stdout=x", "a"}, 2, "kx9: option --stdout takes no value\n"},
      {{"--stdout=", "a"}, 2, "kx9: option --stdout takes no value\n"},
      {{"--verb=1", "a"}, 2, "kx9: option --verbose takes no value\n"},
      {{"--ver"}, 2, "kx9: option --ver is ambiguous (--verbose, --verify, --version)\n"},
      {{"--ver=1"}, 2, "kx9: option --ver is ambiguous (--verbose, --verify, --version)\n"},
      {{"--d", "a"}, 2, "kx9: option --d is ambiguous (--decompress, --dict)\n"},
      {{"--dict"}, 2, "kx9: option --dict needs an argument"},
      {{"-o"}, 2, "kx9: option -o needs an argument"},
      {{"--dict", "512", "a"}, 2, "--dict takes 1024, 2048 or 4096, not '512'"},
      {{"--dict=4k", "a"}, 2, "--dict takes 1024, 2048 or 4096"},
      {{"-D", "8192", "a"}, 2, "-D takes 1024, 2048 or 4096, not '8192'"},
      {{"-D"}, 2, "kx9: option -D needs an argument"},
      {{"-Z", "a"}, 2, "kx9: unknown option -Z"},
      {{"-o", "x", "a", "b"}, 2, "give only one FILE"},
      {{"-c", "-o", "x", "a"}, 2, "-c and -o cannot be combined"},
      {{"-c", "a", "b"}, 2, "-c with several FILEs"},
      {{"-t", "-o", "x", "a"}, 2, "-t writes no output"},
      {{"-t", "--rm", "a"}, 2, "--rm does not apply with -t"},
      {{"-d", "--verify", "a"}, 2, "--verify"},
      {{"--verify", "-c", "a"}, 2, "needs an output file"},
      {{"--verify"}, 2, "needs an output file"},
      {{"-", "-"}, 2, "standard input (-) can be named only once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_EQ(Listing(), (std::set<std::string>{"a", "b"}));
  }
}

// A name cannot forge a message: every message that shows it shows it on
// one line, quoted when it holds a control byte, a byte that is not UTF-8 or
// a quote, and with no escape byte for the terminal.
TEST_F(CliTest, NamesAreQuotedInEveryMessage) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;         // the name
    std::string shownStream;   // the name and .kx9
    std::string shownMissing;  // nothing/ and the name
  };
  const Case cases[] = {
      {"plain", "plain", "plain", "plain.kx9", "nothing/plain"},
      {"a forged message", "x: stream decodes\nkx9: y\x1b[31m",
       "'x: stream decodes'$'\\n''kx9: y'$'\\033''[31m'",
       "'x: stream decodes'$'\\n''kx9: y'$'\\033''[31m.kx9'",
       "'nothing/x: stream decodes'$'\\n''kx9: y'$'\\033''[31m'"},
      {"a carriage return", "a\rb", "'a'$'\\r''b'", "'a'$'\\r''b.kx9'", "'nothing/a'$'\\r''b'"},
      {"invalid UTF-8", "a\xff\xfe", "'a'$'\\377\\376'", "'a'$'\\377\\376''.kx9'",
       "'nothing/a'$'\\377\\376'"},
      {"a quote", "it's", "'it'\\''s'", "'it'\\''s.kx9'", "'nothing/it'\\''s'"},
      {"UTF-8", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9.kx9",
       "nothing/\xc3\xa9t\xc3\xa9"},
  };
  const Bytes data = AsBytes("plain text\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stream = c.name + ".kx9";
    Put(c.name, data);
    Put(stream, LibraryStream(data, 4096));
    Put("bad.kx9", AsBytes("not a stream"));
    struct Invocation {
      std::vector<std::string> args;
      std::string err;  // the whole of standard error
    };
    const Invocation runs[] = {
        {{"-t", stream},
         c.shownStream +
             ": stream decodes; no checksum in this format, so this cannot show the data is "
             "unchanged\n"},
        {{"-t", c.name},
         "kx9: " + c.shown +
             ": not a kx9 stream (bad header byte 0x70; a kx9 stream starts with 0x00)\n"},
        {{c.name},
         "kx9: " + c.shownStream + ": already exists; not overwritten (use -f to overwrite)\n"},
        {{"-d", c.name},
         "kx9: " + c.shown +
             ": has no .kx9 suffix; left alone (use -o or -c to name the output)\n"},
        {{"-d", "-o", c.name, "bad.kx9"},
         "kx9: " + c.shown + ": already exists; not overwritten (use -f to overwrite)\n"},
        {{"nothing/" + c.name}, "kx9: " + c.shownMissing + ": No such file or directory\n"},
    };
    for (const Invocation& run : runs) {
      SCOPED_TRACE(::testing::PrintToString(run.args));
      EXPECT_EQ(Run(run.args).err, run.err);
    }
    // -v names the input and the output.
    RunResult r = Run({"-v", "-f", c.name});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.shown + ": 11 -> ")) << r.err;
    EXPECT_TRUE(Contains(r.err, " -> " + c.shownStream + " (default level")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // -l shows the name at the end of its row.
    r = Run({"-l", stream});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string table(r.out.begin(), r.out.end());
    EXPECT_TRUE(table.ends_with("  " + c.shownStream + "\n")) << table;
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;
  }
}

TEST_F(CliTest, OtherFilesAreProcessedAfterAFailure) {
  const Bytes a = TextLike(2000, 1);
  const Bytes b = TextLike(3000, 2);
  Put("a", a);
  Put("b", b);
  const RunResult r = Run({"a", "missing", "b"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kx9: missing: No such file or directory\n");
  EXPECT_EQ(Get("a.kx9"), LibraryStream(a, 4096));
  EXPECT_EQ(Get("b.kx9"), LibraryStream(b, 4096));
}

TEST_F(CliTest, OptionsAndFilesMayMix) {
  Put("-v", TextLike(100, 1));  // a file whose name looks like an option
  Put("a", TextLike(100, 2));
  const RunResult r = Run({"a", "-q", "--", "-v"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has("a.kx9"));
  EXPECT_TRUE(Has("-v.kx9"));
}

TEST_F(CliTest, HelpAndVersion) {
  RunResult r = Run({"--help"});
  EXPECT_EQ(r.code, 0);
  const std::string help(r.out.begin(), r.out.end());
  EXPECT_TRUE(help.starts_with("Usage: kx9 [OPTION]... [FILE]...\n")) << help;
  for (const char* option :
       {"--decompress", "--test", "--list", "--recursive", "--threads", "--stdout", "--output",
        "--dict", "--force", "--verify", "--rm", "--verbose", "--quiet"}) {
    EXPECT_TRUE(Contains(help, option)) << option;
  }
  // The help says the format holds no checksum, and how to check integrity.
  for (const char* text : {"holds no checksum", "sha256sum FILE > FILE.sha256"}) {
    EXPECT_TRUE(Contains(help, text)) << text;
  }
  // The version, then the licence and the authors, as such tools give them.
  for (const char* flag : {"--version", "-V"}) {
    r = Run({flag});
    EXPECT_EQ(r.code, 0);
    const std::string version(r.out.begin(), r.out.end());
    EXPECT_TRUE(version.starts_with(std::string("kx9 ") + KX9_VERSION + "\n")) << version;
    EXPECT_TRUE(Contains(version, "\nLicense MIT: <https://opensource.org/licenses/MIT>.\n"))
        << version;
    EXPECT_TRUE(Contains(version, "\nCopyright (c) 2026 The kx9_cmp authors.\n")) << version;
    EXPECT_TRUE(Contains(version, "\nWritten by the kx9_cmp authors.\n")) << version;
  }
}

TEST_F(CliTest, VerboseShowsSizesRatioAndSpeed) {
  const Bytes data = TextLike(50000, 37);
  const Bytes stream = LibraryStream(data, 4096);
  Put("in", data);
  RunResult r = Run({"-v", "in"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string sizes = "in: 50000 -> " + std::to_string(stream.size()) + " bytes, ";
  EXPECT_TRUE(r.err.starts_with(sizes)) << r.err;
  EXPECT_TRUE(Contains(r.err, "% of the input")) << r.err;
  EXPECT_TRUE(Contains(r.err, " MB/s -> in.kx9 (default level, 4096-byte dictionary)\n")) << r.err;

  r = Run({"-dv", "-o", "out", "in.kx9"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("in.kx9: " + std::to_string(stream.size()) + " -> 50000 bytes, "))
      << r.err;
  EXPECT_TRUE(Contains(r.err, " MB/s -> out\n")) << r.err;

  r = Run({"in", "out"});  // in.kx9 exists: one error, no figures without -v
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(Contains(r.err, "MB/s")) << r.err;
}

// The lines a progress display drew, one per redraw.
std::vector<std::string> DrawnLines(const std::string& shown) {
  std::vector<std::string> lines;
  const std::string redraw = "\r\x1b[K";
  size_t at = 0;
  while ((at = shown.find(redraw, at)) != std::string::npos) {
    at += redraw.size();
    const size_t next = shown.find(redraw, at);
    const std::string line = shown.substr(at, next == std::string::npos ? next : next - at);
    if (!line.empty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

// In a narrow pane the progress line is fitted to the width, redrawn in
// place, and follows a resize. The input is a FIFO with a long name that
// the test feeds in steps, so that it knows when the tool draws.
TEST_F(CliTest, ProgressLineFitsANarrowTerminalAndFollowsResizes) {
  Terminal terminal;
  if (!terminal.ok()) {
    GTEST_SKIP() << "no pseudo-terminal here";
  }
  const std::string name = "a_long_name_for_a_fifo_that_is_read_in_steps_by_the_tool";
  ASSERT_EQ(mkfifo(Path(name).c_str(), 0644), 0);
  const int fifo = open(Path(name).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  terminal.SetColumns(50);
  terminal.StartReading();
  RunOptions options;
  options.stderrFd = terminal.slave();
  const pid_t pid = Start({"-f", "-o", "out.kx9", name}, options);
  // Feeds `size` bytes and returns once the tool has read them and gone
  // back to waiting, so that it draws nothing more until the next feed.
  uint32_t seed = 1;
  const auto feed = [&](size_t size) {
    const Bytes data = TextNoiseAndRuns(size, seed++);
    std::thread writer([&] {
      size_t done = 0;
      while (done < data.size()) {
        const ssize_t n = write(fifo, data.data() + done, data.size() - done);
        if (n <= 0) {
          break;
        }
        done += static_cast<size_t>(n);
      }
    });
    writer.join();
    int waiting = 1;
    for (int i = 0; i < 1000 && waiting > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ioctl(fifo, FIONREAD, &waiting);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  feed(5 * 1000 * 1000);
  const size_t wide = DrawnLines(terminal.Shown()).size();
  terminal.SetColumns(30);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  feed(1000 * 1000);
  close(fifo);
  const RunResult r = Finish(pid);
  const std::string shown = terminal.Finish();
  EXPECT_EQ(r.code, 0);

  const std::vector<std::string> lines = DrawnLines(shown);
  ASSERT_GT(wide, 0u) << shown;
  ASSERT_GT(lines.size(), wide) << "no line after the resize: " << shown;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_LE(lines[i].size(), i < wide ? 49u : 29u);
    EXPECT_TRUE(lines[i].starts_with("kx9: ...")) << "a long name is shown by its tail";
  }
  EXPECT_TRUE(Contains(lines.front(), " MB/s")) << lines.front();
  EXPECT_FALSE(Contains(shown, "\n")) << "the line is redrawn in place";
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << "the line is taken away at the end";
}

TEST_F(CliTest, ProgressLineOnATerminalOnlyForLongInputs) {
  const Bytes big = TextNoiseAndRuns(6 * 1000 * 1000, 41);
  Put("big", big);
  Put("small", TextLike(10000, 43));
  {
    Terminal terminal;
    if (!terminal.ok()) {
      GTEST_SKIP() << "no pseudo-terminal here";
    }
    terminal.StartReading();
    RunOptions options;
    options.stderrFd = terminal.slave();
    const RunResult r = Run({"big", "small"}, options);
    const std::string shown = terminal.Finish();
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(Contains(shown, "kx9: big: ")) << shown;
    EXPECT_TRUE(Contains(shown, "% ")) << shown;
    EXPECT_TRUE(Contains(shown, "/6.0 MB ")) << shown;
    EXPECT_TRUE(Contains(shown, " MB/s ")) << shown;
    EXPECT_TRUE(Contains(shown, " left")) << shown;
    EXPECT_FALSE(Contains(shown, "\n")) << "the line is redrawn in place";
    EXPECT_FALSE(Contains(shown, "small")) << shown;
    // The line is taken away again.
    EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
  }
  std::filesystem::remove(Path("big.kx9"));
  // Not a terminal, or -q: no progress line.
  RunResult r = Run({"big"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  {
    Terminal terminal;
    if (!terminal.ok()) {
      GTEST_SKIP() << "no pseudo-terminal here";
    }
    terminal.StartReading();
    RunOptions options;
    options.stderrFd = terminal.slave();
    r = Run({"-q", "-f", "big"}, options);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(terminal.Finish(), "");
  }
}

// An interrupt takes the progress line away, as the end of a file does,
// before the tool dies of it.
TEST_F(CliTest, InterruptClearsTheProgressLine) {
  Terminal terminal;
  if (!terminal.ok()) {
    GTEST_SKIP() << "no pseudo-terminal here";
  }
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  terminal.StartReading();
  RunOptions options;
  options.stdinFd = in[0];
  options.stderrFd = terminal.slave();
  const pid_t pid = Start({"-o", "out.kx9"}, options);
  close(in[0]);
  const Bytes data = TextLike(5 * 1000 * 1000, 92);
  ASSERT_EQ(write(in[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  for (int i = 0; i < 1000 && !Contains(terminal.Shown(), " MB"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(Contains(terminal.Shown(), "kx9: stdin: ")) << terminal.Shown();
  kill(pid, SIGINT);
  const RunResult r = Finish(pid);
  close(in[1]);
  const std::string shown = terminal.Finish();
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
  EXPECT_FALSE(Contains(shown, "\n")) << shown;
  EXPECT_TRUE(Listing().empty());
}

}  // namespace
