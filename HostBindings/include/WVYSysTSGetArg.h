// The application's named start-up arguments.
#ifndef WVYSysTSGetArg_h
#define WVYSysTSGetArg_h

#include "VOKSysTSUnicodeString.h"

/** Reads start-up argument `name` into `value`: negative when the application was started
 * without it, else not negative. `first` and `second` are the host's own and are not set. */
HB_API long WVYSysTSGetArg(const char* name, int& first, int& second, VOKSysTSUnicodeString& value);

#endif
