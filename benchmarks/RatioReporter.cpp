/*
 * Turns a Google Benchmark run into comparisons of two sides, Tevorin and a baseline. Command-line
 * options are taken out first, then the run starts, and the library calls back with finished runs
 * as they come. Each callback stores the run that represents its benchmark, and a figure is
 * printed as soon as both its sides have a value. When the library finalises, the collected
 * results are written again as a summary and, if a path was given, as a tab-separated table.
 */
#include "RatioReporter.h"

#include <cstdio>
#include <fstream>

#include <unistd.h>

// Colour is used only when standard output is a terminal, so redirected output carries no escape
// codes.
RatioReporter::RatioReporter (std::vector<Figure> figuresToReport, std::string tablePathToWrite)
    : ConsoleReporter (isatty (STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular),
      figures (std::move (figuresToReport)), tablePath (std::move (tablePathToWrite))
{
}

int RatioReporter::run (std::vector<char*> options, int argc, char** argv)
{
    // The caller's options go before the user's because the library lets a later flag override an
    // earlier one.
    std::vector<char*> arguments { argv[0] };
    arguments.insert (arguments.end(), options.begin(), options.end());
    arguments.insert (arguments.end(), argv + 1, argv + argc);
    auto count = (int) arguments.size();
    // Initialize removes the flags it knows and lowers count, so whatever remains beyond the
    // program name is unrecognised.
    benchmark::Initialize (&count, arguments.data());

    if (benchmark::ReportUnrecognizedArguments (count, arguments.data()))
        return 1;

    benchmark::RunSpecifiedBenchmarks (this);
    benchmark::Shutdown();
    return anyFailed() ? 1 : 0;
}

void RatioReporter::ReportRuns (const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns (runs);

    for (const auto& run : runs)
    {
        if (run.error_occurred)
        {
            failed = true;
            continue;
        }

        // With five repetitions only the median aggregate is kept; without repetitions there is no
        // aggregate, so the single run stands for itself.
        const bool standsForBenchmark = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median"
                                                                          : run.repetitions <= 1;
        if (standsForBenchmark)
            runsByName[run.run_name.function_name] = run;
    }

    // Results are looked up by label, not key, since two figures may read different counters of
    // the same benchmark. The check also keeps a figure from being printed twice.
    for (const auto& figure : figures)
        if (results.count (figure.label) == 0)
            reportIfComplete (figure);
}

// Gives one side's value in the figure's unit, or nothing while its run or counter is absent.
std::optional<double> RatioReporter::valueOf (const Figure& figure, const std::string& side) const
{
    // Both sides measured by turns in one benchmark: a counter named after the side.
    if (const auto both = runsByName.find (figure.key); both != runsByName.end())
    {
        const auto counter = both->second.counters.find (side);
        return counter == both->second.counters.end() ? std::optional<double>() : counter->second.value * figure.scale;
    }

    const auto found = runsByName.find (figure.key + "/" + side);

    if (found == runsByName.end())
        return {};

    const auto& run = found->second;

    // Dividing by the unit multiplier brings the time back to seconds before scaling: 12 ms
    // becomes 0.012, and a scale of 1.0e3 makes it 12 again.
    if (figure.counter.empty())
        return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit) * figure.scale;

    const auto counter = run.counters.find (figure.counter);
    return counter == run.counters.end() ? std::optional<double>() : counter->second.value * figure.scale;
}

void RatioReporter::reportIfComplete (const Figure& figure)
{
    const auto tevorin = valueOf (figure, "tevorin");
    const auto baseline = valueOf (figure, "baseline");

    if (! tevorin || ! baseline)
        return;

    const Result result { *tevorin, *baseline };
    results[figure.label] = result;

    auto& out = GetOutputStream();
    out << figure.label << ": Tevorin " << result.tevorin << " " << figure.unit << ", baseline "
        << result.baseline << " " << figure.unit << "\n";
    out << figure.label << ": ratio " << result.ratio();

    if (figure.goal > 0.0)
        out << " (goal <= " << figure.goal << ", " << (result.meets (figure.goal) ? "met" : "NOT met") << ")";

    out << "\n";
}

void RatioReporter::Finalize()
{
    ConsoleReporter::Finalize();

    std::ofstream table;

    if (! tablePath.empty())
        table.open (tablePath);

    auto& out = GetOutputStream();
    out << "\nfigure | Tevorin | baseline | unit | ratio | goal\n";

    char line[512];

    for (const auto& figure : figures)
    {
        const auto found = results.find (figure.label);

        if (found == results.end())
            continue;

        const auto& result = found->second;
        // Cuts "1.100000" to "1.10"; a goal of zero means the ratio is reported without being
        // judged.
        const auto goal = figure.goal > 0.0 ? "<= " + std::to_string (figure.goal).substr (0, 4) : std::string ("reported");
        std::snprintf (line, sizeof (line), "%s | %.4g | %.4g | %s | %.3f | %s",
                       figure.label.c_str(), result.tevorin, result.baseline, figure.unit.c_str(), result.ratio(), goal.c_str());
        out << line << "\n";

        if (table.is_open())
            table << figure.label << '\t' << result.tevorin << '\t' << result.baseline << '\t' << figure.unit
                  << '\t' << result.ratio() << '\t' << figure.goal << '\t' << figure.key << '\n';
    }
}

ReportOptions ReportOptions::takeFrom (int& argc, char** argv, const std::function<bool (const std::string&)>& takeOther)
{
    ReportOptions options;
    const std::string tableOption = "--tevorin_table=";
    int kept = 1;

    // Kept arguments are moved down in place; kept never passes i, so no unread argument is
    // overwritten. From "prog --tevorin_brief --benchmark_filter=x", argc becomes 2 and the filter
    // moves to index 1.
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument.rfind (tableOption, 0) == 0)
            options.tablePath = argument.substr (tableOption.size());
        else if (argument == "--tevorin_brief")
            options.brief = true;
        else if (! (takeOther && takeOther (argument)))
            argv[kept++] = argv[i];
    }

    argc = kept;
    return options;
}
