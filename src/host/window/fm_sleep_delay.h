// How long the FM chip still synthesises a rest before it sleeps, in a front
// end that plays the sound in real time (the window, the web page).
#pragma once

#include "pc/time.h"

namespace host {

// The frames of a rest are owed and made all at once by the write that ends
// it; a few seconds of them take tens of milliseconds (hundreds in a
// browser), more than the sound queued ahead of the device, so the silence
// before the song (4.6 s) is made as it is heard and the first note comes on
// time. The silence after the song sleeps.
constexpr pc::Time kFmSleepDelay = pc::Seconds(6.0);

}  // namespace host
