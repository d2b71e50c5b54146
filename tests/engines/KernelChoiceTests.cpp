// Which table of kernels each engine runs: the widest this CPU runs, unless a test chose one.

#include "engines/DelayEngine.h"
#include "engines/ReverbEngine.h"
#include "engines/delay/Seams.h"
#include "engines/reverb/Seams.h"

#include <gtest/gtest.h>

namespace talvex
{
namespace
{
    template <typename Engine, typename Seams, typename Table>
    void expectWidestUnlessChosen (const KernelChoice<Table>& choice, const Table& scalar)
    {
        ASSERT_EQ (choice.tables[0], &scalar);
        Engine engine;
        engine.prepare (48000.0, 512);
        EXPECT_EQ (&Seams::kernels (engine), choice.tables[choice.count - 1]);

        // A test's choice holds through a new prepare too.
        Engine chosen;
        Seams::useKernels (chosen, scalar);
        for (const double rate : { 48000.0, 44100.0 })
        {
            chosen.prepare (rate, 512);
            EXPECT_EQ (&Seams::kernels (chosen), &scalar) << rate;
        }
    }
} // namespace

TEST (KernelChoice, EachEnginePreparesOnTheWidestTableUnlessATestChoseOne)
{
#if TALVEX_SSE2
    // Every x86-64 CPU has SSE2.
    EXPECT_EQ (&reverb::runnableKernels().widest(), &reverb::sse2Kernels);
    EXPECT_EQ (&delay::runnableKernels().widest(), &delay::sse2Kernels);
#endif
    {
        SCOPED_TRACE ("reverb");
        expectWidestUnlessChosen<ReverbEngine, ReverbEngineSeams> (reverb::runnableKernels(),
                                                                   reverb::scalarKernels);
    }
    {
        SCOPED_TRACE ("delay");
        expectWidestUnlessChosen<DelayEngine, DelayEngineSeams> (delay::runnableKernels(),
                                                                 delay::scalarKernels);
    }
}
} // namespace talvex
