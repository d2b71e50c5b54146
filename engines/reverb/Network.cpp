// The reverb engine: the input diffusers and the 16-line feedback delay network (reads, damping,
// matrix, writes).

#include "engines/ReverbEngine.h"
#include "engines/reverb/ReverbInternals.h"

namespace talvex
{
using namespace reverb;

void hadamard16 (float* v) noexcept
{
    for (int h = 1; h < 16; h *= 2)
        for (int i = 0; i < 16; i += 2 * h)
            for (int j = i; j < i + h; ++j)
            {
                const float a = v[j];
                const float b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
    for (int i = 0; i < 16; ++i)
        v[i] *= 0.25f;
}

void ReverbEngine::diffuseChunk (int count) noexcept
{
    // AllpassStage::process stage by stage across the chunk.
    for (int s = 0; s < diffuserStageCount; ++s)
    {
        // AllpassStage::process, with the two lines' positions held in registers.
        float* data[2] = { diffusers[0][s].line.buffer.data(), diffusers[1][s].line.buffer.data() };
        const int mask = diffusers[0][s].line.mask;
        int write[2] = { diffusers[0][s].line.writeIndex, diffusers[1][s].line.writeIndex };
        const int back[2] = { diffusers[0][s].delaySamples - 1, diffusers[1][s].delaySamples - 1 };
        const float g = allpassGain;
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < 2; ++c)
            {
                const float delayed = data[c][(write[c] - back[c]) & mask];
                const float v = flushTiny (chunk.diffused[c][k] + g * delayed);
                write[c] = (write[c] + 1) & mask;
                data[c][write[c]] = v;
                chunk.diffused[c][k] = delayed - g * v;
            }
        diffusers[0][s].line.writeIndex = write[0];
        diffusers[1][s].line.writeIndex = write[1];
    }
}

void ReverbEngine::writeLineGuards() noexcept
{
    const int w = networkWriteIndex;
    if (w != 0 && w < networkMask - 1)
        return;
    const int size = networkMask + 1;
    const int guard = w == 0 ? size : w - size; // after the end, or one of the two before the start
    for (int i = 0; i < numLines; ++i)
        lineData[i][guard] = lineData[i][w];
}

#if TALVEX_REVERB_SSE2
void ReverbEngine::readLines (float size, const float* modulation, int writeIndex, float* y, float& sumL,
                              float& sumR) noexcept
{
    // Four lines per vector; the same operations in the same order as one line at a time, except
    // that the output sums and the Householder sum add in a different order.
    const __m128 sizeV = _mm_set1_ps (size);
    const __m128 depthV = _mm_set1_ps (modDepthSamples);
    const __m128i writeV = _mm_set1_epi32 (writeIndex);
    const __m128i maskV = _mm_set1_epi32 (networkMask);

    __m128 accL = _mm_setzero_ps(), accR = _mm_setzero_ps();
    for (int q = 0; q < 4; ++q)
    {
        const int first = 4 * q;
        __m128 delay = _mm_mul_ps (sizeV, _mm_load_ps (lineDelay + first));
        if (first < numModulators)
            delay = _mm_add_ps (delay, _mm_mul_ps (_mm_load_ps (modulation + first), depthV));

        const __m128i whole = _mm_cvttps_epi32 (delay);
        const __m128 t = _mm_sub_ps (delay, _mm_cvtepi32_ps (whole));
        const __m128i index = _mm_and_si128 (_mm_sub_epi32 (writeV, whole), maskV);
        // Per line: the samples two older, one older, at and one newer than the read. The lane
        // numbers are immediates, so they are spelt out.
        const int read[4] = { _mm_cvtsi128_si32 (index),
                              _mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, _MM_SHUFFLE (1, 1, 1, 1))),
                              _mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, _MM_SHUFFLE (2, 2, 2, 2))),
                              _mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, _MM_SHUFFLE (3, 3, 3, 3))) };
        __m128 rows[4];
        for (int l = 0; l < 4; ++l)
            rows[l] = _mm_loadu_ps (lineData[first + l] + read[l] - 2);
        _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
        const __m128 y2 = rows[0], y1 = rows[1], y0 = rows[2], newer = rows[3];

        const __m128 out = simd::cubicRead (newer, y0, y1, y2, t);
        _mm_store_ps (y + first, out);
        accL = _mm_add_ps (accL, _mm_mul_ps (out, _mm_load_ps (outputSignsLeft + first)));
        accR = _mm_add_ps (accR, _mm_mul_ps (out, _mm_load_ps (outputSignsRight + first)));
    }
    sumL = horizontalSum (accL);
    sumR = horizontalSum (accR);
}

void ReverbEngine::feedLines (const float* lineOutputs, const float* diffused) noexcept
{
    __m128 v[4];
    for (int q = 0; q < 4; ++q)
    {
        const int first = 4 * q;
        const __m128 y = _mm_load_ps (lineOutputs + first);
        const __m128 lo = flushTiny4 (_mm_add_ps (
            _mm_mul_ps (_mm_load_ps (lowSplit.pole + first), _mm_load_ps (lowSplit.state + first)),
            _mm_mul_ps (_mm_load_ps (lowSplit.inputGain + first), y)));
        const __m128 hi = flushTiny4 (_mm_add_ps (
            _mm_mul_ps (_mm_load_ps (highSplit.pole + first), _mm_load_ps (highSplit.state + first)),
            _mm_mul_ps (_mm_load_ps (highSplit.inputGain + first), y)));
        _mm_store_ps (lowSplit.state + first, lo);
        _mm_store_ps (highSplit.state + first, hi);
        v[q] = _mm_mul_ps (
            _mm_load_ps (lineGain + first),
            _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_load_ps (lowFactor + first), lo), _mm_sub_ps (hi, lo)),
                        _mm_mul_ps (_mm_load_ps (highFactor + first), _mm_sub_ps (y, hi))));
    }

    if (profile->hadamardMatrix != 0)
    {
        const __m128 oddNegative = _mm_castsi128_ps (_mm_setr_epi32 (0, (int)0x80000000, 0, (int)0x80000000));
        const __m128 upperNegative =
            _mm_castsi128_ps (_mm_setr_epi32 (0, 0, (int)0x80000000, (int)0x80000000));
        for (auto& x : v)
        {
            // Pairs one apart, then two apart, inside each vector: a + b and a - b.
            x = _mm_add_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 3, 0, 1)), _mm_xor_ps (x, oddNegative));
            x = _mm_add_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 0, 3, 2)), _mm_xor_ps (x, upperNegative));
        }
        const __m128 a0 = _mm_add_ps (v[0], v[1]), a1 = _mm_sub_ps (v[0], v[1]);
        const __m128 a2 = _mm_add_ps (v[2], v[3]), a3 = _mm_sub_ps (v[2], v[3]);
        const __m128 quarter = _mm_set1_ps (0.25f);
        v[0] = _mm_mul_ps (_mm_add_ps (a0, a2), quarter);
        v[1] = _mm_mul_ps (_mm_add_ps (a1, a3), quarter);
        v[2] = _mm_mul_ps (_mm_sub_ps (a0, a2), quarter);
        v[3] = _mm_mul_ps (_mm_sub_ps (a1, a3), quarter);
    }
    else
    {
        // Householder reflection I - (2/16) 11^T.
        const __m128 reflected = _mm_set1_ps (
            0.125f * horizontalSum (_mm_add_ps (_mm_add_ps (v[0], v[1]), _mm_add_ps (v[2], v[3]))));
        for (auto& x : v)
            x = _mm_sub_ps (x, reflected);
    }

    const __m128 feedback = _mm_set1_ps (feedbackScale);
    const __m128 input = _mm_setr_ps (diffused[0], diffused[1], diffused[0], diffused[1]);
    const __m128 shimmer = _mm_set1_ps (shimmerOut);
    const __m128 lowest = _mm_set1_ps (-64.0f), highest = _mm_set1_ps (64.0f);
    networkWriteIndex = (networkWriteIndex + 1) & networkMask;
    for (int q = 0; q < 4; ++q)
    {
        const int first = 4 * q;
        __m128 w = _mm_add_ps (
            _mm_add_ps (_mm_mul_ps (v[q], feedback), _mm_mul_ps (input, _mm_load_ps (lineInputGain + first))),
            _mm_mul_ps (shimmer, _mm_load_ps (lineShimmerGain + first)));
        // max and min with the limit first keep a NaN, which flushTiny4 then turns into 0.
        w = flushTiny4 (_mm_min_ps (highest, _mm_max_ps (lowest, w)));
        for (int l = 0; l < 4; ++l)
        {
            _mm_store_ss (lineData[first + l] + networkWriteIndex, w);
            w = _mm_shuffle_ps (w, w, _MM_SHUFFLE (0, 3, 2, 1));
        }
    }
    writeLineGuards();
}
#else
void ReverbEngine::readLines (float size, const float* modulation, int writeIndex, float* y, float& sumL,
                              float& sumR) noexcept
{
    float delay[numLines];
    for (int i = 0; i < numLines; ++i)
        delay[i] = size * lineDelay[i];
    for (int i = 0; i < numModulators; ++i)
        delay[i] += modulation[i] * modDepthSamples;

    int whole[numLines];
    float frac[numLines];
    for (int i = 0; i < numLines; ++i)
    {
        whole[i] = (int)delay[i];
        frac[i] = delay[i] - (float)whole[i];
    }
    float newer[numLines], y0[numLines], y1[numLines], y2[numLines];
    for (int i = 0; i < numLines; ++i)
    {
        const float* data = lineData[i];
        const int index = (writeIndex - whole[i]) & networkMask;
        newer[i] = data[(index + 1) & networkMask];
        y0[i] = data[index];
        y1[i] = data[(index - 1) & networkMask];
        y2[i] = data[(index - 2) & networkMask];
    }
    for (int i = 0; i < numLines; ++i)
    {
        const float t = frac[i];
        const float c = (y1[i] - newer[i]) * 0.5f;
        const float v = y0[i] - y1[i];
        const float w = c + v;
        const float a = w + v + (y2[i] - y0[i]) * 0.5f;
        const float bNeg = w + a;
        y[i] = ((a * t - bNeg) * t + c) * t + y0[i];
    }

    // Four partial sums per side, so that the additions run side by side.
    float partL[4] = {}, partR[4] = {};
    for (int i = 0; i < numLines; i += 4)
        for (int k = 0; k < 4; ++k)
        {
            partL[k] += y[i + k] * outputSignsLeft[i + k];
            partR[k] += y[i + k] * outputSignsRight[i + k];
        }
    sumL = (partL[0] + partL[1]) + (partL[2] + partL[3]);
    sumR = (partR[0] + partR[1]) + (partR[2] + partR[3]);
}

void ReverbEngine::feedLines (const float* y, const float* diffused) noexcept
{
    float lo[numLines], hi[numLines];
    for (int i = 0; i < numLines; ++i)
        lo[i] = flushTiny (lowSplit.pole[i] * lowSplit.state[i] + lowSplit.inputGain[i] * y[i]);
    for (int i = 0; i < numLines; ++i)
        hi[i] = flushTiny (highSplit.pole[i] * highSplit.state[i] + highSplit.inputGain[i] * y[i]);
    float v[numLines];
    for (int i = 0; i < numLines; ++i)
    {
        lowSplit.state[i] = lo[i];
        highSplit.state[i] = hi[i];
        v[i] = lineGain[i] * (lowFactor[i] * lo[i] + (hi[i] - lo[i]) + highFactor[i] * (y[i] - hi[i]));
    }

    if (profile->hadamardMatrix != 0)
        hadamard16 (v);
    else
    {
        // Householder reflection I - (2/16) 11^T.
        float sum = 0.0f;
        for (int i = 0; i < numLines; ++i)
            sum += v[i];
        const float reflected = 0.125f * sum;
        for (int i = 0; i < numLines; ++i)
            v[i] -= reflected;
    }

    networkWriteIndex = (networkWriteIndex + 1) & networkMask;
    for (int i = 0; i < numLines; ++i)
    {
        float w = v[i] * feedbackScale + diffused[i & 1] * lineInputGain[i] + shimmerOut * lineShimmerGain[i];
        w = flushTiny (w < -64.0f ? -64.0f : (w > 64.0f ? 64.0f : w)); // NaN stays NaN, then 0
        lineData[i][networkWriteIndex] = w;
    }
}
#endif
} // namespace talvex
