#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

/** One figure compared with its baseline. Either both sides run by turns in one
    benchmark named "<key>", with counters "tevorin" and "baseline", or as benchmarks named
    "<key>/tevorin" and "<key>/baseline", whose real time or named counter the figure reads. */
struct Figure
{
    std::string label;
    std::string key;
    std::string counter;   // empty: the real time per iteration, in seconds
    std::string unit;
    double scale = 1.0;    // from the measured value to the unit shown
    double goal = 0.0;     // highest acceptable ratio; 0 when the ratio is only reported
};

/** The options that every benchmark program of ours takes beside Google Benchmark's: where
    to write the table (--tevorin_table=PATH) and a brief run that only proves the program
    works (--tevorin_brief). takeFrom() removes them from the command line, and whatever
    takeOther accepts too, and leaves Google Benchmark's own. */
struct ReportOptions
{
    std::string tablePath;
    bool brief = false;

    static ReportOptions takeFrom (int& argc, char** argv, const std::function<bool (const std::string&)>& takeOther = {});
};

/** The console output of Google Benchmark, plus, as soon as both sides of a figure are
    known, a line with the word "ratio"; at the end one table of every figure, also
    written as tab-separated rows (label, Tevorin, baseline, unit, ratio, goal, key) when a
    path is given. The median of the repetitions
    stands for a benchmark when there are several. */
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    RatioReporter (std::vector<Figure> figuresToReport, std::string tablePathToWrite);

    void ReportRuns (const std::vector<Run>& runs) override;
    void Finalize() override;

    /** True once any benchmark has stopped with an error. */
    bool anyFailed() const { return failed; }

    /** Runs the registered benchmarks through this reporter, with the given options before
        the command line's own (which win); non-zero when an option is unknown or any
        benchmark failed. */
    int run (std::vector<char*> options, int argc, char** argv);

private:
    struct Result
    {
        double tevorin = 0.0, baseline = 0.0;
        double ratio() const { return tevorin / baseline; }

        // A baseline that costs nothing measurable gives no ratio: then costing nothing meets it.
        bool meets (double goal) const { return baseline > 0.0 ? ratio() <= goal : tevorin <= 0.0; }
    };

    std::optional<double> valueOf (const Figure& figure, const std::string& side) const;
    void reportIfComplete (const Figure& figure);

    std::vector<Figure> figures;
    std::string tablePath;
    std::map<std::string, Run> runsByName;
    std::map<std::string, Result> results;
    bool failed = false;
};
