// A bare VST3 host, written against the SDK's interface headers only: it loads the built
// bundle as any host does (dlopen, ModuleEntry, GetPluginFactory, ModuleExit) and drives it
// through a table of host behaviours, the ones the format allows and the common wrong ones.
// Each case runs in a child process of its own, under a watchdog and a memory limit, and
// holds the plug-in to one contract: nothing crashes, hangs or aborts; audio comes out bit
// for bit as it went in, or the call is refused with an error code; once prepared, the
// delay the plug-in saves and the latency it reports agree (ms * rate / 1000, truncated);
// while released, the last latency stays reported until the next preparation.
//
//   tevorin-vst3-host BUNDLE GROUP [CASE]    runs a group of the table (or one case of it)
//   tevorin-vst3-host --list                 lists the table
//
// The groups of the table are the files of groups/, listed in the order they run by the
// build's contract_groups.h.
#define INIT_CLASS_IID
#include "ContractHost.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define TEVORIN_ADDRESS_SANITIZER 1
 #endif
 #if __has_feature(thread_sanitizer)
  #define TEVORIN_THREAD_SANITIZER 1
 #endif
#endif
#ifndef TEVORIN_ADDRESS_SANITIZER
 #define TEVORIN_ADDRESS_SANITIZER 0
#endif
#ifndef TEVORIN_THREAD_SANITIZER
 #define TEVORIN_THREAD_SANITIZER 0
#endif

#if TEVORIN_ADDRESS_SANITIZER
// The same memory limit as the address-space limit of other builds: an allocation past it
// fails, and a case whose memory grows past it ends. The careless hosts of the table leave
// references unreleased on purpose, so what they leave behind is no finding.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=4096:hard_rss_limit_mb=4096:detect_leaks=0";
}
#endif

namespace vst3host
{
#define CONTRACT_GROUP(name) extern const Group name##_group;
#include "contract_groups.h"
#undef CONTRACT_GROUP

namespace
{
const Group* const groups[] = {
#define CONTRACT_GROUP(name) &name##_group,
#include "contract_groups.h"
#undef CONTRACT_GROUP
};

int runCase (const std::string& bundle, const Case& c)
{
    Failures found;
    failures = &found;
    Module loaded (bundle);
    module = &loaded;
    HostApplication app;
    hostApp = &app;

    c.run();
    loaded.close();
    return found.list.empty() ? 0 : 1;
}

int runInChild (const std::string& bundle, const Group& group, const Case& c, int timeoutSeconds)
{
    std::fflush (nullptr);
    const auto child = fork();

    if (child == 0)
    {
        setpgid (0, 0);

        // A memory limit: an allocation the host's sizes could make unbounded fails instead.
        // The sanitizers reserve terabytes of address space for themselves: AddressSanitizer's
        // own limits stand in there (above), and ThreadSanitizer's build runs only the
        // threaded cases, which ask for no unbounded sizes.
       #if ! (TEVORIN_ADDRESS_SANITIZER || TEVORIN_THREAD_SANITIZER)
        const rlimit limit { 4ull << 30, 4ull << 30 };
        setrlimit (RLIMIT_AS, &limit);
       #endif
        std::exit (runCase (bundle, c));
    }

    const auto deadline = Clock::now() + std::chrono::seconds (timeoutSeconds);
    int status = 0;

    for (;;)
    {
        const auto done = waitpid (child, &status, WNOHANG);

        if (done == child)
            break;

        if (Clock::now() > deadline)
        {
            kill (-child, SIGKILL);
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            std::printf ("FAIL %s.%s: hung (no end after %d s)\n", group.name, c.name, timeoutSeconds);
            return 1;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    if (WIFSIGNALED (status))
    {
        std::printf ("FAIL %s.%s: crashed (signal %d, %s)\n", group.name, c.name, WTERMSIG (status), strsignal (WTERMSIG (status)));
        return 1;
    }

    if (WEXITSTATUS (status) != 0)
    {
        std::printf ("FAIL %s.%s: %s\n", group.name, c.name,
                     WEXITSTATUS (status) == 1 ? "checks failed (above)"
                                               : "could not run, or a sanitizer reported (above)");
        return 1;
    }

    std::printf ("ok   %s.%s\n", group.name, c.name);
    return 0;
}

} // namespace
} // namespace vst3host

int main (int argc, char** argv)
{
    using namespace vst3host;

    if (argc == 2 && std::string (argv[1]) == "--list")
    {
        for (const auto* group : groups)
            for (size_t i = 0; i < group->count; ++i)
                std::printf ("%s %s\n", group->name, group->cases[i].name);

        return 0;
    }

    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s BUNDLE GROUP [CASE] | --list\n", argv[0]);
        return 2;
    }

    const std::string bundle = argv[1], only = argc > 3 ? argv[3] : "";
    const std::string wanted = argv[2];
    int failed = 0, ran = 0;

    for (const auto* group : groups)
    {
        for (size_t i = 0; i < group->count; ++i)
        {
            const auto& c = group->cases[i];

            if ((wanted != "all" && group->name != wanted) || (! only.empty() && c.name != only))
                continue;

            ++ran;
            failed += runInChild (bundle, *group, c, 60);
        }
    }

    std::printf ("%d of %d cases failed\n", failed, ran);
    return ran == 0 ? 2 : (failed == 0 ? 0 : 1);
}
