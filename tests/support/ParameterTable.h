/*
 * Holds the expected parameter properties as plain data for tests to compare against. Rows are
 * filled by position, so the order of the members below must match the columns of the table.
 * Swapping two text columns would still compile.
 */
#pragma once

namespace talvex::test
{
struct ParameterRow
{
    // The key that setPlainValue and saved states use, as opposed to the name shown to users.
    const char* id;
    const char* name;
    // Empty for switches and choices. The value texts may use another unit: "dly_time" has the
    // label "ms" but reads "2.00 s" at its end.
    const char* label;
    // Plain values, not normalised ones. For a choice they are indices: "routing" runs from 0 to 2
    // for its three texts, and the default 1 of "dly_sync" means "Host".
    float start, end, defaultValue;
    const char* textAt0;
    // Not always the middle of the range: "input_gain" gives -6 dB, halfway from -24 to 12, but
    // the skewed "rev_time" gives 3.00 s in a range of 0.2 to 75. Switches read "On" here.
    const char* textAtHalf;
    const char* textAt1;
};

// Names, ranges, defaults and value texts at normalised 0, 0.5 and 1, in layout order.
inline const ParameterRow parameterTable[] = {
    { "input_gain", "Input", "dB", -24, 12, 0, "-24.0 dB", "-6.0 dB", "12.0 dB" },
    { "output_gain", "Output", "dB", -24, 12, 0, "-24.0 dB", "-6.0 dB", "12.0 dB" },
    { "mix", "Mix", "%", 0, 100, 35, "0 %", "50 %", "100 %" },
    { "width", "Width", "%", 0, 200, 100, "0 %", "100 %", "200 %" },
    { "routing", "Routing", "", 0, 2, 0, "Parallel", "Delay > Reverb", "Reverb > Delay" },
    { "blend", "Blend", "%", 0, 100, 70, "0 %", "50 %", "100 %" },
    { "reverb_on", "Reverb On", "", 0, 1, 1, "Off", "On", "On" },
    { "delay_on", "Delay On", "", 0, 1, 0, "Off", "On", "On" },
    { "rev_mode", "Reverb Mode", "", 0, 28, 0, "Vintage Hall", "Room", "Cyber" },
    { "rev_time", "Reverb Time", "s", 0.2f, 75, 2.5f, "0.20 s", "3.00 s", "75.0 s" },
    { "rev_freeze", "Freeze", "", 0, 1, 0, "Off", "On", "On" },
    { "rev_predelay", "Pre-Delay", "ms", 0, 500, 20, "0.0 ms", "60.0 ms", "500.0 ms" },
    { "rev_predelay_sync", "Pre-Delay Sync", "", 0, 1, 0, "Off", "On", "On" },
    { "rev_predelay_div", "Pre-Delay Note", "", 0, 20, 3, "1/64", "1/8D", "1/1T" },
    { "rev_lowcolor", "Low Color", "", -100, 100, 0, "-100", "0", "+100" },
    { "rev_highcolor", "High Color", "", -100, 100, 0, "-100", "0", "+100" },
    { "rev_depth", "Depth", "%", 0, 100, 50, "0 %", "50 %", "100 %" },
    { "rev_size", "Size", "%", 0, 100, 50, "0 %", "50 %", "100 %" },
    { "rev_diffusion", "Diffusion", "%", 0, 100, 50, "0 %", "50 %", "100 %" },
    { "rev_mod", "Modulation", "%", 0, 100, 50, "0 %", "50 %", "100 %" },
    { "dly_mode", "Delay Mode", "", 0, 32, 0, "Mellow Digital", "Walkie Talkie", "Stereo x16" },
    { "dly_time", "Delay Time", "ms", 1, 2000, 375, "1.0 ms", "300.0 ms", "2.00 s" },
    { "dly_sync", "Delay Sync", "", 0, 2, 1, "Free", "Host", "BPM" },
    { "dly_div", "Delay Note", "", 0, 20, 10, "1/64", "1/8D", "1/1T" },
    { "dly_bpm", "Delay BPM", "BPM", 40, 300, 120, "40.0 BPM", "170.0 BPM", "300.0 BPM" },
    { "dly_feedback", "Feedback", "%", 0, 110, 35, "0 %", "55 %", "110 %" },
    { "dly_pingpong", "Ping Pong", "", 0, 1, 0, "Off", "On", "On" },
    { "dly_lowcut", "Low Cut", "Hz", 20, 2000, 80, "20 Hz", "200 Hz", "2.00 kHz" },
    { "dly_highcut", "High Cut", "Hz", 1000, 20000, 12000, "1.00 kHz", "6.00 kHz", "20.00 kHz" },
    { "duck_amount", "Ducking", "%", 0, 100, 0, "0 %", "50 %", "100 %" },
    { "duck_shape", "Duck Shape", "%", 0, 100, 50, "0 %", "50 %", "100 %" },
};
} // namespace talvex::test
