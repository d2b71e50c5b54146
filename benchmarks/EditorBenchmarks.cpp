#include "benchmarks/BenchmarkSupport.h"
#include "core/TalvexProcessor.h"
#include "tests/support/RepaintCollector.h"
#include "ui/TalvexEditor.h"

#include <memory>
#include <vector>

namespace
{
/** Wet levels, 10 ms RMS values made once: of playing music, wandering between -30 and -6 dB,
    so that the orb's level moves on every tick; or of a held note at -20 dB, where the level
    settles and only the animation's phase moves. */
std::vector<float> wetLevels (size_t count, bool music)
{
    std::vector<float> levels (count, 0.1f);
    juce::Random random (7);
    float envelope = 0.1f;
    for (auto& level : levels)
        if (music)
        {
            envelope = juce::jlimit (0.03f, 0.5f, envelope * (0.8f + 0.4f * random.nextFloat()));
            level = envelope;
        }
    return levels;
}

/** The editor at a scale of its 960 x 600 design, shown off-screen: one animation tick (three
    level values, then the timer's tick) and the repaint of every area the tick marked, through
    the real component tree into an image the size of the editor, as a window would paint it. The
    counters are the median and the 90th percentile of one tick over all ticks, and the median over
    what JUCE takes to copy the same areas from an image (the least a repaint can cost). */
void BM_EditorAnimationTick (benchmark::State& state)
{
    const int scale = (int)state.range (0);
    const bool music = state.range (1) != 0;
    TalvexProcessor processor;
    processor.setRateAndBufferSizeDetails (talvex::bench::sampleRate, 128);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& view = dynamic_cast<TalvexEditor&> (*editor).getMainView();
    editor->setSize (960 * scale, 600 * scale);
    editor->setVisible (true); // a hidden component passes no repaint on
    auto* collector = new talvex::test::RepaintCollector (*editor);
    editor->setCachedComponentImage (collector); // the editor owns it

    juce::Image window (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    const juce::Image copySource (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g (window);
        editor->paintEntireComponent (g, true);
    }

    const auto levels = wetLevels (3 * 4096, music);
    size_t next = 0;
    juce::RectangleList<int> dirty;
    const auto tickAndPaint = [&]
    {
        for (int i = 0; i < 3; ++i)
            processor.levelFifo.push (levels[next++ % levels.size()]);
        collector->areas.clear();
        view.tick();
        dirty = collector->dirtyArea();

        juce::Graphics g (window);
        g.reduceClipRegion (dirty);
        editor->paintEntireComponent (g, true);
    };

    // Into a steady animation before timing.
    for (int i = 0; i < 60; ++i)
        tickAndPaint();

    std::vector<double> tickSeconds, copySeconds;
    tickSeconds.reserve (4096);
    copySeconds.reserve (4096);
    juce::int64 dirtyPixels = 0;
    for (auto _ : state)
    {
        tickSeconds.push_back (talvex::bench::timeOnce (tickAndPaint));
        for (const auto& area : dirty)
            dirtyPixels += (juce::int64)area.getWidth() * area.getHeight();

        copySeconds.push_back (talvex::bench::timeOnce (
            [&]
            {
                juce::Graphics g (window);
                g.reduceClipRegion (dirty);
                g.drawImageAt (copySource, 0, 0);
            }));
    }

    const auto median = talvex::bench::percentile (tickSeconds, 0.5);
    state.counters["tick_median_ms"] = 1000.0 * median;
    state.counters["tick_p90_ms"] = 1000.0 * talvex::bench::percentile (tickSeconds, 0.9);
    state.counters["x_copy"] = median / talvex::bench::percentile (copySeconds, 0.5);
    state.counters["dirty_px_per_tick"] = (double)dirtyPixels / (double)tickSeconds.size();

    editor->setCachedComponentImage (nullptr);
    processor.editorBeingDeleted (editor.get());
}
} // namespace

BENCHMARK (BM_EditorAnimationTick)
    ->ArgNames ({ "scale", "music" })
    ->ArgsProduct ({ { 1, 2 }, { 0, 1 } })
    ->Iterations (1500);
