#include "tests/host/HostedPlugin.h"
#include "tests/support/HostileXml.h"
#include "tests/support/StateHelpers.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/ibstream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

// Hostile component states handed to the built plug-in through JUCE's VST3 hosting, as a damaged
// or hand-made project file would hand them over.
namespace
{
using namespace talvex::test;

// The VST3 wrapper's trailer behind the effect's own block: a 64-bit zero, the wrapper's private
// data, its size as 64 bits and this marker.
constexpr size_t markerBytes = 15;                                      // "JUCEPrivateData"
constexpr size_t sizeFieldOffset = markerBytes + sizeof (juce::uint64); // from the end

juce::uint64 trailerSizeField (const juce::MemoryBlock& component)
{
    juce::uint64 size = 0;
    std::memcpy (&size,
                 static_cast<const char*> (component.getData()) + component.getSize() - sizeFieldOffset,
                 sizeof (size));
    return juce::ByteOrder::swapIfBigEndian (size);
}

juce::MemoryBlock withTrailerSizeField (const juce::MemoryBlock& component, juce::uint64 size)
{
    auto copy = component;
    const auto stored = juce::ByteOrder::swapIfBigEndian (size);
    std::memcpy (static_cast<char*> (copy.getData()) + copy.getSize() - sizeFieldOffset, &stored,
                 sizeof (stored));
    return copy;
}

/** effectBlock followed by the genuine trailer of component. */
juce::MemoryBlock withEffectBlock (const juce::MemoryBlock& component, const juce::MemoryBlock& effectBlock)
{
    const auto trailerBytes = (size_t)trailerSizeField (component) + sizeFieldOffset + sizeof (juce::uint64);
    auto result = effectBlock;
    result.append (static_cast<const char*> (component.getData()) + component.getSize() - trailerBytes,
                   trailerBytes);
    return result;
}

juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

/** Runs a block and saves the state: the instance still works. */
void expectAlive (juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    EXPECT_GT (hostStateOf (plugin).getSize(), 0u);
}
} // namespace

TEST (HostileState, XmlThatWouldCrashTheParserChangesNothing)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto hostState = hostStateOf (*plugin);
    const auto component = componentStateIn (hostState);
    ASSERT_GT (component.getSize(), sizeFieldOffset);

    for (const auto& c : hostileXmlTexts ("TalvexState"))
    {
        SCOPED_TRACE (c.what);
        const auto hostile =
            withComponentState (hostState, withEffectBlock (component, blockFromText (c.text)));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        plugin->setStateInformation (hostile.getData(), (int)hostile.getSize());
        // Not a speed limit: refused, each takes milliseconds; read, some took seconds or minutes.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << "the restore stalled";
        for (auto* parameter : plugin->getParameters())
            EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (100);
    }
    expectAlive (*plugin);
}

namespace
{
/** How a host's stream hands a component state over: at most bytesPerRead bytes per read, as
    IBStream::read allows, and a size (ISizeableStream) only when it has one to report. A stream
    may also lie about what each read did. */
struct StreamBehaviour
{
    int bytesPerRead;
    std::optional<Steinberg::int64> reportedSize;
    int extraBytesReported = 0; // added to each read's count of bytes read
    Steinberg::tresult readResult = Steinberg::kResultOk;
};

class PiecewiseStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    PiecewiseStream (const juce::MemoryBlock& content, const StreamBehaviour& how)
        : data (content)
        , behaviour (how)
    {
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual (iid, Steinberg::FUnknown_iid) || iidEqual (iid, Steinberg::IBStream_iid))
            *object = static_cast<Steinberg::IBStream*> (this);
        else if (behaviour.reportedSize.has_value() && iidEqual (iid, Steinberg::ISizeableStream_iid))
            *object = static_cast<Steinberg::ISizeableStream*> (this);
        else
            *object = nullptr;

        if (*object == nullptr)
            return Steinberg::kNoInterface;
        addRef();
        return Steinberg::kResultOk;
    }
    // Lives on the test's stack.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesRead) override
    {
        const auto n = (Steinberg::int32)std::max<Steinberg::int64> (
            0, std::min<Steinberg::int64> (
                   { numBytes, behaviour.bytesPerRead, (Steinberg::int64)data.getSize() - position }));
        std::memcpy (buffer, static_cast<const char*> (data.getData()) + position, (size_t)n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n + behaviour.extraBytesReported;
        return behaviour.readResult;
    }
    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override
    {
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode,
                                        Steinberg::int64* result) override
    {
        const auto base =
            mode == kIBSeekCur ? position : (mode == kIBSeekEnd ? (Steinberg::int64)data.getSize() : 0);
        position = std::clamp<Steinberg::int64> (base + pos, 0, (Steinberg::int64)data.getSize());
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& result) override
    {
        result = behaviour.reportedSize.value_or (0);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override
    {
        return Steinberg::kNotImplemented;
    }

private:
    const juce::MemoryBlock& data;
    const StreamBehaviour behaviour;
    Steinberg::int64 position = 0;
};

constexpr std::optional<Steinberg::int64> unsized;
} // namespace

/** A saved state in which every parameter, the wrapper's Bypass included, is off its default,
    and new instances that are handed damaged copies of its component part. */
class HostileTrailer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source = loadBuiltPlugin();
        ASSERT_NE (source, nullptr);
        ASSERT_EQ (source->getParameters().size(), 32); // ours, then the wrapper's Bypass
        // The end of each range farthest from the default: a value the plug-in keeps unchanged.
        for (auto* parameter : source->getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
        saved = hostStateOf (*source);
        component = componentStateIn (saved);
        ASSERT_GT (component.getSize(), sizeFieldOffset);
        fresh = componentStateIn (hostStateOf (*loadBuiltPlugin()));
        withoutBypass = savedAfter (effectBlock(), { 1 << 20, (Steinberg::int64)effectBlock().getSize() });
        ASSERT_NE (fresh, component);
        ASSERT_NE (withoutBypass, component);
        ASSERT_NE (withoutBypass, fresh);
    }

    /** The effect's own block of the saved state, without the wrapper's trailer. */
    juce::MemoryBlock effectBlock() const
    {
        const auto trailerBytes =
            (size_t)trailerSizeField (component) + sizeFieldOffset + sizeof (juce::uint64);
        return { component.getData(), component.getSize() - trailerBytes };
    }

    /** The component state that a new instance saves after being handed content as a host's
        stream hands it over; the instance must still work. */
    juce::MemoryBlock savedAfter (const juce::MemoryBlock& content, const StreamBehaviour& behaviour)
    {
        auto target = loadBuiltPlugin();
        if (target == nullptr)
            return {};
        PiecewiseStream stream (content, behaviour);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        componentOf (*target)->setState (&stream);
        // Not a speed limit: the wrapper used to stall for minutes on a few bytes.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0) << "the restore stalled";
        expectAlive (*target);
        return componentStateIn (hostStateOf (*target));
    }

    /** A new instance handed hostileComponent, in one piece of exactly its size (so that the
        wrapper holds it in a block of that size, and a read past it is one past the heap block),
        restores every parameter of the effect only when effectRestored and the wrapper's Bypass
        only when bypassRestored. */
    void expectRestoredFrom (const juce::MemoryBlock& hostileComponent, bool effectRestored,
                             bool bypassRestored)
    {
        const auto restored =
            savedAfter (hostileComponent, { 1 << 20, (Steinberg::int64)hostileComponent.getSize() });
        const auto& expected = effectRestored ? (bypassRestored ? component : withoutBypass) : fresh;
        EXPECT_TRUE (restored == expected)
            << (restored == component       ? "the whole state was restored"
                : restored == withoutBypass ? "the effect's parameters were restored, without the Bypass"
                : restored == fresh         ? "nothing was restored"
                                            : "something else was restored");
    }

    std::unique_ptr<juce::AudioPluginInstance> source;
    juce::MemoryBlock saved, component;
    juce::MemoryBlock fresh, withoutBypass; // a new instance's, and the effect's block alone restored
};

TEST_F (HostileTrailer, SizeFieldThatDoesNotFitIsIgnoredAndTheStateStillLoads)
{
    // All bytes before the size field but the leading zero: the most that fits.
    const auto allThatFits = component.getSize() - sizeFieldOffset - sizeof (juce::uint64);
    // Too short to hold a trailer (the zero, the size and the marker), yet ending in the marker.
    juce::MemoryOutputStream tooShort;
    tooShort.writeRepeatedByte (0, 7);
    tooShort.writeInt64 (-1);
    tooShort << "JUCEPrivateData";

    struct Case
    {
        const char* what;
        juce::MemoryBlock component;
        bool effectRestored;
        bool bypassRestored; // only a trailer that is read restores the wrapper's Bypass
    };
    const Case cases[] = {
        { "as written", component, true, true },
        { "zero", withTrailerSizeField (component, 0), true, false },
        // The private data then starts with the effect's block, which goes nowhere.
        { "all that fits", withTrailerSizeField (component, allThatFits), false, false },
        { "one byte too many", withTrailerSizeField (component, allThatFits + 1), true, false },
        { "1e9", withTrailerSizeField (component, 1000000000ull), true, false },
        { "the sign bit alone", withTrailerSizeField (component, 1ull << 63), true, false },
        { "all ones", withTrailerSizeField (component, ~0ull), true, false },
        { "a state of 30 bytes, all ones", tooShort.getMemoryBlock(), false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectRestoredFrom (c.component, c.effectRestored, c.bypassRestored);
    }
}

TEST_F (HostileTrailer, PrivateDataThatWouldCrashOrStallTheWrapperIsPassedOver)
{
    // The private data is a ValueTree in JUCE's binary form: type, property count, properties
    // (name, then a var: its size, a marker and the value), child count, children. Each case
    // stays within the 1 MiB of state that the wrapper reads at all.
    auto deepChildren = [] (juce::MemoryOutputStream& out)
    {
        for (int i = 0; i < 50000; ++i)
        {
            out.writeString ("JUCEPrivateData");
            out.writeCompressedInt (0);
            out.writeCompressedInt (1);
        }
    };
    auto hugePropertyCount = [] (juce::MemoryOutputStream& out)
    {
        out.writeString ("JUCEPrivateData");
        out.writeCompressedInt (0x7fffffff);
    };
    auto bypassAsDeepArrays = [] (juce::MemoryOutputStream& out)
    {
        constexpr int depth = 100000;
        constexpr int arrayMarker = 7;
        auto compressedLength = [] (int value)
        {
            int bytes = 1;
            for (; value != 0; value >>= 8)
                ++bytes;
            return bytes;
        };
        // Each array holds one element, the next array; the innermost a void var (one byte).
        std::vector<int> sizes ((size_t)depth);
        int inner = 1;
        for (int level = depth - 1; level >= 0; --level)
        {
            sizes[(size_t)level] = 1 + 2 + inner; // the marker, a count of 1, the element
            inner = compressedLength (sizes[(size_t)level]) + sizes[(size_t)level];
        }

        out.writeString ("JUCEPrivateData");
        out.writeCompressedInt (1);
        out.writeString ("Bypass");
        for (auto size : sizes)
        {
            out.writeCompressedInt (size);
            out.writeByte (arrayMarker);
            out.writeCompressedInt (1);
        }
        out.writeCompressedInt (0); // the void var
        out.writeCompressedInt (0); // no children
    };

    // InputStream::readCompressedInt would negate these, which is undefined.
    auto minimumPropertyCount = [] (juce::MemoryOutputStream& out)
    {
        out.writeString ("JUCEPrivateData");
        out.writeByte ((char)0x84);
        out.writeInt ((int)0x80000000);
    };
    auto bypassOfMinimumSize = [] (juce::MemoryOutputStream& out)
    {
        out.writeString ("JUCEPrivateData");
        out.writeCompressedInt (1);
        out.writeString ("Bypass");
        out.writeByte ((char)0x84);
        out.writeInt ((int)0x80000000);
        out.writeByte (1); // an int var's marker
        out.writeInt (1);
    };

    // Honest counts and sizes at their ends, and lies one step past them, each around a
    // property "Bypass" that holds true.
    auto bypassOn = [] (juce::MemoryOutputStream& out)
    {
        out.writeString ("Bypass");
        juce::var (true).writeToStream (out);
    };
    auto otherProperty = [] (juce::MemoryOutputStream& out)
    {
        out.writeString ("Other");
        juce::var (12345).writeToStream (out);
    };
    auto withCount = [bypassOn] (std::function<void (juce::MemoryOutputStream&)> count,
                                 std::function<void (juce::MemoryOutputStream&)> before = {})
    {
        return [=] (juce::MemoryOutputStream& out)
        {
            out.writeString ("JUCEPrivateData");
            count (out);
            if (before)
                before (out);
            bypassOn (out);
            out.writeCompressedInt (0); // no children
        };
    };
    auto count = [] (int n) { return [n] (juce::MemoryOutputStream& out) { out.writeCompressedInt (n); }; };
    // A count as readCompressedInt reads it: a byte giving the number of bytes that follow.
    auto countInBytes = [] (int numBytes)
    {
        return [numBytes] (juce::MemoryOutputStream& out)
        {
            out.writeByte ((char)numBytes);
            out.writeInt (1);
            out.writeRepeatedByte (0, (size_t)numBytes - 4);
        };
    };
    // "Bypass", then its var: a size, a marker and the value.
    auto bypassSized = [] (int sizeField, int valueBytes, bool childCount)
    {
        return [=] (juce::MemoryOutputStream& out)
        {
            out.writeString ("JUCEPrivateData");
            out.writeCompressedInt (1);
            out.writeString ("Bypass");
            out.writeCompressedInt (sizeField);
            out.writeByte (1); // an int var's marker
            out.writeInt (1);
            out.writeRepeatedByte (0, (size_t)valueBytes - 5);
            if (childCount)
                out.writeCompressedInt (0);
        };
    };

    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryOutputStream&)> write;
        bool bypassRestored;
    };
    const Case cases[] = {
        { "50000 levels of children", deepChildren, false },
        { "2^31 - 1 properties announced", hugePropertyCount, false },
        { "Bypass as 100000 nested arrays", bypassAsDeepArrays, false },
        { "-2^31 properties announced", minimumPropertyCount, false },
        { "Bypass of -2^31 bytes", bypassOfMinimumSize, false },
        { "Bypass as the wrapper writes it", withCount (count (1)), true },
        { "Bypass named in lower case",
          [] (juce::MemoryOutputStream& out)
          {
              out.writeString ("JUCEPrivateData");
              out.writeCompressedInt (1);
              out.writeString ("bypass");
              juce::var (true).writeToStream (out);
              out.writeCompressedInt (0);
          },
          false },
        { "a type without a name",
          [bypassOn] (juce::MemoryOutputStream& out)
          {
              out.writeString ("");
              out.writeCompressedInt (1);
              bypassOn (out);
          },
          false },
        { "another property first", withCount (count (2), otherProperty), true },
        { "a count that stops before Bypass", withCount (count (1), otherProperty), false },
        { "a count of -1", withCount (count (-1)), false },
        { "a count of 0", withCount (count (0)), false },
        { "a count in four bytes", withCount (countInBytes (4)), true },
        { "a count in five bytes", withCount (countInBytes (5)), false },
        { "Bypass ending where the data ends", bypassSized (5, 5, false), true },
        { "Bypass one byte longer than the data", bypassSized (6, 5, false), false },
        { "Bypass of -5 bytes", bypassSized (-5, 5, true), false },
        // JUCE's own reader would take the bytes after a negative size as the next property.
        { "a negative size before what reads as Bypass",
          withCount (count (2),
                     [] (juce::MemoryOutputStream& out)
                     {
                         out.writeString ("Other");
                         out.writeCompressedInt (-1);
                     }),
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryOutputStream privateData;
        c.write (privateData);

        juce::MemoryOutputStream hostile;
        hostile << effectBlock();
        hostile.writeInt64 (0);
        hostile << privateData.getMemoryBlock();
        hostile.writeInt64 ((juce::int64)privateData.getDataSize());
        hostile << "JUCEPrivateData";
        expectRestoredFrom (hostile.getMemoryBlock(), true, c.bypassRestored);
    }
}

/** Component states handed to IComponent::setState as a host's own stream hands them over. */
class StreamedState : public HostileTrailer
{
protected:
    /** The saved component state with zeros between the effect's block and the trailer, so that
        it is totalBytes long: the effect still finds its block by its framing. */
    juce::MemoryBlock paddedTo (size_t totalBytes) const
    {
        const auto block = effectBlock();
        juce::MemoryBlock padded (block);
        padded.setSize (block.getSize() + totalBytes - component.getSize(), true);
        padded.append (static_cast<const char*> (component.getData()) + block.getSize(),
                       component.getSize() - block.getSize());
        return padded;
    }
};

TEST_F (StreamedState, EveryPieceIsReadAndAStateOverOneMebibyteIsRefused)
{
    constexpr int mebibyte = 1 << 20;
    const auto atLimit = paddedTo (mebibyte), overLimit = paddedTo (mebibyte + 1);
    auto longerThanReported = atLimit;
    longerThanReported.append ("x", 1);
    const auto size = [] (const juce::MemoryBlock& block) { return (Steinberg::int64)block.getSize(); };
    constexpr auto int64Limits = std::numeric_limits<Steinberg::int64>();

    struct Case
    {
        const char* what;
        const juce::MemoryBlock& content;
        StreamBehaviour behaviour;
        const juce::MemoryBlock& expected;
    };
    const Case cases[] = {
        { "sized, 1 byte per read", component, { 1, size (component) }, component },
        { "sized, 17 bytes per read", component, { 17, size (component) }, component },
        { "sized, 4096 bytes per read", component, { 4096, size (component) }, component },
        { "unsized, 1 byte per read", component, { 1, unsized }, component },
        { "unsized, 17 bytes per read", component, { 17, unsized }, component },
        { "sized larger than it is", component, { 17, size (component) + 1000 }, component },
        // Hosts report junk sizes: such a stream is read as one of unknown size.
        { "sized at 100 MB", component, { 4096, 100 * 1000 * 1000 }, component },
        { "sized at 2^63 - 1", component, { 4096, int64Limits.max() }, component },
        { "sized at 0", component, { 4096, 0 }, component },
        { "sized at -1", component, { 4096, -1 }, component },
        { "sized at -2^63", component, { 4096, int64Limits.min() }, component },
        { "1 MiB, sized", atLimit, { 65536, size (atLimit) }, component },
        { "1 MiB, unsized", atLimit, { 65536, unsized }, component },
        // Read as far as the size it reports. A trailer cut so is no trailer: all that was read goes
        // to the effect, which finds its block by its own framing.
        { "1 MiB and a byte, sized at 1 MiB", longerThanReported, { mebibyte, mebibyte }, component },
        { "sized a byte smaller than it is", component, { 17, size (component) - 1 }, withoutBypass },
        { "1 MiB and a byte, sized", overLimit, { 65536, size (overLimit) }, fresh },
        { "1 MiB and a byte, unsized", overLimit, { 65536, unsized }, fresh },
        // Streams that lie about each read.
        { "sized, each read counting more bytes than it gave",
          component,
          { mebibyte, size (component), 1 << 16 },
          component },
        // Read on past its end, as long as it says it gives bytes.
        { "unsized, each read counting more bytes than it gave",
          component,
          { mebibyte, unsized, 1 << 16 },
          fresh },
        { "sized, each read counting -1 bytes", component, { 0, size (component), -1 }, fresh },
        { "sized, each read failing",
          component,
          { 4096, size (component), 0, Steinberg::kResultFalse },
          fresh },
        { "unsized, each read failing", component, { 4096, unsized, 0, Steinberg::kResultFalse }, fresh },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (savedAfter (c.content, c.behaviour) == c.expected);
    }
}
