#pragma once
// Holding back the console's interruptions (Ctrl+C, Ctrl+Break, a closed
// console) while the program stands outside its place during an update, so
// that they end it only once it is back. Used only by self_update_win.cpp.
//
// The rule, in one place:
// - What it holds: one handler, added on the first hold and never removed,
//   that waits on one event while a hold lasts and returns FALSE at once
//   when none does, so the system's own handler ends the process as it
//   would have ("HandlerRoutine callback function": handlers run last added
//   first, on a thread the system makes for the event; the default one calls
//   ExitProcess).
// - When it lets go: release signals the event; nothing else ends the wait.
//   The wait is as long as the install that runs meanwhile, and npm, on the
//   same console, gets the same interruption and ends.
// - Why it never blocks the thread that lets go: the system runs the
//   handlers under the lock that SetConsoleCtrlHandler takes, so removing the
//   handler while it waits would wait for the wait. Release only signals an
//   event, which takes no lock, and the handler stays.
//
// When an interruption came during the hold, release then gives the
// handler's thread a few seconds to end the process while this thread holds
// nothing (no heap or stream lock that ExitProcess's clean-up would need),
// so the run ends as the interruption asked, the same way every time.

namespace platform::win {

void holdConsoleInterruptions();
void releaseConsoleInterruptions();

}  // namespace platform::win
