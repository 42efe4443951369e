/*
 * Holds only the defaulted destructor; the class adds nothing else.
 */
#include "MasterTrimSlider.h"

MasterTrimSlider::~MasterTrimSlider() = default;
