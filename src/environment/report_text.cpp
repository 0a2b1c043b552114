// The text view of the report, for a terminal.
#include <stdio.h>

#include "report_views.h"
#include "words.h"

namespace machineid {

namespace {

std::string recordText(const InterfaceRecord& rec) {
    return printable(rec.name) + " " + rec.ipv4 + (rec.requestsSucceeded() ? " " + hardwareText(rec.hardware) : "");
}

// Where group k comes from, in words.
std::string describeSource(const MachineReport& r, int k) {
    const GroupSource& s = r.sources[k];
    switch (s.kind) {
        case GroupSource::IdentityFile: {
            const IdentityReport& id = r.identity;
            if (id.used < 0) return "no identity file (neither yields a byte)";
            const IdentityFile& f = id.files[id.used];
            return r.identityPath(id.used) + " (size " + std::to_string(f.size) + ", " + countOf(f.bytesRead, "byte", "bytes") +
                   " read, " + std::to_string(f.bytesCounted) + " counted; " +
                   (id.used == 1 ? r.identityPath(0) + " yields no byte, so the second counts)"
                                 : r.identityPath(1) + " does not count while the first yields a byte)");
        }
        case GroupSource::Volume:
            return "the volume value, always 0 on this platform";
        case GroupSource::Record:
            return recordText(r.walk.records[static_cast<size_t>(s.record)]);
        case GroupSource::Empty:
            break;
    }
    return "empty";
}

// One identity file's reading, in words.
std::string identityFileText(const MachineReport& r, int n) {
    const IdentityReport& id = r.identity;
    const IdentityFile& f = id.files[n];
    std::string out = "  " + r.identityPath(n) + ": ";
    if (!f.path) return out + "not read\n";
    if (!f.opened) return out + "not opened (" + errorText(f.error) + ")\n";
    out += countOf(f.bytesRead, "byte", "bytes") + " read";
    if (f.truncated) out += ", stopped at the bound of " + std::to_string(IdentityFile::kBoundBytes) + " bytes";
    if (f.error) out += ", then " + errorText(f.error);
    return out + (id.used == n ? " (counts)\n" : " (does not count)\n");
}

std::string factText(Fact f, const char* yes, const char* no, const char* unknown = "unknown") {
    return f == Fact::Yes ? yes : f == Fact::No ? no : unknown;
}

// What the kernel knows of each device and address, unknowns said so.
std::string kernelFactsText(const MachineReport& r) {
    std::string out = "\nkernel facts:";
    if (r.facts.devices.empty()) return out + " no device\n";
    out += "\n";
    for (const auto& [name, d] : r.facts.devices) {
        out += "  " + printable(name) + ": ";
        if (d.isVirtual != Fact::Unknown)
            out += std::string(d.isVirtual == Fact::Yes ? "virtual" : "not virtual") + (d.virtualByName ? " by its name" : "") + ", ";
        if (!d.unknownWhy.empty()) {
            out += "the rest unknown (" + d.unknownWhy + ")\n";
            continue;
        }
        out += std::string("address ") + assignTypeName(d.addressAssignType) + ", ";
        out += "permanent address " + (d.permanentKnown ? hardwareText(d.permanent) : std::string("not reported")) + ", ";
        out += factText(d.wireless, "wireless", "not wireless", "wireless or not unknown") + "\n";
    }
    for (const InterfaceRecord& rec : r.walk.records) {
        const auto a = r.facts.addresses.find(addressKey(rec.name, rec.ipv4));
        out += "  " + rec.ipv4 + " on " + printable(rec.name) + ": ";
        if (a == r.facts.addresses.end() || !a->second.known) {
            out += "unknown (" + (r.facts.addressesUnknownWhy.empty() ? std::string("not listed by netlink") : r.facts.addressesUnknownWhy) + ")\n";
        } else {
            out += factText(a->second.permanent, "permanent", "not permanent");
            out += a->second.validSeconds >= 0 ? ", valid for " + std::to_string(a->second.validSeconds) + " s\n" : ", valid forever\n";
        }
    }
    return out;
}

// Where it runs, each fact with how it was known.
std::string environmentText(const Environment& e) {
    std::string out = "\nwhere it runs:\n";
    if (!e.root.empty()) out += "  identity files read below " + printable(e.root) + "\n";
    auto fact = [&out](const char* what, const EnvironmentFact& f, const char* yes, const char* no) {
        std::string said = f.kind;
        if (!f.detail.empty() && f.detail != f.kind) said += (said.empty() ? "" : ": ") + printable(f.detail);
        out += std::string("  ") + what + ": " + factText(f.value, yes, no) + (said.empty() ? "" : " (" + said + ")") + ", " + f.how + "\n";
    };
    fact("container", e.container, "yes", "no");
    fact("host's network namespace", e.hostNetwork, "yes", "no");
    fact("virtual machine", e.virtualMachine, "yes", "no");
    fact("WSL", e.wsl, "yes", "no");
    fact("first boot", e.firstBoot, "yes", "no");
    return out;
}

}  // namespace

std::string formatReportText(const MachineReport& r) {
    std::string out = r.failure ? "line: none, " + r.failure.step + " failed (" + errorText(r.failure.error) +
                                      "); this host's line cannot be told now\n"
                                : "line: " + r.line + "\nevidence: " + evidenceWords(r.evidence) + "\n";
    out += "\ngroup  text  value  source\n";
    for (int k = 0; k < kSlotCount; ++k) {
        char head[32];
        snprintf(head, sizeof head, "%-5d  %-4s  %s   ", k, r.failure ? "-" : r.groups[k].c_str(), hex16(r.slots[k]).c_str());
        std::string source = describeSource(r, k);
        if (r.rendersAsIndex(k) && r.sources[k].kind != GroupSource::Empty) source += " (renders as its index)";
        out += head + source + "\n";
    }
    out += "\nidentity files:\n" + identityFileText(r, 0) + identityFileText(r, 1);

    out += "\ninterface list: " + countOf(r.walk.records.size(), "record", "records");
    if (r.listTruncated()) {
        out += r.listedRecords >= 0 ? " of the kernel's " + std::to_string(r.listedRecords) : " or more";
        out += " (the " + std::to_string(kInterfaceListBytes) + "-byte buffer is full)";
    }
    out += "\n";

    std::vector<std::string> unslotted;
    for (int i : r.assignment.pastLastSlot)
        unslotted.push_back(recordText(r.walk.records[static_cast<size_t>(i)]) + ": past the eighth adapter slot");
    for (const InterfaceRecord& rec : r.walk.records) {
        if (!rec.requestsSucceeded()) unslotted.push_back(recordText(rec) + ": " + rec.failedRequest + " failed: " + errorText(rec.error));
    }
    out += kernelFactsText(r);
    out += environmentText(r.environment);
    out += "\nrecords without a group:";
    if (unslotted.empty()) out += " none";
    out += "\n";
    for (const std::string& u : unslotted) out += "  " + u + "\n";
    out += "\nwarnings:";
    if (r.warnings.empty()) out += " none";
    out += "\n";
    for (const ReportWarning& w : r.warnings) {
        out += "  ";
        // A message that names its groups is not told them twice.
        if (w.group >= 0 && w.message.find("group") == std::string::npos) out += "group " + std::to_string(w.group) + ": ";
        out += printable(w.message) + " [" + w.code + "]\n";
    }
    return out;
}

}  // namespace machineid
