#include "core/TalvexProcessor.h"

// The one way both wrappers obtain the effect.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TalvexProcessor(); }
