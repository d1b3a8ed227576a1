#include "LibUSB_ForZELKApplication.h"

// The framework's standard start: it creates the application through this factory and runs it.
START_JUCE_APPLICATION (LibUSB_ForZELKApplication)
