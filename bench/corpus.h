// SPDX-License-Identifier: MIT
// The benchmark corpus: the generated corpus of the tests
// (tests/support/corpus.h) with the C++ source file read from disk, the hard
// cases, and files of this machine.
//
// The C++ source file is read from disk (this repository's sources, then the
// standard library's headers), so it follows the tree it was built from; the
// system files (ReadSystemFiles) come from fixed paths of the machine, in
// sorted order, so one machine always gives the same bytes. Everything else
// is generated, the same bytes on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/corpus.h"

namespace kx9::bench {

using corpus::BuildHardCases;
using corpus::CorpusFile;
using corpus::MakeText;

// This repository's C++ sources in path order, topped up to `size` with the
// standard library's headers where the build found them. Shorter than `size`
// when there is not that much source; empty when the tree is gone.
std::vector<uint8_t> ReadSourceTree(size_t size);

// The corpus of corpus::BuildCorpus, every file `fileSize` bytes, but with
// this tree's sources (ReadSourceTree) as the C++ source file, or none when
// they cannot be read; the mix is made of these files.
std::vector<CorpusFile> BuildCorpus(size_t fileSize);

// --- Files of this machine --------------------------------------------------

// Real files of six kinds, each the concatenation of the files of a fixed
// list of system paths in sorted order, cut to its size: English text
// (licences and package copyright notices), C and C++ headers (/usr/include),
// the start of an x86-64 executable, XML, JSON, and gzip files. A kind whose
// paths are all missing is left out, with a line in `notes` saying so.
std::vector<CorpusFile> ReadSystemFiles(std::vector<std::string>& notes);

// --- A corpus on disk -------------------------------------------------------
//
// A folder with one file per input and a manifest, "manifest.tsv": a line
// per input, "name<TAB>bytes<TAB>file name", in corpus order. Programs that
// cannot make the corpus themselves (the Windows host, the instruction
// counter) read it from there.

bool WriteCorpus(const std::string& folder, const std::vector<CorpusFile>& files,
                 std::string& error);
bool ReadCorpus(const std::string& folder, std::vector<CorpusFile>& files, std::string& error);

// Reads the files of a colon-separated list, named by their base names.
// Returns false with a message in `error` when one cannot be read.
bool ReadListedFiles(const std::string& list, std::vector<CorpusFile>& files, std::string& error);

}  // namespace kx9::bench
