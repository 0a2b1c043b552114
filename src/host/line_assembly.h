// The line assembled from one reading of the host's sources, in one place
// for every caller (the classic API, app lines, the C interface and the
// inspector): the slots filled from the identity report and the walk, each
// rendered as its group, and the groups joined.
#ifndef MACHINEID_LINE_ASSEMBLY_H
#define MACHINEID_LINE_ASSEMBLY_H

#include <string>

#include "app_groups.h"
#include "host_sources.h"

namespace machineid {

// The adapter slots' values: the hardware-address sums of the records that
// fill them, 0 where none does; as many values as the assignment has slots.
void fillAdapterSlots(const SlotAssignment& slots, const InterfaceWalk& walk, unsigned short* out);

// The ten slots of what the sources gave.
void fillSlots(const IdentityReport& identity, const InterfaceWalk& walk, const SlotAssignment& slots,
               unsigned short out[kSlotCount]);

// Renders each slot (its index when it is 0) as its group; false when
// memory ran out.
bool renderGroups(const unsigned short slots[kSlotCount], std::string groups[kSlotCount]);

// The rendered and joined line of ten slots, its groups into groups; "" with
// the step "rendering the line" and ENOMEM in *failure when memory ran out.
std::string renderLine(const unsigned short slots[kSlotCount], std::string groups[kSlotCount], SourceFailure* failure);

struct AssembledLine {
    SlotAssignment assignment;
    unsigned short slots[kSlotCount] = {};  // the plain line's
    std::string groups[kSlotCount];         // all "" when there is no line
    std::string line;                       // "" when there is no line: failure says why
    SourceFailure failure;
};

// The line of what the sources gave; reads nothing of the host. A failed
// source gives no line. With app, which was fed this reading's identity
// text, the groups and the line are the app-specific ones.
AssembledLine assembleLine(const IdentityReport& identity, const InterfaceWalk& walk, AppSpecificId* app = nullptr);

// This host's line, read afresh: the plain one, or with an appId that is
// not empty its app-specific one; "" with the failure in *failure when a
// source failed or memory ran out, or with EINVAL and what is wrong as its
// step for an app ID that appIdProblem refuses.
// With root, the identity files are read below that folder (a host's root
// mounted in), the interfaces still those of this network namespace.
std::string readHostLine(const std::string& appId, SourceFailure* failure, const char* root = nullptr);

}  // namespace machineid

#endif
