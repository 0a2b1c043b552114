// The addon's stores: stored lines indexed once for many matches and the
// reconcile (read from a store file, a Buffer of its bytes or rows given),
// and a store file enrolled into. Work that grows with the store runs now
// or on a worker thread, the same work either way.
#include "node_store.h"

#include <errno.h>
#include <string.h>

#include <utility>

#include "enrolment_views.h"
#include "indexed_store.h"
#include "brief_match.h"
#include "piece_store.h"
#include "reconcile_views.h"
#include "machineid/line_match.h"
#include "machineid/line_reconcile.h"
#include "machineid/line_shape.h"
#include "machineid/store_enrolment.h"
#include "machineid/store_file.h"
#include "node_lines.h"

namespace machineid {
namespace node {

namespace {

// Stored lines, each tagged with its row (from 1), with their labels. Work
// on a worker thread holds it: adding alone, matching alongside other
// matches.
struct Store {
    static constexpr napi_type_tag kTypeTag = {0x6d61636869e1d001ull, 0x53746f7265a1b2c3ull};
    explicit Store(const std::string& appId) : stored(appId) {}
    IndexedStore stored;
    int readers = 0;
    bool writing = false;
    const LineIndex& index() const { return stored.index; }
};

// How a caller of the module gives the app ID of a store's lines.
const char kAppIdHint[] = " with the appId option";

void refuseBusy(bool busy, const char* what) {
    if (busy) throw ErrnoError{EBUSY, std::string(what) + " while the store is being loaded or matched by a Promise that has not settled"};
}

// The options of a match with the work's cancel as their interrupt.
MatchOptions cancellable(MatchOptions o, const Work& work) {
    if (work.cancelled) {
        o.interrupted = [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); };
        o.arg = work.cancelled.get();
    }
    return o;
}

// Where the work holds the store: released in done().
class StoreWork : public Work {
public:
    StoreWork(Store* store, bool writes) : m_store(store), m_writes(writes) {
        refuseBusy(store->writing || (writes && store->readers > 0), writes ? "adding lines" : "matching");
        if (writes)
            store->writing = true;
        else
            ++store->readers;
    }
    void done() override {
        if (m_writes)
            m_store->writing = false;
        else
            --m_store->readers;
    }

protected:
    Store* m_store;

private:
    bool m_writes;
};

// Rows of a store file read into the store: from a path, or from the
// bytes of a file (or rows joined by line feeds) through a file of memory,
// so that every source is read by the library's one reader of rows.
class Load : public StoreWork {
public:
    enum Source { Path, Bytes };
    Load(Store* store, Source source, std::string data, std::string where)
        : StoreWork(store, true), m_source(source), m_data(std::move(data)), m_where(std::move(where)) {
        // A store is loaded once, empty: a failed load leaves nothing that
        // is used again.
        if (store->index().size() > 0) {
            done();
            throw ErrnoError{EINVAL, "a store is loaded before any line is added to it"};
        }
    }

    void run() override {
        bool stopped = false;
        const StoreRowTaker add = m_store->stored.taker(kAppIdHint);
        const StoreRowTaker take = [&](size_t number, const StoreRow& row, std::string* error) {
            if (cancelRequested()) return !(stopped = true);
            return add(number, row, error);
        };
        std::string error;
        bool ok;
        if (m_source == Path) {
            ok = readStore(m_data, take, &error, &m_torn);
        } else {
            ok = readStoreBytes(m_data, m_where, take, &error, &m_torn);
        }
        if (stopped) throw ErrnoError{ECANCELED, m_where + ": the load was cancelled"};
        if (!ok) throw ErrnoError{errno ? errno : EIO, error};
        m_store->stored.index.compact();
        m_added = m_store->index().size();
    }

    napi_value result(napi_env env) override {
        return Object(env)
            .set("added", m_added)
            .set("torn", m_torn.torn ? text(env, m_where + ": " + tornRowWords(m_torn)) : null(env))
            .value();
    }

private:
    Source m_source;
    std::string m_data, m_where;
    TornRow m_torn;
    size_t m_added = 0;
};

// The labels of n rows, the i-th at placeOf(i), joined by NUL, which no
// label holds; "" when no row of the store has one (the module's
// labelsOf() reads them back, an empty label as none).
template <class PlaceOf>
std::string joinedLabels(const Labels& labels, size_t n, PlaceOf placeOf) {
    std::string joined;
    if (labels.empty()) return joined;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) joined += '\0';
        joined += labels[placeOf(i)];
    }
    return joined;
}

// A match: its result, and its candidates in brief.
struct BriefResult {
    MatchResult result;
    std::vector<BriefCandidate> candidates;
};

// A match as the module makes its object from it (V8 makes objects far
// faster than one call of the addon a property): an array of its outcome,
// identifiesNothing, candidateCount, deciding, hosts, possibly,
// storedLines, chanceBound, the count of candidates listed, their numbers,
// lines and labels. The numbers are one Float64Array: a column of count
// after another (index, row, the end of its rows, supports, chance,
// family, explained), each candidate's rows one after another, then the
// host's rows (one ArrayBuffer, as each costs V8 more than its numbers);
// the lines joined by line feeds, which none holds, and the labels as
// joinedLabels() gives them.
napi_value matchValue(napi_env env, const Store& s, const BriefResult& m) {
    const MatchResult& r = m.result;
    const std::vector<BriefCandidate>& candidates = m.candidates;
    const size_t n = candidates.size();
    const PieceStore& pieces = piecesOf(s.index());
    size_t rowCount = 0;
    for (const BriefCandidate& c : candidates) rowCount += pieces.entry(c.entry).rows;
    std::vector<double> numbers(7 * n + rowCount + r.hostRows.size());
    std::string lines;
    lines.reserve(n * (kLineChars + 1));
    size_t rowAt = 7 * n;
    s.stored.labels.prefetch(candidates);  // read after the lines are made
    for (size_t i = 0; i < n; ++i) {
        const BriefCandidate& c = candidates[i];
        pieces.forRowsFrom(c.place, [&](uint32_t row) { numbers[rowAt++] = static_cast<double>(pieces.tag(row)); });
        numbers[i] = static_cast<double>(c.place);
        numbers[n + i] = static_cast<double>(c.tag);
        numbers[2 * n + i] = static_cast<double>(rowAt - 7 * n);
        numbers[3 * n + i] = static_cast<double>(static_cast<int>(c.supports));  // addon.supportNames[k]
        numbers[4 * n + i] = c.chance;
        numbers[5 * n + i] = static_cast<double>(c.family);
        numbers[6 * n + i] = c.explained ? 1 : 0;
        if (i > 0) lines += '\n';
        appendLineOfValues(c.values, &lines);
    }
    for (int64_t tag : r.hostRows) numbers[rowAt++] = static_cast<double>(tag);
    const napi_value items[] = {
        text(env, outcomeName(r.outcome)),
        boolean(env, r.identifiesNothing),
        number(env, static_cast<double>(r.candidateCount)),
        number(env, static_cast<double>(r.decidingCount)),
        number(env, static_cast<double>(r.hosts)),
        r.possible && n > 0 ? text(env, outcomeName(candidates[0].supports)) : null(env),
        number(env, static_cast<double>(r.storedLines)),
        number(env, r.chanceBound),
        number(env, static_cast<double>(n)),
        float64Array(env, numbers),
        text(env, lines),
        text(env, joinedLabels(s.stored.labels, n, [&](size_t i) { return candidates[i].place; })),
    };
    return array(env, sizeof items / sizeof items[0], [&](size_t i) { return items[i]; });
}

// The chance bound of argument at, strictly between 0 and 1.
double chanceBoundArg(const Args& args, size_t at) {
    const double bound = args.number(at, "chanceBound");
    if (!validChanceBound(bound)) throw ErrnoError{EINVAL, "the chance bound must be a number strictly between 0 and 1"};
    return bound;
}

MatchOptions matchOptions(const Args& args, size_t at) {
    MatchOptions o;
    o.chanceBound = chanceBoundArg(args, at);
    const double limit = args.number(at + 1, "limit");
    o.report = limit >= 1e18 ? static_cast<size_t>(-1) : static_cast<size_t>(limit < 0 ? 0 : limit);
    return o;
}

class Matches : public StoreWork {
public:
    Matches(Store* store, std::vector<std::string> lines, MatchOptions options)
        : StoreWork(store, false), m_lines(std::move(lines)), m_options(options) {}
    void run() override {
        const MatchOptions options = cancellable(m_options, *this);
        m_results.resize(m_lines.size());
        for (size_t i = 0; i < m_lines.size(); ++i) {
            options.checkInterrupt();
            BriefResult& m = m_results[i];
            m.result = matchBriefly(m_store->index(), m_lines[i], m_store->index().size(), options, &m.candidates);
            if (!m.result.ok)
                throw ErrnoError{EINVAL, (m_lines.size() > 1 ? "line " + std::to_string(i + 1) + ": " : std::string()) + m.result.error};
        }
    }
    napi_value result(napi_env env) override {
        return array(env, m_results.size(), [&](size_t i) { return matchValue(env, *m_store, m_results[i]); });
    }

private:
    std::vector<std::string> m_lines;
    MatchOptions m_options;
    std::vector<BriefResult> m_results;
};

// The reconcile, its answer a line each in typed arrays made on the worker
// thread (the module makes the hosts and families from them, a slice at a
// time, so that no answer stalls the event loop for long): each line's
// row, the place of its host's first line, of its text's first line, of
// its families' first lines and the chances; the labels joined by NULs
// (which no label holds), "" when there are none.
class Reconcile : public StoreWork {
public:
    Reconcile(Store* store, MatchOptions options) : StoreWork(store, false), m_options(options) {}
    void run() override {
        m_result = reconcile(m_store->index(), cancellable(m_options, *this));
        const size_t n = m_result.lines.size();
        for (std::vector<uint32_t>* v : {&m_host, &m_duplicateOf, &m_cloneFamily, &m_reimageFamily}) v->resize(n);
        for (std::vector<double>* v : {&m_rows, &m_hostChance, &m_cloneChance, &m_reimageChance}) v->resize(n);
        for (size_t i = 0; i < n; ++i) {
            const ReconciledLine& l = m_result.lines[i];
            m_rows[i] = static_cast<double>(m_store->index().tag(i));
            m_host[i] = static_cast<uint32_t>(l.host);
            m_duplicateOf[i] = static_cast<uint32_t>(l.duplicateOf);
            m_cloneFamily[i] = static_cast<uint32_t>(l.cloneFamily);
            m_reimageFamily[i] = static_cast<uint32_t>(l.reimageFamily);
            m_hostChance[i] = l.hostChance;
            m_cloneChance[i] = l.cloneChance;
            m_reimageChance[i] = l.reimageChance;
        }
        m_labels = joinedLabels(m_store->stored.labels, n, [](size_t i) { return i; });
    }
    napi_value result(napi_env env) override {
        const napi_value possible = array(env, m_result.possible.size(), [&](size_t k) {
            const PossibleJoin& j = m_result.possible[k];
            return Object(env)
                .set("as", possibleJoinName(j.kind))
                .set("hosts", array(env, j.hosts.size(), [&](size_t h) { return number(env, m_rows[j.hosts[h]]); }))
                .set("chance", j.chance)
                .value();
        });
        return Object(env)
            .set("rows", float64Array(env, m_rows))
            .set("host", uint32Array(env, m_host))
            .set("duplicateOf", uint32Array(env, m_duplicateOf))
            .set("cloneFamily", uint32Array(env, m_cloneFamily))
            .set("reimageFamily", uint32Array(env, m_reimageFamily))
            .set("hostChance", float64Array(env, m_hostChance))
            .set("cloneChance", float64Array(env, m_cloneChance))
            .set("reimageChance", float64Array(env, m_reimageChance))
            .set("labels", m_labels)
            .set("possible", possible)
            .set("chanceBound", m_result.chanceBound)
            .set("joinBound", m_result.joinBound)
            .value();
    }

private:
    MatchOptions m_options;
    Reconciliation m_result;
    std::vector<uint32_t> m_host, m_duplicateOf, m_cloneFamily, m_reimageFamily;
    std::vector<double> m_rows, m_hostChance, m_cloneChance, m_reimageChance;
    std::string m_labels;
};

// A flag that cancels work on a worker thread.
struct CancelToken {
    static constexpr napi_type_tag kTypeTag = {0x6d61636869e1d002ull, 0x43616e63656cd4e5ull};
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
};

napi_value cancelToken(const Args& args) { return wrap(args.env(), std::unique_ptr<CancelToken>(new CancelToken)); }

napi_value cancel(const Args& args) {
    args.native<CancelToken>(0, "a cancel token")->flag->store(true);
    return undefined(args.env());
}

// Runs work now when the argument at asyncAt is false; later with a
// Promise when it is true, or a cancel token that may stop it.
// A wrong argument there releases what the work holds, as its end would.
napi_value start(const Args& args, size_t asyncAt, std::unique_ptr<Work> work) {
    bool later = false;
    try {
        if (args.type(asyncAt) == napi_object) {
            work->cancelled = args.native<CancelToken>(asyncAt, "a cancel token")->flag;
            later = true;
        } else {
            later = args.given(asyncAt) && args.boolean(asyncAt);
        }
    } catch (...) {
        work->done();
        throw;
    }
    return later ? runLater(args.env(), std::move(work), args[0]) : runNow(args.env(), std::move(work));
}

// storeNew(appId)
napi_value storeNew(const Args& args) { return wrap(args.env(), std::unique_ptr<Store>(new Store(appIdArg(args, 0)))); }

// storeLoad(store, source, fromPath, where, async): rows of a file by its
// path, or of bytes (a string or a Buffer).
napi_value storeLoad(const Args& args) {
    Store* s = args.native<Store>(0, "a store");
    const bool path = args.boolean(2);
    std::unique_ptr<Work> work(
        new Load(s, path ? Load::Path : Load::Bytes, args.string(1, "source", !path, path), args.string(3, "where", false, false)));
    return start(args, 4, std::move(work));
}

// storeAdd(store, line, label, row): one line; row 0 for the next.
napi_value storeAdd(const Args& args) {
    Store* s = args.native<Store>(0, "a store");
    refuseBusy(s->writing || s->readers > 0, "adding a line");
    const std::string label = args.given(2) ? args.string(2, "label") : std::string();
    const std::string problem = labelProblem(label);
    if (!problem.empty()) throw ErrnoError{EINVAL, "the label: " + problem};
    const LineIndex& index = s->index();
    const double given = args.number(3, "row");
    const size_t row = given >= 1 ? static_cast<size_t>(given) : index.size() == 0 ? 1 : static_cast<size_t>(index.tag(index.size() - 1)) + 1;
    machineid::Failure failure;
    if (!s->stored.add(args.string(1, "line"), label, row, &failure))
        throw ErrnoError{EINVAL, "the store: row " + std::to_string(row) + ": " + wordsWithHint(failure, kAppIdHint)};
    return undefined(args.env());
}

napi_value storeSize(const Args& args) { return number(args.env(), static_cast<double>(args.native<Store>(0, "a store")->index().size())); }

// storeMatch(store, lines, chanceBound, limit, async): an array of matches.
napi_value storeMatch(const Args& args) {
    Store* s = args.native<Store>(0, "a store");
    std::unique_ptr<Work> work(new Matches(s, args.strings(1, "lines"), matchOptions(args, 2)));
    return start(args, 4, std::move(work));
}

// storeReconcile(store, chanceBound, async)
napi_value storeReconcile(const Args& args) {
    Store* s = args.native<Store>(0, "a store");
    MatchOptions o;
    o.chanceBound = chanceBoundArg(args, 1);
    std::unique_ptr<Work> work(new Reconcile(s, o));
    return start(args, 2, std::move(work));
}

// A store file enrolled into; one call at a time.
struct File {
    static constexpr napi_type_tag kTypeTag = {0x6d61636869e1d003ull, 0x46696c6500f6a7b8ull};
    File(std::string path, std::string appId) : file(std::move(path), std::move(appId)) {}
    StoreFile file;
    std::string note;
    bool busy = false;
};

class Enrol : public Work {
public:
    Enrol(File* file, std::vector<PresentedLine> lines, EnrolOptions options) : m_file(file), m_lines(std::move(lines)), m_options(options) {
        if (file->busy) throw ErrnoError{EBUSY, "enrolling while an enrolment of this store file has not settled"};
        file->busy = true;
    }
    void run() override {
        std::string error;
        EnrolOptions options = m_options;
        options.match = cancellable(options.match, *this);
        // Cancelled before its turn came, it writes nothing.
        options.match.checkInterrupt();
        if (!m_file->file.enrol(m_lines, options, &m_out, &error, &m_note)) throw ErrnoError{errno ? errno : EIO, error};
    }
    napi_value result(napi_env env) override {
        m_file->note = m_note;
        const napi_value enrolments = array(env, m_out.size(), [&](size_t i) {
            const Enrolment& e = m_out[i];
            return Object(env)
                .set("line", m_lines[i].line)
                .set("outcome", outcomeName(e.match.outcome))
                .set("action", enrolActionName(e.action))
                .set("row", e.row ? number(env, static_cast<double>(e.row)) : null(env))
                .set("hostRow", e.hostRow ? number(env, static_cast<double>(e.hostRow)) : null(env))
                .set("label", e.label.empty() ? null(env) : text(env, e.label))
                .value();
        });
        return Object(env).set("enrolments", enrolments).set("note", m_note).value();
    }
    void done() override { m_file->busy = false; }

private:
    File* m_file;
    std::vector<PresentedLine> m_lines;
    EnrolOptions m_options;
    std::vector<Enrolment> m_out;
    std::string m_note;
};

// storeFileNew(path, appId)
napi_value storeFileNew(const Args& args) {
    const std::string path = args.string(0, "path");
    if (path.empty()) throw ErrnoError{ENOENT, "the store file's path is empty"};
    return wrap(args.env(), std::unique_ptr<File>(new File(path, appIdArg(args, 1))));
}

// storeFileEnroll(file, lines, labels, chanceBound, also, create, async);
// also: the outcomes enrolled as new hosts ("clone-of", "re-image-of",
// "ambiguous"); create: make the store when the path names nothing.
napi_value storeFileEnroll(const Args& args) {
    File* f = args.native<File>(0, "a store file");
    const std::vector<std::string> lines = args.strings(1, "lines"), labels = args.strings(2, "labels", true);
    std::vector<PresentedLine> presented(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) presented[i] = {lines[i], i < labels.size() ? labels[i] : std::string()};
    EnrolOptions o;
    o.match.chanceBound = chanceBoundArg(args, 3);
    for (const std::string& word : args.strings(4, "also"))
        if (!enrolAlso(word, &o)) throw ErrnoError{EINVAL, "also: unknown outcome '" + word + "' (clone-of, re-image-of or ambiguous)"};
    o.create = args.boolean(5);
    std::unique_ptr<Work> work(new Enrol(f, std::move(presented), o));
    return start(args, 6, std::move(work));
}

}  // namespace

void defineStoreFunctions(napi_env env, napi_value exports) {
    defineFunctions(env, exports, {
        {"cancelToken", entry<cancelToken>},
        {"cancel", entry<cancel>},
        {"storeNew", entry<storeNew>},
        {"storeLoad", entry<storeLoad>},
        {"storeAdd", entry<storeAdd>},
        {"storeSize", entry<storeSize>},
        {"storeMatch", entry<storeMatch>},
        {"storeReconcile", entry<storeReconcile>},
        {"storeFileNew", entry<storeFileNew>},
        {"storeFileEnroll", entry<storeFileEnroll>},
    });
}

}  // namespace node
}  // namespace machineid
