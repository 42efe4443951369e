#pragma once

#include "ParameterSlider.h"

/** The gain slider of a filter bank panel. A class of its own only so that the look and feel can give it its own layout. */
class FilterBankSlider : public ParameterSlider
{
public:
    using ParameterSlider::ParameterSlider;
    ~FilterBankSlider() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBankSlider)
};
