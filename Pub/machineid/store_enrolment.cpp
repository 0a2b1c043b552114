// Enrolling lines into a store file under its lock.
#include "machineid/store_enrolment.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "machineid/line_shape.h"
#include "machineid/store_file.h"
#include "machineid/store_row.h"
#include "piece_store.h"

namespace machineid {

namespace {

// The candidates a match reports in full: an enrolment needs the outcome
// and the host's rows only.
constexpr size_t kReported = 8;

// Sets *error to "what: the system's words" and leaves errno as the failed
// call set it; returns false.
bool failedWith(std::string* error, const std::string& what) {
    const int e = errno;
    *error = what + ": " + strerror(e);
    errno = e;
    return false;
}

bool refused(std::string* error, const std::string& what) {
    *error = what;
    errno = EINVAL;
    return false;
}

bool writeAll(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return true;
}

// An open descriptor, closed at the end of its scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// The folder of a path, for making a new entry in it durable.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool syncFolder(const std::string& path) {
    Descriptor dir;
    dir.fd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dir.fd >= 0 && fsync(dir.fd) == 0;
}

}  // namespace

const char* enrolActionName(EnrolAction action) {
    switch (action) {
        case EnrolAction::NewHost:
            return "new-host";
        case EnrolAction::HostRow:
            return "host-row";
        case EnrolAction::Unchanged:
            return "unchanged";
        case EnrolAction::NotEnrolled:
            break;
    }
    return "not-enrolled";
}

std::string labelProblem(const std::string& label) {
    // The label as the row's grammar would read it back after a line.
    const std::string row = std::string(kLineChars, 'A') + " " + label;
    StoreRowPlaces places;
    std::string error;
    if (!storeRowPlaces(row.data(), row.size(), &places, &error)) {
        if (error.compare(0, 5, "byte ") != 0) return "the label makes its row " + error;
        // Its bytes counted in the label, not the row.
        const size_t byte = strtoul(error.c_str() + 5, nullptr, 10) - kLineChars - 1;
        return "byte " + std::to_string(byte) + error.substr(error.find(' ', 5));
    }
    if (places.labelLength != label.size()) return "it starts or ends with white space";
    return std::string();
}

struct StoreFile::State {
    State(std::string p, std::string a) : path(std::move(p)), appId(a), index(std::move(a)) {}
    std::string path, appId;
    LineIndex index;
    std::vector<std::string> labels;  // of each line of the index
    uint64_t consumed = 0;            // the bytes of the file read into the index
    size_t nextRow = 1;               // the number the next row of the file has
    dev_t device = 0;
    ino_t inode = 0;

    void reset() {
        index = LineIndex(appId);
        labels.clear();
        consumed = 0;
        nextRow = 1;
    }

    // Reads the rows appended since the last read; a torn last row is left
    // in *torn. False with *error.
    bool catchUp(int fd, const struct stat& st, TornRow* torn, std::string* error) {
        if (st.st_dev != device || st.st_ino != inode || static_cast<uint64_t>(st.st_size) < consumed) {
            // Another file, or one cut below what was read: read it anew.
            reset();
            device = st.st_dev;
            inode = st.st_ino;
        }
        if (lseek(fd, static_cast<off_t>(consumed), SEEK_SET) < 0) {
            return failedWith(error, path);
        }
        uint64_t read = 0;
        size_t last = nextRow - 1;
        const bool ok = readStoreRows(
            fd, path, nextRow,
            [&](size_t number, const StoreRow& row, std::string* why) {
                last = number;
                if (!row.hasLine) return true;
                if (!index.add(row.line, static_cast<int64_t>(number), why)) return false;
                labels.push_back(row.label);
                return true;
            },
            error, torn, &read);
        if (!ok) {
            // What was read of it is in the index: read it all anew next time.
            const int e = errno;
            reset();
            errno = e;
            return false;
        }
        consumed += read;
        nextRow = last + 1;
        return true;
    }
};

StoreFile::StoreFile(std::string path, std::string appId) : m(new State(std::move(path), std::move(appId))) {}
StoreFile::~StoreFile() = default;
StoreFile::StoreFile(StoreFile&&) noexcept = default;
StoreFile& StoreFile::operator=(StoreFile&&) noexcept = default;
size_t StoreFile::size() const { return m->index.size(); }
const std::string& StoreFile::path() const { return m->path; }

bool StoreFile::check(const std::vector<PresentedLine>& lines, std::string* error, size_t* badLine) const {
    for (size_t i = 0; i < lines.size(); ++i) {
        LineEntry entry;
        std::string why;
        if (m->index.store().entryOf(lines[i].line, true, &entry, &why)) {
            why = labelProblem(lines[i].label);
            if (!why.empty()) why = "its label: " + why;
        }
        if (!why.empty()) {
            if (badLine) *badLine = i;
            return refused(error, "line " + std::to_string(i + 1) + ": " + why);
        }
    }
    return true;
}

bool StoreFile::enrol(const std::vector<PresentedLine>& lines, const EnrolOptions& options, std::vector<Enrolment>* out,
                      std::string* error, std::string* note) {
    out->clear();
    note->clear();
    // Every line and label is checked before the store is touched.
    if (!check(lines, error)) return false;
    Descriptor file;
    bool created = false;
    do {
        file.fd = open(m->path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY);
        if (file.fd < 0 && errno == ENOENT) {
            file.fd = open(m->path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
            created = file.fd >= 0;
            if (file.fd < 0 && errno == EEXIST) errno = EINTR;  // made by another at the same moment: open it
        }
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) {
        return failedWith(error, m->path);
    }
    int locked;
    do {
        locked = flock(file.fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        return failedWith(error, m->path + ": locking it");
    }
    struct stat st;
    if (fstat(file.fd, &st) != 0) {
        return failedWith(error, m->path);
    }
    if (!S_ISREG(st.st_mode)) {
        return refused(error, m->path + ": not a regular file: a store that is enrolled into is one");
    }
    TornRow torn;
    if (!m->catchUp(file.fd, st, &torn, error)) return false;
    if (torn.torn) {
        // Kept aside, durably, before it is cut from the store.
        const std::string aside = m->path + ".torn";
        Descriptor keep;
        keep.fd = open(aside.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
        if (keep.fd < 0 || !writeAll(keep.fd, torn.bytes + "\n") || fsync(keep.fd) != 0 || !syncFolder(aside)) {
            return failedWith(error, aside + ": keeping the torn last row");
        }
        if (ftruncate(file.fd, static_cast<off_t>(torn.offset)) != 0 || fdatasync(file.fd) != 0) {
            return failedWith(error, m->path + ": cutting its torn last row");
        }
        *note = m->path + ": " + tornRowWords(torn, "kept in " + aside + " and cut from the store");
        st.st_size = static_cast<off_t>(torn.offset);
    }
    // A last row without its line feed (written by hand) gets one first.
    std::string rows;
    if (st.st_size > 0) {
        char last = '\n';
        if (pread(file.fd, &last, 1, st.st_size - 1) != 1) {
            return failedWith(error, m->path);
        }
        if (last != '\n') rows += '\n';
    }
    const size_t before = m->index.size();
    EnrolOptions o = options;
    o.match.report = kReported;
    try {
        for (const PresentedLine& p : lines) {
            Enrolment e;
            e.match = m->index.match(p.line, o.match);
            EnrolAction action = EnrolAction::NotEnrolled;
            switch (e.match.outcome) {
                case MatchOutcome::Known: {
                    e.hostRow = static_cast<size_t>(e.match.hostRows.front());
                    const size_t place = m->index.placeOfTag(e.match.hostRows.front());
                    if (m->index.line(place) == p.line) {
                        action = EnrolAction::Unchanged;
                        e.row = e.hostRow;
                    } else {
                        action = EnrolAction::HostRow;
                    }
                    e.label = m->labels[place].empty() ? p.label : m->labels[place];
                    break;
                }
                case MatchOutcome::New:
                    if (!e.match.identifiesNothing) action = EnrolAction::NewHost;
                    break;
                case MatchOutcome::CloneOf:
                    if (o.clones) action = EnrolAction::NewHost;
                    break;
                case MatchOutcome::ReimageOf:
                    if (o.reimages) action = EnrolAction::NewHost;
                    break;
                case MatchOutcome::Ambiguous:
                    if (o.ambiguous) action = EnrolAction::NewHost;
                    break;
            }
            if (action == EnrolAction::NewHost) e.label = p.label;
            if (action == EnrolAction::NewHost || action == EnrolAction::HostRow) {
                e.row = m->nextRow++;
                std::string why;
                if (!m->index.add(p.line, static_cast<int64_t>(e.row), &why)) throw std::logic_error(why);
                m->labels.push_back(e.label);
                rows += p.line + (e.label.empty() ? "" : " " + e.label) + "\n";
            }
            e.action = action;
            out->push_back(std::move(e));
        }
    } catch (...) {
        m->reset();  // the index holds lines that were never written
        out->clear();
        throw;
    }
    // Nothing enrolled: nothing written, a missing last line feed left as it is.
    if (m->index.size() == before) return true;
    if (!writeAll(file.fd, rows) || fdatasync(file.fd) != 0 || (created && !syncFolder(m->path))) {
        const int failure = errno;
        // Nothing of the call stays: the rows may be partly there.
        if (ftruncate(file.fd, st.st_size) == 0) fdatasync(file.fd);
        m->reset();
        out->clear();
        errno = failure;
        return failedWith(error, m->path + ": writing its rows");
    }
    m->consumed = static_cast<uint64_t>(st.st_size) + rows.size();
    return true;
}

}  // namespace machineid
