/*
 * Counts the callbacks of one parameter, from construction to destruction, and compares begins
 * with ends to tell whether a gesture is open. The parameter must outlive the recorder, whose
 * destructor still calls it.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace talvex::test
{
/** Listens to one parameter as a host would and counts its change gestures. */
class GestureRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureRecorder (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~GestureRecorder() override { parameter.removeListener (this); }

    int begins = 0;
    int ends = 0;
    int valueChanges = 0;
    int valueChangesOutsideGesture = 0;

    // Also true when no gesture has happened at all.
    bool isBalanced() const { return begins == ends; }

private:
    void parameterValueChanged (int, float) override
    {
        ++valueChanges;
        // Equal counts mean no gesture is open: after one begin and no end, a change counts as
        // inside.
        if (begins == ends)
            ++valueChangesOutsideGesture;
    }

    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
};
} // namespace talvex::test
