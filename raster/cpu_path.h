// Which of the system's code paths this processor runs: the plain one, or a vector one it has.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace raster {

// The code paths of the routines that have a fast form, slowest first within each processor
// family. Baseline is plain C++ that runs on every machine the system builds for; Sse2 uses the
// 128-bit integer vectors that every x86-64 processor has; Avx2 the 256-bit ones of the x86-64
// processors that have them; Avx512 the 512-bit ones, with byte and word lanes and mask
// registers, of those that have AVX-512BW; Neon the 128-bit integer vectors that every 64-bit ARM
// processor has. A routine with no form of its own for a path takes the next slower one. Every
// path gives the same bytes: the choice changes only the speed.
enum class CpuPath : uint8_t {
    Baseline,
    Sse2,
    Avx2,
    Avx512,
    Neon,
};

// The name of a path, as --cpu and KALIDROME_CPU spell it: "baseline", "sse2", "avx2",
// "avx512", "neon".
std::string_view CpuPathName(CpuPath path);

// Every path the system has for the kind of processor it was built for (x86-64: baseline, sse2,
// avx2; 64-bit ARM: baseline, neon; any other: baseline), whether or not this processor can run
// it, slowest first.
std::span<const CpuPath> AllCpuPaths();

// The paths this processor can run, Baseline first and the fastest last.
std::span<const CpuPath> AvailableCpuPaths();

// The names of AllCpuPaths() and of AvailableCpuPaths(), in the same order, for the programs'
// --cpu and KALIDROME_CPU.
std::span<const std::string_view> AllCpuPathNames();
std::span<const std::string_view> AvailableCpuPathNames();

// The path the fast routines take: the fastest available one, unless UseCpuPath or
// UseCpuPathNamed chose another.
CpuPath ActiveCpuPath();

// Makes every fast routine take path from now on; path must be one of AvailableCpuPaths(). The
// tests and the benchmark use it to run each path in turn.
void UseCpuPath(CpuPath path);

// UseCpuPath for the path of that name, as a program's launch chose it among
// AvailableCpuPathNames(); an empty name (none chosen) or another leaves the fastest available.
void UseCpuPathNamed(std::string_view name);

} // namespace raster
