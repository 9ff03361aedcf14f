// The choice of code path: the plain one is always there, and a path can be taken by name.
#include "raster/cpu_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using raster::CpuPath;

TEST(CpuPath, BaselineIsAlwaysAvailableAndComesFirst) {
    const std::span<const CpuPath> paths = raster::AvailableCpuPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), CpuPath::Baseline);
    std::set<CpuPath> seen(paths.begin(), paths.end());
    EXPECT_EQ(seen.size(), paths.size()) << "no path listed twice";
}

// The default is the last path this processor has, so both lists run from the slowest to the
// fastest: AVX-512 after AVX2, AVX2 after SSE2, SSE2 after the plain C++; on 64-bit ARM, NEON
// after the plain C++.
TEST(CpuPath, PathsRunFromTheSlowestToTheFastest) {
    const std::span<const CpuPath> all = raster::AllCpuPaths();
#if defined(__x86_64__)
    const std::vector<CpuPath> expected{CpuPath::Baseline, CpuPath::Sse2, CpuPath::Avx2,
                                        CpuPath::Avx512};
#elif defined(__aarch64__)
    const std::vector<CpuPath> expected{CpuPath::Baseline, CpuPath::Neon};
#else
    const std::vector<CpuPath> expected{CpuPath::Baseline};
#endif
    EXPECT_EQ(std::vector<CpuPath>(all.begin(), all.end()), expected);
    const std::span<const CpuPath> available = raster::AvailableCpuPaths();
    auto from = all.begin();
    for (const CpuPath path : available) {
        from = std::find(from, all.end(), path);
        ASSERT_NE(from, all.end()) << raster::CpuPathName(path) << " out of order";
        ++from;
    }
}

// SSE2 is part of x86-64 itself, so no processor that runs an x86-64 build goes without it.
TEST(CpuPath, EveryX86ProcessorHasSse2) {
    const std::span<const CpuPath> paths = raster::AvailableCpuPaths();
    const bool hasSse2 = std::find(paths.begin(), paths.end(), CpuPath::Sse2) != paths.end();
#if defined(__x86_64__)
    EXPECT_TRUE(hasSse2);
#else
    EXPECT_FALSE(hasSse2);
#endif
}

bool Has(CpuPath path) {
    const std::span<const CpuPath> paths = raster::AvailableCpuPaths();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Where the processor has AVX-512BW, its path is there and taken by default; every processor with
// it also has AVX2, whose path is the one below it. /proc/cpuinfo is asked as a second opinion.
TEST(CpuPath, Avx512IsTheDefaultWhereTheProcessorHasIt) {
#if defined(__x86_64__)
    if (!(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))) {
        EXPECT_FALSE(Has(CpuPath::Avx512));
        GTEST_SKIP() << "this processor lacks AVX-512BW: the avx512 path cannot run here";
    }
    EXPECT_TRUE(Has(CpuPath::Avx512));
    EXPECT_TRUE(Has(CpuPath::Avx2));
    EXPECT_EQ(raster::AvailableCpuPaths().back(), CpuPath::Avx512);
    std::ifstream cpuinfo("/proc/cpuinfo");
    const std::string text((std::istreambuf_iterator<char>(cpuinfo)),
                           std::istreambuf_iterator<char>());
    if (!text.empty()) {
        EXPECT_NE(text.find(" avx512bw"), std::string::npos);
    }
#else
    EXPECT_FALSE(Has(CpuPath::Avx512));
    GTEST_SKIP() << "not an x86-64 build: no avx512 path";
#endif
}

// NEON is part of the 64-bit ARM architecture, so every such processor has it, and it is the
// default there.
TEST(CpuPath, EveryArmProcessorHasNeonAndTakesIt) {
    const std::span<const CpuPath> paths = raster::AvailableCpuPaths();
    const bool hasNeon = std::find(paths.begin(), paths.end(), CpuPath::Neon) != paths.end();
#if defined(__aarch64__)
    EXPECT_TRUE(hasNeon);
    EXPECT_EQ(paths.back(), CpuPath::Neon);
#else
    EXPECT_FALSE(hasNeon);
#endif
}

TEST(CpuPath, NamesAreTheSettingsValues) {
    EXPECT_EQ(raster::CpuPathName(CpuPath::Baseline), "baseline");
    EXPECT_EQ(raster::CpuPathName(CpuPath::Sse2), "sse2");
    EXPECT_EQ(raster::CpuPathName(CpuPath::Avx2), "avx2");
    EXPECT_EQ(raster::CpuPathName(CpuPath::Avx512), "avx512");
    EXPECT_EQ(raster::CpuPathName(CpuPath::Neon), "neon");
}

TEST(CpuPath, EveryAvailablePathCanBeTakenAndBaselineBackAgain) {
    for (const CpuPath path : raster::AvailableCpuPaths()) {
        SCOPED_TRACE(std::string(raster::CpuPathName(path)));
        raster::UseCpuPath(path);
        EXPECT_EQ(raster::ActiveCpuPath(), path);
    }
    raster::UseCpuPath(CpuPath::Baseline);
    EXPECT_EQ(raster::ActiveCpuPath(), CpuPath::Baseline);
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

} // namespace
