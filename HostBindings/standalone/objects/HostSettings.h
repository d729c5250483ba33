// The standalone host's settings: its LUU_* environment variables, each a number within a range
// of its own, read by one rule. A value is taken when it is a decimal number in that range (digits
// only, with a fraction where the setting allows one); anything else leaves the setting's default:
// unset, empty, 0 (no range holds it), a sign, a word, a number out of the range. The owner of a
// setting reads it once per process, at its first use.
#ifndef HostSettings_h
#define HostSettings_h

namespace standalone_host {

/** A setting that counts whole things (bytes, entries, seconds, MiB): its value when "NAME" holds a
 * whole number from `least` to `most`, else `fallback`. */
unsigned long long WholeSetting(const char* name, unsigned long long fallback, unsigned long long least,
                                unsigned long long most);

/** A setting that may take a fraction (seconds): its value when "NAME" holds a number from `least`
 * to `most` (digits, optionally a point and more digits), else `fallback`. */
double DecimalSetting(const char* name, double fallback, double least, double most);

}  // namespace standalone_host

#endif
