/*
 * Holds only the defaulted destructor; the class adds nothing else.
 */
#include "FilterBankSlider.h"

FilterBankSlider::~FilterBankSlider() = default;
