#pragma once

// A frozen reverb tail watched over time: pink noise into the reverb, then freeze, then spectra
// of the output at intervals, compared with the spectrum one minute (or another reference time)
// after freeze. Shared by the reverb's freeze test and the long check in tools/TalvexFreezeCheck.cpp.
// Plain C++, no JUCE: the engine runs alone.

#include "engines/ReverbEngine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace talvex::frozen
{
struct Settings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    double noiseSeconds = 10.0;     // pink noise before freeze
    double referenceSeconds = 60.0; // after freeze: the spectrum the later ones are held to
    double frozenSeconds = 3600.0;  // after freeze: the last window ends here
    double everySeconds = 60.0;     // between the windows after the reference
    double windowSeconds = 5.0;     // of output per spectrum
};

/** What a frozen tail may do, compared with its reference window. */
struct Limits
{
    double bandDb = 3.0;                // each octave band within this of its reference level
    double ignoreBelowTotalDb = 60.0;   // bands this far below the total at the reference: not held
    double subAudioBelowTotalDb = 40.0; // energy below 20 Hz at least this far below the total
    double channelRatioDb = 1.0;        // left over right within this of its reference ratio
    double totalDb = 1.0;               // the total within this of its reference level
};

/** One window of output: levels in dB of the mean square over both channels. */
struct Spectrum
{
    double seconds = 0.0; // after freeze, where the window starts
    double totalDb = 0.0, leftDb = 0.0, rightDb = 0.0;
    double subAudioDb = 0.0; // below 20 Hz
    std::vector<double> bandDb;
};

struct Drift
{
    double worstBandDb = 0.0; // signed, the largest in magnitude
    double worstBandHz = 0.0;
    double worstBandSeconds = 0.0;
    double smallestSubAudioMarginDb = 1.0e9; // total minus the part below 20 Hz
    double worstChannelRatioDb = 0.0;        // signed
    double worstTotalDb = 0.0;               // signed
};

struct Result
{
    std::vector<double> bandCentresHz;
    Spectrum reference;
    std::vector<Spectrum> later;

    Drift drift (const Limits& limits = {}) const
    {
        Drift d;
        const double refRatio = reference.leftDb - reference.rightDb;
        auto worse = [] (double& worst, double value)
        {
            if (std::abs (value) > std::abs (worst))
                worst = value;
        };
        for (const auto& s : later)
        {
            for (size_t b = 0; b < bandCentresHz.size(); ++b)
            {
                if (reference.bandDb[b] < reference.totalDb - limits.ignoreBelowTotalDb)
                    continue;
                const double change = s.bandDb[b] - reference.bandDb[b];
                if (std::abs (change) > std::abs (d.worstBandDb))
                {
                    d.worstBandDb = change;
                    d.worstBandHz = bandCentresHz[b];
                    d.worstBandSeconds = s.seconds;
                }
            }
            d.smallestSubAudioMarginDb = std::min (d.smallestSubAudioMarginDb, s.totalDb - s.subAudioDb);
            worse (d.worstChannelRatioDb, (s.leftDb - s.rightDb) - refRatio);
            worse (d.worstTotalDb, s.totalDb - reference.totalDb);
        }
        // The reference window, too, must keep what lies below 20 Hz under the limit.
        d.smallestSubAudioMarginDb =
            std::min (d.smallestSubAudioMarginDb, reference.totalDb - reference.subAudioDb);
        return d;
    }

    /** Empty when the tail kept within the limits, else what it broke first in this order. */
    std::string failure (const Limits& limits = {}) const
    {
        const auto d = drift (limits);
        auto db = [] (double v)
        {
            char text[32];
            std::snprintf (text, sizeof (text), "%+.1f", v);
            return std::string (text);
        };
        if (std::abs (d.worstBandDb) > limits.bandDb)
            return "the " + std::to_string ((int)d.worstBandHz) + " Hz octave moved " + db (d.worstBandDb) +
                   " dB by " + std::to_string ((int)d.worstBandSeconds) + " s";
        if (d.smallestSubAudioMarginDb < limits.subAudioBelowTotalDb)
            return "below 20 Hz only " + db (d.smallestSubAudioMarginDb) + " dB under the total";
        if (std::abs (d.worstChannelRatioDb) > limits.channelRatioDb)
            return "the channels' ratio moved " + db (d.worstChannelRatioDb) + " dB";
        if (std::abs (d.worstTotalDb) > limits.totalDb)
            return "the total moved " + db (d.worstTotalDb) + " dB";
        return {};
    }
};

/** Stereo pink noise: white noise through a three-pole pinking filter, the same on every run. Its
    poles are set per sample, so it is pink from about 18 Hz to 6 kHz at 48 kHz and from 3 Hz to
    1 kHz at 8 kHz. */
class PinkNoise
{
public:
    float next (int channel) noexcept
    {
        auto& s = state[channel];
        const float white = xorshiftBipolar (s.rng);
        s.b0 = 0.99765f * s.b0 + white * 0.0990460f;
        s.b1 = 0.96300f * s.b1 + white * 0.2965164f;
        s.b2 = 0.57000f * s.b2 + white * 1.0526913f;
        return 0.1f * (s.b0 + s.b1 + s.b2 + white * 0.1848f);
    }

private:
    struct Channel
    {
        std::uint32_t rng;
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    };
    Channel state[2]{ { 0x2545f491u }, { 0x9e3779b9u } };
};

namespace detail
{
    inline void fft (std::vector<std::complex<double>>& x)
    {
        const size_t n = x.size();
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (x[i], x[j]);
        }
        for (size_t len = 2; len <= n; len <<= 1)
        {
            const double angle = -2.0 * 3.14159265358979323846 / (double)len;
            const std::complex<double> step (std::cos (angle), std::sin (angle));
            for (size_t i = 0; i < n; i += len)
            {
                std::complex<double> w (1.0, 0.0);
                for (size_t k = 0; k < len / 2; ++k)
                {
                    const auto a = x[i + k];
                    const auto b = x[i + k + len / 2] * w;
                    x[i + k] = a + b;
                    x[i + k + len / 2] = a - b;
                    w *= step;
                }
            }
        }
    }

    inline double db (double meanSquare)
    {
        return 10.0 * std::log10 (meanSquare + 1.0e-30);
    }

    // Welch's estimate: Hann-windowed segments of at least one second (bins of 1 Hz or less),
    // half overlapping, scaled so that the bins of a channel add up to its mean square.
    inline std::vector<double> powerSpectrum (const std::vector<float>& x, size_t segment)
    {
        std::vector<double> window (segment), power (segment / 2 + 1, 0.0);
        double windowEnergy = 0.0;
        for (size_t i = 0; i < segment; ++i)
        {
            window[i] = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * (double)i / (double)segment);
            windowEnergy += window[i] * window[i];
        }
        int segments = 0;
        std::vector<std::complex<double>> buffer (segment);
        for (size_t start = 0; start + segment <= x.size(); start += segment / 2, ++segments)
        {
            for (size_t i = 0; i < segment; ++i)
                buffer[i] = (double)x[start + i] * window[i];
            fft (buffer);
            for (size_t k = 0; k <= segment / 2; ++k)
                power[k] += std::norm (buffer[k]) * (k == 0 || k == segment / 2 ? 1.0 : 2.0);
        }
        for (auto& p : power)
            p /= (double)segment * windowEnergy * (double)std::max (segments, 1);
        return power;
    }
} // namespace detail

/** Octave centres from 62.5 Hz up to the highest one below a quarter of the sample rate. */
inline std::vector<double> octaveCentres (double sampleRate)
{
    std::vector<double> centres;
    for (double hz = 62.5; hz < 0.25 * sampleRate; hz *= 2.0)
        centres.push_back (hz);
    return centres;
}

inline Spectrum measure (const std::vector<float>& left, const std::vector<float>& right, double sampleRate,
                         const std::vector<double>& centres)
{
    size_t segment = 1;
    while ((double)segment < sampleRate)
        segment *= 2;
    Spectrum s;
    auto meanSquare = [] (const std::vector<float>& x)
    {
        double sum = 0.0;
        for (float v : x)
            sum += (double)v * v;
        return sum / (double)std::max<size_t> (x.size(), 1);
    };
    const double l = meanSquare (left), r = meanSquare (right);
    s.leftDb = detail::db (l);
    s.rightDb = detail::db (r);
    s.totalDb = detail::db (0.5 * (l + r));

    const auto pl = detail::powerSpectrum (left, segment), pr = detail::powerSpectrum (right, segment);
    const double binHz = sampleRate / (double)segment;
    auto bandSum = [&] (double lowHz, double highHz)
    {
        double sum = 0.0;
        for (size_t k = 0; k < pl.size(); ++k)
            if ((double)k * binHz >= lowHz && (double)k * binHz < highHz)
                sum += 0.5 * (pl[k] + pr[k]);
        return sum;
    };
    s.subAudioDb = detail::db (bandSum (0.0, 20.0));
    for (double hz : centres)
        s.bandDb.push_back (detail::db (bandSum (hz / std::sqrt (2.0), hz * std::sqrt (2.0))));
    return s;
}

/** Pink noise into a freshly prepared engine, freeze from settings.noiseSeconds on (at the start
    of a block), and the output measured at settings.referenceSeconds after freeze and every
    settings.everySeconds after that, the last window ending at settings.frozenSeconds. */
inline Result freezeAndWatch (ReverbEngine& engine, ReverbParameters params, const Settings& settings)
{
    const double rate = settings.sampleRate;
    const int block = settings.blockSize;
    const auto freezeAt = (int64_t)std::ceil (settings.noiseSeconds * rate / block) * block;
    const auto window = (int64_t)std::llround (settings.windowSeconds * rate);
    const auto end = freezeAt + (int64_t)std::llround (settings.frozenSeconds * rate);

    std::vector<int64_t> starts;
    for (double t = settings.referenceSeconds; t + settings.windowSeconds <= settings.frozenSeconds + 1.0e-9;
         t += settings.everySeconds)
        starts.push_back (freezeAt + (int64_t)std::llround (t * rate));
    if (starts.empty() || starts.back() + window < end)
        starts.push_back (end - window);

    Result result;
    result.bandCentresHz = octaveCentres (rate);
    params.freeze = false;
    engine.setParameters (params);
    engine.prepare (rate, block);
    engine.reset();

    PinkNoise noise;
    std::vector<float> left ((size_t)block), right ((size_t)block);
    std::vector<float> windowLeft, windowRight;
    size_t next = 0;
    for (int64_t at = 0; at < end && next < starts.size(); at += block)
    {
        const int n = (int)std::min<int64_t> (block, end - at);
        for (int i = 0; i < n; ++i)
        {
            const bool fed = at + i < freezeAt;
            left[(size_t)i] = fed ? noise.next (0) : 0.0f;
            right[(size_t)i] = fed ? noise.next (1) : 0.0f;
        }
        params.freeze = at >= freezeAt;
        engine.setParameters (params);
        engine.process (left.data(), right.data(), n);

        for (int i = 0; i < n && next < starts.size(); ++i)
        {
            const int64_t t = at + i;
            if (t < starts[next])
                continue;
            windowLeft.push_back (left[(size_t)i]);
            windowRight.push_back (right[(size_t)i]);
            if ((int64_t)windowLeft.size() == window)
            {
                auto s = measure (windowLeft, windowRight, rate, result.bandCentresHz);
                s.seconds = (double)(starts[next] - freezeAt) / rate;
                (next == 0 ? result.reference : result.later.emplace_back()) = s;
                windowLeft.clear();
                windowRight.clear();
                ++next;
            }
        }
    }
    return result;
}
} // namespace talvex::frozen
