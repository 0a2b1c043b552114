// Enrolling lines into a store file under its lock.
#include "machineid/store_enrolment.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "machineid/line_shape.h"
#include "machineid/store_file.h"
#include "machineid/store_row.h"
#include "descriptor_io.h"
#include "piece_store.h"
#include "row_bytes.h"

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

// An open descriptor, closed at the end of its scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// The bytes at each end of what a handle read that tell a file rewritten
// in place from the one it read.
constexpr size_t kFingerprint = 4096;

// How often an enrolment opens the store again because the path came to
// name another file while it waited for the lock: each time, another
// process replaced the store.
constexpr int kMostReopens = 64;

const char kPlainLineInAppStore[] =
    "a plain line, in a store of app-specific lines: a store holds one kind of line, the app lines of its app ID";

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
    // A carriage return at its end would be read back as the row's CR LF end.
    if (!label.empty() && label.back() == '\r')
        return "byte " + std::to_string(label.size()) + " is the control character 0x0d (a carriage return: rows are ended by line feeds)";
    // The label's bytes as a row after a line and a space would hold them,
    // each counted in the label.
    if (const RowBytesProblem problem = rowBytesProblem(label.data(), label.size(), kLineChars + 1))
        return problem.placed ? problem.words : "the label makes its row " + problem.words;
    // The label as the row's grammar would read it back after a line.
    const std::string row = std::string(kLineChars, 'A') + " " + label;
    StoreRowPlaces places;
    std::string error;
    if (!storeRowPlaces(row.data(), row.size(), &places, &error)) return "the label makes its row " + error;
    if (places.labelLength != label.size()) return "it starts or ends with white space";
    return std::string();
}

struct StoreFile::State {
    State(std::string p, std::string a) : path(std::move(p)), appId(a), index(std::move(a)) {}
    std::string path, appId;
    LineIndex index;
    std::vector<std::string> labels;  // of each line of the index
    uint64_t end = 0;                 // the offset in the file just past the last row read into the index
    size_t nextRow = 1;               // the number the next row of the file has
    dev_t device = 0;
    ino_t inode = 0;
    std::string seen;                 // the file's first and last bytes before end, as read

    void reset() {
        index = LineIndex(appId);
        labels.clear();
        end = 0;
        nextRow = 1;
        seen.clear();
    }

    // The bytes that tell a file rewritten in place from the one read: its
    // first and its last kFingerprint bytes before end.
    bool fingerprint(int fd, std::string* out) const {
        const size_t head = static_cast<size_t>(std::min<uint64_t>(end, kFingerprint));
        std::string first, last;
        if (!readAt(fd, 0, head, &first) || !readAt(fd, end - head, head, &last)) return false;
        *out = first + last;
        return true;
    }

    // Whether the file open at fd is the one read so far: the same file,
    // not cut below what was read, the same bytes where it was sampled.
    bool stillRead(int fd, const struct stat& st) const {
        if (st.st_dev != device || st.st_ino != inode || static_cast<uint64_t>(st.st_size) < end) return false;
        std::string now;
        return fingerprint(fd, &now) && now == seen;
    }

    // Reads the rows appended since the last read, or the whole file anew
    // when it is another or was rewritten; a torn last row is left in
    // *torn. False with *error.
    bool catchUp(int fd, const struct stat& st, const MatchOptions& options, TornRow* torn, std::string* error) {
        if (!stillRead(fd, st)) {
            reset();
            device = st.st_dev;
            inode = st.st_ino;
        }
        if (lseek(fd, static_cast<off_t>(end), SEEK_SET) < 0) {
            return failedWith(error, path);
        }
        uint64_t read = end;
        size_t last = nextRow - 1;
        bool ok = false;
        try {
            // A long read asks the interrupt now and then, as the match does.
            ok = readStoreRows(
                fd, path, nextRow,
                [&](size_t number, const StoreRow& row, std::string* why) {
                    last = number;
                    if ((number & 0xFFFu) == 0) options.checkInterrupt();
                    if (!row.hasLine) return true;
                    if (!(index.add(row.line, static_cast<int64_t>(number), why) && oneKind(why))) return false;
                    labels.push_back(row.label);
                    return true;
                },
                error, torn, &read);
        } catch (...) {
            reset();  // what was read of it is in the index
            throw;
        }
        if (ok) {
            end = read;
            nextRow = last + 1;
            if (fingerprint(fd, &seen)) return true;
            failedWith(error, path);
        }
        // What was read of it is in the index: read it all anew next time.
        const int e = errno;
        reset();
        errno = e;
        return false;
    }

    // A store holds one kind of line: the app lines of its app ID, or plain
    // lines when it has none (which app lines are refused by already).
    // Whether the row just added is of the store's kind.
    bool oneKind(std::string* why) const {
        const PieceStore& added = piecesOf(index);
        if (appId.empty() || added.entry(added.entryOfRow(added.rows() - 1)).kind == LineKind::AppSpecific) return true;
        *why = kPlainLineInAppStore;
        return false;
    }

    bool lock(bool create, int* fd, bool* created, struct stat* st, std::string* error);
    bool cutTornRow(int fd, const TornRow& torn, std::string* error, std::string* note);
    Enrolment decide(const PresentedLine& p, const EnrolOptions& o, std::string* rows);
};

namespace {

// Opens the store for enrolling: an existing file, or with create a new one
// (its folder made durable with the rows). A path that names nothing, or a
// symbolic link to nothing, is ENOENT without create; with it, a link to
// nothing is refused rather than followed.
int openStore(const std::string& path, bool create, bool* created, std::string* error) {
    *created = false;
    for (int attempt = 0; attempt < kMostReopens; ++attempt) {
        int fd = retried([&] { return open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY); });
        if (fd >= 0 || errno != ENOENT) {
            if (fd < 0) failedWith(error, path);
            return fd;
        }
        struct stat link;
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            errno = ENOENT;
            *error = path + ": a symbolic link to nothing: not a store";
            return -1;
        }
        if (!create) {
            errno = ENOENT;
            *error = path + ": no such store (" + strerror(ENOENT) + "): a new store is made only when asked for";
            return -1;
        }
        fd = retried([&] { return open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644); });
        if (fd >= 0) {
            *created = true;
            return fd;
        }
        if (errno != EEXIST) {
            failedWith(error, path);
            return -1;
        }
        // Made by another at the same moment: open it.
    }
    errno = EAGAIN;
    *error = path + ": made and removed again while it was opened, " + std::to_string(kMostReopens) + " times";
    return -1;
}

// Keeps a torn row's bytes aside, durably, in the file aside, once: an
// enrolment that crashed after keeping them and before cutting them kept
// them already. A write that fails leaves the file as it was.
bool keepAside(const std::string& aside, const std::string& bytes, std::string* error) {
    const std::string entry = bytes + "\n";
    Descriptor keep;
    bool created = false;
    keep.fd = open(aside.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (keep.fd < 0 && errno == ENOENT) {
        keep.fd = open(aside.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
        created = keep.fd >= 0;
    }
    struct stat st;
    if (keep.fd < 0 || fstat(keep.fd, &st) != 0) return failedWith(error, aside + ": keeping the torn last row");
    // Its last row, and the line feed before it unless it is the first.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const size_t tail = static_cast<size_t>(std::min<uint64_t>(size, entry.size() + 1));
    std::string last;
    if (readAt(keep.fd, size - tail, tail, &last) && (last == entry || last == "\n" + entry)) {
        return fsync(keep.fd) == 0 || failedWith(error, aside + ": keeping the torn last row");
    }
    if (!writeAll(keep.fd, entry) || fsync(keep.fd) != 0 || (created && !syncFolder(aside))) {
        const int failure = errno;
        if (created) {
            unlink(aside.c_str());
        } else if (ftruncate(keep.fd, st.st_size) == 0) {
            fsync(keep.fd);
        }
        errno = failure;
        return failedWith(error, aside + ": keeping the torn last row");
    }
    return true;
}

}  // namespace

StoreFile::StoreFile(std::string path, std::string appId) : m(new State(std::move(path), std::move(appId))) {}
StoreFile::~StoreFile() = default;
StoreFile::StoreFile(StoreFile&&) noexcept = default;
StoreFile& StoreFile::operator=(StoreFile&&) noexcept = default;
size_t StoreFile::size() const { return m->index.size(); }
const std::string& StoreFile::path() const { return m->path; }

bool StoreFile::check(const std::vector<PresentedLine>& lines, std::string* error, size_t* badLine, std::string* lineProblem) const {
    for (size_t i = 0; i < lines.size(); ++i) {
        LineEntry entry;
        Failure failure;
        std::string why;
        if (!piecesOf(m->index).entryOf(lines[i].line, true, &entry, &failure))
            why = failure.words;
        else if (!m->appId.empty() && entry.kind != LineKind::AppSpecific)
            why = "the line is " + std::string(kPlainLineInAppStore);
        else if (const std::string label = labelProblem(lines[i].label); !label.empty())
            why = "its label: " + label;
        if (!why.empty()) {
            if (badLine) *badLine = i;
            if (lineProblem) *lineProblem = why;
            return refused(error, "line " + std::to_string(i + 1) + ": " + why);
        }
    }
    return true;
}

// The store open and locked, the path still naming the file locked: a
// store renamed over or removed while this waited for the lock is opened
// again, so that rows are never written into a file no longer the store.
bool StoreFile::State::lock(bool create, int* fd, bool* created, struct stat* st, std::string* error) {
    for (int attempt = 0; attempt < kMostReopens; ++attempt) {
        Descriptor file;
        file.fd = openStore(path, create, created, error);
        if (file.fd < 0) return false;
        const int locked = retried([&] { return flock(file.fd, LOCK_EX); });
        if (locked != 0) return failedWith(error, path + ": locking it");
        if (fstat(file.fd, st) != 0) return failedWith(error, path);
        if (!S_ISREG(st->st_mode)) return refused(error, path + ": not a regular file: a store that is enrolled into is one");
        struct stat named;
        if (stat(path.c_str(), &named) == 0 && named.st_dev == st->st_dev && named.st_ino == st->st_ino) {
            *fd = file.fd;
            file.fd = -1;
            return true;
        }
    }
    *error = path + ": replaced by another file while it was locked, " + std::to_string(kMostReopens) + " times";
    errno = EAGAIN;
    return false;
}

// Cuts a torn last row from the store, its bytes kept in STORE.torn first.
bool StoreFile::State::cutTornRow(int fd, const TornRow& torn, std::string* error, std::string* note) {
    const std::string aside = path + ".torn";
    if (!keepAside(aside, torn.bytes, error)) return false;
    if (ftruncate(fd, static_cast<off_t>(torn.offset)) != 0 || fdatasync(fd) != 0) {
        return failedWith(error, path + ": cutting its torn last row");
    }
    *note = path + ": " + tornRowWords(torn, "kept in " + aside + " and cut from the store");
    return true;
}

// What the store makes of one line as it stands, the line's row taken
// into the index (and its text into *rows) when it is to be written.
Enrolment StoreFile::State::decide(const PresentedLine& p, const EnrolOptions& o, std::string* rows) {
    Enrolment e;
    e.match = index.match(p.line, o.match);
    EnrolAction action = EnrolAction::NotEnrolled;
    switch (e.match.outcome) {
        case MatchOutcome::Known: {
            e.hostRow = static_cast<size_t>(e.match.hostRows.front());
            const size_t place = index.placeOfTag(e.match.hostRows.front());
            if (index.line(place) == p.line) {
                action = EnrolAction::Unchanged;
                e.row = e.hostRow;
                e.label = labels[place];  // the row's, whatever was presented
            } else {
                action = EnrolAction::HostRow;
                e.label = labels[place].empty() ? p.label : labels[place];
            }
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
        e.row = nextRow++;
        std::string why;
        if (!index.add(p.line, static_cast<int64_t>(e.row), &why)) throw std::logic_error(why);
        labels.push_back(e.label);
        *rows += p.line + (e.label.empty() ? "" : " " + e.label) + "\n";
    }
    e.action = action;
    return e;
}

bool StoreFile::enrol(const std::vector<PresentedLine>& lines, const EnrolOptions& options, std::vector<Enrolment>* out,
                      std::string* error, std::string* note) {
    out->clear();
    note->clear();
    // Every line and label is checked before the store is touched.
    if (!check(lines, error)) return false;
    Descriptor file;
    bool created = false;
    struct stat st;
    if (!m->lock(options.create, &file.fd, &created, &st, error)) return false;
    TornRow torn;
    if (!m->catchUp(file.fd, st, options.match, &torn, error)) return false;
    if (torn.torn && !m->cutTornRow(file.fd, torn, error, note)) return false;
    // The file now ends where the last row read ends.
    const uint64_t before = m->end;
    const size_t lines0 = m->index.size();
    EnrolOptions o = options;
    o.match.report = kReported;
    std::string rows;
    try {
        // Asked to stop, it stops between lines, before anything is written.
        for (const PresentedLine& p : lines) {
            o.match.checkInterrupt();
            out->push_back(m->decide(p, o, &rows));
        }
    } catch (...) {
        m->reset();  // the index holds lines that were never written
        out->clear();
        throw;
    }
    // Nothing enrolled: nothing written.
    if (m->index.size() == lines0) return true;
    if (!writeAll(file.fd, rows) || fdatasync(file.fd) != 0 || (created && !syncFolder(m->path))) {
        const int failure = errno;
        // Nothing of the call stays: the rows may be partly there.
        if (ftruncate(file.fd, static_cast<off_t>(before)) == 0) fdatasync(file.fd);
        m->reset();
        out->clear();
        errno = failure;
        return failedWith(error, m->path + ": writing its rows");
    }
    m->end = before + rows.size();
    if (!m->fingerprint(file.fd, &m->seen)) m->reset();  // read anew next time; the rows are written
    return true;
}

}  // namespace machineid
