// The built-in key script of --demo: a walk through the whole show, from the
// title through every line of text and the greetings page, the closing wipe,
// the viewer paged down through the sample NFO and back up, to Esc and the
// credits.
#pragma once

namespace host {

// In the --keys syntax (TIME:KEY, seconds of virtual time from the start).
extern const char kDemoKeys[];

// Virtual seconds by which the demo has ended (with a margin); a time limit
// for scripted demo runs that must not hang.
inline constexpr double kDemoLength = 110;

}  // namespace host
