#pragma once

#include "ParameterSlider.h"

/** The master trim knob. A class of its own only so that the look and feel can give it its own layout. */
class MasterTrimSlider : public ParameterSlider
{
public:
    using ParameterSlider::ParameterSlider;
    ~MasterTrimSlider() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterTrimSlider)
};
