#pragma once

#include "ui/BlendSlider.h"
#include "ui/BottomStrip.h"
#include "ui/EngineSection.h"
#include "ui/FilterRange.h"
#include "ui/Knob.h"
#include "ui/Meters.h"
#include "ui/Orb.h"
#include "ui/PillChoice.h"
#include "ui/PixelCache.h"
#include "ui/RoundButtons.h"
#include "ui/RoutingPicker.h"
#include "ui/TopBar.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class TalvexProcessor;

namespace talvex::ui
{
/** The value text of the delay-time knob: 1.50s, 250ms, 12.3ms. */
juce::String formatDelayTime (double ms);

/** The chassis' top edge, which dips under the orb (an open path, main-view coordinates). */
juce::Path makeChassisTopEdge();
/** The whole chassis: the top edge closed along the bottom with rounded corners. */
juce::Path makeChassisOutline();
/** The region above the chassis' top edge: the orb draws only there. */
juce::Path makeOrbClipPath();
/** The darker pocket behind the blend slider. */
juce::Path makeBlendPocket();

void drawChassis (juce::Graphics& g);
/** A bracketed caption: a line along one edge of area with ticks pointing into it and a gap for text. */
void drawSectionLabel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text,
                       bool lineAtTop);
/** A round grille of small holes centred on centre. */
void drawGrille (juce::Graphics& g, juce::Point<float> centre);

/** The whole interface in a fixed 960 by 600 space, which the editor scales. Owns every control,
    binds each to its parameter, dims an engine's controls while it is off and runs the
    interface's only timer. Message thread. */
class MainView : public juce::Component, private juce::Timer
{
public:
    explicit MainView (TalvexProcessor& processor);
    ~MainView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** 0 free time, 1 host tempo, 2 manual tempo (the values of "dly_sync"). */
    void setDelayRateMode (int mode);
    void setGroupActive (const std::vector<juce::Component*>& group, bool active);
    /** Shows the note-value pre-delay knob in place of the time knob while synced. */
    void showPreDelayNote (bool synced);

    // For the editor's tests.
    TopBar& getTopBar() noexcept { return topBar; }
    int getRateMode() const noexcept { return rateMode; }
    float getOrbLevel() const noexcept { return orbLevel; }
    juce::Rectangle<int> getScreenArea() const noexcept { return screenArea; }
    /** The caption under the delay-rate choice: the host tempo, "FREE TIME" or nothing. */
    juce::String getRateCaption() const;
    /** One tick of the 33 ms timer. */
    void tick() { timerCallback(); }
    /** Off: every paint draws everything anew and in full (the plain way, which the shortcuts,
        the caches and leaving out what an opaque layer covers, must match pixel for pixel). On
        by default. */
    void setUsesPaintShortcuts (bool shouldUse);
    bool usesPaintShortcuts() const noexcept { return paintShortcuts; }
    /** How often the still layers were drawn into their cache. */
    int getStillLayerRenders() const noexcept { return stillLayerRenders; }
    bool isTicking() const noexcept { return isTimerRunning(); }

private:
    void timerCallback() override;
    /** Everything painted under the children that never moves: all but the rate caption. */
    void paintStillLayers (juce::Graphics& g) const;
    /** The still layers from their cache (made first when needed), else drawn anew. */
    void showStillLayers (juce::Graphics& g);
    void drawScreen (juce::Graphics& g) const;
    void drawCaptions (juce::Graphics& g) const;
    void drawRateCaption (juce::Graphics& g) const;
    juce::Rectangle<int> rateCaptionArea() const;
    /** The host tempo as the caption shows it, rounded to a whole number. */
    juce::int64 captionBpm() const;

    juce::RangedAudioParameter& parameter (const char* id) const;

    TalvexProcessor& processor;
    TopBar topBar;
    Orb orb;
    EngineSection reverbSection;
    EngineSection delaySection;

    Knob reverbTimeKnob;
    Knob depthKnob;
    Knob preDelayKnob;
    Knob preDelayNoteKnob;
    Knob lowColorKnob;
    Knob highColorKnob;
    Knob sizeKnob;
    Knob diffusionKnob;
    Knob modulationKnob;
    RoundButton freezeButton;
    RoundButton preDelaySyncButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> freezeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> preDelaySyncAttachment;
    juce::ParameterAttachment preDelaySyncWatcher;

    RoutingPicker routingPicker;
    Knob duckAmountKnob;
    Knob duckShapeKnob;
    Knob widthKnob;
    GrMeter grMeter;
    Knob mixKnob;
    BlendSlider blendSlider;

    Knob delayTimeKnob;
    Knob delayNoteKnob;
    Knob feedbackKnob;
    RoundButton tapButton;
    PongToggle pongToggle;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> pongAttachment;
    PillChoice rateChoice;
    juce::Slider bpmSlider;
    std::unique_ptr<juce::SliderParameterAttachment> bpmAttachment;
    FilterRange filterRange;
    BottomStrip bottomStrip;

    std::vector<juce::Component*> reverbGroup;
    std::vector<juce::Component*> delayGroup;
    juce::Rectangle<int> screenArea;
    int rateMode = 0;
    /** The rounded host tempo that the caption was last repainted for. */
    juce::int64 captionTempo = 0;
    float orbLevel = 0.0f;
    /** The still layers at the pixel density last painted at: repaints under the animated orb
        and under moving controls copy them instead of drawing them again. */
    PixelCache stillLayers;
    bool paintShortcuts = true;
    int stillLayerRenders = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainView)
};
} // namespace talvex::ui
