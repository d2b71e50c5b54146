/*
 * Loads the built VST3 module with dlopen and checks, through its plain C entry points, what a
 * Linux host would get from its plug-in factory. Each test makes its own LoadedModule, whose
 * constructor enters the module and whose destructor leaves it, so every object taken from the
 * factory has to be released before that local goes out of scope. Class IDs are kept as hex text,
 * turned into raw bytes for requests and back into text for comparison. The tests cover the class
 * list, the JSON written to a stream, interface queries with reference counting, and the results
 * of createInstance for good and bad arguments.
 */
#include "plugin/IPluginCompatibility.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// The SDK's own headers; JUCE builds them with these warnings off too.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <dlfcn.h>
#include <limits>
#include <string>
#include <type_traits>

// The built module's factory, read as a VST3 host reads it: straight from GetPluginFactory.
namespace
{
using namespace Steinberg;

/** The built Talvex.so, entered the way a Linux host enters a module, and its factory. */
class LoadedModule
{
public:
    // RTLD_NOW resolves every symbol here, so an unresolved one makes dlopen fail instead of
    // surfacing at a later call. Whichever step fails, factory stays null, and that is the one
    // thing the tests check.
    LoadedModule()
        : handle (dlopen (TALVEX_VST3_BINARY, RTLD_NOW | RTLD_LOCAL))
    {
        // On glibc a null handle is RTLD_DEFAULT, so without this return dlsym would search the
        // whole test process instead of the module.
        if (handle == nullptr)
            return;
        auto* enter = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        auto* getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
        // The factory is asked for only once ModuleEntry has returned true.
        entered = enter != nullptr && enter (handle);
        if (entered && getFactory != nullptr)
            factory = getFactory();
    }

    // The order matters: the factory's code lives in the module, so it is released before
    // ModuleExit, and dlclose comes last because it may unmap that code.
    ~LoadedModule()
    {
        if (factory != nullptr)
            factory->release();
        // ModuleExit is the counterpart of a successful ModuleEntry, so it is skipped when entry
        // failed or was never reached.
        if (entered)
            if (auto* exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();
        if (handle != nullptr)
            dlclose (handle);
    }

    /** The factory as one of its interfaces, or null (the caller releases it). */
    template <typename Interface>
    Interface* factoryAs() const
    {
        void* result = nullptr;
        if (factory == nullptr || factory->queryInterface (Interface::iid, &result) != kResultOk)
            return nullptr;
        // A void pointer carries no type, so this cast is right only because the ID queried
        // belongs to the same Interface.
        return static_cast<Interface*> (result);
    }

    void* const handle;
    bool entered = false;
    IPluginFactory* factory = nullptr;

private:
    // A copy would release the same factory and close the same handle a second time.
    JUCE_DECLARE_NON_COPYABLE (LoadedModule)
};

// Writes the 16 bytes in memory order as 32 uppercase digits. The cast to uint8 prevents sign
// extension: where char is signed, byte 0xAB is -85 and would print as ffffffab. Padding keeps
// byte 0x01 as "01" rather than "1".
juce::String hexOf (const TUID id)
{
    juce::String text;
    for (int i = 0; i < 16; ++i)
        text << juce::String::toHexString ((int)(uint8)id[i]).paddedLeft ('0', 2).toUpperCase();
    return text;
}

// The inverse of hexOf: "ABCDEF01..." gives the bytes 0xAB, 0xCD, 0xEF, 0x01 and so on. It reads
// 32 characters without checking the length, so hex must have at least that many. The result may
// hold zero bytes and is meant to be passed on by data(), not treated as text.
std::string bytesOf (const char* hex)
{
    std::string bytes;
    for (int i = 0; i < 16; ++i)
        bytes += (char)juce::String (hex + 2 * i, 2).getHexValue32();
    return bytes;
}

// These IDs must stay uppercase, since expectClass compares them case-sensitively with the output
// of hexOf.
constexpr auto componentClassID = "ABCDEF019182FAEB5476786154766C78";
constexpr auto controllerClassID = "ABCDEF011234ABCD5476786154766C78";
constexpr auto compatibilityClassID = "ABCDEF01C0DEF00D5476786154766C78";

// What differs between the classes; the values they share, such as name and vendor, are written
// out in expectClass.
struct FactoryClass
{
    const char* cid;
    const char* category;
    const char* subCategories;
};

// Two overloads let expectClass stay one template: PClassInfo and PClassInfo2 hold their names in
// 8-bit characters, PClassInfoW in 16-bit ones.
juce::String textOf (const char8* text)
{
    return juce::String (text);
}
juce::String textOf (const char16* text)
{
    // JUCE's UTF-16 pointer uses its own 16-bit character type, hence the cast.
    return juce::String (
        juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

/** One class's information, in any of the three forms; the plain one stops at the name. */
template <typename Info>
void expectClass (const Info& info, const FactoryClass& expected)
{
    EXPECT_EQ (hexOf (info.cid), juce::String (expected.cid));
    EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ (info.category, expected.category);
    EXPECT_EQ (textOf (info.name), "Talvex");
    // This has to be if constexpr: PClassInfo has none of the members below, so an ordinary if
    // would not compile for it.
    if constexpr (!std::is_same_v<Info, PClassInfo>)
    {
        EXPECT_EQ (info.classFlags, 0u);
        // Like category, this field is 8-bit text even in PClassInfoW, so it needs no textOf.
        EXPECT_STREQ (info.subCategories, expected.subCategories);
        EXPECT_EQ (textOf (info.vendor), "TalvexAudio");
        EXPECT_EQ (textOf (info.version), "1.0.3");
        EXPECT_EQ (textOf (info.sdkVersion), "VST 3.7.2");
    }
}

/** A stream that takes at most acceptBytes of what it is given, answering writeResult. */
class SinkStream : public IBStream
{
public:
    // The two settings are independent, so a stream can claim success after a short write or
    // report failure after a full one. acceptBytesIn must not be negative, as it is the upper
    // limit of a range starting at 0.
    SinkStream (tresult writeResultIn, int32 acceptBytesIn)
        : writeResult (writeResultIn)
        , acceptBytes (acceptBytesIn)
    {
    }
    virtual ~SinkStream() = default;

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // The stream lives on the test's stack, so its count is fixed and release never deletes it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read (void*, int32, int32* numBytesRead) override
    {
        if (numBytesRead != nullptr)
            *numBytesRead = 0;
        return kResultFalse;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        // With acceptBytes 1, a write of 2 bytes takes 1; a negative numBytes takes 0.
        const auto taken = juce::jlimit (0, acceptBytes, numBytes);
        bytes.append (static_cast<const char*> (buffer), (size_t)taken);
        if (numBytesWritten != nullptr)
            *numBytesWritten = taken;
        return writeResult;
    }
    tresult PLUGIN_API seek (int64, int32, int64*) override { return kResultFalse; }
    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = (int64)bytes.size();
        return kResultOk;
    }

    std::string bytes;

private:
    const tresult writeResult;
    const int32 acceptBytes;
};

/** A new compatibility object from the factory, or null. */
IPluginCompatibility* createCompatibility (const LoadedModule& module)
{
    // Needs a module whose factory is not null. The caller owns the one reference returned and
    // must release it while the module is still loaded.
    void* object = nullptr;
    const auto cid = bytesOf (compatibilityClassID);
    if (module.factory->createInstance (cid.data(), IPluginCompatibility::iid, &object) != kResultOk)
        return nullptr;
    return static_cast<IPluginCompatibility*> (object);
}
} // namespace

TEST (PluginFactory, ListsThreeClassesInEveryFormOfClassInfo)
{
    LoadedModule module;
    ASSERT_NE (module.factory, nullptr) << dlerror();

    PFactoryInfo factoryInfo{};
    ASSERT_EQ (module.factory->getFactoryInfo (&factoryInfo), kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "TalvexAudio");
    EXPECT_EQ (factoryInfo.flags, PFactoryInfo::kUnicode);

    // Each successful query adds a reference of its own, given back at the end of the test.
    auto* factory2 = module.factoryAs<IPluginFactory2>();
    auto* factory3 = module.factoryAs<IPluginFactory3>();
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    // Hosts keep the first two by index and ID in their projects: they stay as they are.
    const FactoryClass classes[] = {
        { componentClassID, "Audio Module Class", "Fx|Reverb|Delay" },
        { controllerClassID, "Component Controller Class", "Fx|Reverb|Delay" },
        { compatibilityClassID, "Plugin Compatibility Class", "" },
    };
    ASSERT_EQ (module.factory->countClasses(), 3);

    for (int32 index = 0; index < 3; ++index)
    {
        // Names the class in a failure message, since the checks inside expectClass are the same
        // lines for each class.
        SCOPED_TRACE (classes[index].category);
        PClassInfo info{};
        PClassInfo2 info2{};
        PClassInfoW infoW{};
        ASSERT_EQ (module.factory->getClassInfo (index, &info), kResultOk);
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), kResultOk);
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), kResultOk);
        expectClass (info, classes[index]);
        expectClass (info2, classes[index]);
        expectClass (infoW, classes[index]);
    }

    // Indices from the host on either side of the list, and no place to write to.
    for (const int32 index :
         { std::numeric_limits<int32>::min(), -1, 3, 4, std::numeric_limits<int32>::max() })
    {
        SCOPED_TRACE (index);
        PClassInfo info{};
        PClassInfo2 info2{};
        PClassInfoW infoW{};
        EXPECT_EQ (module.factory->getClassInfo (index, &info), kInvalidArgument);
        EXPECT_EQ (factory2->getClassInfo2 (index, &info2), kInvalidArgument);
        EXPECT_EQ (factory3->getClassInfoUnicode (index, &infoW), kInvalidArgument);
    }
    // Index 2 is valid, so the null pointer alone must cause the refusal.
    EXPECT_EQ (module.factory->getClassInfo (2, nullptr), kInvalidArgument);
    EXPECT_EQ (factory2->getClassInfo2 (2, nullptr), kInvalidArgument);
    EXPECT_EQ (factory3->getClassInfoUnicode (2, nullptr), kInvalidArgument);

    factory3->release();
    factory2->release();
}

TEST (PluginFactory, CompatibilityClassWritesAnEmptyArray)
{
    LoadedModule module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    auto* compatibility = createCompatibility (module);
    ASSERT_NE (compatibility, nullptr);

    struct Case
    {
        const char* stream;
        tresult writeResult;
        int32 acceptBytes;
        tresult expected;
    };
    // The last two cases separate the two signals: one stream takes every byte but returns an
    // error, the other returns kResultOk but takes only "[" of "[]". The object therefore has to
    // check both the result and the count of bytes written.
    const Case cases[] = {
        { "takes everything", kResultOk, 1024, kResultTrue },
        { "refuses to write", kResultFalse, 0, kResultFalse },
        { "takes everything but reports an error", kResultFalse, 1024, kResultFalse },
        { "takes one byte only", kResultOk, 1, kResultFalse },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stream);
        SinkStream stream (c.writeResult, c.acceptBytes);
        EXPECT_EQ (compatibility->getCompatibilityJSON (&stream), c.expected);
        if (c.expected == kResultTrue)
        {
            // The comparison covers the string's full length, so a written terminator would make
            // it 3 bytes and fail.
            EXPECT_EQ (stream.bytes, "[]"); // UTF-8, no terminator
            const auto json =
                juce::JSON::parse (juce::String::fromUTF8 (stream.bytes.data(), (int)stream.bytes.size()));
            // Needed before the size check, because a var that is not an array also has size 0.
            ASSERT_TRUE (json.isArray());
            EXPECT_EQ (json.size(), 0);
        }
    }
    EXPECT_EQ (compatibility->getCompatibilityJSON (nullptr), kInvalidArgument);

    // Zero shows that none of the calls above, failed ones included, kept a reference to the
    // object.
    EXPECT_EQ (compatibility->release(), 0u);
}

TEST (PluginFactory, CompatibilityObjectAnswersItsTwoInterfacesAndIsCounted)
{
    LoadedModule module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    auto* compatibility = createCompatibility (module);
    ASSERT_NE (compatibility, nullptr);

    // Mirrors the object's own count: 1 from creation, 2 after addRef, then 4 once the two
    // supported interfaces have been answered. The closing loop thus expects 3, 2, 1 and 0.
    uint32 references = 1; // the one createInstance hands over
    EXPECT_EQ (compatibility->addRef(), ++references);

    struct Case
    {
        const char* name;
        const TUID& iid;
        bool answers;
    };
    const Case cases[] = {
        { "FUnknown", FUnknown::iid, true },
        { "IPluginCompatibility", IPluginCompatibility::iid, true },
        { "IPluginBase", IPluginBase::iid, false },
        { "IComponent", Vst::IComponent::iid, false },
        { "IAudioProcessor", Vst::IAudioProcessor::iid, false },
        { "IEditController", Vst::IEditController::iid, false },
        { "IPluginFactory", IPluginFactory::iid, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        void* answer = &references; // any non-null value: a refusal must clear it
        if (c.answers)
        {
            ASSERT_EQ (compatibility->queryInterface (c.iid, &answer), kResultOk);
            // Only a successful query adds a reference. If a refusal added one too, the countdown
            // at the end would not match.
            ++references;
            // One object: every interface is the same FUnknown.
            EXPECT_EQ (static_cast<FUnknown*> (answer), static_cast<FUnknown*> (compatibility));
        }
        else
        {
            EXPECT_EQ (compatibility->queryInterface (c.iid, &answer), kNoInterface);
            EXPECT_EQ (answer, nullptr);
        }
    }
    EXPECT_EQ (compatibility->queryInterface (FUnknown::iid, nullptr), kInvalidArgument);

    // Counted down to zero, the last release frees it (AddressSanitizer sees a leak otherwise).
    while (references > 0)
        EXPECT_EQ (compatibility->release(), --references);
}

TEST (PluginFactory, CreateInstanceAnswersEveryRequestWithoutCrashing)
{
    LoadedModule module;
    ASSERT_NE (module.factory, nullptr) << dlerror();

    // The cases below keep bare pointers into these strings, so the strings have to outlive them.
    const auto component = bytesOf (componentClassID);
    const auto compatibility = bytesOf (compatibilityClassID);
    // Differs from the compatibility ID in a single digit, 0E for 0D in the eighth byte, so a
    // lookup that compared only the first bytes would wrongly find a class.
    const auto unknown = bytesOf ("ABCDEF01C0DEF00E5476786154766C78");
    const TUID noInterface{};

    struct Case
    {
        const char* request;
        const char* cid;
        const char* iid;
        // When false, createInstance is given a null result pointer.
        bool withResult;
        tresult expected;
    };
    // A class that exists but lacks the interface and a class that does not exist both give
    // kNoInterface; missing or unusable arguments give kInvalidArgument.
    const Case cases[] = {
        { "the compatibility class as FUnknown", compatibility.data(), FUnknown::iid, true, kResultOk },
        { "the compatibility class as a component", compatibility.data(), Vst::IComponent::iid, true,
          kNoInterface },
        { "the component as the compatibility interface", component.data(), IPluginCompatibility::iid, true,
          kNoInterface },
        { "a class ID the factory does not have", unknown.data(), IPluginCompatibility::iid, true,
          kNoInterface },
        { "no class ID", nullptr, IPluginCompatibility::iid, true, kInvalidArgument },
        { "no interface ID", compatibility.data(), nullptr, true, kInvalidArgument },
        { "an interface ID of zeros", compatibility.data(), noInterface, true, kInvalidArgument },
        { "no place for the result", compatibility.data(), IPluginCompatibility::iid, false,
          kInvalidArgument },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        void* object = &module; // any non-null value: a refusal must clear it
        EXPECT_EQ (module.factory->createInstance (c.cid, c.iid, c.withResult ? &object : nullptr),
                   c.expected);
        if (c.expected == kResultOk)
        {
            ASSERT_NE (object, nullptr);
            // The cast fits because the one successful case asks for FUnknown. A return of 0 shows
            // that creation handed over exactly one reference.
            EXPECT_EQ (static_cast<FUnknown*> (object)->release(), 0u);
        }
        else if (c.withResult)
        {
            // Checked only if the factory was given object's address; otherwise it still points at
            // module.
            EXPECT_EQ (object, nullptr);
        }
    }
}
