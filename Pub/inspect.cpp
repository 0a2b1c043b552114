/*
 * Explains how each of the ten groups of a machine ID line comes about, and compares two such
 * lines group by group. The identity report and the interface walk go into buildReport, which
 * fills the slots, notes the source of each, renders the line and then derives the warnings from
 * what it has filled. The result is a plain MachineReport that the text and JSON formatters only
 * read, so both views tell the same facts. Comparing works on the text of the lines alone, after a
 * strict parse. runInspector chooses among these by its arguments and turns the outcome into an
 * exit status.
 */
#include "inspect.h"

#include <net/if.h>
#include <string.h>

#include <algorithm>

#include "machineid_version.h"

namespace {

// Indexed by group number minus 2, so the eight words stand for groups 2 to 9; groupMeaning checks
// that range before it indexes.
const char* const kOrdinals[] = {"first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth"};

// Name prefixes of virtual devices: bridges, veth pairs, tunnels, container
// and VM networks.
const char* const kVirtualPrefixes[] = {"br", "virbr", "docker", "veth", "tun", "tap", "vnet", "lxcbr", "lxdbr",
                                        "cni", "flannel", "cali", "cilium", "weave", "vxlan", "podman", "vmnet",
                                        "vboxnet", "wg", "tailscale", "zt", "kube"};

// The mask keeps the low 16 bits, so there are exactly four digits and the buffer cannot be
// outgrown: 0x1002B gives "002b".
std::string hex16(unsigned v) {
    char buf[8];
    snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
    return buf;
}

// Reads exactly six bytes from a. The text is 17 characters, six pairs and five colons, and the
// buffer has one more for the terminator.
std::string hardwareText(const unsigned char* a) {
    char buf[18];
    snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
    return buf;
}

bool allZero(const unsigned char* a) { return std::all_of(a, a + 6, [](unsigned char c) { return c == 0; }); }

// A plain prefix test, so it is a hint and no proof: "br0" and "br-lan" match "br", and so would
// any other name that begins with these letters. A name shorter than a prefix does not match it.
bool looksVirtual(const std::string& name) {
    return std::any_of(std::begin(kVirtualPrefixes), std::end(kVirtualPrefixes),
                       [&name](const char* prefix) { return name.compare(0, strlen(prefix), prefix) == 0; });
}

// 32 lowercase hexadecimal digits, optionally followed by one line feed.
bool usualIdentityForm(const IdentityFile& f) {
    const std::string& t = f.head;
    // When head does not hold as many bytes as were read, the form cannot be judged from it and
    // counts as unusual. The size test that follows must stay ahead of the digit scan, which takes
    // it for granted that 32 characters exist.
    if (f.bytesRead != t.size()) return false;
    if (t.size() != 32 && !(t.size() == 33 && t[32] == '\n')) return false;
    return std::all_of(t.begin(), t.begin() + 32, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string errorText(int error) { return error ? strerror(error) : ""; }

// The identity file's state, in words.
std::string identityState(const IdentityFile& f) {
    if (!f.opened) return "missing or unreadable (" + errorText(f.error) + ")";
    // Nothing read has two meanings: with an error the read failed, without one the file is empty.
    // When some bytes did arrive, their count is given even if an error is set too.
    if (f.bytesRead == 0) return f.error ? "unreadable (" + errorText(f.error) + ")" : "empty";
    return std::to_string(f.bytesRead) + " bytes";
}

// A group of -1 marks a warning about no single group. Callers need not add warnings in group
// order, since buildReport sorts them at the end; the order of the calls only decides the order
// within one group.
void warn(MachineReport& r, const char* code, int group, std::string message) {
    r.warnings.push_back({code, group, std::move(message)});
}

// Several of these warnings can be given for one host, as only the case without a used file ends
// the function early.
void addIdentityWarnings(MachineReport& r) {
    const IdentityReport& id = r.identity;
    const IdentityFile& first = id.files[0];
    const IdentityFile& second = id.files[1];
    if (id.used < 0) {
        warn(r, "identity-none", 0,
             std::string("neither ") + kIdentityFilePaths[0] + " nor " + kIdentityFilePaths[1] +
                 " yields a byte; group 0 stands for its index only");
        // Without this return, the negative id.used would index id.files below.
        return;
    }
    if (id.used == 1) {
        warn(r, "identity-first-unused", 0,
             std::string(kIdentityFilePaths[0]) + " is " + identityState(first) + ", so " + kIdentityFilePaths[1] +
                 " counts; the line changes if the first file gets content");
    }
    const IdentityFile& used = id.files[id.used];
    // A value of 0 does not stop the checks that follow: a used file that holds nothing but a line
    // feed has an unusual form as well, and gets both warnings.
    if (id.value == 0) {
        warn(r, "identity-contributes-nothing", 0,
             std::string(used.path) + " counts but contributes nothing (only line breaks, a byte of 0 first, or a sum of 0)" +
                 "; group 0 stands for its index only");
    }
    if (!usualIdentityForm(used)) {
        warn(r, "identity-unusual-form", 0, std::string(used.path) + " is not 32 lowercase hexadecimal digits and a line feed");
    }
    // A file that gave no bytes is not compared, as it has no content to disagree with. The byte
    // counts are compared besides the heads, so two files with the same head but different lengths
    // still differ.
    if (first.bytesRead > 0 && second.bytesRead > 0 && (first.head != second.head || first.bytesRead != second.bytesRead)) {
        warn(r, "identity-files-disagree", 0,
             std::string(kIdentityFilePaths[0]) + " and " + kIdentityFilePaths[1] + " differ; only the first counts");
    }
}

// Reads r.sources and r.pastLastSlot, so buildReport must have assigned the records to slots
// before it calls this.
void addInterfaceWarnings(MachineReport& r) {
    const InterfaceWalk& w = r.walk;
    if (w.socketError) {
        warn(r, "interfaces-unavailable", -1, "no socket for the interface list: " + errorText(w.socketError));
    } else if (w.listError) {
        warn(r, "interfaces-unavailable", -1, "the kernel refused the interface list: " + errorText(w.listError));
    }
    // A record whose request failed holds no slot, so its warning carries group -1 and names the
    // interface and address instead.
    for (const InterfaceRecord& rec : w.records) {
        if (!rec.qualifies()) {
            warn(r, "request-failed", -1,
                 rec.name + " " + rec.ipv4 + " takes no group: " + rec.failedRequest + " failed (" + errorText(rec.error) +
                     "); the line changes when the request succeeds again");
        }
    }
    // Groups 2 to 9 are the adapter slots. Slots without a record are skipped, as their record
    // index points at nothing.
    for (int k = 2; k < 10; ++k) {
        if (r.sources[k].kind != GroupSource::Record) continue;
        const InterfaceRecord& rec = w.records[static_cast<size_t>(r.sources[k].record)];
        if (allZero(rec.hardware)) {
            warn(r, "zero-hardware-address", k,
                 rec.name + " has an all-zero hardware address; group " + std::to_string(k) + " depends only on its slot");
        } else if (rec.hardware[0] & 0x02) {
            // Bit 0x02 of the first byte is the locally administered bit of a MAC address:
            // 02:42:ac:11:00:02 has it set, 00:1b:21:00:00:01 has not.
            warn(r, "locally-administered-address", k,
                 rec.name + " has a locally administered hardware address " + hardwareText(rec.hardware) + ", often random or virtual");
        }
        // Judged by the name alone and apart from the address checks, so a docker0 with the
        // address 02:42:ac:11:00:02 gets both warnings.
        if (looksVirtual(rec.name)) {
            warn(r, "virtual-interface", k,
                 rec.name + " looks like a virtual device (bridge, veth, tun/tap, container or VM network), which may come and go");
        }
    }
    // One interface in several groups: one record per IPv4 address.
    std::vector<std::string> seen;
    // Each name is handled at its first slot, and seen keeps its later slots from repeating the
    // warning. With eth0 in slots 2 and 4 and eth1 in slot 3, k = 2 collects "2 and 4" and warns
    // under group 2, k = 3 counts one slot and stays silent, and k = 4 is skipped.
    for (int k = 2; k < 10; ++k) {
        if (r.sources[k].kind != GroupSource::Record) continue;
        const std::string& name = w.records[static_cast<size_t>(r.sources[k].record)].name;
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        std::string groups;
        int count = 0;
        for (int j = k; j < 10; ++j) {
            if (r.sources[j].kind == GroupSource::Record && w.records[static_cast<size_t>(r.sources[j].record)].name == name) {
                groups += (count++ ? " and " : "") + std::to_string(j);
            }
        }
        if (count > 1) {
            warn(r, "interface-several-slots", k,
                 name + " holds groups " + groups + ", one per IPv4 address; adding or removing an address moves the groups after it");
        }
    }
    // A record is put into pastLastSlot only once all eight adapter slots are taken, so 8 plus its
    // size is the number of qualifying records: two left over make 10.
    if (!r.pastLastSlot.empty()) {
        warn(r, "more-than-eight-records", -1,
             std::to_string(8 + r.pastLastSlot.size()) +
                 " records qualify but only eight have a group; a record added ahead of others pushes the last one out");
    }
}

}  // namespace

// The order of the steps matters: slots and sources first, then the line and its groups, then the
// warnings, which read them, and the sort last.
MachineReport buildReport(const IdentityReport& identity, const InterfaceWalk& walk) {
    MachineReport r;
    r.identity = identity;
    r.walk = walk;
    r.slots[0] = identity.value;
    r.slots[1] = getVolumeHash();
    // Writes the eight adapter values into slots 2 to 9. The loop below names their sources on its
    // own, so r.sources[k] describes r.slots[k] only as long as both take the qualifying records
    // in walk order and stop after eight.
    fillMacSlots(walk, &r.slots[2], 8);
    r.sources[0].kind = GroupSource::IdentityFile;
    r.sources[1].kind = GroupSource::Volume;
    // Only qualifying records use up a slot, but the stored index is the place in walk.records. If
    // records 0 and 2 qualify and record 1 failed, slot 2 refers to record 0 and slot 3 to record
    // 2.
    int slot = 2;
    for (size_t i = 0; i < walk.records.size(); ++i) {
        if (!walk.records[i].qualifies()) continue;
        if (slot < 10) {
            r.sources[slot].kind = GroupSource::Record;
            r.sources[slot].record = static_cast<int>(i);
            ++slot;
        } else {
            r.pastLastSlot.push_back(static_cast<int>(i));
        }
    }
    MachineId id;
    r.line = id.getSystemUniqueId(r.slots);
    // Four characters and a joining "-" make a step of five: group 3 starts at character 15 and
    // group 9 at 45, which ends the 49-character line.
    for (int k = 0; k < 10; ++k) r.groups[k] = r.line.substr(static_cast<size_t>(5 * k), 4);

    addIdentityWarnings(r);
    addInterfaceWarnings(r);
    // A slot of 0 renders as its index, so a real value of 3 in slot 3 looks the same as an empty
    // slot 3. Slot 0 is left out because a value of 0 there already has a warning from
    // addIdentityWarnings.
    for (int k = 1; k < 10; ++k) {
        if (r.slots[k] == k) {
            warn(r, "slot-equals-index", k,
                 "the value of group " + std::to_string(k) + " equals its index and renders like an empty slot");
        }
    }
    // By group, those about no single group last.
    std::stable_sort(r.warnings.begin(), r.warnings.end(), [](const ReportWarning& a, const ReportWarning& b) {
        // As unsigned, -1 becomes the largest value and so sorts after groups 0 to 9. The sort is
        // stable, so warnings of one group keep the order in which they were added.
        return static_cast<unsigned>(a.group) < static_cast<unsigned>(b.group);
    });
    return r;
}

MachineReport inspectMachine() { return buildReport(inspectIdentity(true), walkInterfaces()); }

namespace {

// Where group k comes from, in words.
std::string describeSource(const MachineReport& r, int k) {
    const GroupSource& s = r.sources[k];
    switch (s.kind) {
        case GroupSource::IdentityFile: {
            const IdentityReport& id = r.identity;
            // Must come before files[id.used], since used is negative when neither file counts.
            if (id.used < 0) return "no identity file (neither yields a byte)";
            const IdentityFile& f = id.files[id.used];
            return std::string(f.path) + " (size " + std::to_string(f.size) + ", " + std::to_string(f.bytesRead) + " bytes read, " +
                   std::to_string(f.bytesCounted) + " counted; " + kIdentityFilePaths[1] +
                   (id.secondConsulted ? " consulted)" : " not consulted)");
        }
        case GroupSource::Volume:
            return "the volume value (always 0 on this platform)";
        case GroupSource::Record: {
            const InterfaceRecord& rec = r.walk.records[static_cast<size_t>(s.record)];
            return rec.name + " " + rec.ipv4 + " " + hardwareText(rec.hardware);
        }
        // Leaves the switch for the shared return below. With no default case, a compiler can
        // point out a new source kind that is not handled here.
        case GroupSource::Empty:
            break;
    }
    return "empty";
}

// Text for output: bytes outside printable ASCII are shown as \xNN.
std::string printable(const std::string& s) {
    // Works byte by byte, so a character of several bytes becomes several escapes: a UTF-8 e with
    // an acute accent is shown as \xc3\xa9. A line feed in a name becomes \x0a and cannot break
    // the layout of the report.
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[5];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace

std::string formatReportText(const MachineReport& r) {
    std::string out = "line: " + r.line + "\n\ngroup  text  value  source\n";
    for (int k = 0; k < 10; ++k) {
        char head[32];
        // The padded index, the two texts of four characters and the gaps come to 20 characters,
        // well within head.
        snprintf(head, sizeof head, "%-5d  %s  %s   ", k, r.groups[k].c_str(), hex16(r.slots[k]).c_str());
        std::string source = printable(describeSource(r, k));
        // Only a slot that has a source gets this note. The volume group, with its value of 0, is
        // marked this way, while an empty slot just says "empty".
        if (r.slots[k] == 0 && r.sources[k].kind != GroupSource::Empty) source += " (renders as its index)";
        out += head + source + "\n";
    }
    // Gathered from two places: records that qualified but came too late for a slot, then records
    // with a failed request. The latter are shown without a hardware address, just as recordJson
    // gives null for theirs.
    std::vector<std::string> unslotted;
    for (int i : r.pastLastSlot) {
        const InterfaceRecord& rec = r.walk.records[static_cast<size_t>(i)];
        unslotted.push_back(printable(rec.name + " " + rec.ipv4 + " " + hardwareText(rec.hardware)) + ": past the eighth adapter slot");
    }
    for (const InterfaceRecord& rec : r.walk.records) {
        if (!rec.qualifies())
            unslotted.push_back(printable(rec.name + " " + rec.ipv4) + ": " + rec.failedRequest + " failed: " + errorText(rec.error));
    }
    out += "\nrecords without a group:";
    if (unslotted.empty()) out += " none";
    out += "\n";
    for (const std::string& u : unslotted) out += "  " + u + "\n";
    out += "\nwarnings:";
    if (r.warnings.empty()) out += " none";
    out += "\n";
    for (const ReportWarning& w : r.warnings) {
        out += "  ";
        // Warnings about no single group carry -1 and are printed without a group number.
        if (w.group >= 0) out += "group " + std::to_string(w.group) + ": ";
        out += printable(w.message) + " [" + w.code + "]\n";
    }
    return out;
}

namespace {

// A JSON string; bytes outside ASCII are taken as Latin-1 code points, so
// any interface name or file content gives valid JSON.
std::string json(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// An error of 0 becomes the JSON value null without quotes, so a consumer can tell "no error" from
// a message.
std::string jsonError(int error) { return error ? json(strerror(error)) : "null"; }

std::string jsonBool(bool b) { return b ? "true" : "false"; }

std::string identityFileJson(const IdentityFile& f) {
    // Tested before anything else because json(f.path) would build a std::string from a null
    // pointer, which is undefined.
    if (!f.path) return "null";
    return "{\"path\": " + json(f.path) + ", \"opened\": " + jsonBool(f.opened) + ", \"error\": " + jsonError(f.error) +
           ", \"size\": " + std::to_string(f.size) + ", \"bytes_read\": " + std::to_string(f.bytesRead) +
           ", \"bytes_counted\": " + std::to_string(f.bytesCounted) + ", \"value\": " + json(hex16(f.value)) + "}";
}

// Values that were not obtained are null rather than zeros: the hardware address unless the record
// qualifies, and the flags only when the request for the flags is the one that failed. A negative
// group, for a record without a slot, is null too.
std::string recordJson(const InterfaceRecord& rec, int group) {
    return "{\"interface\": " + json(rec.name) + ", \"ipv4\": " + json(rec.ipv4) + ", \"hardware_address\": " +
           (rec.qualifies() ? json(hardwareText(rec.hardware)) : "null") +
           ", \"flags\": " + (rec.failedRequest && strcmp(rec.failedRequest, "SIOCGIFFLAGS") == 0 ? "null" : json(hex16(rec.flags))) +
           ", \"group\": " + (group >= 0 ? std::to_string(group) : "null") +
           ", \"failed_request\": " + (rec.failedRequest ? json(rec.failedRequest) : "null") + ", \"error\": " + jsonError(rec.error) + "}";
}

}  // namespace

std::string formatReportJson(const MachineReport& r) {
    std::string out = "{\"line\": " + json(r.line) + ",\n \"groups\": [";
    for (int k = 0; k < 10; ++k) {
        const GroupSource& s = r.sources[k];
        out += k ? ",\n  " : "\n  ";
        // renders_as_index covers both ways to show the index: for group 3 it is true for the
        // values 0 and 3. The text report marks only the 0 in its table and leaves the other to
        // the slot-equals-index warning.
        out += "{\"index\": " + std::to_string(k) + ", \"group\": " + json(r.groups[k]) + ", \"value\": " + json(hex16(r.slots[k])) +
               ", \"renders_as_index\": " + jsonBool(r.slots[k] == 0 || r.slots[k] == k) + ", \"source\": ";
        // The object of the group is still open here and each case writes its closing brace
        // itself, so a new kind needs a case that does the same or the JSON is broken.
        switch (s.kind) {
            case GroupSource::IdentityFile: {
                const IdentityReport& id = r.identity;
                out += "\"identity-file\", \"path\": " + (id.used >= 0 ? json(id.files[id.used].path) : "null") +
                       ", \"second_file_consulted\": " + jsonBool(id.secondConsulted) + "}";
                break;
            }
            case GroupSource::Volume:
                out += "\"volume\"}";
                break;
            case GroupSource::Record: {
                const InterfaceRecord& rec = r.walk.records[static_cast<size_t>(s.record)];
                out += "\"interface\", \"record\": " + std::to_string(s.record) + ", \"interface\": " + json(rec.name) +
                       ", \"ipv4\": " + json(rec.ipv4) + ", \"hardware_address\": " + json(hardwareText(rec.hardware)) + "}";
                break;
            }
            case GroupSource::Empty:
                out += "\"empty\"}";
                break;
        }
    }
    out += "],\n \"identity_files\": [" + identityFileJson(r.identity.files[0]) + ",\n  " + identityFileJson(r.identity.files[1]) + "]";
    out += ",\n \"interface_list\": {\"socket_error\": " + jsonError(r.walk.socketError) + ", \"list_error\": " + jsonError(r.walk.listError) +
           ", \"records\": [";
    // The report maps slots to records, so the group of a record is found by searching the slots
    // for its index. A record fills at most one slot; without a match, group stays -1 and is
    // written as null.
    for (size_t i = 0; i < r.walk.records.size(); ++i) {
        int group = -1;
        for (int k = 2; k < 10; ++k)
            if (r.sources[k].kind == GroupSource::Record && r.sources[k].record == static_cast<int>(i)) group = k;
        out += (i ? ",\n  " : "\n  ") + recordJson(r.walk.records[i], group);
    }
    out += "]},\n \"unslotted_records\": [";
    // Shared by the two loops below through the lambda, so that the comma is right even when the
    // first loop adds nothing. The record number of an item is its index in the interface_list
    // records above.
    bool firstItem = true;
    auto item = [&](size_t i, const char* reason) {
        out += (firstItem ? "\n  " : ",\n  ");
        firstItem = false;
        out += "{\"record\": " + std::to_string(i) + ", \"reason\": " + json(reason) + "}";
    };
    for (int i : r.pastLastSlot) item(static_cast<size_t>(i), "past-eighth-slot");
    for (size_t i = 0; i < r.walk.records.size(); ++i)
        if (!r.walk.records[i].qualifies()) item(i, "request-failed");
    out += "],\n \"warnings\": [";
    for (size_t i = 0; i < r.warnings.size(); ++i) {
        const ReportWarning& w = r.warnings[i];
        out += (i ? ",\n  " : "\n  ");
        out += "{\"code\": " + json(w.code) + ", \"group\": " + (w.group >= 0 ? std::to_string(w.group) : "null") +
               ", \"message\": " + json(w.message) + "}";
    }
    return out + "]}\n";
}

// Takes any number: one outside 0 to 9 gives "no group" and never reaches the table of ordinals.
std::string groupMeaning(int k) {
    if (k == 0) return "the machine identity file";
    if (k == 1) return "the volume value";
    if (k >= 2 && k < 10) return std::string("the ") + kOrdinals[k - 2] + " adapter record";
    return "no group";
}

// Stops at the first thing wrong. On failure ok is not set, and groups before the faulty one may
// already be filled in, so callers must look at ok before they use groups.
ParsedLine parseMachineIdLine(const std::string& text) {
    ParsedLine p;
    auto fail = [&p](std::string why) {
        p.error = std::move(why);
        return p;
    };
    // Both forms fit the buffer: a printable character in quotes takes three characters, and a
    // byte such as 0x0a takes four.
    auto shown = [](unsigned char c) {
        char buf[8];
        if (c >= 0x20 && c < 0x7F)
            snprintf(buf, sizeof buf, "'%c'", c);
        else
            snprintf(buf, sizeof buf, "0x%02x", c);
        return std::string(buf);
    };
    // Checked first because the loop below reads up to index 48 without further bounds checks. A
    // line feed left on the line makes 50 characters and is refused.
    if (text.size() != 49)
        return fail("the line has " + std::to_string(text.size()) + " characters; a machine ID has 49 (ten groups of four, joined by \"-\")");
    for (int k = 0; k < 10; ++k) {
        for (int j = 0; j < 4; ++j) {
            const unsigned char c = static_cast<unsigned char>(text[static_cast<size_t>(5 * k + j)]);
            const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
            if (!base64)
                return fail("group " + std::to_string(k) + ", character " + std::to_string(j + 1) + ": " + shown(c) +
                            " is not a Base64 character");
        }
        // Here the character is counted from 1 within the whole line, so a wrong joint after group
        // 0 is character 5; the message above counts within its group. Group 9 ends the line and
        // has no joint after it.
        if (k < 9 && text[static_cast<size_t>(5 * k + 4)] != '-')
            return fail("character " + std::to_string(5 * k + 5) + ": " + shown(static_cast<unsigned char>(text[static_cast<size_t>(5 * k + 4)])) +
                        " stands where a \"-\" must join group " + std::to_string(k) + " and group " + std::to_string(k + 1));
        p.groups[k] = text.substr(static_cast<size_t>(5 * k), 4);
    }
    p.ok = true;
    return p;
}

// The result serves as the exit status: 0 for equal, 1 for different, 2 for malformed. Both lines
// are parsed before either is judged, so two malformed lines are both reported in one run.
int compareMachineIdLines(const std::string& first, const std::string& second, FILE* out, FILE* err) {
    const ParsedLine a = parseMachineIdLine(first);
    const ParsedLine b = parseMachineIdLine(second);
    if (!a.ok || !b.ok) {
        if (!a.ok) fprintf(err, "first line: %s\n", a.error.c_str());
        if (!b.ok) fprintf(err, "second line: %s\n", b.error.c_str());
        return 2;
    }
    // Comparing groups is enough, since the parser has fixed the length and every joint: lines
    // whose ten groups agree are equal character by character.
    std::vector<int> differ;
    for (int k = 0; k < 10; ++k)
        if (a.groups[k] != b.groups[k]) differ.push_back(k);
    if (differ.empty()) {
        fprintf(out, "the lines are equal\n");
        return 0;
    }
    fprintf(out, "%zu of 10 groups differ:\n", differ.size());
    for (int k : differ)
        fprintf(out, "  group %d: %s (%s, %s)\n", k, groupMeaning(k).c_str(), a.groups[k].c_str(), b.groups[k].c_str());
    return 1;
}

namespace {

const char kUsage[] =
    "usage: getmachineid-inspect [--json]\n"
    "       getmachineid-inspect --compare LINE [LINE]\n"
    "       getmachineid-inspect --help | --version\n";

}  // namespace

int runInspector(int argc, char** argv, FILE* out, FILE* err) {
    // With an argc of 0 or 1 both ends of the range are argv + 1, which gives an empty list
    // instead of a range that runs backwards.
    std::vector<std::string> args(argv + 1, argv + (argc > 1 ? argc : 1));
    // Options count only in the exact combinations tested here, so "--help --json" matches none of
    // them and ends at the usage text with status 2.
    if (args.size() == 1 && args[0] == "--help") {
        fprintf(out,
                "%s\n"
                "Explains this host's machine ID: where each group comes from and which\n"
                "sources are known to change.\n\n"
                "  --json             the same report as one JSON object\n"
                "  --compare A [B]    which groups of two lines differ, or of A and this\n"
                "                     host's line; status 0 equal, 1 different, 2 malformed\n"
                "  --help             this text\n"
                "  --version          the version\n",
                kUsage);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        fprintf(out, "getmachineid-inspect " MACHINEID_VERSION "\n");
        return 0;
    }
    if (!args.empty() && args[0] == "--compare" && (args.size() == 2 || args.size() == 3)) {
        // The host is inspected only when one line is given; with two, the comparison needs
        // nothing from this machine.
        const std::string second = args.size() == 3 ? args[2] : inspectMachine().line;
        return compareMachineIdLines(args[1], second, out, err);
    }
    if (args.empty() || (args.size() == 1 && args[0] == "--json")) {
        const MachineReport report = inspectMachine();
        const std::string text = args.empty() ? formatReportText(report) : formatReportJson(report);
        fputs(text.c_str(), out);
        // Output is buffered, so a failed write, for example to a full disk, may show only at the
        // flush. Such a failure gives status 1, which after --compare means that the lines differ.
        return fflush(out) == 0 && !ferror(out) ? 0 : 1;
    }
    fprintf(err, "%s", kUsage);
    return 2;
}
