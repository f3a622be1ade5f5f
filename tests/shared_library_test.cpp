// The shared module as a host uses it: loaded at run time, its four entry
// points looked up by their C names, and one compression run through them.
// This program does not link the library, so everything here comes from the
// module itself, including its own work area.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "include/kx9_cmp.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SharedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(KX9_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    open_ = Find<decltype(&QAV_CompressOpen)>("QAV_CompressOpen");
    compress_ = Find<decltype(&QAV_Compress)>("QAV_Compress");
    table_ = Find<decltype(&QAV_CompressGetExpandTable)>("QAV_CompressGetExpandTable");
    close_ = Find<decltype(&QAV_CompressClose)>("QAV_CompressClose");
  }
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(dlclose(handle_), 0);
    }
  }

  template <typename Fn>
  Fn Find(const char* name) {
    void* symbol = dlsym(handle_, name);
    EXPECT_NE(symbol, nullptr) << name << ": " << dlerror();
    Dl_info info{};
    if (symbol != nullptr && dladdr(symbol, &info) != 0) {
      EXPECT_EQ(std::string(info.dli_fname), std::string(KX9_SHARED_LIBRARY)) << name;
    }
    return reinterpret_cast<Fn>(symbol);
  }

  Bytes Compress(int32_t type, const Bytes& input, uint32_t capacity) {
    Bytes out(std::max<size_t>(input.size(), capacity), 0xEE);
    const int32_t size =
        compress_(type, input.data(), static_cast<uint32_t>(input.size()), out.data(), capacity);
    EXPECT_GE(size, 0);
    out.resize(static_cast<size_t>(std::max(size, 0)));
    return out;
  }

  void* handle_ = nullptr;
  decltype(&QAV_CompressOpen) open_ = nullptr;
  decltype(&QAV_Compress) compress_ = nullptr;
  decltype(&QAV_CompressGetExpandTable) table_ = nullptr;
  decltype(&QAV_CompressClose) close_ = nullptr;
};

TEST_F(SharedModule, EntryPointsWork) {
  ASSERT_TRUE(open_ && compress_ && table_ && close_);
  EXPECT_EQ(open_(1), 0);
  EXPECT_EQ(open_(7), 0);
  EXPECT_EQ(table_(1, 2, 3), 0);

  const Bytes xyz = {0x78, 0x79, 0x7A, 0x78, 0x79, 0x7A};
  EXPECT_EQ(Compress(1, xyz, 100), (Bytes{0x00, 0x04, 0xF0, 0xE4, 0xD1, 0xFB, 0x12, 0xF0, 0x0F}));
  EXPECT_EQ(Compress(2, xyz, 100), (Bytes{0x00, 0x06, 0xF0, 0xE4, 0xD1, 0xFB, 0x42, 0xC0, 0x3F}));
  EXPECT_EQ(Compress(1, {}, 100), (Bytes{0x00, 0x04, 0x01, 0xFF}));
  EXPECT_EQ(Compress(1, {}, 3), Bytes{});
  EXPECT_EQ(Compress(3, xyz, 100), xyz);  // no dictionary: verbatim
  EXPECT_EQ(Compress(1, xyz, 8), xyz);    // one byte short of the stream: verbatim

  // The module keeps its one work area between calls. A run of zeros clears
  // the window past the next input; then the same input gives its stream for
  // a fresh work area, and after another run a different one.
  Compress(1, Bytes(600, 0x00), 2000);
  const Bytes aabaa = {0x61, 0x61, 0x62, 0x61, 0x61};
  EXPECT_EQ(Compress(1, aabaa, 100), (Bytes{0x00, 0x04, 0xC2, 0x84, 0x11, 0xDB, 0x0D, 0xF8, 0x07}));
  Compress(1, {0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x62, 0x61}, 100);
  EXPECT_EQ(Compress(1, aabaa, 100),
            (Bytes{0x00, 0x04, 0xC2, 0x84, 0x11, 0x13, 0x26, 0x2C, 0xE0, 0x1F}));

  EXPECT_EQ(close_(1), 0);
  EXPECT_EQ(close_(2), 0);
}

}  // namespace
