// The Carbon HIToolbox calls the data source uses, as a façade over the headless UI engine.
#pragma once

#include "carbon/CarbonControlIDs.h"
#include "carbon/CarbonEvents.h"
#include "carbon/CarbonLayer.h"
#include "carbon/CarbonStandardAlerts.h"
#include "carbon/CarbonTypes.h"
#include "carbon/CarbonWindows.h"
#include "ui/Window.h"
