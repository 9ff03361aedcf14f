// Which of the system's code paths this processor runs: the plain one, or a vector one it has.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace raster {

// The code paths of the routines that have a fast form, slowest first. Baseline is plain C++ that
// runs on every machine the system builds for; Sse2 uses the 128-bit integer vectors that every
// x86-64 processor has; Avx2 the 256-bit ones of the x86-64 processors that have them. A routine
// with no form of its own for a path takes the next slower one. Every path gives the same bytes:
// the choice changes only the speed.
enum class CpuPath : uint8_t {
    Baseline,
    Sse2,
    Avx2,
};

// The name of a path, as the KALIDROME_CPU setting spells it: "baseline", "sse2", "avx2".
std::string_view CpuPathName(CpuPath path);

// Every path the system has, whether or not this processor can run it.
std::span<const CpuPath> AllCpuPaths();

// The paths this processor can run, Baseline first and the fastest last.
std::span<const CpuPath> AvailableCpuPaths();

// The path the fast routines take. Chosen on first use: the fastest available one, or the one
// that KALIDROME_CPU names. A name that is unknown, or a path this processor lacks, is reported
// with one line on stderr and Baseline is taken instead, which gives the same picture.
CpuPath ActiveCpuPath();

// Makes every fast routine take path from now on; path must be one of AvailableCpuPaths(). The
// tests and the benchmark use it to run each path in turn.
void UseCpuPath(CpuPath path);

} // namespace raster
