// SPDX-License-Identifier: MIT
// Tests of kx9_cmp.dll from a Windows host, 32-bit or 64-bit as the build
// is (run under Wine when the build is a cross build).
//
//   host_test image              the file's export table, module name and imports
//   host_test version            the file's version resource
//   host_test entries            Open, Close and GetExpandTable, and their calling convention
//   host_test streams [case]     byte-exact streams of known inputs
//   host_test verbatim           type codes, capacities and the verbatim copy
//   host_test overlap            eight threads calling QAV_Compress at once
//   host_test placement          buffers high in the address space and against unmapped pages
//   host_test corpus <folder>    the DLL against the native library (kx9_make_expected)
//
// The program loads the kx9_cmp.dll beside it with LoadLibrary and finds the
// four entries with GetProcAddress under their exported names, as a host does.
// The library keeps one static work area that it never clears between calls,
// and the known streams assume a work area that has never been used. Each such
// case therefore runs on a freshly loaded module: FreeLibrary unloads it (the
// test checks that it did), and the next LoadLibrary maps a new, zeroed copy.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/known_streams.h"
#include "tests/support/overlapping_calls.h"
#include "tests/support/test_data.h"

namespace {

using kx9::Bytes;
using kx9::known::KnownStream;

// --- Reporting ------------------------------------------------------------

int gFailures = 0;

// MinGW's C++ headers route printf to their own C99 implementation, which
// knows %zu; the gnu_printf archetype checks formats against it.
__attribute__((format(gnu_printf, 1, 2))) void Fail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::printf("FAIL: ");
  std::vprintf(format, args);
  std::printf("\n");
  va_end(args);
  ++gFailures;
}

// --- The module -----------------------------------------------------------

constexpr char kModuleName[] = "kx9_cmp.dll";

#ifdef _WIN64
// x64 has one calling convention and decorates no names.
#define ENTRY_CALL
constexpr char kOpenName[] = "QAV_CompressOpen";
constexpr char kCompressName[] = "QAV_Compress";
constexpr char kGetExpandTableName[] = "QAV_CompressGetExpandTable";
constexpr char kCloseName[] = "QAV_CompressClose";
#else
// The exported names, decorated as __stdcall: _Name@<bytes of arguments>.
#define ENTRY_CALL __stdcall
constexpr char kOpenName[] = "_QAV_CompressOpen@4";
constexpr char kCompressName[] = "_QAV_Compress@20";
constexpr char kGetExpandTableName[] = "_QAV_CompressGetExpandTable@12";
constexpr char kCloseName[] = "_QAV_CompressClose@4";
#endif

using OpenFn = int32_t(ENTRY_CALL*)(int32_t type);
using CompressFn = int32_t(ENTRY_CALL*)(int32_t type, const void* source, uint32_t length,
                                        void* destination, uint32_t capacity);
using GetExpandTableFn = int32_t(ENTRY_CALL*)(int32_t first, int32_t second, int32_t third);
using CloseFn = int32_t(ENTRY_CALL*)(int32_t type);

std::string ModulePath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, length);
  return self.substr(0, self.find_last_of("\\/") + 1) + kModuleName;
}

// kx9_cmp.dll loaded from beside this program, with its four entries. The
// destructor unloads it, so the next Library starts with a zeroed work area.
class Library {
 public:
  Library() {
    const std::string path = ModulePath();
    handle_ = LoadLibraryA(path.c_str());
    if (handle_ == nullptr) {
      Fail("cannot load %s (error %lu)", path.c_str(), GetLastError());
      return;
    }
    open = Find<OpenFn>(kOpenName);
    compress = Find<CompressFn>(kCompressName);
    getExpandTable = Find<GetExpandTableFn>(kGetExpandTableName);
    close = Find<CloseFn>(kCloseName);
  }

  ~Library() {
    if (handle_ == nullptr) {
      return;
    }
    FreeLibrary(handle_);
    if (GetModuleHandleA(kModuleName) != nullptr) {
      Fail("%s is still loaded after FreeLibrary; later cases would inherit its work area",
           kModuleName);
    }
  }

  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool ok() const {
    return open != nullptr && compress != nullptr && getExpandTable != nullptr && close != nullptr;
  }
  HMODULE handle() const { return handle_; }

  OpenFn open = nullptr;
  CompressFn compress = nullptr;
  GetExpandTableFn getExpandTable = nullptr;
  CloseFn close = nullptr;

 private:
  template <typename Fn>
  Fn Find(const char* name) {
    FARPROC proc = GetProcAddress(handle_, name);
    if (proc == nullptr) {
      Fail("GetProcAddress(%s) found nothing", name);
      return nullptr;
    }
    // void (*)() is the generic function pointer type that converts to any
    // other without a warning.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
  }

  HMODULE handle_ = nullptr;
};

// --- One QAV_Compress call ------------------------------------------------

constexpr uint8_t kFill = 0xA5;
constexpr size_t kGuardBytes = 64;

// The destination of one call: room for max(length, capacity) bytes, as the
// caller must give, then guard bytes; all of it filled with kFill first.
struct Outcome {
  int32_t result = 0;
  Bytes buffer;

  // The first byte at or after `from` that the call changed, or npos.
  size_t FirstChangedFrom(size_t from) const {
    for (size_t i = from; i < buffer.size(); ++i) {
      if (buffer[i] != kFill) {
        return i;
      }
    }
    return std::string::npos;
  }
};

Outcome Compress(const Library& library, int32_t type, const Bytes& input, uint32_t capacity) {
  const uint32_t length = static_cast<uint32_t>(input.size());
  Outcome outcome;
  outcome.buffer.assign(std::max(length, capacity) + kGuardBytes, kFill);
  outcome.result = library.compress(type, input.data(), length, outcome.buffer.data(), capacity);
  return outcome;
}

// Checks that the call left exactly `expected` at the start of the
// destination, as its result says, and wrote nothing from `untouchedFrom` on.
void ExpectOutput(const char* what, const Outcome& outcome, const Bytes& expected,
                  size_t untouchedFrom) {
  const size_t size = expected.size();
  if (outcome.result != static_cast<int32_t>(size)) {
    Fail("%s: result %d, expected %zu", what, outcome.result, size);
  } else if (!std::equal(expected.begin(), expected.end(), outcome.buffer.begin())) {
    const size_t difference = static_cast<size_t>(
        std::mismatch(expected.begin(), expected.end(), outcome.buffer.begin()).first -
        expected.begin());
    const size_t from = difference < 8 ? 0 : difference - 8;
    const size_t count = std::min<size_t>(size - from, 32);
    Fail("%s: bytes differ from offset %zu; from offset %zu:\n  got      %s\n  expected %s", what,
         difference, from, kx9::ToHex({outcome.buffer.data() + from, count}).c_str(),
         kx9::ToHex({expected.data() + from, count}).c_str());
  }
  const size_t changed = outcome.FirstChangedFrom(std::max(size, untouchedFrom));
  if (changed != std::string::npos) {
    Fail("%s: destination byte %zu written, beyond what the result covers", what, changed);
  }
}

// --- image ----------------------------------------------------------------

// The headers of an image of this program's own kind.
#ifdef _WIN64
using NtHeaders = IMAGE_NT_HEADERS64;
constexpr WORD kOptionalHeaderMagic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
constexpr WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr char kImageKind[] = "PE32+ image for x64";
#else
using NtHeaders = IMAGE_NT_HEADERS32;
constexpr WORD kOptionalHeaderMagic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
constexpr WORD kMachine = IMAGE_FILE_MACHINE_I386;
constexpr char kImageKind[] = "PE32 image for i386";
#endif

// A PE file read into memory, with relative virtual addresses resolved through
// its section table.
class PeFile {
 public:
  explicit PeFile(Bytes bytes) : bytes_(std::move(bytes)) {}

  template <typename T>
  const T* At(size_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
      return nullptr;
    }
    return reinterpret_cast<const T*>(bytes_.data() + offset);
  }

  size_t Size() const { return bytes_.size(); }

  // The file offset of `rva`, or npos when no section holds it.
  size_t Offset(uint32_t rva) const {
    for (const IMAGE_SECTION_HEADER& section : sections_) {
      const uint32_t size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
      if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
        return section.PointerToRawData + (rva - section.VirtualAddress);
      }
    }
    return std::string::npos;
  }

  template <typename T>
  const T* AtRva(uint32_t rva) const {
    const size_t offset = Offset(rva);
    return offset == std::string::npos ? nullptr : At<T>(offset);
  }

  // The NUL-terminated string at `rva`, or "" when it does not lie in the file.
  std::string StringAt(uint32_t rva) const {
    const size_t offset = Offset(rva);
    if (offset >= bytes_.size()) {
      return {};
    }
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
    return std::string(begin, std::find(begin, bytes_.end(), 0));
  }

  // Reads the headers; false (with a failure reported) when they are not
  // those of a DLL for this program's machine.
  bool ParseHeaders() {
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) {
      Fail("image: no MZ header");
      return false;
    }
    nt_ = At<NtHeaders>(static_cast<size_t>(dos->e_lfanew));
    if (nt_ == nullptr || nt_->Signature != IMAGE_NT_SIGNATURE ||
        nt_->OptionalHeader.Magic != kOptionalHeaderMagic) {
      Fail("image: not a %s", kImageKind);
      return false;
    }
    if (nt_->FileHeader.Machine != kMachine) {
      Fail("image: machine 0x%04X, expected 0x%04X (%s)", nt_->FileHeader.Machine, kMachine,
           kImageKind);
    }
    if ((nt_->FileHeader.Characteristics & IMAGE_FILE_DLL) == 0) {
      Fail("image: the file is not marked as a DLL");
    }
    const size_t sectionTable = static_cast<size_t>(dos->e_lfanew) +
                                offsetof(NtHeaders, OptionalHeader) +
                                nt_->FileHeader.SizeOfOptionalHeader;
    for (unsigned i = 0; i < nt_->FileHeader.NumberOfSections; ++i) {
      const auto* section =
          At<IMAGE_SECTION_HEADER>(sectionTable + i * sizeof(IMAGE_SECTION_HEADER));
      if (section == nullptr) {
        Fail("image: section table cut short");
        return false;
      }
      sections_.push_back(*section);
    }
    return true;
  }

  IMAGE_DATA_DIRECTORY Directory(unsigned index) const {
    if (index >= nt_->OptionalHeader.NumberOfRvaAndSizes) {
      return {};
    }
    return nt_->OptionalHeader.DataDirectory[index];
  }

 private:
  Bytes bytes_;
  const NtHeaders* nt_ = nullptr;
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

std::string Lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// The export directory: the module name, exactly the four names (decorated
// on x86, plain on x64), each bound to the address that GetProcAddress gives
// for it.
void CheckExports(const PeFile& pe, const Library& library) {
  const IMAGE_DATA_DIRECTORY directory = pe.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  const auto* exports = pe.AtRva<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress);
  if (directory.VirtualAddress == 0 || exports == nullptr) {
    Fail("image: no export directory");
    return;
  }
  const std::string name = pe.StringAt(exports->Name);
  if (name != kModuleName) {
    Fail("image: the export directory names the module \"%s\", expected \"%s\"", name.c_str(),
         kModuleName);
  }
  if (exports->NumberOfFunctions != 4 || exports->NumberOfNames != 4) {
    Fail("image: %lu functions and %lu names exported, expected 4 and 4",
         static_cast<unsigned long>(exports->NumberOfFunctions),
         static_cast<unsigned long>(exports->NumberOfNames));
  }
  const std::set<std::string> expected = {kOpenName, kCompressName, kGetExpandTableName,
                                          kCloseName};
  std::set<std::string> found;
  const auto base = reinterpret_cast<uintptr_t>(library.handle());
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const auto* nameRva = pe.AtRva<DWORD>(exports->AddressOfNames + i * sizeof(DWORD));
    const auto* ordinal = pe.AtRva<WORD>(exports->AddressOfNameOrdinals + i * sizeof(WORD));
    const auto* functionRva =
        ordinal == nullptr
            ? nullptr
            : pe.AtRva<DWORD>(exports->AddressOfFunctions + *ordinal * sizeof(DWORD));
    if (nameRva == nullptr || functionRva == nullptr) {
      Fail("image: export %lu lies outside the file", static_cast<unsigned long>(i));
      continue;
    }
    const std::string exported = pe.StringAt(*nameRva);
    found.insert(exported);
    std::printf("export %s at RVA 0x%08lX\n", exported.c_str(),
                static_cast<unsigned long>(*functionRva));
    if (*functionRva >= directory.VirtualAddress &&
        *functionRva - directory.VirtualAddress < directory.Size) {
      Fail("image: %s is a forwarder, not code of the module", exported.c_str());
    }
    const auto proc = reinterpret_cast<uintptr_t>(
        reinterpret_cast<void*>(GetProcAddress(library.handle(), exported.c_str())));
    if (proc != base + *functionRva) {
      Fail("image: %s is at RVA 0x%08lX in the file but GetProcAddress gives RVA 0x%08lX",
           exported.c_str(), static_cast<unsigned long>(*functionRva),
           static_cast<unsigned long>(proc - base));
    }
  }
  for (const std::string& wanted : expected) {
    if (found.count(wanted) == 0) {
      Fail("image: %s is not exported", wanted.c_str());
    }
  }
  for (const std::string& extra : found) {
    if (expected.count(extra) == 0) {
      Fail("image: unexpected export %s", extra.c_str());
    }
  }
}

// The import directory: nothing beyond KERNEL32.dll and msvcrt.dll, and no
// delay-loaded modules.
void CheckImports(const PeFile& pe) {
  const std::set<std::string> allowed = {"kernel32.dll", "msvcrt.dll"};
  const IMAGE_DATA_DIRECTORY directory = pe.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  for (uint32_t rva = directory.VirtualAddress; directory.VirtualAddress != 0;
       rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* descriptor = pe.AtRva<IMAGE_IMPORT_DESCRIPTOR>(rva);
    if (descriptor == nullptr) {
      Fail("image: import directory cut short");
      break;
    }
    if (descriptor->Name == 0) {
      break;
    }
    const std::string module = pe.StringAt(descriptor->Name);
    std::printf("import %s\n", module.c_str());
    if (allowed.count(Lower(module)) == 0) {
      Fail("image: the module imports %s; only KERNEL32.dll and msvcrt.dll are allowed",
           module.c_str());
    }
  }
  if (pe.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).VirtualAddress != 0) {
    Fail("image: the module has delay-loaded imports");
  }
}

void RunImage() {
  Library library;
  if (library.handle() == nullptr) {
    return;
  }
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(library.handle(), path, MAX_PATH);
  std::ifstream file(std::string(path, length), std::ios::binary);
  Bytes bytes(std::istreambuf_iterator<char>(file), {});
  if (bytes.empty()) {
    Fail("image: cannot read %s", path);
    return;
  }
  std::printf("image %s, %zu bytes\n", path, bytes.size());
  PeFile pe(std::move(bytes));
  if (!pe.ParseHeaders()) {
    return;
  }
  CheckExports(pe, library);
  CheckImports(pe);
}

// --- version --------------------------------------------------------------

// What the build put into the version resource (tests/dll/CMakeLists.txt).
#ifndef EXPECTED_VERSION_MAJOR
#error "EXPECTED_VERSION_MAJOR, _MINOR, _PATCH, EXPECTED_VERSION and EXPECTED_DESCRIPTION"
#endif

// One node of a version resource: wLength, wValueLength and wType (0 binary,
// 1 text), a NUL-terminated UTF-16 key, then on 4-byte boundaries the value
// and the children.
struct VersionNode {
  std::string key;
  Bytes value;
  bool text = false;
  std::vector<VersionNode> children;

  const VersionNode* Child(const std::string& wanted) const {
    for (const VersionNode& child : children) {
      if (child.key == wanted) {
        return &child;
      }
    }
    return nullptr;
  }
};

size_t Align4(size_t offset) {
  return (offset + 3) & ~size_t{3};
}

uint16_t Word(const uint8_t* data) {
  return static_cast<uint16_t>(data[0] | data[1] << 8);
}

// UTF-16 characters from `data` up to a NUL or `size` bytes, as text; false
// when one is not ASCII. `used` gets the bytes read, the NUL included.
bool Utf16(const uint8_t* data, size_t size, std::string& out, size_t& used) {
  out.clear();
  for (used = 0; used + 2 <= size;) {
    const uint16_t c = Word(data + used);
    used += 2;
    if (c == 0) {
      return true;
    }
    if (c > 0x7E) {
      return false;
    }
    out.push_back(static_cast<char>(c));
  }
  return true;
}

// Parses the node at `data`, which has `size` bytes left; false (with a
// failure reported) when the node runs past them or its key is unreadable.
bool ParseVersionNode(const uint8_t* data, size_t size, VersionNode& node) {
  if (size < 6 || Word(data) < 6 || Word(data) > size) {
    Fail("version: a node of %zu bytes left claims %u", size, size < 2 ? 0u : Word(data));
    return false;
  }
  const size_t length = Word(data);
  const size_t valueLength = Word(data + 2);
  node.text = Word(data + 4) == 1;
  size_t used = 0;
  if (!Utf16(data + 6, length - 6, node.key, used)) {
    Fail("version: a key is not ASCII");
    return false;
  }
  size_t offset = Align4(6 + used);
  // A text value's length counts UTF-16 characters.
  const size_t valueBytes =
      std::min(node.text ? 2 * valueLength : valueLength, length > offset ? length - offset : 0);
  node.value.assign(data + std::min(offset, length), data + std::min(offset, length) + valueBytes);
  offset = Align4(offset + valueBytes);
  while (offset + 6 <= length) {
    VersionNode child;
    if (!ParseVersionNode(data + offset, length - offset, child)) {
      return false;
    }
    offset = Align4(offset + Word(data + offset));
    node.children.push_back(std::move(child));
  }
  return true;
}

std::string TextValue(const VersionNode& node) {
  std::string text;
  size_t used = 0;
  if (!node.text || !Utf16(node.value.data(), node.value.size(), text, used)) {
    return "(not text)";
  }
  return text;
}

// The data of the RT_VERSION resource, found through the three levels of the
// resource directory (type, name, language); false when there is none.
bool FindVersionResource(const PeFile& pe, uint32_t& rva, uint32_t& size) {
  const uint32_t root = pe.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress;
  if (root == 0) {
    Fail("version: the module has no resource directory");
    return false;
  }
  // The entries of the directory at `offset` from the root: id and target.
  auto entries = [&](uint32_t offset, std::vector<std::pair<uint32_t, uint32_t>>& out) {
    const auto* directory = pe.AtRva<IMAGE_RESOURCE_DIRECTORY>(root + offset);
    if (directory == nullptr) {
      return false;
    }
    const unsigned count = directory->NumberOfNamedEntries + directory->NumberOfIdEntries;
    for (unsigned i = 0; i < count; ++i) {
      const uint32_t entry = root + offset + sizeof(IMAGE_RESOURCE_DIRECTORY) + 8 * i;
      const auto* name = pe.AtRva<uint32_t>(entry);
      const auto* target = pe.AtRva<uint32_t>(entry + 4);
      if (name == nullptr || target == nullptr) {
        return false;
      }
      out.emplace_back(*name, *target);
    }
    return true;
  };
  constexpr uint32_t kSubdirectory = 0x80000000u;
  std::vector<std::pair<uint32_t, uint32_t>> types;
  if (!entries(0, types)) {
    Fail("version: the resource directory lies outside the file");
    return false;
  }
  uint32_t target = 0;
  int versions = 0;
  for (const auto& [id, where] : types) {
    if (id == 16 /* RT_VERSION */) {
      target = where;
      ++versions;
    }
  }
  if (versions != 1 || (target & kSubdirectory) == 0) {
    Fail("version: %d version resources, expected 1", versions);
    return false;
  }
  std::vector<std::pair<uint32_t, uint32_t>> names;
  if (!entries(target & ~kSubdirectory, names) || names.size() != 1 || names[0].first != 1 ||
      (names[0].second & kSubdirectory) == 0) {
    Fail("version: the version resource is not the single resource with id 1");
    return false;
  }
  std::vector<std::pair<uint32_t, uint32_t>> languages;
  if (!entries(names[0].second & ~kSubdirectory, languages) || languages.size() != 1 ||
      (languages[0].second & kSubdirectory) != 0) {
    Fail("version: the version resource is not in exactly one language");
    return false;
  }
  const auto* data = pe.AtRva<IMAGE_RESOURCE_DATA_ENTRY>(root + languages[0].second);
  if (data == nullptr) {
    Fail("version: the resource's data entry lies outside the file");
    return false;
  }
  rva = data->OffsetToData;
  size = data->Size;
  std::printf("version resource: language 0x%04lX, %lu bytes at RVA 0x%08lX\n",
              static_cast<unsigned long>(languages[0].first), static_cast<unsigned long>(size),
              static_cast<unsigned long>(rva));
  return true;
}

void ExpectString(const VersionNode& table, const char* key, const std::string& expected) {
  const VersionNode* node = table.Child(key);
  const std::string value = node == nullptr ? "(missing)" : TextValue(*node);
  std::printf("  %-17s %s\n", key, value.c_str());
  if (value != expected) {
    Fail("version: %s is \"%s\", expected \"%s\"", key, value.c_str(), expected.c_str());
  }
}

// The version resource as the file holds it, read with the parser above, and
// then as Windows reads it for installers and Explorer (GetFileVersionInfo).
void RunVersion() {
  const std::string path = ModulePath();
  std::ifstream file(path, std::ios::binary);
  Bytes bytes(std::istreambuf_iterator<char>(file), {});
  PeFile pe(std::move(bytes));
  if (!pe.ParseHeaders()) {
    return;
  }
  uint32_t rva = 0;
  uint32_t size = 0;
  if (!FindVersionResource(pe, rva, size)) {
    return;
  }
  const auto* data = pe.AtRva<uint8_t>(rva);
  if (data == nullptr || size > pe.Size() - pe.Offset(rva)) {
    Fail("version: the resource's data lies outside the file");
    return;
  }
  VersionNode root;
  if (!ParseVersionNode(data, size, root)) {
    return;
  }
  if (root.key != "VS_VERSION_INFO" || root.text || root.value.size() != sizeof(VS_FIXEDFILEINFO)) {
    Fail("version: the root is \"%s\" with %zu value bytes, expected VS_VERSION_INFO with %zu",
         root.key.c_str(), root.value.size(), sizeof(VS_FIXEDFILEINFO));
    return;
  }
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, root.value.data(), sizeof fixed);
  const DWORD versionMs = (EXPECTED_VERSION_MAJOR << 16) | EXPECTED_VERSION_MINOR;
  const DWORD versionLs = EXPECTED_VERSION_PATCH << 16;
  std::printf("  file version      %lu.%lu.%lu.%lu\n  product version   %lu.%lu.%lu.%lu\n",
              fixed.dwFileVersionMS >> 16, fixed.dwFileVersionMS & 0xFFFF,
              fixed.dwFileVersionLS >> 16, fixed.dwFileVersionLS & 0xFFFF,
              fixed.dwProductVersionMS >> 16, fixed.dwProductVersionMS & 0xFFFF,
              fixed.dwProductVersionLS >> 16, fixed.dwProductVersionLS & 0xFFFF);
  if (fixed.dwSignature != 0xFEEF04BDu) {
    Fail("version: fixed file info signature 0x%08lX", fixed.dwSignature);
  }
  if (fixed.dwFileVersionMS != versionMs || fixed.dwFileVersionLS != versionLs ||
      fixed.dwProductVersionMS != versionMs || fixed.dwProductVersionLS != versionLs) {
    Fail("version: the fixed file and product versions are not %s.0", EXPECTED_VERSION);
  }
  if (fixed.dwFileType != VFT_DLL || fixed.dwFileOS != VOS_NT_WINDOWS32) {
    Fail("version: file type %lu and OS 0x%lX, expected a DLL (%d) for Windows NT (0x%X)",
         fixed.dwFileType, fixed.dwFileOS, static_cast<int>(VFT_DLL),
         static_cast<unsigned>(VOS_NT_WINDOWS32));
  }
  if ((fixed.dwFileFlags & fixed.dwFileFlagsMask) != 0) {
    Fail("version: file flags 0x%lX (debug, prerelease or patched)", fixed.dwFileFlags);
  }

  // One string table, US English in Unicode, named the same in VarFileInfo.
  const VersionNode* strings = root.Child("StringFileInfo");
  const VersionNode* variables = root.Child("VarFileInfo");
  if (strings == nullptr || strings->children.size() != 1 || variables == nullptr) {
    Fail("version: no single string table, or no VarFileInfo");
    return;
  }
  const VersionNode& table = strings->children[0];
  const VersionNode* translation = variables->Child("Translation");
  if (table.key != "040904B0" || translation == nullptr ||
      translation->value != Bytes{0x09, 0x04, 0xB0, 0x04}) {
    Fail("version: the string table is \"%s\" and the translation does not name it 0409 04B0",
         table.key.c_str());
  }
  std::printf("  string table      %s\n", table.key.c_str());
  ExpectString(table, "FileDescription", EXPECTED_DESCRIPTION);
  ExpectString(table, "FileVersion", EXPECTED_VERSION);
  ExpectString(table, "ProductName", "kx9_cmp");
  ExpectString(table, "ProductVersion", EXPECTED_VERSION);
  ExpectString(table, "OriginalFilename", kModuleName);
  ExpectString(table, "InternalName", "kx9_cmp");

  // The same through the system's reader.
  DWORD ignored = 0;
  const DWORD infoSize = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  Bytes info(infoSize);
  void* value = nullptr;
  UINT valueSize = 0;
  if (infoSize == 0 || !GetFileVersionInfoA(path.c_str(), 0, infoSize, info.data()) ||
      !VerQueryValueA(info.data(), "\\", &value, &valueSize) || valueSize != sizeof fixed) {
    Fail("version: GetFileVersionInfo finds no fixed file info (error %lu)", GetLastError());
    return;
  }
  if (std::memcmp(value, &fixed, sizeof fixed) != 0) {
    Fail("version: GetFileVersionInfo gives other fixed file info than the file holds");
  }
  if (!VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\OriginalFilename", &value,
                      &valueSize) ||
      std::string(static_cast<const char*>(value)) != kModuleName) {
    Fail("version: VerQueryValue finds no OriginalFilename %s", kModuleName);
  }
}

// --- entries --------------------------------------------------------------

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

void RunEntries() {
  Library library;
  if (!library.ok()) {
    return;
  }
  for (int32_t type : {1, 2, 0, 3, 7, -1, kMin, kMax}) {
    if (const int32_t result = library.open(type); result != 0) {
      Fail("QAV_CompressOpen(%d) = %d, expected 0", type, result);
    }
    if (const int32_t result = library.close(type); result != 0) {
      Fail("QAV_CompressClose(%d) = %d, expected 0", type, result);
    }
  }
  const int32_t triples[][3] = {{0, 0, 0}, {1, 2, 3}, {2, 1, 0}, {-1, kMin, kMax}, {kMax, 7, -7}};
  for (const auto& t : triples) {
    if (const int32_t result = library.getExpandTable(t[0], t[1], t[2]); result != 0) {
      Fail("QAV_CompressGetExpandTable(%d, %d, %d) = %d, expected 0", t[0], t[1], t[2], result);
    }
  }

  // On x86 each entry pops its own arguments (__stdcall). Were one of them to
  // leave them to the caller, every call would leak its argument bytes from
  // this program's stack, and this many calls would run past the 1 MiB stack.
  // On x64 the caller always cleans up; the loop still shows that repeated
  // calls keep the stack and the results intact.
  constexpr int kCalls = 400000;
  uint8_t byte = 0;
  int32_t sum = 0;
  for (int i = 0; i < kCalls; ++i) {
    sum += library.open(i) + library.close(i) + library.getExpandTable(i, i, i);
    sum += library.compress(3, &byte, 0, &byte, 0);
  }
  if (sum != 0) {
    Fail("repeated calls returned non-zero results");
  }

  // Open and Close reset nothing: what the previous call left in the work area
  // still changes the next stream (the reused-work-area example).
  const KnownStream reused = kx9::known::Named("ReusedWorkArea");
  Compress(library, 1, reused.before.at(0), 4096);
  library.close(1);
  library.close(2);
  library.open(1);
  library.open(2);
  library.getExpandTable(1, 2, 3);
  ExpectOutput("open and close keep the work area", Compress(library, 1, reused.input, 4096),
               reused.stream, 0);
}

#ifdef _WIN64
// The entry as a 64-bit host written against a wider declaration calls it:
// every argument in a full 64-bit register or stack slot.
using WideCompressFn = int32_t (*)(uint64_t type, const void* source, uint64_t length,
                                   void* destination, uint64_t capacity);

// The x64 convention leaves the upper half of a register or stack slot that
// carries a 32-bit argument undefined, so the entry must read the lower
// halves alone. Each call here sets the upper halves of the type, the length
// and the capacity (the fifth argument, passed on the stack) to junk; an
// entry that read any of them in full would compress the wrong length, pick
// no dictionary, or take a capacity that the stream fits in.
void RunWideArguments() {
  struct WideCase {
    const char* what;
    uint64_t type;
    uint64_t length;
    uint64_t capacity;
    const char* expected;  // in hexadecimal
  };
  const Bytes input = kx9::Hex("78 79 7A 78 79 7A");
  const WideCase cases[] = {
      {"junk above type 1, the length and an ample capacity", 0xDEADBEEF00000001ull,
       0x1234567800000006ull, 0x8765432100001000ull, "00 04 F0 E4 D1 FB 12 F0 0F"},
      {"junk above type 2 and the capacity the stream just fits in", 0xFFFFFFFF00000002ull,
       0x0000000100000006ull, 0xFFFFFFFF00000009ull, "00 06 F0 E4 D1 FB 42 C0 3F"},
      {"junk above a capacity one byte short of the stream", 0x0000000100000002ull,
       0x8000000000000006ull, 0x0000000100000008ull, "78 79 7A 78 79 7A"},
      {"junk above a type that names no dictionary", 0x0000000100000003ull, 0x7FFFFFFF00000006ull,
       0x1111111100000100ull, "78 79 7A 78 79 7A"},
  };
  for (const WideCase& c : cases) {
    Library library;
    if (!library.ok()) {
      return;
    }
    // The call this check exists for: the same entry through a pointer of
    // the wider type, as the host program in question makes it.
    const auto wide =
        reinterpret_cast<WideCompressFn>(reinterpret_cast<void (*)()>(library.compress));
    Outcome outcome;
    outcome.buffer.assign(input.size() + kGuardBytes, kFill);
    outcome.result = wide(c.type, input.data(), c.length, outcome.buffer.data(), c.capacity);
    ExpectOutput(c.what, outcome, kx9::Hex(c.expected), 0);
  }
}
#endif

// --- streams --------------------------------------------------------------

// The known streams given byte for byte for the two types (1: the 1024-byte
// dictionary, 2: the 4096-byte one) on a work area that has never been used
// (zeros past every input); those that follow another call are the history
// case below. Each runs on a freshly loaded module.
std::vector<KnownStream> StreamCases() {
  std::vector<KnownStream> cases;
  for (KnownStream& known : kx9::known::KnownStreams()) {
    if (!known.stream.empty() && known.before.empty() &&
        (known.dictionarySize == 1024 || known.dictionarySize == 4096)) {
      cases.push_back(std::move(known));
    }
  }
  return cases;
}

void RunStreamCase(const KnownStream& c) {
  Library library;
  if (!library.ok()) {
    return;
  }
  const int32_t type = c.dictionarySize == 1024 ? 1 : 2;
  const uint32_t capacity = c.input.empty() ? 100 : 4096;
  ExpectOutput(c.name, Compress(library, type, c.input, capacity), c.stream, 0);
}

// Streams that depend on what the previous call left in the work area.
void RunHistory() {
  const KnownStream history = kx9::known::Named("History");
  const KnownStream reused = kx9::known::Named("ReusedWorkArea");
  const KnownStream fresh = kx9::known::Named("FreshWorkArea");
  {
    Library library;
    if (!library.ok()) {
      return;
    }
    ExpectOutput("history: first call", Compress(library, 1, history.input, 4096), history.stream,
                 0);
    // The bytes 61 62 61 left past the new input let the look-ahead at the
    // fourth byte find 4 bytes at the fifth, which are clipped to 1: five
    // literals.
    ExpectOutput("history: second call", Compress(library, 1, reused.input, 4096), reused.stream,
                 0);
  }
  Library reloaded;
  if (reloaded.ok()) {
    ExpectOutput("history: after reloading", Compress(reloaded, 1, fresh.input, 4096), fresh.stream,
                 0);
  }
}

void RunStreams(const char* only) {
  int run = 0;
  for (const KnownStream& c : StreamCases()) {
    if (only == nullptr || std::strcmp(only, c.name) == 0) {
      RunStreamCase(c);
      ++run;
    }
  }
  if (only == nullptr || std::strcmp(only, "history") == 0) {
    RunHistory();
    ++run;
  }
  if (run == 0) {
    Fail("no stream case is named %s", only);
  }
  std::printf("%d stream cases\n", run);
}

// --- verbatim -------------------------------------------------------------

void RunVerbatim() {
  const Bytes hundred = kx9::TextLike(100, 1);

  // Any type but 1 and 2 stores the input, whatever the capacity.
  for (int32_t type : {3, 0, -1, 7, 256, kMin, kMax}) {
    for (uint32_t capacity : {0u, 100u, 1000u}) {
      Library library;
      if (!library.ok()) {
        return;
      }
      char what[80];
      std::snprintf(what, sizeof what, "type %d, capacity %u", type, capacity);
      ExpectOutput(what, Compress(library, type, hundred, capacity), hundred,
                   std::max<size_t>(hundred.size(), capacity));
    }
  }

  // Empty input whose 4-byte stream does not fit: the verbatim copy moves
  // nothing and nothing at all is written.
  struct Empty {
    int32_t type;
    uint32_t capacity;
  };
  for (const Empty& e : {Empty{1, 3}, Empty{2, 3}, Empty{1, 0}, Empty{2, 0}, Empty{3, 0}}) {
    Library library;
    if (!library.ok()) {
      return;
    }
    char what[80];
    std::snprintf(what, sizeof what, "empty input, type %d, capacity %u", e.type, e.capacity);
    ExpectOutput(what, Compress(library, e.type, {}, e.capacity), {}, 0);
  }

  // A capacity equal to the stream size gives the stream; one byte less gives
  // the verbatim copy. Each call runs on a fresh module, so all three see the
  // same (zeroed) work area.
  const Bytes capacityInputs[] = {kx9::Hex("78 79 7A 78 79 7A"), kx9::Hex("41"),
                                  kx9::TextLike(2600, 2), kx9::TextLike(20000, 3),
                                  kx9::Concat({kx9::TextLike(3000, 4), kx9::RandomBytes(3000, 9)})};
  for (const Bytes& input : capacityInputs) {
    for (int32_t type : {1, 2}) {
      Bytes stream;
      {
        Library library;
        if (!library.ok()) {
          return;
        }
        const Outcome ample = Compress(library, type, input, 2 * input.size() + 64);
        stream.assign(ample.buffer.begin(), ample.buffer.begin() + std::max(ample.result, 0));
      }
      const uint32_t size = static_cast<uint32_t>(stream.size());
      char what[96];
      {
        Library library;
        if (!library.ok()) {
          return;
        }
        std::snprintf(what, sizeof what, "%zu bytes, type %d, capacity = stream size %u",
                      input.size(), type, size);
        ExpectOutput(what, Compress(library, type, input, size), stream, 0);
      }
      {
        Library library;
        if (!library.ok()) {
          return;
        }
        std::snprintf(what, sizeof what, "%zu bytes, type %d, capacity %u, one short", input.size(),
                      type, size - 1);
        ExpectOutput(what, Compress(library, type, input, size - 1), input,
                     std::max<size_t>(input.size(), size - 1));
      }
    }
  }

  // Incompressible input: every literal costs 9 bits, so the stream exceeds
  // a capacity of the input's length, or of less than one 2048-byte block.
  struct Tight {
    size_t length;
    uint32_t capacity;
  };
  for (const Tight& t : {Tight{1000, 1000}, Tight{3000, 3000}, Tight{5000, 1000}, Tight{9000, 2047},
                         Tight{9000, 2048}}) {
    for (int32_t type : {1, 2}) {
      Library library;
      if (!library.ok()) {
        return;
      }
      const Bytes input = kx9::RandomBytes(t.length, static_cast<uint32_t>(t.length));
      char what[96];
      std::snprintf(what, sizeof what, "%zu random bytes, type %d, capacity %u", t.length, type,
                    t.capacity);
      ExpectOutput(what, Compress(library, type, input, t.capacity), input,
                   std::max<size_t>(t.length, t.capacity));
    }
  }
}

// --- overlap --------------------------------------------------------------

constexpr uint32_t kOverlapThreads = 8;
constexpr uint32_t kOverlapCalls = 400;

struct OverlapThread {
  CompressFn compress;
  const std::vector<Bytes>* inputs;
  const kx9::overlap::SerialStreams* streams;  // null: check soundness only
  uint32_t index;
  int failures;
};

DWORD WINAPI RunOverlapThread(void* param) {
  auto& self = *static_cast<OverlapThread*>(param);
  self.failures =
      self.streams == nullptr
          ? kx9::overlap::RunThread(self.compress, *self.inputs, self.index, kOverlapCalls)
          : kx9::overlap::RunThreadExact(self.compress, *self.inputs, *self.streams, self.index,
                                         kOverlapCalls);
  return 0;
}

// Runs the eight threads of mixed calls and returns their bad results.
int RunOverlapThreads(CompressFn compress, const std::vector<Bytes>& inputs,
                      const kx9::overlap::SerialStreams* streams) {
  OverlapThread threads[kOverlapThreads];
  HANDLE handles[kOverlapThreads];
  uint32_t started = 0;
  for (; started < kOverlapThreads; ++started) {
    threads[started] = {compress, &inputs, streams, started, 0};
    handles[started] = CreateThread(nullptr, 0, RunOverlapThread, &threads[started], 0, nullptr);
    if (handles[started] == nullptr) {
      Fail("overlap: CreateThread failed (error %lu)", GetLastError());
      break;
    }
  }
  if (started != 0) {
    WaitForMultipleObjects(started, handles, TRUE, INFINITE);
  }
  int failures = 0;
  for (uint32_t t = 0; t < started; ++t) {
    CloseHandle(handles[t]);
    failures += threads[t].failures;
  }
  return failures;
}

// Eight threads of mixed calls on one loaded module. The module serialises
// the calls on its lock, so every result decodes to its own input; and with
// inputs whose streams cannot depend on the call before, every result is
// byte for byte what the same calls made one after another give.
void RunOverlap() {
  Library library;
  if (!library.ok()) {
    return;
  }
  const uint32_t total = kOverlapThreads * kOverlapCalls;
  const int unsound = RunOverlapThreads(library.compress, kx9::overlap::Inputs(), nullptr);
  if (unsound != 0) {
    Fail("overlap: %d of %u calls gave unsound results", unsound, total);
  }
  const std::vector<Bytes> inputs = kx9::overlap::HistoryFreeInputs();
  kx9::overlap::SerialStreams streams;
  const std::string problem = kx9::overlap::MakeSerialStreams(library.compress, inputs, streams);
  if (!problem.empty()) {
    Fail("overlap: %s", problem.c_str());
    return;
  }
  const int inexact = RunOverlapThreads(library.compress, inputs, &streams);
  if (inexact != 0) {
    Fail("overlap: %d of %u calls differ from the serial calls' results", inexact, total);
  }
  std::printf("overlap: twice %u calls on %u threads\n", total, kOverlapThreads);
}

// --- placement ------------------------------------------------------------

// Committed pages reserved around a chosen address, followed by one page that
// is reserved and never committed: a buffer placed to end at that fence
// faults on the first byte read or written past it.
class FencedPages {
 public:
  // Reserves `committed` bytes (a multiple of 64 KiB) centred on `boundary`
  // (a multiple of 64 KiB) and the fence page after them; ok() tells whether
  // the address range was free. A boundary of 0 takes the highest free range.
  FencedPages(size_t committed, uintptr_t boundary) : committed_(committed) {
    if (boundary != 0 && boundary < committed / 2) {
      return;
    }
    void* wanted = boundary == 0 ? nullptr : reinterpret_cast<void*>(boundary - committed / 2);
    const DWORD how = MEM_RESERVE | (boundary == 0 ? MEM_TOP_DOWN : 0);
    base_ = static_cast<uint8_t*>(VirtualAlloc(wanted, committed + PageSize(), how, PAGE_NOACCESS));
    if (base_ != nullptr && VirtualAlloc(base_, committed, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
      Release();
    }
  }
  ~FencedPages() { Release(); }

  FencedPages(const FencedPages&) = delete;
  FencedPages& operator=(const FencedPages&) = delete;

  bool ok() const { return base_ != nullptr; }
  // The start of `size` bytes that end where the fence begins.
  uint8_t* EndingAtFence(size_t size) const { return base_ + committed_ - size; }

 private:
  static size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
  void Release() {
    if (base_ != nullptr) {
      VirtualFree(base_, 0, MEM_RELEASE);
      base_ = nullptr;
    }
  }

  uint8_t* base_ = nullptr;
  size_t committed_;
};

constexpr size_t kFencedBytes = 256 * 1024;

#ifdef _WIN64
// Buffers that straddle a multiple of 4 GiB: a pointer or an offset cut to 32
// bits anywhere between the host and the engine goes astray there. The n-th
// try centres the pages on (n + 1) * 4 GiB.
constexpr uintptr_t kBoundaryStep = uintptr_t{1} << 32;
constexpr int kBoundaryTries = 4096;

// Fenced pages on the first free boundary from `from` on; the boundary used
// goes to `boundary`, and `from` moves past it.
bool PlaceFenced(std::unique_ptr<FencedPages>& pages, int& from, uintptr_t& boundary) {
  for (; from < kBoundaryTries; ++from) {
    boundary = kBoundaryStep * static_cast<uintptr_t>(from + 1);
    pages = std::make_unique<FencedPages>(kFencedBytes, boundary);
    if (pages->ok()) {
      ++from;
      return true;
    }
  }
  pages.reset();
  return false;
}
#endif

// The source and the destination of QAV_Compress high in the address space
// (on x64 across a multiple of 4 GiB, on x86 above 2 GiB: this program is
// large-address aware, and a pointer held in a signed 32-bit value changes
// sign there), each ending at an unmapped page. The module must read no byte
// past the input and write none past what its result covers, and must give
// the same result and bytes as with ordinary buffers. The capacities include
// 0xFFFFFFFF, where any sum of capacity and position wraps.
void RunPlacement() {
  std::unique_ptr<FencedPages> sourcePages;
  std::unique_ptr<FencedPages> destinationPages;
  uintptr_t sourceBoundary = 0;
  uintptr_t destinationBoundary = 0;
#ifdef _WIN64
  int next = 0;
  if (!PlaceFenced(sourcePages, next, sourceBoundary) ||
      !PlaceFenced(destinationPages, next, destinationBoundary)) {
    Fail("placement: no free address range across a multiple of 4 GiB");
    return;
  }
#else
  // Windows keeps the pages around 2 GiB for itself, so no buffer straddles
  // it; the highest free pages lie above it.
  sourcePages = std::make_unique<FencedPages>(kFencedBytes, 0);
  destinationPages = std::make_unique<FencedPages>(kFencedBytes, 0);
  if (!sourcePages->ok() || !destinationPages->ok()) {
    Fail("placement: cannot reserve fenced pages");
    return;
  }
  for (const auto* pages : {sourcePages.get(), destinationPages.get()}) {
    if (reinterpret_cast<uintptr_t>(pages->EndingAtFence(0)) <= uintptr_t{1} << 31) {
      Fail("placement: the highest free pages end at %p, below 2 GiB",
           static_cast<void*>(pages->EndingAtFence(0)));
    }
  }
#endif
  auto checkStraddles = [](const char* what, const uint8_t* buffer, size_t size,
                           uintptr_t boundary) {
    const auto start = reinterpret_cast<uintptr_t>(buffer);
    if (boundary != 0 && (start >= boundary || start + size <= boundary)) {
      Fail("placement: the %s at %p does not straddle %p", what, static_cast<const void*>(buffer),
           reinterpret_cast<void*>(boundary));
    }
  };

  // Bigger than half the pages, so that a buffer ending at the fence starts
  // below the boundary at the pages' centre.
  constexpr size_t kLength = 200000;
  struct Input {
    const char* name;
    Bytes bytes;
  };
  const Input inputs[] = {{"text", kx9::TextLike(kLength, 5)},
                          {"random", kx9::RandomBytes(kLength, 77)}};
  for (const Input& in : inputs) {
    const uint32_t length = static_cast<uint32_t>(in.bytes.size());
    uint8_t* source = sourcePages->EndingAtFence(length);
    std::copy(in.bytes.begin(), in.bytes.end(), source);
    checkStraddles("source", source, length, sourceBoundary);
    for (int32_t type : {1, 2}) {
      // The stream with ordinary buffers, from a fresh module.
      Bytes stream;
      {
        Library library;
        if (!library.ok()) {
          return;
        }
        const Outcome ample = Compress(library, type, in.bytes, length + length / 8 + 16);
        stream.assign(ample.buffer.begin(), ample.buffer.begin() + std::max(ample.result, 0));
      }
      const size_t room = std::max<size_t>(length, stream.size());
      if (room > kFencedBytes) {
        Fail("placement: %s, type %d: a stream of %zu bytes does not fit the pages", in.name, type,
             stream.size());
        continue;
      }
      struct Call {
        uint32_t capacity;
        const Bytes& expected;
      };
      const Call calls[] = {{length + length / 8 + 16, stream},
                            {0xFFFFFFFFu, stream},
                            {static_cast<uint32_t>(stream.size()), stream},
                            {static_cast<uint32_t>(stream.size()) - 1, in.bytes}};
      for (const Call& call : calls) {
        uint8_t* destination = destinationPages->EndingAtFence(room);
        checkStraddles("destination", destination, room, destinationBoundary);
        std::fill(destination, destination + room, kFill);
        int32_t result = 0;
        {
          Library library;
          if (!library.ok()) {
            return;
          }
          result = library.compress(type, source, length, destination, call.capacity);
        }
        char what[160];
        std::snprintf(what, sizeof what,
                      "placement: %s, type %d, capacity %u, source %p, destination %p", in.name,
                      type, call.capacity, static_cast<void*>(source),
                      static_cast<void*>(destination));
        Outcome outcome;
        outcome.result = result;
        outcome.buffer.assign(destination, destination + room);
        // A stream that does not fit may have stored blocks up to the capacity
        // before the verbatim copy; a stream that fits writes itself alone.
        const bool verbatim = &call.expected != &stream;
        ExpectOutput(what, outcome, call.expected,
                     verbatim ? std::min<size_t>(call.capacity, room) : 0);
      }
    }
    std::printf("placement: %s at %p, destinations end at %p\n", in.name,
                static_cast<void*>(source), static_cast<void*>(destinationPages->EndingAtFence(0)));
  }
}

// --- corpus ---------------------------------------------------------------

bool ReadFile(const std::string& path, Bytes& data) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return false;
  }
  data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// Makes the calls of the corpus's manifest in order, on one loaded module, and
// compares every destination with the native library's.
void RunCorpus(const std::string& folder) {
  std::ifstream manifest(folder + "/manifest.txt");
  if (!manifest) {
    Fail("corpus: cannot read %s/manifest.txt", folder.c_str());
    return;
  }
  Library library;
  if (!library.ok()) {
    return;
  }
  int calls = 0;
  size_t inputBytes = 0;
  size_t streamBytes = 0;
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    int32_t type = 0;
    uint32_t capacity = 0;
    std::string inputFile;
    std::string expectedFile;
    if (!(fields >> type >> capacity >> inputFile >> expectedFile)) {
      Fail("corpus: bad manifest line \"%s\"", line.c_str());
      continue;
    }
    Bytes input;
    Bytes expected;
    if (!ReadFile(folder + "/" + inputFile, input) ||
        !ReadFile(folder + "/" + expectedFile, expected)) {
      Fail("corpus: cannot read %s or %s", inputFile.c_str(), expectedFile.c_str());
      continue;
    }
    char what[160];
    std::snprintf(what, sizeof what, "corpus call %d: %s, type %d, capacity %u", calls,
                  inputFile.c_str(), type, capacity);
    ExpectOutput(what, Compress(library, type, input, capacity), expected,
                 std::max<size_t>(input.size(), capacity));
    ++calls;
    inputBytes += input.size();
    streamBytes += expected.size();
  }
  if (calls == 0) {
    Fail("corpus: the manifest lists no calls");
  }
  std::printf("corpus: %d calls, %zu input bytes, %zu destination bytes compared\n", calls,
              inputBytes, streamBytes);
}

int Usage() {
  std::fprintf(stderr,
               "usage: host_test image | version | entries | streams [case] | verbatim | "
               "overlap | placement | corpus <folder>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return Usage();
  }
  const std::string mode = argv[1];
  if (mode == "image") {
    RunImage();
  } else if (mode == "entries") {
    RunEntries();
#ifdef _WIN64
    RunWideArguments();
#endif
  } else if (mode == "streams") {
    RunStreams(argc > 2 ? argv[2] : nullptr);
  } else if (mode == "verbatim") {
    RunVerbatim();
  } else if (mode == "overlap") {
    RunOverlap();
  } else if (mode == "placement") {
    RunPlacement();
  } else if (mode == "version") {
    RunVersion();
  } else if (mode == "corpus" && argc > 2) {
    RunCorpus(argv[2]);
  } else {
    return Usage();
  }
  std::printf("host_test %s: %s\n", mode.c_str(),
              gFailures == 0 ? "passed" : (std::to_string(gFailures) + " failures").c_str());
  return gFailures == 0 ? 0 : 1;
}
