#include "tests/support/StateHelpers.h"

#include <cmath>
#include <thread>

namespace talvex::test
{
juce::MemoryBlock blockFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    if (auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

juce::MemoryBlock blockFromText (const juce::String& text)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356); // copyXmlToBinary's magic number
        out.writeInt ((int)text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
    }
    return block;
}

std::unique_ptr<juce::XmlElement> xmlFromBlock (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int)block.getSize());
}

juce::MemoryBlock stateOf (TalvexProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (TalvexProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int)block.getSize());
}

float plainValue (TalvexProcessor& processor, const char* parameterID)
{
    return processor.apvts.getRawParameterValue (parameterID)->load();
}

float defaultValue (TalvexProcessor& processor, const char* parameterID)
{
    auto* parameter = processor.apvts.getParameter (parameterID);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

bool allParametersSane (TalvexProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;
        const float normalised = parameter->getValue();
        const float plain = processor.apvts.getRawParameterValue (parameter->paramID)->load();
        const auto& range = parameter->getNormalisableRange();
        if (!std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f || !std::isfinite (plain) ||
            plain < range.start || plain > range.end)
            return false;
    }
    return true;
}

void runOnWorkerThread (std::function<void()> fn)
{
    std::thread worker (std::move (fn));
    worker.join();
}
} // namespace talvex::test
