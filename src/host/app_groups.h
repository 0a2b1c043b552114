// The groups of an app-specific line, from the sources as the reader feeds
// them: the identity text in pieces, then the walk's records that fill the
// adapter slots.
#ifndef MACHINEID_APP_GROUPS_H
#define MACHINEID_APP_GROUPS_H

#include <stddef.h>

#include <string>

#include "host_sources.h"
#include "machineid/app_specific.h"
#include "machineid/sha3.h"

namespace machineid {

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

}  // namespace machineid

#endif
