/*
 * Asks the partition planner for a plan and returns its head length.
 */
#include "HeadSizeChoice.h"

#include "convolution/PartitionPlan.h"

int chooseHeadSize (int responseLength, int maximumBlockSize)
{
    const auto plan = PartitionPlan::choose (responseLength, maximumBlockSize);
    // A plan without levels yields 0.
    return plan.levels.empty() ? 0 : plan.getHeadLength();
}
