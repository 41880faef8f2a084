// MAT-file load of a valid file followed by zeros (a file padded or cut wrongly by another
// tool): the structure check walks the empty elements in blocks. Goal: time grows linearly with
// the tail, a 64 MiB tail loads in well under a second.
#include "zozaze_math.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void BM_LoadMatWithZeroTail(benchmark::State& st)
{
    const auto dir = std::filesystem::temp_directory_path() / ("bench_matfile_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "tail.mat").string();
    std::vector<double> v(1000, 0.5), back(v.size());
    VMath_SaveMatlabFile(v.data(), file.c_str(), "v", 1, v.size(), 1, 6, 9);
    std::filesystem::resize_file(file, std::filesystem::file_size(file) + uint64_t(st.range(0)) * 1024 * 1024);
    for (auto _ : st)
        benchmark::DoNotOptimize(VMath_LoadMatlabFile(file.c_str(), "v", back.data(), 9));
    st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0) * 1024 * 1024);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadMatWithZeroTail)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
