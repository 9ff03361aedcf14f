// The choice of code path: the plain one is always there, and a path can be taken by name.
#include "raster/cpu_path.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// fastest: AVX2 before SSE2, SSE2 before the plain C++.
TEST(CpuPath, PathsRunFromTheSlowestToTheFastest) {
    const std::span<const CpuPath> all = raster::AllCpuPaths();
    EXPECT_EQ(std::vector<CpuPath>(all.begin(), all.end()),
              (std::vector<CpuPath>{CpuPath::Baseline, CpuPath::Sse2, CpuPath::Avx2}));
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

TEST(CpuPath, NamesAreTheSettingsValues) {
    EXPECT_EQ(raster::CpuPathName(CpuPath::Baseline), "baseline");
    EXPECT_EQ(raster::CpuPathName(CpuPath::Sse2), "sse2");
    EXPECT_EQ(raster::CpuPathName(CpuPath::Avx2), "avx2");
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
