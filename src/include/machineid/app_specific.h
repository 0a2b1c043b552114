// App-specific machine ID lines: the shape of the plain line, ten groups of
// four Base64 characters joined by "-", with every group keyed with the
// application's ID, so that the lines two applications see of one host
// cannot be linked without knowing both IDs.
//
// Each group is the Base64 text of a KMAC256 with the app ID as key and 24
// bits of output:
//   group 0      the identity text that counts, up to its first byte of 0
//                (empty when neither identity file yields a byte), with the
//                customization "app-specific group 0"
//   group 1      empty data (the volume value), "app-specific group 1"
//   groups 2-9   the six hardware-address bytes of the record that fills
//                slot k of the plain line, with "app-specific adapter": the
//                same text in every slot, so that a record that moves keeps
//                its text, as in the plain line; a slot that no record
//                fills: empty data with "app-specific group k"
// This derivation is kept from version to version, like the plain line.
#ifndef MACHINEID_APP_SPECIFIC_H
#define MACHINEID_APP_SPECIFIC_H

#include <stddef.h>

#include <string>

#include "line_shape.h"
#include "source_failure.h"

namespace machineid {

// The key an app ID stands for: an ID of 32 hexadecimal digits, or of 32
// such digits written as a UUID with dashes (8-4-4-4-12), in either case,
// is taken as its 16 bytes, so that "5F0C...", "5f0c..." and "5f0c...-..."
// are one ID; any other text is taken as its bytes. Every function here
// takes app IDs this way.
std::string appIdKey(const std::string& appId);

// What is wrong with an app ID, or "" when it can be used: an empty one, and
// text that looks like a 128-bit ID but is not exactly one of the two forms
// above (hexadecimal digits, dashes and braces only, also with white space
// around them: 31 or 33 digits, a braced {UUID}, a dash missing, a trailing
// carriage return), which would otherwise key an unrelated line. Every
// function here refuses such an ID: its line is "", its comparison an error.
std::string appIdProblem(const std::string& appId);

// A fresh random app ID, 32 lowercase hexadecimal digits from the kernel's
// random source; "" when it gives none.
std::string newAppId();

// The group of a record's six hardware-address bytes for an app ID, in
// whichever slot it stands; "" when memory ran out.
std::string appAdapterGroup(const std::string& appId, const unsigned char address[kHardwareAddressBytes]);

// The group of slot k for an app ID when no source fills it (and of the
// volume, group 1, always); "" when memory ran out.
std::string appEmptyGroup(const std::string& appId, int k);

// The app-specific line of this host, read afresh; "" for an empty app ID,
// and "" when a source failed or memory ran out, with the failure stored
// through failure when it is given.
std::string getAppSpecificMachineId(const std::string& appId, SourceFailure* failure = nullptr);

}  // namespace machineid

#endif
