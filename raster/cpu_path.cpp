// Which of the system's code paths this processor runs: the plain one, or a vector one it has.
#include "raster/cpu_path.h"

#include <algorithm>
#include <array>
#include <optional>

namespace raster {

namespace {

#if defined(__x86_64__)
constexpr std::array AllPaths{CpuPath::Baseline, CpuPath::Sse2, CpuPath::Avx2, CpuPath::Avx512};
#elif defined(__aarch64__)
constexpr std::array AllPaths{CpuPath::Baseline, CpuPath::Neon};
#else
constexpr std::array AllPaths{CpuPath::Baseline};
#endif

// Whether the processor running us can take path. The compiler's own feature test also checks
// that the operating system saves the wide registers, so a "yes" is safe to act on. Processors
// other than x86 and 64-bit ARM have only the plain path.
bool ProcessorHas(CpuPath path) {
    switch (path) {
    case CpuPath::Baseline:
        return true;
    case CpuPath::Sse2:
        // Part of the x86-64 instruction set itself, so every processor that runs us has it.
#if defined(__x86_64__)
        return true;
#else
        return false;
#endif
    case CpuPath::Avx2:
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    case CpuPath::Avx512:
        // The word and byte lanes (BW) on top of the foundation (F) that holds the registers.
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
#else
        return false;
#endif
    case CpuPath::Neon:
        // Part of the 64-bit ARM architecture that Linux runs on, as SSE2 is of x86-64.
#if defined(__aarch64__)
        return true;
#else
        return false;
#endif
    }
    return false;
}

struct PathList {
    std::array<CpuPath, AllPaths.size()> Paths{};
    std::array<std::string_view, AllPaths.size()> Names{};
    size_t Count = 0;
};

const PathList& Available() {
    static const PathList list = [] {
        PathList found;
        for (const CpuPath path : AllPaths) {
            if (ProcessorHas(path)) {
                found.Names[found.Count] = CpuPathName(path);
                found.Paths[found.Count++] = path;
            }
        }
        return found;
    }();
    return list;
}

std::optional<CpuPath> PathNamed(std::string_view name) {
    for (const CpuPath path : AllPaths) {
        if (CpuPathName(path) == name) {
            return path;
        }
    }
    return std::nullopt;
}

bool IsAvailable(CpuPath path) {
    const std::span<const CpuPath> paths = AvailableCpuPaths();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

std::optional<CpuPath> chosenPath;

} // namespace

std::string_view CpuPathName(CpuPath path) {
    switch (path) {
    case CpuPath::Baseline:
        return "baseline";
    case CpuPath::Sse2:
        return "sse2";
    case CpuPath::Avx2:
        return "avx2";
    case CpuPath::Avx512:
        return "avx512";
    case CpuPath::Neon:
        return "neon";
    }
    return "unknown";
}

std::span<const CpuPath> AllCpuPaths() {
    return AllPaths;
}

std::span<const CpuPath> AvailableCpuPaths() {
    const PathList& list = Available();
    return {list.Paths.data(), list.Count};
}

std::span<const std::string_view> AllCpuPathNames() {
    static const std::array<std::string_view, AllPaths.size()> names = [] {
        std::array<std::string_view, AllPaths.size()> all{};
        for (size_t i = 0; i < AllPaths.size(); ++i) {
            all[i] = CpuPathName(AllPaths[i]);
        }
        return all;
    }();
    return names;
}

std::span<const std::string_view> AvailableCpuPathNames() {
    const PathList& list = Available();
    return {list.Names.data(), list.Count};
}

CpuPath ActiveCpuPath() {
    if (!chosenPath) {
        chosenPath = AvailableCpuPaths().back();
    }
    return *chosenPath;
}

void UseCpuPath(CpuPath path) {
    chosenPath = IsAvailable(path) ? path : CpuPath::Baseline;
}

void UseCpuPathNamed(std::string_view name) {
    const std::optional<CpuPath> named = PathNamed(name);
    if (named && IsAvailable(*named)) {
        chosenPath = *named;
    }
}

} // namespace raster
