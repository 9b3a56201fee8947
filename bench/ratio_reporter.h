// The console table of Google Benchmark, followed by each benchmark's median beside the
// median of its baseline from the same run, and whether it keeps its bar.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace varno::bench {

struct Comparison {
    std::string name;
    std::string baseName;  // the floor of the same file, or another benchmark of the run
    double bar = 0;        // the largest ratio allowed; 0 for none
    double limitMs = 0;    // the longest median allowed; 0 for none
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<Comparison> comparisons);

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // False once a ratio or a time has missed its bar, or a benchmark failed.
    bool AllBarsKept() const { return allKept_; }

private:
    bool TimeOf(const std::string& name, double& seconds) const;
    void PrintComparisons();
    void PrintMemory();

    std::vector<Comparison> comparisons_;
    std::map<std::string, double> medianSeconds_;
    std::map<std::string, double> singleSeconds_;  // when a benchmark ran without repetitions
    std::map<std::string, benchmark::UserCounters> counters_;
    bool allKept_ = true;
};

}  // namespace varno::bench
