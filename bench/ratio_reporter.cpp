// Ratios are taken of medians: these machines are shared, and a mean follows the outliers.
#include "ratio_reporter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace varno::bench {
namespace {

benchmark::ConsoleReporter::OutputOptions ConsoleOptions() {
    return isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                 : benchmark::ConsoleReporter::OO_Tabular;
}

double Seconds(const benchmark::BenchmarkReporter::Run& run) {
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

}  // namespace

RatioReporter::RatioReporter(std::vector<Comparison> comparisons)
    : ConsoleReporter(ConsoleOptions()), comparisons_(std::move(comparisons)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        const std::string& name = run.run_name.function_name;
        if (run.error_occurred) {
            allKept_ = false;
            continue;
        }
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name == "median") {
                medianSeconds_[name] = Seconds(run);
            }
        } else {
            singleSeconds_[name] = Seconds(run);
            counters_[name] = run.counters;
        }
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    const auto timeOf = [&](const std::string& name, double& seconds) {
        if (auto it = medianSeconds_.find(name); it != medianSeconds_.end()) {
            seconds = it->second;
            return true;
        }
        if (auto it = singleSeconds_.find(name); it != singleSeconds_.end()) {
            seconds = it->second;
            return true;
        }
        return false;
    };
    std::printf("\n%-30s %10s %10s %8s %10s %8s  %s\n", "Against the floor (medians)", "time ms",
                "floor ms", "ratio", "read ms", "vs read", "bar");
    for (const Comparison& comparison : comparisons_) {
        double seconds = 0;
        double floorSeconds = 0;
        if (!timeOf(comparison.name, seconds) || !timeOf(comparison.floorName, floorSeconds)) {
            continue;  // filtered out of this run
        }
        const double ratio = seconds / floorSeconds;
        double readSeconds = 0;
        const bool haveRead = timeOf(comparison.readName, readSeconds);
        std::string verdict = "-";
        if (comparison.bar > 0) {
            const bool kept = ratio <= comparison.bar;
            allKept_ = allKept_ && kept;
            char bar[32];
            std::snprintf(bar, sizeof bar, "%.1f %s", comparison.bar, kept ? "ok" : "MISSED");
            verdict = bar;
        }
        std::printf("%-30s %10.3f %10.3f %8.2f %10.3f %8.2f  %s\n", comparison.name.c_str(),
                    seconds * 1e3, floorSeconds * 1e3, ratio, haveRead ? readSeconds * 1e3 : 0.0,
                    haveRead ? seconds / readSeconds : 0.0, verdict.c_str());
    }
    for (const auto& [name, counters] : counters_) {
        const auto bound = counters.find("bound_bytes");
        if (bound == counters.end()) {
            continue;
        }
        const auto mib = [&](const char* key) {
            const auto it = counters.find(key);
            return it == counters.end() ? 0.0 : it->second.value / (1024.0 * 1024.0);
        };
        const double worst =
            std::max({mib("resident_bytes"), mib("peak_bytes"), mib("allocated_bytes")});
        const bool kept = worst <= mib("bound_bytes");
        allKept_ = allKept_ && kept;
        std::printf(
            "\n%s: file %.1f MiB, %.0f lines; line list resident %.1f MiB, peak %.1f MiB, "
            "allocated %.1f MiB; bound %.1f MiB: %s\n",
            name.c_str(), mib("file_bytes"), counters.at("lines").value, mib("resident_bytes"),
            mib("peak_bytes"), mib("allocated_bytes"), mib("bound_bytes"), kept ? "ok" : "MISSED");
    }
    std::fflush(stdout);
}

}  // namespace varno::bench
