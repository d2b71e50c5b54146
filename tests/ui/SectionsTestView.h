#pragma once

#include "UiTestSupport.h"
#include "ui/BlendSlider.h"
#include "ui/BottomStrip.h"
#include "ui/EngineSection.h"
#include "ui/FilterRange.h"
#include "ui/Meters.h"
#include "ui/Orb.h"
#include "ui/PillChoice.h"
#include "ui/RoutingPicker.h"

namespace talvex::test
{
/** The sections placed as the main view places them, in its 960 by 600 space; it is also the
    overlay parent of the mode grids. */
class SectionsTestView : public juce::Component
{
public:
    explicit SectionsTestView (TalvexProcessor& p)
        : processor (p)
        , reverbSection (p.apvts, ui::EngineSection::Kind::reverb, *this)
        , delaySection (p.apvts, ui::EngineSection::Kind::delay, *this)
        , routingPicker (parameter (p, "routing"))
        , blendSlider (parameter (p, "blend"))
        , rateChoice (parameter (p, "dly_sync"), { "BPM", "SYNC", "MS" }, { 2, 1, 0 })
        , filterRange (parameter (p, "dly_lowcut"), parameter (p, "dly_highcut"))
        , bottomStrip (p.apvts)
    {
        for (auto* c : std::initializer_list<juce::Component*>{ &orb, &reverbSection, &delaySection,
                                                                &routingPicker, &grMeter, &blendSlider,
                                                                &rateChoice, &filterRange, &bottomStrip })
            addAndMakeVisible (c);
        setSize (960, 600);
        setVisible (true); // hit-testing skips invisible components, even without a window
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff060608)); }

    void resized() override
    {
        orb.setBounds (300, 54, 360, 206);
        reverbSection.setBounds (45, 66, 240, 128);
        delaySection.setBounds (675, 66, 240, 128);
        routingPicker.setBounds (352, 278, 52, 70);
        grMeter.setBounds (578, 278, 32, 70);
        blendSlider.setBounds (380, 508, 200, 40);
        rateChoice.setBounds (796, 396, 120, 26);
        filterRange.setBounds (724, 442, 216, 46);
        bottomStrip.setBounds (0, 556, 960, 44);
    }

    /** A point given in a child's own coordinates, in this view's coordinates. */
    static juce::Point<float> inView (const juce::Component& child, float x, float y)
    {
        return child.getPosition().toFloat() + juce::Point<float> (x, y);
    }

    TalvexProcessor& processor;
    ui::Orb orb;
    ui::EngineSection reverbSection;
    ui::EngineSection delaySection;
    ui::RoutingPicker routingPicker;
    ui::GrMeter grMeter;
    ui::BlendSlider blendSlider;
    ui::PillChoice rateChoice;
    ui::FilterRange filterRange;
    ui::BottomStrip bottomStrip;
};

/** A processor (not prepared: the editor side needs none), a view over it, a driver and a recorder. */
struct SectionsFixture
{
    std::unique_ptr<TalvexProcessor> processor = std::make_unique<TalvexProcessor>();
    std::unique_ptr<SectionsTestView> view = std::make_unique<SectionsTestView> (*processor);
    UiDriver driver{ *view };
    ParameterRecorder recorder{ *processor };

    float plain (const char* id)
    {
        return parameter (*processor, id).convertFrom0to1 (parameter (*processor, id).getValue());
    }
    void set (const char* id, float plainValue)
    {
        auto& p = parameter (*processor, id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }
};
} // namespace talvex::test
