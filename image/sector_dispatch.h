#pragma once
// The one place that asks the CPU what it can run and picks the sector checksum and parity the
// program uses, and the functions behind every path for the callers that name one. Everything
// here is settled on first use, in function-local statics (safe to reach from a static
// initialiser and from any thread), and never changes afterwards: no caller can change what the
// rest of the process uses.

#include <cstddef>
#include <cstdint>

#include "image/sector_checksum.h"
#include "image/sector_encoder.h"
#include "image/sector_parity.h"

namespace quill::detail {

// The instruction sets the fast paths need, as this CPU and its operating system offer them.
struct CpuFeatures {
  bool ssse3 = false;    // the vector parity
  bool pclmul = false;   // carry-less checksum folding on 16 bytes (PCLMULQDQ and SSE4.1)
  bool vpclmul = false;  // the same on 64 bytes (VPCLMULQDQ with AVX-512 F and BW)
};

// Asked of the CPU once.
const CpuFeatures& cpuFeatures();

using ChecksumFunction = std::uint32_t (*)(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);
using ParityFunction = void (*)(SectorSpan sector);

// The checksum function of a path, whether or not this CPU can run it.
ChecksumFunction checksumFunction(ChecksumPath path);

// What an encoder path runs: its checksum and its parity.
struct EncoderFunctions {
  ChecksumFunction checksum;
  ParityFunction parity;
};

// The functions of an encoder path, whether or not this CPU can run it; the reference stays valid
// for the life of the process.
const EncoderFunctions& encoderFunctions(EncoderPath path);

// Known answers: whether a checksum gives the byte-at-a-time reference's answer, and an encoder's
// functions the reference's bytes, on a few generated inputs (lengths and starts that cross every
// block size, and whole sectors). A fast path is only taken where it agrees on this CPU, so the
// read-back of what a run wrote, which compares it with a fresh encoding, never takes a faulty
// fast path's word for its own output. Call only functions this CPU can run.
bool agreesWithReference(ChecksumFunction checksum);
bool agreesWithReference(const EncoderFunctions& functions);

}  // namespace quill::detail
