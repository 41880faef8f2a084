#pragma once
// A console reporter that adds a table of ratios between benchmarks measured in the same run:
// for each pair the ratio of the medians of processor time per iteration (or of a counter the
// pair names, or of the time the benchmark set itself: "manual"), and the spread of the
// ratios of repetitions run side by side (run with --benchmark_repetitions and
// --benchmark_enable_random_interleaving=true for interleaved rounds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Pair {
        std::string label, num, den; // benchmark names (function/args) of the two sides
        double target = 0;           // the ratio to stay within (0: none)
        std::string counter{};       // what is compared: "" processor time, "manual", or a counter
    };
    explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0) {
                const std::string name =
                    r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
                values_[{name, ""}].push_back(r.cpu_accumulated_time / double(r.iterations) * 1e6);
                values_[{name, "manual"}].push_back(r.real_accumulated_time / double(r.iterations) * 1e6);
                for (const auto& [c, v] : r.counters)
                    values_[{name, c}].push_back(v.value);
            }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nProcessor time ratios: median [smallest..largest of repetitions side by side]\n");
        for (const Pair& p : pairs_) {
            const auto a = values_.find({p.num, p.counter}), b = values_.find({p.den, p.counter});
            if (a == values_.end() || b == values_.end() || a->second.empty() || b->second.empty()) {
                std::printf("%-44s -\n", p.label.c_str());
                continue;
            }
            std::vector<double> r;
            for (size_t k = 0; k < std::min(a->second.size(), b->second.size()); ++k)
                r.push_back(a->second[k] / b->second[k]);
            const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
            const double m = median(a->second) / median(b->second);
            std::printf("%-44s %6.2f [%.2f..%.2f]", p.label.c_str(), m, *lo, *hi);
            if (p.target > 0)
                std::printf("  target <= %.2f: %s", p.target, m <= p.target ? "met" : "NOT MET");
            std::printf("\n");
        }
    }

    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

private:
    std::vector<Pair> pairs_;
    // (benchmark, what) -> one value per repetition (times in µs per iteration)
    std::map<std::pair<std::string, std::string>, std::vector<double>> values_;
};

// Initialises the benchmark library with five interleaved repetitions unless the command line
// asks for repetitions itself.
inline void initWithRepetitions(int argc, char** argv)
{
    static std::vector<char*> args;
    static std::string r5 = "--benchmark_repetitions=5", inter = "--benchmark_enable_random_interleaving=true";
    args.assign(argv, argv + argc);
    bool reps = false;
    for (int k = 1; k < argc; ++k)
        reps = reps || std::string(argv[k]).rfind("--benchmark_repetitions", 0) == 0;
    if (!reps) {
        args.push_back(r5.data());
        args.push_back(inter.data());
    }
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
}

// Runs the registered benchmarks with the reporter, repeated as initWithRepetitions sets.
inline void runWithRatios(int argc, char** argv, std::vector<RatioReporter::Pair> pairs)
{
    initWithRepetitions(argc, argv);
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
