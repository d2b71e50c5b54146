#include "presets/FactoryPresets.h"

namespace talvex
{
const std::vector<FactoryPreset>& getFactoryPresets()
{
    static const std::vector<FactoryPreset> table;
    return table;
}
} // namespace talvex
