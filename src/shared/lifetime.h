// SCRIVANE_LIFETIMEBOUND marks a parameter that the result views into, so that
// clang refuses a call whose argument is a temporary dying before the view
// (-Wdangling, an error in the clang builds). g++ ignores it.
#pragma once

#if defined(__clang__)
#define SCRIVANE_LIFETIMEBOUND [[clang::lifetimebound]]
#else
#define SCRIVANE_LIFETIMEBOUND
#endif
