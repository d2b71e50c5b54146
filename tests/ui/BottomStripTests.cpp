/*
 * Checks the strip with the gain knobs and level meters: its dB texts, its layout at two widths,
 * the binding of the knobs to the parameters and the way from processed audio to the meter bars.
 * The strip has no timer in these tests, so levels reach it only through setLevels.
 */
#include "tests/support/ProcessorHelpers.h"
#include "ui/BottomStrip.h"

#include <gtest/gtest.h>

using namespace talvex;

namespace
{
// The strip is built from the processor's parameters, so the processor is declared first and
// destroyed last.
struct StripFixture
{
    std::unique_ptr<TalvexProcessor> processor = test::makePreparedProcessor (48000.0, 512);
    ui::BottomStrip strip{ processor->apvts };

    StripFixture() { strip.setSize (960, 44); }
};
} // namespace

TEST (BottomStrip, GainReadoutTexts)
{
    struct Case
    {
        double db;
        const char* text;
    };
    // The small negatives round to zero and show no minus sign: -0.03 reads as plus zero, -0.0495
    // as a bare zero.
    for (auto c : { Case{ 0.0, "+0.0 dB" }, Case{ -6.0, "-6.0 dB" }, Case{ -0.03, "+0.0 dB" },
                    Case{ -0.0495, "0.0 dB" }, Case{ 12.0, "+12.0 dB" }, Case{ -12.0, "-12.0 dB" },
                    Case{ 0.04, "+0.0 dB" }, Case{ 3.26, "+3.3 dB" } })
        EXPECT_EQ (ui::BottomStrip::formatDb (c.db), juce::String (c.text)) << c.db;
}

TEST (BottomStrip, LayoutAtMainViewSize)
{
    StripFixture f;
    auto& strip = f.strip;
    // The halves mirror each other between margins of 16. From the left: 26 knob, 8 gap, 56
    // readout, 6 gap, 164 meter, 8 gap, 52 label, 320 in all.
    EXPECT_EQ (strip.inputKnob.getBounds(), juce::Rectangle<int> (16, 9, 26, 26));
    EXPECT_EQ (strip.getInputReadoutArea(), juce::Rectangle<int> (50, 0, 56, 44));
    EXPECT_EQ (strip.inputMeter.getBounds(), juce::Rectangle<int> (112, 15, 164, 14));
    EXPECT_EQ (strip.getInputLabelArea(), juce::Rectangle<int> (284, 0, 52, 44));
    EXPECT_EQ (strip.getOutputLabelArea(), juce::Rectangle<int> (624, 0, 52, 44));
    EXPECT_EQ (strip.outputMeter.getBounds(), juce::Rectangle<int> (684, 15, 164, 14));
    EXPECT_EQ (strip.getOutputReadoutArea(), juce::Rectangle<int> (854, 0, 56, 44));
    EXPECT_EQ (strip.outputKnob.getBounds(), juce::Rectangle<int> (918, 9, 26, 26));
    EXPECT_TRUE (strip.hasLogo());
}

TEST (BottomStrip, NarrowStripShrinksTheMetersFirst)
{
    StripFixture f;
    f.strip.setSize (600, 44);
    // 568 columns of content: 320 for the left part, the remaining 248 for the right part.
    EXPECT_EQ (f.strip.inputMeter.getWidth(), 164);
    // This comes to 92: the right part's other pieces keep their sizes and its meter takes the
    // whole loss.
    EXPECT_EQ (f.strip.outputMeter.getWidth(), 248 - 26 - 8 - 56 - 6 - 52 - 8);
    EXPECT_EQ (f.strip.outputKnob.getBounds(), juce::Rectangle<int> (558, 9, 26, 26));
    EXPECT_EQ (f.strip.getOutputLabelArea().getX(), 16 + 320);
}

TEST (BottomStrip, KnobsAreBoundToTheGains)
{
    StripFixture f;
    auto& input = *f.processor->apvts.getParameter ("input_gain");
    input.setValueNotifyingHost (input.convertTo0to1 (-6.0f));
    EXPECT_NEAR (f.strip.inputKnob.dial.getValue(), -6.0, 1e-3);
    EXPECT_EQ (ui::BottomStrip::formatDb (f.strip.inputKnob.dial.getValue()), juce::String ("-6.0 dB"));

    // The synchronous notification makes the dial's listeners run before the parameter is read
    // below.
    f.strip.outputKnob.dial.setValue (3.0, juce::sendNotificationSync);
    auto& output = *f.processor->apvts.getParameter ("output_gain");
    EXPECT_NEAR (output.convertFrom0to1 (output.getValue()), 3.0f, 1e-3f);
}

TEST (BottomStrip, FullScaleBlockAfterOneTick)
{
    StripFixture f;
    auto sine = test::makeSine (2, 512, 48000.0, 1000.0, 1.0f);
    test::processInBlocks (*f.processor, sine, 512);

    // One tick of the editor's timer hands the processor's peaks to the strip.
    const auto& m = f.processor->meters;
    f.strip.setLevels (m.inputLeft.load(), m.inputRight.load(), m.outputLeft.load(), m.outputRight.load());

    const auto barLength = [] (const ui::LevelMeter& meter, float position)
    { return (float)meter.getWidth() * position; };
    // A full-scale peak sits at 10/11 of the bar, 164 * 10 / 11 = 149.09, which leaves room above
    // it for overs.
    EXPECT_NEAR (barLength (f.strip.inputMeter, f.strip.inputMeter.getLeftPosition()), 149.09f, 0.05f);
    EXPECT_NEAR (barLength (f.strip.inputMeter, f.strip.inputMeter.getRightPosition()), 149.09f, 0.05f);
    // The effect changes the level, so the expected position comes from the measured output peak
    // and not from a fixed number.
    EXPECT_NEAR (f.strip.outputMeter.getLeftPosition(), ui::LevelMeter::toPosition (m.outputLeft.load()),
                 1e-6f);
}
