/*
 * Makes damaged or odd input for tests, drawing each choice from the caller's juce::Random, so one
 * seed gives the same output again. One function damages bytes that already exist and may leave
 * nothing of them. The other builds an element tree and serialises it, so its text is well-formed
 * XML and the nonsense lies in tags, ids, values and nesting. Adding, removing or reordering a
 * draw changes what every seed yields from there on.
 */
#include "tests/support/Fuzz.h"

#include "core/Parameters.h"

namespace talvex::test
{
juce::MemoryBlock mutateBytes (juce::Random& random, const juce::MemoryBlock& data)
{
    juce::MemoryBlock result (data);
    const int rounds = 1 + random.nextInt (4);
    // A cut or a removal can leave nothing, and nextInt needs a positive limit, so the rounds end
    // once the block is empty.
    for (int r = 0; r < rounds && result.getSize() > 0; ++r)
    {
        // Fetched anew in each round, since a resize in the round before may have moved the data.
        auto* bytes = static_cast<juce::uint8*> (result.getData());
        const auto size = (int)result.getSize();
        switch (random.nextInt (5))
        {
            case 0:
                // The new size is 0 to size - 1, so this cuts off at least one byte.
                result.setSize ((size_t)random.nextInt (size));
                break;
            case 1:
                bytes[random.nextInt (size)] ^= (juce::uint8) (1 << random.nextInt (8));
                break;
            case 2:
                bytes[random.nextInt (size)] = (juce::uint8)random.nextInt (256);
                break;
            case 3:
            {
                // Repeat a stretch somewhere else.
                const int from = random.nextInt (size);
                const int length = juce::jmin (size - from, 1 + random.nextInt (64));
                // Copied out first, because insert may reallocate the very memory that bytes
                // points into. With size 100 and from 90, the stretch is at most 10 bytes long.
                juce::MemoryBlock stretch (bytes + from, (size_t)length);
                result.insert (stretch.getData(), stretch.getSize(), (size_t)random.nextInt (size));
                break;
            }
            default:
            {
                const int from = random.nextInt (size);
                result.removeSection ((size_t)from,
                                      (size_t)juce::jmin (size - from, 1 + random.nextInt (64)));
                break;
            }
        }
    }
    return result;
}

juce::String randomXml (juce::Random& random, const juce::String& rootTag)
{
    static const char* const values[] = { "0",    "1",    "-1",    "0.5",   " 2.5 ",
                                          "1e9",  "-1e9", "1e40",  "1e300", "nan",
                                          "inf",  "-inf", "abc",   "",      "-",
                                          "2,5",  "1.6",  "3e-50", "+7",    "99999999999999999999",
                                          "0x10", "1e",   ".",     "--1" };
    static const char* const tags[] = {
        "PARAM", "PARAM", "PARAM", "param", "PARAMS", "Other", "TalvexState"
    };

    // Taking the array by reference keeps its length for std::size; by value it would decay to a
    // pointer.
    auto pick = [&random] (auto& array)
    { return juce::String (array[random.nextInt ((int)std::size (array))]); };
    auto anyId = [&]
    {
        if (random.nextInt (6) == 0)
            return juce::String ("no_such_") + juce::String (random.nextInt (9));
        return juce::String (params::ids[random.nextInt (params::numParameters)]);
    };

    juce::XmlElement root (rootTag);
    if (random.nextBool())
        root.setAttribute ("preset", "P" + juce::String (random.nextInt (100)));
    // One time in eight the entries hang directly on the root, and preset_name then lands there
    // too.
    auto* params = random.nextInt (8) == 0
                       ? &root
                       : root.createNewChildElement (random.nextInt (10) == 0 ? "params" : "PARAMS");
    if (random.nextBool())
        params->setAttribute ("preset_name", "N" + juce::String (random.nextInt (100)));

    const int count = random.nextInt (50);
    for (int i = 0; i < count; ++i)
    {
        auto* child = params->createNewChildElement (pick (tags));
        if (random.nextInt (10) != 0)
            child->setAttribute ("id", anyId());
        // About one entry in ten has no value at all. The rest take either a listed text or a
        // number from -2000 up to 2000: a draw of 0.25 gives -1000.
        if (random.nextInt (10) != 0)
            child->setAttribute ("value", random.nextBool()
                                              ? pick (values)
                                              : juce::String (random.nextDouble() * 4000.0 - 2000.0));
        if (random.nextInt (5) == 0)
            child->createNewChildElement ("Nested")->setAttribute ("value", pick (values));
    }
    return root.toString();
}
} // namespace talvex::test
