// Ratios are taken of medians: these machines are shared, and a mean follows the outliers.
#include "ratio_reporter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace varno::bench {
namespace {

// Prints Google Benchmark's console table, then two sections of its own: times against a baseline,
// and memory against a bound. ReportRuns forwards batches of runs to the base class and files
// their times and counters by function name; nothing is judged there except a run that measured
// nothing. Finalize prints the sections from those maps, so the verdict in allKept_ is complete
// only after it. That flag starts true and is only ever lowered.
benchmark::ConsoleReporter::OutputOptions ConsoleOptions() {
    return isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                 : benchmark::ConsoleReporter::OO_Tabular;
}

// The adjusted time is in the run's own unit, and the multiplier is units per second: 2.5 in
// milliseconds gives 2.5 / 1000 = 0.0025. Runs with different units can thus be compared.
double Seconds(const benchmark::BenchmarkReporter::Run& run) {
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// Google Benchmark 1.8 folded `error_occurred` into `skipped` (Debian 12 has 1.7, Debian 13
// 1.9); either way the run measured nothing a ratio could be taken of.
template <typename BenchmarkRun>
bool MeasuredNothing(const BenchmarkRun& run) {
    // The test has to sit in a template: only there is the branch naming a field this library
    // version lacks discarded uncompiled.
    if constexpr (requires { run.skipped; }) {
        return static_cast<int>(run.skipped) != 0;
    } else {
        return run.error_occurred;
    }
}

}  // namespace

RatioReporter::RatioReporter(std::vector<Comparison> comparisons)
    : ConsoleReporter(ConsoleOptions()), comparisons_(std::move(comparisons)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        const std::string& name = run.run_name.function_name;
        if (MeasuredNothing(run)) {
            // A failed run leaves no time behind, and PrintComparisons passes over missing times,
            // so the failure must be recorded here.
            allKept_ = false;
            continue;
        }
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name == "median") {
                medianSeconds_[name] = Seconds(run);
            }
        } else {
            // Repetitions share a name, so the last one's time and counters stay.
            singleSeconds_[name] = Seconds(run);
            counters_[name] = run.counters;
        }
    }
}

// The median wins over a single run; when neither exists, `seconds` is left untouched.
bool RatioReporter::TimeOf(const std::string& name, double& seconds) const {
    if (auto it = medianSeconds_.find(name); it != medianSeconds_.end()) {
        seconds = it->second;
        return true;
    }
    if (auto it = singleSeconds_.find(name); it != singleSeconds_.end()) {
        seconds = it->second;
        return true;
    }
    return false;
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    PrintComparisons();
    PrintMemory();
    std::fflush(stdout);
}

void RatioReporter::PrintComparisons() {
    std::printf("\n%-34s %10s  %-26s %10s %8s  %s\n", "Medians", "ms", "against", "ms", "ratio",
                "bar");
    for (const Comparison& comparison : comparisons_) {
        double seconds = 0;
        double baseSeconds = 0;
        if (!TimeOf(comparison.name, seconds) || !TimeOf(comparison.baseName, baseSeconds)) {
            continue;  // filtered out of this run
        }
        const double ratio = seconds / baseSeconds;
        std::string verdict;
        char bar[48];
        if (comparison.bar > 0) {
            // Equality keeps the bar: 3 ms against 2 ms is 1.5, which passes a bar of 1.5.
            const bool kept = ratio <= comparison.bar;
            allKept_ = allKept_ && kept;
            std::snprintf(bar, sizeof bar, "ratio <= %.1f %s", comparison.bar,
                          kept ? "ok" : "MISSED");
            verdict += bar;
        }
        if (comparison.limitMs > 0) {
            const bool kept = seconds * 1e3 <= comparison.limitMs;
            allKept_ = allKept_ && kept;
            // The buffer is reused because the ratio verdict is already copied; the comma appears
            // only if there is one.
            std::snprintf(bar, sizeof bar, "%s<= %.1f ms %s", verdict.empty() ? "" : ", ",
                          comparison.limitMs, kept ? "ok" : "MISSED");
            verdict += bar;
        }
        std::printf("%-34s %10.4f  %-26s %10.4f %8.3f  %s\n", comparison.name.c_str(),
                    seconds * 1e3, comparison.baseName.c_str(), baseSeconds * 1e3, ratio,
                    verdict.empty() ? "-" : verdict.c_str());
    }
}

void RatioReporter::PrintMemory() {
    for (const auto& [name, counters] : counters_) {
        // Only benchmarks that set this counter are judged on memory; they must set `lines` too,
        // since at() below throws without it.
        const auto bound = counters.find("bound_bytes");
        if (bound == counters.end()) {
            continue;
        }
        const auto mib = [&](const char* key) {
            const auto it = counters.find(key);
            // An absent counter counts as 0, so it can never be the worst figure.
            return it == counters.end() ? 0.0 : it->second.value / (1024.0 * 1024.0);
        };
        const double worst =
            std::max({mib("resident_bytes"), mib("peak_bytes"), mib("allocated_bytes")});
        const bool kept = worst <= mib("bound_bytes");
        allKept_ = allKept_ && kept;
        std::printf("\n%s: file %.1f MiB, %.0f lines; resident %.1f MiB", name.c_str(),
                    mib("file_bytes"), counters.at("lines").value, mib("resident_bytes"));
        if (counters.count("peak_bytes") != 0) {
            std::printf(", peak %.1f MiB", mib("peak_bytes"));
        }
        // The formula here is only text; the limit judged is the counter's value, so both must
        // change together.
        std::printf(", allocated %.1f MiB; bound 1.25 x file + 2 MiB = %.1f MiB: %s\n",
                    mib("allocated_bytes"), mib("bound_bytes"), kept ? "ok" : "MISSED");
    }
}

}  // namespace varno::bench
