// Freezes every reverb mode for a long time and tells whether the frozen tail kept its sound: 10 s
// of pink noise, freeze, then the octave bands, the part below 20 Hz, the balance of the channels
// and the total, each minute, against the minute after freeze (tools/FrozenTail.h). Too slow for
// the test suite at full length: the test runs the same check shorter and at a low rate.
//
//     TalvexFreezeCheck [--rate Hz] [--minutes m] [--reference s] [--modulation 0..1] [--jobs n]
//                       [--verbose] [mode ...]
//
// Defaults: 48000 Hz, 60 minutes, the reference window 60 s after freeze, the default modulation
// (0.5), 6 jobs, every mode. Exits with 1 when a mode broke a limit.

#include "core/Parameters.h"
#include "engines/ReverbEngine.h"
#include "tools/FrozenTail.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
int usage()
{
    std::fprintf (stderr, "usage: TalvexFreezeCheck [--rate Hz] [--minutes m] [--reference s] "
                          "[--modulation 0..1] [--jobs n] [--verbose] [mode ...]\n");
    return 2;
}

// The whole text as a number, or false.
bool parse (const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod (text, &end);
    return end != text && *end == '\0' && std::isfinite (value);
}
} // namespace

int main (int argc, char** argv)
{
    talvex::frozen::Settings settings;
    settings.frozenSeconds = 3600.0;
    talvex::ReverbParameters defaults;
    int jobs = 6;
    bool verbose = false;
    std::vector<int> modes;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        double value = 0.0;
        const bool valued = i + 1 < argc && parse (argv[i + 1], value);
        if (arg == "--rate" && valued)
            settings.sampleRate = value;
        else if (arg == "--minutes" && valued)
            settings.frozenSeconds = 60.0 * value;
        else if (arg == "--reference" && valued)
            settings.referenceSeconds = value;
        else if (arg == "--modulation" && valued && value >= 0.0 && value <= 1.0)
            defaults.modulation = (float)value;
        else if (arg == "--jobs" && valued && value >= 1.0 && value <= 64.0)
            jobs = (int)value;
        else if (arg == "--verbose")
            verbose = true;
        else if (parse (argv[i], value) && value >= 0.0 && value < talvex::numReverbModeProfiles &&
                 value == std::floor (value))
            modes.push_back ((int)value);
        else
            return usage();
        if (arg != "--verbose" && arg.rfind ("--", 0) == 0)
            ++i; // the option's value
    }
    if (!(settings.sampleRate >= 8000.0 && settings.sampleRate <= 384000.0) ||
        !(settings.referenceSeconds >= 0.0) ||
        !(settings.frozenSeconds > settings.referenceSeconds + settings.windowSeconds) ||
        !(settings.frozenSeconds <= 24.0 * 3600.0))
        return usage();
    if (modes.empty())
        for (int m = 0; m < talvex::numReverbModeProfiles; ++m)
            modes.push_back (m);

    std::vector<talvex::frozen::Result> results (modes.size());
    std::atomic<size_t> nextJob{ 0 };
    std::mutex printing;
    auto work = [&]
    {
        for (size_t j; (j = nextJob++) < modes.size();)
        {
            auto engine = std::make_unique<talvex::ReverbEngine>();
            auto params = defaults;
            params.mode = modes[j];
            results[j] = talvex::frozen::freezeAndWatch (*engine, params, settings);
            const std::lock_guard<std::mutex> lock (printing);
            std::fprintf (stderr, "done: %s\n", talvex::reverbModes[modes[j]].name);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < std::min<int> (jobs, (int)modes.size()); ++t)
        threads.emplace_back (work);
    for (auto& t : threads)
        t.join();

    const talvex::frozen::Limits limits;
    std::printf (
        "%.0f Hz, modulation %g, %.0f min frozen after %.0f s of pink noise; against the window at %.0f s: "
        "octave "
        "bands %g..%g Hz within %.0f dB (bands %.0f dB under the total at the reference "
        "excepted), below 20 Hz at least %.0f dB under the total, channel ratio within %.0f dB, total "
        "within %.0f dB\n",
        settings.sampleRate, (double)defaults.modulation, settings.frozenSeconds / 60.0,
        settings.noiseSeconds, settings.referenceSeconds, results[0].bandCentresHz.front(),
        results[0].bandCentresHz.back(), limits.bandDb, limits.ignoreBelowTotalDb,
        limits.subAudioBelowTotalDb, limits.channelRatioDb, limits.totalDb);
    std::printf ("%-2s %-15s %9s %22s %15s %10s %9s  %s\n", "", "mode", "total dB", "worst octave dB (Hz, s)",
                 "<20 Hz re total", "L/R dB", "total dB", "verdict");
    bool allKept = true;
    for (size_t j = 0; j < modes.size(); ++j)
    {
        const auto& r = results[j];
        const auto d = r.drift (limits);
        const auto failure = r.failure (limits);
        allKept = allKept && failure.empty();
        std::printf ("%-2d %-15s %9.1f %+9.1f (%5.0f, %5.0f) %15.1f %+10.2f %+9.2f  %s\n", modes[j],
                     talvex::reverbModes[modes[j]].name, r.reference.totalDb, d.worstBandDb, d.worstBandHz,
                     d.worstBandSeconds, -d.smallestSubAudioMarginDb, d.worstChannelRatioDb, d.worstTotalDb,
                     failure.empty() ? "kept" : failure.c_str());
        if (!verbose)
            continue;
        auto print = [] (const talvex::frozen::Spectrum& w)
        {
            std::printf ("     %6.0f s  total %6.1f  L %6.1f  R %6.1f  <20 Hz %6.1f  octaves", w.seconds,
                         w.totalDb, w.leftDb, w.rightDb, w.subAudioDb);
            for (double b : w.bandDb)
                std::printf (" %6.1f", b);
            std::printf ("\n");
        };
        print (r.reference);
        for (const auto& w : r.later)
            print (w);
    }
    return allKept ? 0 : 1;
}
