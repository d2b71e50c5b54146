#pragma once

// Per-block parameter records handed from the signal graph to the engines, in engine units.
// The graph clamps every field already; the engines validate them again themselves.

namespace talvex
{
struct ReverbParameters
{
    int mode = 0;             // row of the reverb mode table, 0 … 28
    float timeSeconds = 2.5f; // 0.2 … 75
    bool freeze = false;
    float preDelayMs = 20.0f; // 0 … 500, tempo conversion already done
    float lowColor = 0.0f;    // -1 … 1
    float highColor = 0.0f;   // -1 … 1
    float depth = 0.5f;       // 0 … 1
    float size = 0.5f;        // 0 … 1
    float diffusion = 0.5f;   // 0 … 1
    float modulation = 0.5f;  // 0 … 1
};

struct DelayParameters
{
    int mode = 0;           // row of the delay mode table, 0 … 32
    float timeMs = 375.0f;  // 1 … 2000, tempo conversion already done
    float feedback = 0.35f; // 0 … 1.1
    bool pingPong = false;
    float lowCutHz = 80.0f;     // 20 … 2000
    float highCutHz = 12000.0f; // 1000 … 20000
};
} // namespace talvex
