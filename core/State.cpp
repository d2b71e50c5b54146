#include "core/TalvexProcessor.h"
#include "core/TalvexProcessorImpl.h"

void TalvexProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto params = apvts.copyState();
    juce::XmlElement root ("TalvexState");
    root.setAttribute ("version", "1");
    root.setAttribute ("preset", params.getProperty ("preset_name", "Init").toString());
    if (auto xml = params.createXml())
        root.addChildElement (xml.release());
    copyXmlToBinary (root, destData);
}

void TalvexProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const juce::XmlElement* params = nullptr;
    if (xml->hasTagName ("TalvexState"))
        params = xml->getChildByName ("PARAMS");
    else if (xml->hasTagName ("PARAMS"))
        params = xml.get();

    if (params != nullptr)
        apvts.replaceState (juce::ValueTree::fromXml (*params));
}

void TalvexProcessor::Impl::handleAsyncUpdate() {}
