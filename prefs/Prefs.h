#pragma once

// The typed preferences store: everything a user of `Prefs` needs.

#include "prefs/AnySerializable.h"
#include "prefs/Key.h"
#include "prefs/Observable.h"
#include "prefs/Observation.h"
#include "prefs/Prefs+iCloud.h"
#include "prefs/Serializable.h"
#include "prefs/Support.h"
#include "prefs/Updates.h"
