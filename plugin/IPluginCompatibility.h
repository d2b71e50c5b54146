#pragma once

// The VST3 interface through which a plug-in names the classes of other plug-ins it replaces.
// The SDK that JUCE 7.0.5 builds on (3.7.2) predates it, so it is declared here, for the patched
// VST3 wrapper (cmake/patches/juce-vst3-compatibility-class.patch) and for the tests that load
// the built plug-in. It goes once JUCE's SDK brings its own.
#include <juce_core/system/juce_CompilerWarnings.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>

namespace Steinberg
{
/** The category of the factory class that implements IPluginCompatibility. */
inline constexpr const char8* kPluginCompatibilityClass = "Plugin Compatibility Class";

class IPluginCompatibility : public FUnknown
{
public:
    /** Writes a JSON array of the replaced classes as UTF-8 text into stream. */
    virtual tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) = 0;

    // Defined here, not with DEF_CLASS_IID in one source file: each binary that includes this
    // header gets the one definition it needs.
    static inline const FUID iid{ 0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6 };
};
} // namespace Steinberg
JUCE_END_IGNORE_WARNINGS_GCC_LIKE
