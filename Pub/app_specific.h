// App-specific machine ID lines: the shape of the plain line, ten groups of
// four Base64 characters joined by "-", with every group keyed with the
// application's ID, so that the lines two applications see of one host
// cannot be linked without knowing both IDs.
//
// Group k is the Base64 text of KMAC256(key = app ID, data = source k,
// 24 bits of output, customization = "app-specific group k"):
//   source 0     the identity text that counts, up to its first byte of 0
//                (empty when neither identity file yields a byte)
//   source 1     empty (the volume value)
//   sources 2-9  the six hardware-address bytes of the record that fills
//                slot k of the plain line (empty when none does)
// This derivation is kept from version to version, like the plain line.
#ifndef PUB_APP_SPECIFIC_H
#define PUB_APP_SPECIFIC_H

#include <stddef.h>

#include <string>

#include "host_sources.h"
#include "line_shape.h"
#include "sha3.h"

namespace machineid {

// The group of source k for an app ID; "" when memory ran out.
std::string appSpecificGroup(const std::string& appId, int k, const void* data, size_t len);

// The groups of one app ID, from sources fed to it.
class AppSpecificId {
public:
    // appId must not be empty.
    explicit AppSpecificId(std::string appId);

    // Feeds the identity text in pieces, as the identity reader gives it.
    void feedIdentity(const char* data, size_t len);

    // The ten groups, with groups 2 to 9 from the walk's records that fill
    // the adapter slots; ends the identity text. A group is "" when memory
    // ran out.
    void groups(const SlotAssignment& slots, const InterfaceWalk& walk, std::string out[kSlotCount]);

private:
    std::string m_appId;
    kmac_ctx_t m_identity;
};

// The app-specific line of this host, read afresh; "" for an empty app ID,
// and "" when a source failed or memory ran out, with the failure stored
// through failure when it is given.
std::string getAppSpecificMachineId(const std::string& appId, SourceFailure* failure = nullptr);

}  // namespace machineid

#endif
