#pragma once

#include <vector>

namespace talvex
{
struct FactoryPresetValue
{
    const char* paramID; // a parameter ID of the layout
    float value;         // plain value in the parameter's own units
};

struct FactoryPreset
{
    const char* name;
    const char* bank;
    std::vector<FactoryPresetValue> values; // in listing order
};

/** The factory bank: the same table, in the same order, for the life of the process. */
const std::vector<FactoryPreset>& getFactoryPresets();
} // namespace talvex
