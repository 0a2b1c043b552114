// The evidence of a line: which of its groups stand for a source, from the
// texts that carry nothing of a host on lines of its kind.
#include "machineid/line_evidence.h"

#include <new>

#include "line_assembly.h"
#include "machineid/app_specific.h"

namespace machineid {

namespace {

// The texts that carry nothing of a host on one kind of line: each slot's
// text when no source fills it, and for app lines the group of an all-zero
// address (the plain line renders that as an empty slot too).
struct EmptyTexts {
    std::string slot[kSlotCount];
    std::string zeroAddress;
    bool known = false;
    bool isEmptyAdapter(const std::string& text) const {
        for (const std::string& s : slot)
            if (text == s) return true;
        return !zeroAddress.empty() && text == zeroAddress;
    }
};

// The empty texts cannot be had without memory, and a comparison without
// them would be wrong: running out of memory is then an exception, as in
// the standard library, and the plain texts are made again next time.
void needText(const std::string& text) {
    if (text.empty()) throw std::bad_alloc();
}

const EmptyTexts& plainEmpties() {
    static const EmptyTexts e = [] {
        EmptyTexts t;
        const unsigned short zeros[kSlotCount] = {};
        if (!renderGroups(zeros, t.slot)) throw std::bad_alloc();
        t.known = true;
        return t;
    }();
    return e;
}

EmptyTexts makeAppEmpties(const std::string& appId) {
    EmptyTexts e;
    for (int k = 0; k < kSlotCount; ++k) needText(e.slot[k] = appEmptyGroup(appId, k));
    const unsigned char zeros[kHardwareAddressBytes] = {};
    needText(e.zeroAddress = appAdapterGroup(appId, zeros));
    e.known = true;
    return e;
}

// The last app ID's texts, kept: a match compares many lines of one app ID.
const EmptyTexts& appEmpties(const std::string& appId) {
    thread_local std::string lastId;
    thread_local EmptyTexts last;
    if (!last.known || lastId != appId) {
        last.known = false;  // until both are had: memory may run out in between
        lastId = appId;
        last = makeAppEmpties(appId);
    }
    return last;
}

void markEvidence(LineEvidence& ev, const EmptyTexts& empties) {
    ev.known = true;
    ev.identity = ev.line.groups[kIdentitySlot] != empties.slot[kIdentitySlot];
    ev.standsForSource[kIdentitySlot] = ev.identity;
    for (int k = kFirstAdapterSlot; k < kSlotCount; ++k) {
        const std::string& text = ev.line.groups[k];
        if (empties.isEmptyAdapter(text)) continue;
        ev.standsForSource[k] = true;
        bool seen = false;
        for (int s : ev.adapterSlots) seen = seen || ev.line.groups[s] == text;
        if (!seen) ev.adapterSlots.push_back(k);
    }
}

// What the piece in slot k is, as its name begins.
const char* pieceKind(int k) { return k == kIdentitySlot ? "identity:" : "adapter:"; }

}  // namespace

std::string pieceName(const ParsedLine& line, int k) { return pieceKind(k) + line.groups[k]; }

std::string pieceName(uint32_t value, int k) {
    std::string name = pieceKind(k);
    appendGroupOfValue(value, &name);
    return name;
}

std::vector<int> LineEvidence::pieceSlots() const {
    std::vector<int> slots;
    if (identity) slots.push_back(kIdentitySlot);
    slots.insert(slots.end(), adapterSlots.begin(), adapterSlots.end());
    return slots;
}

std::vector<std::string> LineEvidence::pieceNames() const {
    std::vector<std::string> names;
    for (int k : pieceSlots()) names.push_back(pieceName(line, k));
    return names;
}

LineEvidence lineEvidence(const std::string& text, const std::string& appId) {
    LineEvidence ev;
    ev.line = parseLine(text);
    if (!ev.line.ok) {
        ev.error = ev.line.error;
        return ev;
    }
    if (!appId.empty()) {
        const std::string problem = appIdProblem(appId);
        if (!problem.empty()) {
            ev.error = problem;
            return ev;
        }
    }
    ev.ok = true;
    const EmptyTexts& plain = plainEmpties();
    const std::string& volume = ev.line.groups[kVolumeSlot];
    if (volume == plain.slot[kVolumeSlot]) {
        ev.kind = LineKind::Plain;
        markEvidence(ev, plain);
    } else if (!appId.empty()) {
        const EmptyTexts& app = appEmpties(appId);
        if (volume == app.slot[kVolumeSlot]) {
            ev.kind = LineKind::AppSpecific;
            markEvidence(ev, app);
        }
    }
    return ev;
}

}  // namespace machineid
