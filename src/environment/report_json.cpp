// The JSON view of the report, for programs.
#include <string.h>

#include <algorithm>

#include "report_views.h"
#include "words.h"
#include "json_writer.h"

namespace machineid {

namespace {

Json errorJson(int error) { return error ? Json::string(errorText(error)) : Json::null(); }

Json identityFileJson(const MachineReport& r, int n) {
    const IdentityFile& f = r.identity.files[n];
    if (!f.path) return Json::null();
    Json j = Json::object();
    j.add("path", Json::string(r.identityPath(n)))
        .add("opened", Json::boolean(f.opened))
        .add("error", errorJson(f.error))
        .add("size", Json::number(static_cast<long long>(f.size)))
        .add("bytes_read", Json::number(static_cast<long long>(f.bytesRead)))
        .add("bytes_counted", Json::number(static_cast<long long>(f.bytesCounted)))
        .add("stopped_at_bound", Json::boolean(f.truncated))
        .add("value", Json::string(hex16(f.value)));
    return j;
}

Json factJson(Fact f) { return f == Fact::Unknown ? Json::null() : Json::boolean(f == Fact::Yes); }

// What the kernel knows of a record's device and address; null where a fact
// is unknown.
Json kernelJson(const MachineReport& r, const InterfaceRecord& rec) {
    const auto d = r.facts.devices.find(deviceName(rec.name));
    const DeviceFacts device = d != r.facts.devices.end() ? d->second : DeviceFacts();
    const auto a = r.facts.addresses.find(addressKey(rec.name, rec.ipv4));
    const AddressFacts address = a != r.facts.addresses.end() ? a->second : AddressFacts();
    Json j = Json::object();
    j.add("virtual", factJson(device.isVirtual))
        .add("virtual_by", device.isVirtual == Fact::Unknown ? Json::null() : Json::string(device.virtualByName ? "name" : "sysfs"))
        .add("address_assign_type", device.addressAssignType >= 0 ? Json::string(assignTypeName(device.addressAssignType)) : Json::null())
        .add("permanent_address", device.permanentKnown ? Json::string(hardwareText(device.permanent)) : Json::null())
        // Whether the driver reports one: null, with permanent_address, when
        // that is unknown.
        .add("permanent_address_reported", device.permanentKnown          ? Json::boolean(true)
                                           : device.unknownWhy.empty()    ? Json::boolean(false)
                                                                          : Json::null())
        .add("wireless", factJson(device.wireless))
        .add("device_unknown", device.unknownWhy.empty() ? Json::null() : Json::string(device.unknownWhy))
        .add("address_permanent", factJson(address.permanent))
        .add("valid_lifetime", address.validSeconds >= 0 ? Json::number(address.validSeconds) : Json::null())
        // valid_lifetime is null both for an address valid forever and where
        // netlink told nothing: this says which.
        .add("valid_forever", address.known ? Json::boolean(address.validSeconds < 0) : Json::null())
        .add("address_unknown", address.known ? Json::null()
                                              : Json::string(r.facts.addressesUnknownWhy.empty() ? "not listed by netlink" : r.facts.addressesUnknownWhy));
    return j;
}

Json environmentJson(const Environment& e) {
    auto fact = [](const EnvironmentFact& f) {
        Json j = Json::object();
        j.add("value", factJson(f.value))
            .add("kind", f.kind.empty() ? Json::null() : Json::string(f.kind))
            .add("how", Json::string(f.how))
            .add("detail", f.detail.empty() ? Json::null() : Json::string(f.detail));
        return j;
    };
    Json j = Json::object();
    j.add("root", e.root.empty() ? Json::null() : Json::string(e.root))
        .add("container", fact(e.container))
        .add("host_network", fact(e.hostNetwork))
        .add("virtual_machine", fact(e.virtualMachine))
        .add("wsl", fact(e.wsl))
        .add("first_boot", fact(e.firstBoot));
    return j;
}

Json recordJson(const MachineReport& r, const InterfaceRecord& rec, int group) {
    const bool flagsRefused = rec.failedRequest && strcmp(rec.failedRequest, "SIOCGIFFLAGS") == 0;
    Json j = Json::object();
    j.add("interface", Json::string(rec.name))
        .add("device", Json::string(deviceName(rec.name)))
        .add("ipv4", Json::string(rec.ipv4))
        .add("hardware_address", rec.requestsSucceeded() ? Json::string(hardwareText(rec.hardware)) : Json::null())
        .add("flags", flagsRefused ? Json::null() : Json::string(hex16(rec.flags)))
        .add("group", group >= 0 ? Json::number(group) : Json::null())  // the index, as before; "index" names it as elsewhere
        .add("index", group >= 0 ? Json::number(group) : Json::null())
        .add("failed_request", rec.failedRequest ? Json::string(rec.failedRequest) : Json::null())
        .add("error", errorJson(rec.error))
        .add("kernel", kernelJson(r, rec));
    return j;
}

Json groupJson(const MachineReport& r, int k) {
    Json g = Json::object();
    g.add("index", Json::number(k))
        .add("group", r.failure ? Json::null() : Json::string(r.groups[k]))
        .add("value", Json::string(hex16(r.slots[k])))
        .add("renders_as_index", Json::boolean(r.rendersAsIndex(k)))
        .add("evidence", r.failure ? Json::null() : Json::boolean(r.evidence.standsForSource[k]));
    if (!r.appLine.empty()) g.add("app_group", Json::string(r.appGroups[k]));
    const GroupSource& s = r.sources[k];
    switch (s.kind) {
        case GroupSource::IdentityFile: {
            const IdentityReport& id = r.identity;
            g.add("source", Json::string("identity-file"))
                .add("path", id.used >= 0 ? Json::string(r.identityPath(id.used)) : Json::null())
                .add("second_file_consulted", Json::boolean(id.secondConsulted));
            break;
        }
        case GroupSource::Volume:
            g.add("source", Json::string("volume"));
            break;
        case GroupSource::Record: {
            const InterfaceRecord& rec = r.walk.records[static_cast<size_t>(s.record)];
            g.add("source", Json::string("interface"))
                .add("record", Json::number(s.record))
                .add("interface", Json::string(rec.name))
                .add("ipv4", Json::string(rec.ipv4))
                .add("hardware_address", Json::string(hardwareText(rec.hardware)));
            break;
        }
        case GroupSource::Empty:
            g.add("source", Json::string("empty"));
            break;
    }
    return g;
}

}  // namespace

Json warningsJson(const std::vector<ReportWarning>& warnings) {
    Json list = Json::array();
    for (const ReportWarning& w : warnings) {
        Json j = Json::object();
        j.add("code", Json::string(w.code))
            .add("group", w.group >= 0 ? Json::number(w.group) : Json::null())  // the index, as before
            .add("index", w.group >= 0 ? Json::number(w.group) : Json::null())
            .add("message", Json::string(w.message));
        list.push(std::move(j));
    }
    return list;
}

std::string formatReportJson(const MachineReport& r, bool pretty) {
    Json groups = Json::array();
    for (int k = 0; k < kSlotCount; ++k) groups.push(groupJson(r, k));

    Json files = Json::array();
    files.push(identityFileJson(r, 0)).push(identityFileJson(r, 1));

    Json records = Json::array();
    for (size_t i = 0; i < r.walk.records.size(); ++i) records.push(recordJson(r, r.walk.records[i], r.assignment.slotOfRecord[i]));
    Json list = Json::object();
    list.add("socket_error", errorJson(r.walk.socketError))
        .add("list_error", errorJson(r.walk.listError))
        .add("list_bytes", Json::number(static_cast<long long>(r.walk.listBytes)))
        .add("truncated", Json::boolean(r.listTruncated()))
        .add("listed_records", r.listedRecords >= 0 ? Json::number(r.listedRecords) : Json::null())
        .add("records", std::move(records))
        .add("sysfs_mounted", Json::boolean(r.facts.sysfsMounted));

    Json unslotted = Json::array();
    auto item = [&unslotted](size_t i, const char* reason) {
        Json u = Json::object();
        u.add("record", Json::number(static_cast<long long>(i))).add("reason", Json::string(reason));
        unslotted.push(std::move(u));
    };
    for (int i : r.assignment.pastLastSlot) item(static_cast<size_t>(i), "past-eighth-slot");
    for (size_t i = 0; i < r.walk.records.size(); ++i)
        if (!r.walk.records[i].requestsSucceeded()) item(i, "request-failed");


    Json report = Json::object();
    report.add("line", r.failure ? Json::null() : Json::string(r.line));
    if (r.failure) {
        Json failure = Json::object();
        failure.add("step", Json::string(r.failure.step)).add("error", errorJson(r.failure.error));
        report.add("failure", std::move(failure));
    }
    if (!r.appLine.empty()) report.add("app_line", Json::string(r.appLine));
    // The groups of the plain line that stand for a source.
    report.add("evidence", r.failure ? Json::null() : piecesJson(r.evidence.line, r.evidence.pieceSlots()))
        .add("identifies_nothing", r.failure ? Json::null() : Json::boolean(r.evidence.identifiesNothing()));
    report.add("groups", std::move(groups))
        .add("identity_files", std::move(files))
        .add("interface_list", std::move(list))
        .add("unslotted_records", std::move(unslotted))
        .add("environment", environmentJson(r.environment))
        .add("warnings", warningsJson(r.warnings));
    return report.write(pretty);
}

}  // namespace machineid
