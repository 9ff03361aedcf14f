// The benchmark's console report, followed by a table of each fast form's speed-up.
#include "bench/ratio_reporter.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

struct Name {
    std::string Stage;
    std::string Form;
};

Name Split(const std::string& name) {
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        return {name, ""};
    }
    return {name.substr(0, slash), name.substr(slash + 1)};
}

void PrintRow(const char* stage, const std::string& form, double nanoseconds) {
    std::printf("%-28s %-10s %10.2f us", stage, form.c_str(), nanoseconds / 1000.0);
}

} // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") {
            continue;
        }
        const std::string name = run.run_name.str();
        if (medians_.count(name) == 0) {
            order_.push_back(name);
        }
        medians_[name] = run.GetAdjustedRealTime();
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\nMedians, and how many times faster each form is than the reference:\n");
    std::printf("%-28s %-10s %13s %8s\n", "stage", "form", "median", "ratio");
    std::vector<std::string> stages;
    for (const std::string& name : order_) {
        const std::string stage = Split(name).Stage;
        if (std::find(stages.begin(), stages.end(), stage) == stages.end()) {
            stages.push_back(stage);
        }
    }
    for (const std::string& stage : stages) {
        const auto reference = medians_.find(stage + "/reference");
        for (const std::string& name : order_) {
            const Name split = Split(name);
            if (split.Stage != stage) {
                continue;
            }
            PrintRow(stage.c_str(), split.Form, medians_[name]);
            if (reference != medians_.end() && name != reference->first) {
                std::printf(" %7.1fx", reference->second / medians_[name]);
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

} // namespace bench
